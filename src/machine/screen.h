// The 640 x 350, 16-colour graphics screen with two pages and an 80 x 25 text grid over it.
// Every picture and every text of the game is made with these operations, and the ball
// flight reads its pixels back, so their results are exact to the pixel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace nailfall {

class Host;

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 350;
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 14;
inline constexpr int kScrollRows = 24;  // rows 1 to 24 scroll; row 25 lies below them

// One page: a colour number 0-15 per pixel, row by row from the top-left.
using Page = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

// The RGB colours of the 16 colour numbers.
struct Rgb {
  std::uint8_t r, g, b;
};
inline constexpr std::array<Rgb, 16> kPalette = {{{0, 0, 0},
                                                  {0, 0, 170},
                                                  {0, 170, 0},
                                                  {0, 170, 170},
                                                  {170, 0, 0},
                                                  {170, 0, 170},
                                                  {170, 85, 0},
                                                  {170, 170, 170},
                                                  {85, 85, 85},
                                                  {85, 85, 255},
                                                  {85, 255, 85},
                                                  {85, 255, 255},
                                                  {255, 85, 85},
                                                  {255, 85, 255},
                                                  {255, 255, 85},
                                                  {255, 255, 255}}};

// Where the line editor shows its cursor mark while it waits for keys. The mark is not part
// of the page: the host draws it over the picture.
struct CursorMark {
  bool visible = false;
  int row = 1;
  int column = 1;
  bool insert = false;  // insert mode shows a taller mark
  int colour = 15;
};

// Whether two cursor marks show the same on the screen (hidden marks all do).
inline bool looks_the_same(const CursorMark& a, const CursorMark& b) {
  return a.visible == b.visible && (!a.visible || (a.row == b.row && a.column == b.column &&
                                                   a.insert == b.insert && a.colour == b.colour));
}

// Words an image block needs for a rectangle of w x h pixels: 4 + 4 h ceil(w / 8) bytes.
constexpr std::size_t image_block_words(int width, int height) {
  // Counted in size_t: a 16-bit width and height overflow an int here.
  const auto row_bytes = (static_cast<std::size_t>(width) + 7) / 8;
  return (4 + 4 * static_cast<std::size_t>(height) * row_bytes) / 2;
}

// Rounds a real coordinate to the nearest integer, halves to the even neighbour.
int round_coordinate(float value);

class Screen {
 public:
  explicit Screen(Host& host);

  // Enters the graphics mode: both pages cleared, page 0 drawn on and shown, the cursor at
  // row 1, column 1, text colour 15. Once in the mode it changes nothing.
  void set_screen();
  // Chooses the displayed page (0 or 1), entering the graphics mode first if need be.
  void set_screen(int displayed_page);
  // Clears the drawing page and puts the text cursor at row 1, column 1.
  void clear_screen();
  // Colour of text written from now on (0-15).
  void set_text_colour(int colour);
  // Moves the text cursor (rows 1-25, columns 1-80).
  void move_cursor(int row, int column);
  // Writes the text at the cursor.
  void print_text(std::string_view text);
  // Writes the text, then ends the line.
  void print_line(std::string_view text);
  // Writes the number's text: sign or space, digits, one space.
  void print_number(float value);
  // Writes the number's text, then ends the line.
  void print_number_line(float value);
  // Moves the cursor to column 1 of the next row, scrolling rows 1-24 at the bottom.
  void end_line();

  // Straight line between the two points, both ends included.
  void draw_line(int x1, int y1, int x2, int y2, int colour);
  // Outline of the rectangle with these opposite corners.
  void draw_box(int x1, int y1, int x2, int y2, int colour);
  // Circle outline with horizontal radius `radius` and vertical radius scaled by 187/256.
  void draw_circle(int x, int y, float radius, int colour);
  // Fills the area around the point up to pixels of the border colour (-1: the fill colour).
  void flood_fill(int x, int y, int fill_colour, int border_colour);
  // Copies the rectangle (corners in either order, both included) into the block.
  void capture_image(int x1, int y1, int x2, int y2, std::span<std::uint16_t> block);
  // Combines the block with the drawing page by exclusive-or, top-left corner at (x, y).
  void put_image(float x, float y, std::span<const std::uint16_t> block);
  // Colour of the pixel of the drawing page, or -1 off the screen.
  int read_pixel(float x, float y) const;

  // Draws characters into consecutive cells of one row without moving the cursor.
  void write_cells(int row, int column, std::string_view characters);
  // Shows or hides the line editor's cursor mark.
  void set_cursor_mark(const CursorMark& mark);

  bool in_graphics_mode() const { return graphics_; }  // whether set_screen has entered the mode
  int displayed_page() const { return displayed_; }    // the page the player sees
  int cursor_row() const { return row_; }              // text cursor row, 1-based
  int cursor_column() const { return column_; }        // text cursor column, 1-81
  int text_colour() const { return text_colour_; }     // colour of text written next
  const CursorMark& cursor_mark() const { return mark_; }  // the line editor's mark
  // Either page (0 or 1), for hosts and tests.
  const Page& page(int n) const;
  // The colour of a pixel of the drawing page at a point on the screen, for tests.
  int pixel(int x, int y) const;

 private:
  Page& drawing() { return pages_[0]; }
  const Page& drawing() const { return pages_[0]; }
  void require_graphics(const char* operation) const;
  void set_pixel(int x, int y, int colour);
  void write_text(std::string_view text);
  void changed();

  // An image block with its plane bytes spread into the colours of eight pixels at a time, as
  // put_image last met it: the same words put again need no spreading.
  struct SpreadBlock {
    const std::uint16_t* data = nullptr;
    std::vector<std::uint16_t> words;    // the block as it was spread
    std::vector<std::uint64_t> colours;  // row by row, eight pixels each
  };
  const SpreadBlock& spread(std::span<const std::uint16_t> block, int width, int height);

  Host& host_;
  std::array<Page, 2> pages_{};
  bool graphics_ = false;
  int displayed_ = 0;
  int row_ = 1;
  int column_ = 1;
  int text_colour_ = 15;
  CursorMark mark_;
  std::array<SpreadBlock, 8> spread_{};  // the blocks put most recently
  std::size_t next_spread_ = 0;          // the entry replaced next
};

}  // namespace nailfall
