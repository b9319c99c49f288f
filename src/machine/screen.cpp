/*
 * Draws text, lines, boxes, circles, fills and image blocks into pages of one byte per pixel and
 * tells the host when the visible picture changes. Printing runs from the print calls through
 * write_text, which places and wraps the text, to write_cells, which paints the glyphs; end_line
 * scrolls. Shapes go through set_pixel, which clips, while fills, text and images write to the
 * page directly and do their own bounds checks. The first set_screen call must come before any
 * drawing, since the operations that need the graphics mode throw a FatalStop without it.
 */
#include "machine/screen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "machine/font.h"
#include "machine/host.h"
#include "machine/number_text.h"
#include "machine/program_end.h"

namespace nailfall {
namespace {

// The page is one flat array, so an x past the right edge would land in the next row; both
// coordinates have to be tested before indexing.
bool on_screen(int x, int y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

// A drawing colour above 15 acts as 15; a negative one is a broken precondition.
int drawing_colour(int colour, const char* operation) {
  if (colour < 0)
    illegal_function_call(std::string(operation) + ": colour " + std::to_string(colour));
  return std::min(colour, 15);
}

std::string point_text(int x, int y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Image blocks are arrays of 16-bit words read as little-endian bytes.
std::uint8_t block_byte(std::span<const std::uint16_t> block, std::size_t index) {
  // An even index takes the low byte of its word and an odd one the high byte: index 5 is the high
  // byte of word 2.
  return static_cast<std::uint8_t>(block[index / 2] >> (8 * (index % 2)));
}

// Replaces one byte and keeps its neighbour: value 0xAB at index 1 turns the word 0x1234 into
// 0xAB34.
void set_block_byte(std::span<std::uint16_t> block, std::size_t index, std::uint8_t value) {
  std::uint16_t& word = block[index / 2];
  const int shift = 8 * static_cast<int>(index % 2);
  word = static_cast<std::uint16_t>((word & ~(0xFF << shift)) | (value << shift));
}

// For each byte of a plane row, its eight bits spread to bit 0 of eight bytes, the leftmost
// pixel in the first byte (the page's byte order on a little-endian machine).
static_assert(std::endian::native == std::endian::little);
// Plane byte 0x81, the leftmost and rightmost pixels, becomes 0x0100000000000001. Only bit 0 of
// each byte is used, so spread can shift an entry left by a plane number from 0 to 3 without
// reaching the next pixel.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> spread{};
  for (std::size_t bits = 0; bits < 256; ++bits) {
    for (int pixel = 0; pixel < 8; ++pixel) {
      if (bits & (0x80u >> pixel)) spread[bits] |= std::uint64_t{1} << (8 * pixel);
    }
  }
  return spread;
}();

}  // namespace

int round_coordinate(float value) {
  // Not a number lies nowhere on the screen.
  if (std::isnan(value)) return -1'000'000'000;
  // nearbyint rounds halves to even in the default rounding mode.
  const double rounded = std::nearbyint(static_cast<double>(value));
  // Clamping comes before the cast because converting a double outside the range of int is
  // undefined. The bound of 1e9 also leaves room for put_image to add a block's width or height
  // without overflow.
  return static_cast<int>(std::clamp(rounded, -1e9, 1e9));
}

Screen::Screen(Host& host) : host_(host) {}

void Screen::require_graphics(const char* operation) const {
  if (!graphics_) illegal_function_call(std::string(operation) + " before the graphics mode");
}

// Reports a change only while page 0 is displayed; drawing done while page 1 is up goes unreported
// until a later switch of pages.
void Screen::changed() {
  if (displayed_ == 0) host_.display_changed(*this);
}

// Drops pixels off the screen, so lines and circles may run partly or wholly outside it.
void Screen::set_pixel(int x, int y, int colour) {
  if (on_screen(x, y)) drawing()[y * kScreenWidth + x] = static_cast<std::uint8_t>(colour);
}

const Page& Screen::page(int n) const {
  assert(n == 0 || n == 1);
  return pages_[static_cast<std::size_t>(n)];
}

// Reads without clipping: callers test on_screen first, as capture_image and read_pixel do.
int Screen::pixel(int x, int y) const {
  assert(on_screen(x, y));
  return drawing()[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// Only the first call has an effect. Later calls return at once and keep the pictures, the cursor,
// the text colour and the displayed page.
void Screen::set_screen() {
  if (graphics_) return;
  graphics_ = true;
  for (Page& page : pages_) page.fill(0);
  displayed_ = 0;
  row_ = 1;
  column_ = 1;
  text_colour_ = 15;
  host_.page_shown(0);
  changed();
}

void Screen::set_screen(int displayed_page) {
  if (displayed_page < 0 || displayed_page > 1) {
    // The page is checked before the mode is switched on, so a refused call leaves the screen as
    // it was.
    illegal_function_call("set_screen: page " + std::to_string(displayed_page));
  }
  // On the very first call this shows page 0, so asking for page 1 then gives the host two
  // page_shown calls, 0 and then 1.
  set_screen();
  if (displayed_page == displayed_) return;
  displayed_ = displayed_page;
  host_.page_shown(displayed_);
  // Calls the host directly because changed() stays silent when the new page is page 1.
  host_.display_changed(*this);
}

void Screen::clear_screen() {
  // Before the graphics mode there is no picture of ours to clear.
  if (!graphics_) return;
  // Clears just the drawing page and sends the cursor home; the text colour is kept.
  drawing().fill(0);
  row_ = 1;
  column_ = 1;
  changed();
}

// Stricter than the drawing colours: 16 is refused here, while drawing_colour lowers it to 15.
void Screen::set_text_colour(int colour) {
  if (colour < 0 || colour > 15) {
    illegal_function_call("set_text_colour: colour " + std::to_string(colour));
  }
  text_colour_ = colour;
}

void Screen::move_cursor(int row, int column) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) {
    illegal_function_call("move_cursor: row " + std::to_string(row) + ", column " +
                          std::to_string(column));
  }
  row_ = row;
  column_ = column;
}

void Screen::print_text(std::string_view text) {
  require_graphics("print_text");
  write_text(text);
}

void Screen::print_line(std::string_view text) {
  require_graphics("print_line");
  write_text(text);
  end_line();
}

void Screen::print_number(float value) {
  require_graphics("print_number");
  // The number goes to write_text as one piece, so a number too long for the rest of the row moves
  // whole to the next one instead of being split.
  const std::string text = number_text(value);
  write_text(text);
}

void Screen::print_number_line(float value) {
  require_graphics("print_number_line");
  const std::string text = number_text(value);
  write_text(text);
  end_line();
}

void Screen::write_text(std::string_view text) {
  // A text that does not fit the rest of the row starts on a new line, unless it already
  // stands at the start of one.
  if (text.size() > static_cast<std::size_t>(kTextColumns + 1 - column_) && column_ != 1) {
    // With three cells left in the row, a text of five characters starts on the next row; one of
    // three still fits.
    end_line();
  }
  while (!text.empty()) {
    // Filling a row leaves column_ one past the last column. The line ends only when more text
    // follows, so a text that exactly fills the bottom row does not scroll it away. After this,
    // room is at least 1 and the loop advances.
    if (column_ > kTextColumns) end_line();
    const std::size_t room = static_cast<std::size_t>(kTextColumns + 1 - column_);
    const std::string_view run = text.substr(0, std::min(room, text.size()));
    write_cells(row_, column_, run);
    column_ += static_cast<int>(run.size());
    text.remove_prefix(run.size());
  }
}

// On row 24 or 25 this scrolls and leaves the cursor on row 24. The line editor's add_row relies
// on exactly one scroll per call from there, as it then moves its remembered rows up by one.
void Screen::end_line() {
  require_graphics("end of line");
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
    return;
  }
  // Rows 1 to 24 move up one text row; row 24 becomes empty; row 25 stays.
  Page& page = drawing();
  const std::size_t row_bytes = static_cast<std::size_t>(kScreenWidth) * kCellHeight;
  const std::size_t region = row_bytes * kScrollRows;
  // The source and destination overlap by all but one text row, which memmove allows and memcpy
  // does not.
  std::memmove(page.data(), page.data() + row_bytes, region - row_bytes);
  std::memset(page.data() + region - row_bytes, 0, row_bytes);
  row_ = kScrollRows;
  host_.scrolled();
  changed();
}

// Paints characters at a given cell without moving the text cursor or wrapping. write_text
// advances the cursor itself, and the line editor uses this to redraw its entry in place.
void Screen::write_cells(int row, int column, std::string_view characters) {
  require_graphics("text output");
  if (row < 1 || row > kTextRows || column < 1 ||
      column + static_cast<int>(characters.size()) - 1 > kTextColumns) {
    // The whole run is checked before the first glyph is painted, so a refused call leaves no
    // partial text.
    illegal_function_call("text output at row " + std::to_string(row) + ", column " +
                          std::to_string(column));
  }
  if (characters.empty()) return;
  Page& page = drawing();
  const auto colour = static_cast<std::uint8_t>(text_colour_);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const Glyph& g = glyph(static_cast<std::uint8_t>(characters[i]));
    const int x0 = (column - 1 + static_cast<int>(i)) * kCellWidth;
    const int y0 = (row - 1) * kCellHeight;
    for (int r = 0; r < kCellHeight; ++r) {
      std::uint8_t* line = page.data() + (y0 + r) * kScreenWidth + x0;
      const std::uint8_t bits = g[static_cast<std::size_t>(r)];
      // Unset glyph bits are written as 0, so a character fully replaces what was in its cell and
      // a space erases it.
      for (int c = 0; c < kCellWidth; ++c) line[c] = (bits & (0x80 >> c)) ? colour : 0;
    }
  }
  host_.text_written(row, column, text_colour_, characters);
  changed();
}

void Screen::set_cursor_mark(const CursorMark& mark) {
  const bool same = looks_the_same(mark, mark_);
  // The mark is kept beside the page, not painted into it, so moving or removing it needs no
  // pixels restored. It is stored even when it looks the same, but the host hears only of a
  // visible difference.
  mark_ = mark;
  if (!same) changed();
}

void Screen::draw_line(int x1, int y1, int x2, int y2, int colour) {
  require_graphics("draw_line");
  const int c = drawing_colour(colour, "draw_line");
  // Always drawn from the left (from the top when vertical), so that a line has the same
  // pixels whichever end is given first.
  if (x2 < x1 || (x2 == x1 && y2 < y1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  // Bresenham's line: every pixel nearest to the ideal line, both end points included.
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  // After the swap, sx is -1 only when x1 equals x2, and then the x step below is never taken.
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  // dy is held negative, so error weighs both directions at once. From (0, 0) to (4, 2) it starts
  // at 4 - 2 = 2, and the pixels are (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
  int error = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    set_pixel(x, y, c);
    if (x == x2 && y == y2) break;
    // Both tests use the error from before this step, so x and y can advance together in a
    // diagonal move.
    const int e2 = 2 * error;
    if (e2 >= dy) {
      error += dy;
      x += sx;
    }
    if (e2 <= dx) {
      error += dx;
      y += sy;
    }
  }
  changed();
}

void Screen::draw_box(int x1, int y1, int x2, int y2, int colour) {
  require_graphics("draw_box");
  // Called for its check alone, so that a negative colour is reported under draw_box and not under
  // draw_line.
  drawing_colour(colour, "draw_box");
  draw_line(x1, y1, x2, y1, colour);
  draw_line(x1, y2, x2, y2, colour);
  draw_line(x1, y1, x1, y2, colour);
  draw_line(x2, y1, x2, y2, colour);
}

void Screen::draw_circle(int x, int y, float radius, int colour) {
  require_graphics("draw_circle");
  const int c = drawing_colour(colour, "draw_circle");
  // The radius is a 16-bit integer once rounded.
  if (!(radius >= 0.0f && radius < 32767.5f)) {
    // The condition is a negated range so that a radius that is not a number, which fails both
    // comparisons, is refused as well.
    illegal_function_call("draw_circle: radius " + std::to_string(radius));
  }
  const int r = round_coordinate(radius);
  // The vertical distances are scaled for the screen's tall pixels.
  const auto s = [](int v) { return (187 * v + 128) / 256; };
  // Walks one eighth of the circle, a rising from 0 and b falling from r until they meet, and
  // mirrors each step eight ways. For r = 3 the pairs (a, b) are (0, 3), (1, 3) and (2, 2). The
  // sign of d decides when b drops.
  int a = 0;
  int b = r;
  int d = 1 - r;
  for (;;) {
    set_pixel(x + b, y + s(a), c);
    set_pixel(x + b, y - s(a), c);
    set_pixel(x - b, y + s(a), c);
    set_pixel(x - b, y - s(a), c);
    set_pixel(x + a, y + s(b), c);
    set_pixel(x + a, y - s(b), c);
    set_pixel(x - a, y + s(b), c);
    set_pixel(x - a, y - s(b), c);
    if (a >= b) break;
    if (d >= 0) {
      // Uses b before it is lowered, just as the update after it uses a before it is raised;
      // swapping either pair of lines would bend the curve.
      d = d + 2 - 2 * b;
      --b;
    }
    d = d + 2 * a + 3;
    ++a;
  }
  changed();
}

// Fills span by span from a stack of seeds, up to the border colour or the screen's edge. A
// border_colour of -1 makes the fill colour its own border.
void Screen::flood_fill(int x, int y, int fill_colour, int border_colour) {
  require_graphics("flood_fill");
  const int fill = drawing_colour(fill_colour, "flood_fill");
  const int border = border_colour == -1 ? fill : drawing_colour(border_colour, "flood_fill");
  if (!on_screen(x, y)) return;
  Page& page = drawing();
  const auto at = [&page](int px, int py) -> std::uint8_t& { return page[py * kScreenWidth + px]; };
  if (at(x, y) == border) return;

  std::vector<std::pair<int, int>> seeds{{x, y}};
  while (!seeds.empty()) {
    const auto [sx, sy] = seeds.back();
    seeds.pop_back();
    // An earlier span may have covered this seed since it was pushed; when fill and border are the
    // same colour, it now reads as border.
    if (at(sx, sy) == border) continue;
    int left = sx;
    while (left > 0 && at(left - 1, sy) != border) --left;
    int right = sx;
    while (right < kScreenWidth - 1 && at(right + 1, sy) != border) ++right;
    // With a border of another colour, filled pixels do not stop a span, so this flag is what ends
    // the search: each span that goes on has changed at least one pixel.
    bool all_filled = true;
    for (int px = left; px <= right; ++px) {
      if (at(px, sy) != fill) all_filled = false;
      at(px, sy) = static_cast<std::uint8_t>(fill);
    }
    // A span that was already filled reaches no further rows; this also ends the search.
    if (all_filled) continue;
    for (const int ny : {sy - 1, sy + 1}) {
      if (ny < 0 || ny >= kScreenHeight) continue;
      int px = left;
      while (px <= right) {
        while (px <= right && at(px, ny) == border) ++px;
        if (px > right) break;
        // One seed per unbroken run is enough, as the span search widens it both ways. With a
        // border only at 5 in a span from 3 to 8, the seeds are 3 and 6.
        seeds.emplace_back(px, ny);
        while (px <= right && at(px, ny) != border) ++px;
      }
    }
  }
  changed();
}

// Stores width and height as two words, then each row as four plane runs of row_bytes bytes, the
// layout put_image and spread read. A width of 10 gives 2 bytes per plane and 8 per row. The
// corners may come in any order.
void Screen::capture_image(int x1, int y1, int x2, int y2, std::span<std::uint16_t> block) {
  require_graphics("capture_image");
  const int left = std::min(x1, x2);
  const int top = std::min(y1, y2);
  const int width = std::abs(x2 - x1) + 1;
  const int height = std::abs(y2 - y1) + 1;
  const std::size_t words = image_block_words(width, height);
  if (block.size() < words) {
    illegal_function_call("capture_image " + point_text(x1, y1) + "-" + point_text(x2, y2) +
                          ": block of " + std::to_string(block.size()) + " words, needs " +
                          std::to_string(words));
  }
  const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
  std::fill(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(words), 0);
  set_block_byte(block, 0, static_cast<std::uint8_t>(width & 0xFF));
  set_block_byte(block, 1, static_cast<std::uint8_t>(width >> 8));
  set_block_byte(block, 2, static_cast<std::uint8_t>(height & 0xFF));
  set_block_byte(block, 3, static_cast<std::uint8_t>(height >> 8));
  std::size_t index = 4;
  for (int r = 0; r < height; ++r) {
    for (int plane = 0; plane < 4; ++plane) {
      for (std::size_t byte = 0; byte < row_bytes; ++byte) {
        std::uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int c = static_cast<int>(byte) * 8 + bit;
          if (c >= width) break;
          const int px = left + c;
          const int py = top + r;
          // A rectangle may reach off the screen; the pixels out there are stored as colour 0.
          const int colour = on_screen(px, py) ? pixel(px, py) : 0;
          // Colour 5 sets this pixel's bit in planes 0 and 2.
          if (colour & (1 << plane)) bits = static_cast<std::uint8_t>(bits | (0x80 >> bit));
        }
        set_block_byte(block, index++, bits);
      }
    }
  }
}

// Combines the block with the page by exclusive or, so putting the same block at the same place
// twice restores the picture. Nothing is clipped: a block that does not fit wholly on the screen
// is refused.
void Screen::put_image(float x, float y, std::span<const std::uint16_t> block) {
  require_graphics("put_image");
  const int left = round_coordinate(x);
  const int top = round_coordinate(y);
  if (block.size() < 2) illegal_function_call("put_image: empty block");
  const int width = block_byte(block, 0) | (block_byte(block, 1) << 8);
  const int height = block_byte(block, 2) | (block_byte(block, 3) << 8);
  if (width == 0 || height == 0 || block.size() < image_block_words(width, height)) {
    illegal_function_call("put_image at " + point_text(left, top) + ": block holds no image");
  }
  if (left < 0 || top < 0 || left + width - 1 >= kScreenWidth ||
      top + height - 1 >= kScreenHeight) {
    illegal_function_call("put_image at " + point_text(left, top) + ": a " + std::to_string(width) +
                          " x " + std::to_string(height) + " block reaches off the screen");
  }
  const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
  const std::uint64_t* colours = spread(block, width, height).colours.data();
  Page& page = drawing();
  for (int r = 0; r < height; ++r) {
    std::uint8_t* line = page.data() + (top + r) * kScreenWidth + left;
    for (std::size_t byte = 0; byte < row_bytes; ++byte) {
      // The pointer advances before the test for zero, so skipped groups keep it in step with the
      // row.
      const std::uint64_t eight_colours = *colours++;
      if (eight_colours == 0) continue;
      std::uint8_t* eight = line + byte * 8;
      // For a width of 10 the first group has 8 pixels and the second 2.
      const std::size_t count =
          std::min<std::size_t>(8, static_cast<std::size_t>(width) - byte * 8);
      if (count == 8) {
        std::uint64_t pixels;
        // The group may start at any x, so it is copied through memcpy instead of being read as a
        // possibly misaligned 64-bit word.
        std::memcpy(&pixels, eight, 8);
        pixels ^= eight_colours;
        std::memcpy(eight, &pixels, 8);
      } else {
        // The last byte of a row: its bits past the row's end are not pixels of the image.
        for (std::size_t i = 0; i < count; ++i) {
          eight[i] ^= static_cast<std::uint8_t>(eight_colours >> (8 * i));
        }
      }
    }
  }
  changed();
}

// Returns the block's colours, eight pixels to a 64-bit value, from a small cache. An entry
// matches only if both the address and the words agree, so an array captured into again is decoded
// afresh. The words include the size header. The reference holds only until its slot is reused.
const Screen::SpreadBlock& Screen::spread(std::span<const std::uint16_t> block, int width,
                                          int height) {
  const std::size_t words = image_block_words(width, height);
  const std::span<const std::uint16_t> used = block.first(words);
  for (const SpreadBlock& known : spread_) {
    if (known.data == used.data() &&
        std::equal(used.begin(), used.end(), known.words.begin(), known.words.end())) {
      return known;
    }
  }
  SpreadBlock& entry = spread_[next_spread_];
  // Slots are reused in turn, so the entry decoded longest ago is replaced, however recently it
  // was used.
  next_spread_ = (next_spread_ + 1) % spread_.size();
  entry.data = used.data();
  entry.words.assign(used.begin(), used.end());
  const std::size_t row_bytes = static_cast<std::size_t>((width + 7) / 8);
  entry.colours.assign(static_cast<std::size_t>(height) * row_bytes, 0);
  for (int r = 0; r < height; ++r) {
    // Skips the four header bytes; for a width of 10, row 2 starts at 4 + 2 x 4 x 2 = 20.
    const std::size_t row_start = 4 + static_cast<std::size_t>(r) * 4 * row_bytes;
    // The four plane bytes spread into one colour bit of each of eight pixels.
    for (std::size_t byte = 0; byte < row_bytes; ++byte) {
      std::uint64_t colours = 0;
      for (std::size_t plane = 0; plane < 4; ++plane) {
        colours |= kSpread[block_byte(block, row_start + plane * row_bytes + byte)] << plane;
      }
      entry.colours[static_cast<std::size_t>(r) * row_bytes + byte] = colours;
    }
  }
  return entry;
}

int Screen::read_pixel(float x, float y) const {
  require_graphics("read_pixel");
  const int px = round_coordinate(x);
  const int py = round_coordinate(y);
  // Off the screen gives -1, which no pixel holds, so callers can tell it from colour 0. A
  // coordinate that is not a number also ends here.
  return on_screen(px, py) ? pixel(px, py) : -1;
}

}  // namespace nailfall
