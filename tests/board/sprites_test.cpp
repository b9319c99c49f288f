// The six image blocks composed at start-up, decoded from their planar layout and checked pixel
// for pixel against a separate rendering of the same drawing steps.
#include "board/sprites.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "flow/game_flow.h"
#include "game/game_state.h"
#include "machine/font.h"
#include "machine/machine.h"
#include "support/image_block.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

// A rectangle of colour numbers, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<int> pixels;

  int at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
  int& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
  friend bool operator==(const Picture&, const Picture&) = default;
};

// What a decoded block also tells about its layout.
struct Decoded {
  Picture picture;
  std::size_t words_used = 0;
  bool padding_clear = true;  // the bits right of the last pixel of every plane row are 0
  bool tail_clear = true;     // no word beyond the used ones was written
};

Decoded decode(std::span<const std::uint16_t> block) {
  Decoded d;
  Picture& p = d.picture;
  p.width = testing::block_width(block);
  p.height = testing::block_height(block);
  p.pixels.assign(static_cast<std::size_t>(p.width * p.height), 0);
  const int padded_width = static_cast<int>(testing::block_row_bytes(block)) * 8;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) p.at(x, y) = testing::block_pixel(block, x, y);
    for (int plane = 0; plane < 4; ++plane) {
      for (int x = p.width; x < padded_width; ++x) {
        if (testing::block_bit(block, x, y, plane)) d.padding_clear = false;
      }
    }
  }
  d.words_used = (testing::block_bytes_used(block) + 1) / 2;
  for (std::size_t w = d.words_used; w < block.size(); ++w) {
    if (block[w] != 0) d.tail_clear = false;
  }
  return d;
}

// A small drawing page of its own, painted by the same rules the composition follows.
class Canvas {
 public:
  Canvas() : page_{kWidth, kHeight, std::vector<int>(kWidth * kHeight, 0)} {}

  // The circle rule: horizontal radius r, vertical distances scaled by 187/256 and rounded.
  void circle(int cx, int cy, int r, int colour) {
    const auto s = [](int v) { return (187 * v + 128) / 256; };
    int a = 0, b = r, d = 1 - r;
    for (;;) {
      for (const auto& [dx, dy] : {std::pair{b, s(a)}, std::pair{a, s(b)}}) {
        set(cx + dx, cy + dy, colour);
        set(cx + dx, cy - dy, colour);
        set(cx - dx, cy + dy, colour);
        set(cx - dx, cy - dy, colour);
      }
      if (a >= b) break;
      if (d >= 0) {
        d += 2 - 2 * b;
        --b;
      }
      d += 2 * a + 3;
      ++a;
    }
  }

  // Every pixel reached from the start by horizontal and vertical steps that never enter the
  // border colour.
  void fill(int x, int y, int colour, int border) {
    std::vector<std::pair<int, int>> todo{{x, y}};
    std::set<std::pair<int, int>> seen;
    while (!todo.empty()) {
      const auto [px, py] = todo.back();
      todo.pop_back();
      if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
      if (page_.at(px, py) == border || !seen.insert({px, py}).second) continue;
      page_.at(px, py) = colour;
      todo.insert(todo.end(), {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}});
    }
  }

  // Characters into the 8 x 14 cells of a text row, glyph pixels in the colour, the rest 0.
  void text(int row, int column, const std::string& characters, int colour) {
    for (std::size_t i = 0; i < characters.size(); ++i) {
      const Glyph& g = glyph(static_cast<std::uint8_t>(characters[i]));
      const int x0 = (column - 1 + static_cast<int>(i)) * 8;
      const int y0 = (row - 1) * 14;
      for (int r = 0; r < 14; ++r) {
        for (int c = 0; c < 8; ++c) {
          set(x0 + c, y0 + r, (g[static_cast<std::size_t>(r)] & (0x80 >> c)) ? colour : 0);
        }
      }
    }
  }

  Picture crop(int x1, int y1, int x2, int y2) const {
    Picture p{x2 - x1 + 1, y2 - y1 + 1, {}};
    for (int y = y1; y <= y2; ++y) {
      for (int x = x1; x <= x2; ++x) p.pixels.push_back(page_.at(x, y));
    }
    return p;
  }

 private:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  void set(int x, int y, int colour) {
    if (x >= 0 && y >= 0 && x < kWidth && y < kHeight) page_.at(x, y) = colour;
  }
  Picture page_;
};

Picture expected_ball() {
  Canvas c;
  c.circle(30, 20, 9, 9);
  c.fill(30, 20, 1, 9);
  c.circle(33, 20, 4, 3);
  c.fill(33, 20, 3, 3);
  return c.crop(21, 12, 39, 28);
}

Picture expected_pin() {
  Canvas c;
  c.circle(10, 10, 3, 14);
  c.fill(10, 10, 6, 14);
  return c.crop(7, 7, 13, 13);
}

// The page on which a pocket is drawn: label first, then the disc round it, then the fill.
Canvas pocket_page(const std::string& label, int fill) {
  Canvas c;
  const bool fifteen = label == "15";
  c.text(2, fifteen ? 4 : 5, label, 8);
  c.circle(fifteen ? 32 : 35, 20, 11, 8);
  c.fill(30, fifteen ? 20 : 16, fill, 8);
  return c;
}

Picture expected_pocket(const std::string& label, int fill) {
  const Canvas c = pocket_page(label, fill);
  return label == "15" ? c.crop(22, 10, 42, 30) : c.crop(25, 10, 45, 30);
}

// The three rings of the composition, worked through the circle rule by hand. For v = 0 to 11,
// s(v) = floor((187 v + 128) / 256) is 0 1 1 2 3 4 4 5 6 7 7 8. The points (a, b) visited:
//   radius 9:  (0, 9) (1, 9) (2, 9) (3, 8) (4, 8) (5, 7) (6, 7) (7, 6)
//   radius 11: (0, 11) (1, 11) (2, 11) (3, 11) (4, 10) (5, 10) (6, 9) (7, 8) (8, 8)
//   radius 3:  (0, 3) (1, 3) (2, 2)
// each setting (+-b, +-s(a)) and (+-a, +-s(b)) about the centre.
struct Ring {
  int cx, cy, radius;
  int left, top;                         // the top-left of the rows
  const std::vector<std::string>* rows;  // '#' for a ring pixel
};

const std::vector<std::string> kBallRing = {
    ".......#####.......",  //
    ".....##.....##.....",  //
    "...##.........##...",  //
    "..#.............#..",  //
    ".#...............#.",  //
    ".#...............#.",  //
    "#.................#",  //
    "#.................#",  //
    "#.................#",  //
    ".#...............#.",  //
    ".#...............#.",  //
    "..#.............#..",  //
    "...##.........##...",  //
    ".....##.....##.....",  //
    ".......#####.......",
};

const std::vector<std::string> kPocketRing = {
    "........#######........",  //
    ".....###.......###.....",  //
    "...##.............##...",  //
    "...#...............#...",  //
    ".##.................##.",  //
    ".#...................#.",  //
    "#.....................#",  //
    "#.....................#",  //
    "#.....................#",  //
    "#.....................#",  //
    "#.....................#",  //
    ".#...................#.",  //
    ".##.................##.",  //
    "...#...............#...",  //
    "...##.............##...",  //
    ".....###.......###.....",  //
    "........#######........",
};

const std::vector<std::string> kPinRing = {
    "..###..",  //
    "##...##",  //
    "#.....#",  //
    "##...##",  //
    "..###..",
};

const Ring kRings[] = {
    {30, 20, 9, 21, 13, &kBallRing},
    {35, 20, 11, 24, 12, &kPocketRing},
    {10, 10, 3, 7, 8, &kPinRing},
};

using Pixels = std::set<std::pair<int, int>>;

Pixels ring_pixels(const Ring& ring) {
  Pixels lit;
  const std::vector<std::string>& rows = *ring.rows;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c] == '#') {
        lit.insert({ring.left + static_cast<int>(c), ring.top + static_cast<int>(r)});
      }
    }
  }
  return lit;
}

// Both the screen's circle and the reference drawing above give exactly these rings, so the
// block comparison below cannot pass on a fault they share.
TEST(CircleRule, RingsOfTheCompositionHaveTheseRows) {
  for (const Ring& ring : kRings) {
    SCOPED_TRACE(::testing::Message() << "radius " << ring.radius);
    const Pixels want = ring_pixels(ring);

    testing::FakeHost host;
    Screen screen(host);
    screen.set_screen();
    screen.draw_circle(ring.cx, ring.cy, static_cast<float>(ring.radius), 9);
    Pixels drawn;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        if (screen.pixel(x, y) != 0) drawn.insert({x, y});
      }
    }
    EXPECT_EQ(drawn, want);

    Canvas canvas;
    canvas.circle(ring.cx, ring.cy, ring.radius, 9);
    const Picture page = canvas.crop(0, 0, 63, 47);
    Pixels reference;
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        if (page.at(x, y) != 0) reference.insert({x, y});
      }
    }
    EXPECT_EQ(reference, want);
  }
}

// The whole start-up runs once: the blocks are what the game will use.
class SpriteImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<testing::FakeHost>();
    machine_ = std::make_unique<Machine>(*host_);
    state_ = std::make_unique<GameState>();
    ASSERT_EQ(start_up(*machine_, *state_), Section::new_game);
  }
  static void TearDownTestSuite() {
    state_.reset();
    machine_.reset();
    host_.reset();
  }
  static const Images& blocks() { return state_->images; }

  static inline std::unique_ptr<testing::FakeHost> host_;
  static inline std::unique_ptr<Machine> machine_;
  static inline std::unique_ptr<GameState> state_;
};

struct BlockCase {
  const char* name;
  std::span<const std::uint16_t> (*block)(const Images&);
  std::size_t capacity;
  int width, height;
  std::size_t words;
  std::string label;     // a pocket's label; empty for the ball and the pin
  int fill;              // a pocket's fill colour
  Picture (*picture)();  // the expected picture of the ball and the pin
};

Picture expected(const BlockCase& c) {
  return c.label.empty() ? c.picture() : expected_pocket(c.label, c.fill);
}

const BlockCase kBlocks[] = {
    {"ball", [](const Images& i) { return std::span<const std::uint16_t>(i.ball_image); }, 301, 19,
     17, 104, "", 0, expected_ball},
    {"pin", [](const Images& i) { return std::span<const std::uint16_t>(i.pin_image); }, 201, 7, 7,
     16, "", 0, expected_pin},
    {"pocket15", [](const Images& i) { return std::span<const std::uint16_t>(i.pocket15_image); },
     301, 21, 21, 128, "15", 10, nullptr},
    {"pocket5_magenta",
     [](const Images& i) { return std::span<const std::uint16_t>(i.pocket5_magenta_image); }, 301,
     21, 21, 128, "5", 5, nullptr},
    {"pocket5_lightred",
     [](const Images& i) { return std::span<const std::uint16_t>(i.pocket5_lightred_image); }, 301,
     21, 21, 128, "5", 12, nullptr},
    {"pocket7", [](const Images& i) { return std::span<const std::uint16_t>(i.pocket7_image); },
     301, 21, 21, 128, "7", 3, nullptr},
};

TEST_F(SpriteImages, EveryBlockHasItsSizeLayoutAndPixels) {
  for (const BlockCase& c : kBlocks) {
    SCOPED_TRACE(c.name);
    const auto block = c.block(blocks());
    EXPECT_EQ(block.size(), c.capacity);
    const Decoded d = decode(block);
    EXPECT_EQ(d.picture.width, c.width);
    EXPECT_EQ(d.picture.height, c.height);
    EXPECT_EQ(d.words_used, c.words);
    EXPECT_TRUE(d.padding_clear);
    EXPECT_TRUE(d.tail_clear);
    const Picture want = expected(c);
    ASSERT_EQ(d.picture.pixels.size(), want.pixels.size());
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        EXPECT_EQ(d.picture.at(x, y), want.at(x, y)) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

// The rows, columns and colours of a picture with a non-black pixel.
struct Extent {
  std::set<int> rows, columns, colours;
};
Extent extent(const Picture& p, int colour = -1) {
  Extent e;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int c = p.at(x, y);
      if (c != 0 && (colour < 0 || c == colour)) {
        e.rows.insert(y);
        e.columns.insert(x);
        e.colours.insert(c);
      }
    }
  }
  return e;
}

std::set<int> range(int from, int to) {
  std::set<int> s;
  for (int i = from; i <= to; ++i) s.insert(i);
  return s;
}

TEST_F(SpriteImages, BallIsRingBodyAndHighlight) {
  const Picture ball = decode(blocks().ball_image).picture;
  ASSERT_EQ(ball.width, 19);
  ASSERT_EQ(ball.height, 17);
  const Extent all = extent(ball);
  EXPECT_EQ(all.rows, range(1, 15));  // rows 0 and 16 black
  EXPECT_EQ(all.columns, range(0, 18));
  EXPECT_EQ(all.colours, (std::set<int>{1, 3, 9}));
  for (const int edge : {0, 18}) {
    for (int y = 0; y < 17; ++y) {
      EXPECT_EQ(ball.at(edge, y), (y >= 7 && y <= 9) ? 9 : 0) << "column " << edge << " row " << y;
    }
  }
  // The highlight: a disc of horizontal radius 4 and vertical radius 3 about (12, 8), three
  // pixels right of the ball's centre (9, 8).
  const Extent highlight = extent(ball, 3);
  EXPECT_EQ(highlight.rows, range(5, 11));
  EXPECT_EQ(highlight.columns, range(8, 16));
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 19; ++x) {
      if (ball.at(x, y) != 3) continue;
      EXPECT_EQ(ball.at(24 - x, y), 3) << x << ", " << y;
      EXPECT_EQ(ball.at(x, 16 - y), 3) << x << ", " << y;
    }
  }
  // Each row's outermost pixels are ring, and the rows are symmetric about column 9.
  for (int y = 1; y <= 15; ++y) {
    int left = 0;
    while (ball.at(left, y) == 0) ++left;
    int right = 18;
    while (ball.at(right, y) == 0) --right;
    EXPECT_EQ(ball.at(left, y), 9);
    EXPECT_EQ(ball.at(right, y), 9);
    EXPECT_EQ(left + right, 18) << "row " << y << " is not symmetric";
  }
  // The probe reads the body under the lower half of the ball.
  EXPECT_EQ(ball.at(9, 12), 1);
  EXPECT_EQ(ball.at(9, 13), 1);
}

TEST_F(SpriteImages, PinIsYellowRingAroundBrownBody) {
  const Picture pin = decode(blocks().pin_image).picture;
  const Extent all = extent(pin);
  EXPECT_EQ(all.rows, range(1, 5));
  EXPECT_EQ(all.columns, range(0, 6));
  EXPECT_EQ(all.colours, (std::set<int>{6, 14}));
  EXPECT_EQ(pin.at(3, 3), 6);
  // The flight meets the ring at the top row, one column left of the centre.
  EXPECT_EQ(pin.at(2, 1), 14);
  EXPECT_EQ(pin.at(2, 0), 0);
  EXPECT_EQ(extent(pin, 6).rows, range(2, 4));
}

TEST_F(SpriteImages, PocketsAreFilledDiscsWithDarkGreyLabels) {
  for (const BlockCase& c : kBlocks) {
    if (c.label.empty()) continue;
    SCOPED_TRACE(c.name);
    const Picture p = decode(c.block(blocks())).picture;
    ASSERT_EQ(p.width, 21);
    ASSERT_EQ(p.height, 21);
    EXPECT_EQ(extent(p).rows, range(2, 18));  // rows 0-1 and 19-20 black
    EXPECT_EQ(extent(p).colours, (std::set<int>{8, c.fill}));
    // The ring's outermost columns lie outside the capture: on rows 8-12 the fill meets the
    // image's sides; above and below, the sides show ring or black.
    for (int y = 0; y < 21; ++y) {
      for (const int x : {0, 20}) {
        if (y >= 8 && y <= 12) {
          EXPECT_EQ(p.at(x, y), c.fill) << x << ", " << y;
        } else {
          EXPECT_NE(p.at(x, y), c.fill) << x << ", " << y;
        }
      }
    }
    // The label: the font's glyphs in dark grey, one cell per character, cells starting at
    // image column 2 ("15") or 7 (one digit) and at image row 4.
    const int first_column = c.label.size() == 2 ? 2 : 7;
    int lit = 0;
    for (std::size_t i = 0; i < c.label.size(); ++i) {
      const Glyph& g = glyph(static_cast<std::uint8_t>(c.label[i]));
      for (int r = 0; r < 14; ++r) {
        for (int col = 0; col < 8; ++col) {
          if (g[static_cast<std::size_t>(r)] & (0x80 >> col)) {
            ++lit;
            EXPECT_EQ(p.at(first_column + 8 * static_cast<int>(i) + col, 4 + r), 8)
                << "glyph pixel " << col << ", " << r << " of '" << c.label[i] << "'";
          }
        }
      }
    }
    EXPECT_GT(lit, 0) << "the font draws no label";
  }
}

TEST_F(SpriteImages, TheTwoFivePocketsDifferOnlyInFill) {
  const Picture magenta = decode(blocks().pocket5_magenta_image).picture;
  const Picture light_red = decode(blocks().pocket5_lightred_image).picture;
  ASSERT_EQ(magenta.pixels.size(), light_red.pixels.size());
  int filled = 0;
  for (std::size_t i = 0; i < magenta.pixels.size(); ++i) {
    if (magenta.pixels[i] == 5) {
      EXPECT_EQ(light_red.pixels[i], 12) << "pixel " << i;
      ++filled;
    } else {
      EXPECT_EQ(light_red.pixels[i], magenta.pixels[i]) << "pixel " << i;
    }
  }
  EXPECT_GT(filled, 200);  // the disc is about 23 x 17 pixels
}

// Stamping a block on black shows its picture; stamping it again gives black back.
TEST_F(SpriteImages, StampingTwiceRestoresBlack) {
  testing::FakeHost host;
  auto machine = std::make_unique<Machine>(host);
  machine->screen.set_screen();
  for (const BlockCase& c : kBlocks) {
    SCOPED_TRACE(c.name);
    const auto block = c.block(blocks());
    const Picture picture = decode(block).picture;
    machine->screen.put_image(100, 50, block);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        ASSERT_EQ(machine->screen.pixel(100 + x, 50 + y), picture.at(x, y)) << x << ", " << y;
      }
    }
    machine->screen.put_image(100, 50, block);
    for (const std::uint8_t px : machine->screen.page(0)) ASSERT_EQ(px, 0);
  }
}

// Composition leaves the "7" pocket on the drawing page, text colour 14 and page 1 shown.
TEST(ComposeImages, LeavesTheSevenPocketAndTextColour) {
  testing::FakeHost host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  Screen& screen = machine->screen;
  screen.set_screen();
  screen.set_text_colour(14);
  screen.set_screen(1);
  compose_images(*machine, state->images);
  EXPECT_EQ(screen.text_colour(), 14);
  EXPECT_EQ(screen.displayed_page(), 1);
  for (const std::uint8_t px : screen.page(1)) ASSERT_EQ(px, 0);
  const Picture seven = pocket_page("7", 3).crop(0, 0, 63, 47);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int want = (x < 64 && y < 48) ? seven.at(x, y) : 0;
      ASSERT_EQ(screen.pixel(x, y), want) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace nailfall
