// Lines, boxes, circles and flood fills on the drawing page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "machine/screen.h"
#include "screen_probe.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using probe::illegal;
using probe::lit_pixels;
using Pixels = std::set<std::pair<int, int>>;

// GoogleTest builds a new fixture for each test, so no pixels carry over from one test to the
// next. Within a test the page keeps what was drawn, and loops that compare pictures must clear it
// between rounds.
class Drawing : public ::testing::Test {
 protected:
  // Runs before each test body. Tests that draw without clearing first rely on the page being all
  // 0 after this call.
  void SetUp() override { screen.set_screen(); }

  // Clears the page first, so the result holds this circle alone and calls can be compared with
  // each other. Anything the test drew earlier is lost.
  Pixels circle(int x, int y, float radius) {
    screen.clear_screen();
    screen.draw_circle(x, y, radius, 7);
    return lit_pixels(screen);
  }

  // Must stay declared before screen: members are initialised in declaration order, and screen is
  // constructed from host.
  testing::FakeHost host;
  Screen screen{host};
};

// The lit pixels of a picture drawn as rows of '#' (lit) and '.' with its top-left at (x, y).
Pixels picture(int x, int y, const std::vector<std::string>& rows) {
  Pixels lit;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      if (rows[r][c] == '#') lit.insert({x + static_cast<int>(c), y + static_cast<int>(r)});
    }
  }
  return lit;
}

// Does not clip: the result may hold negative or off-page coordinates, which the caller has to
// filter out.
Pixels shifted(const Pixels& pixels, int dx, int dy) {
  Pixels out;
  for (const auto& [x, y] : pixels) out.insert({x + dx, y + dy});
  return out;
}

// --- lines ---

TEST_F(Drawing, LinesInEveryDirectionAreUnbrokenAndIncludeBothEnds) {
  struct Segment {
    int x1, y1, x2, y2;
  };
  const Segment segments[] = {
      {10, 10, 20, 10}, {20, 10, 10, 10},  // horizontal, both ways
      {15, 5, 15, 25},  {15, 25, 15, 5},   // vertical
      {10, 10, 20, 20}, {20, 20, 10, 10}, {10, 20, 20, 10}, {20, 10, 10, 20},  // diagonals
      {10, 10, 13, 30}, {13, 30, 10, 10}, {13, 10, 10, 30},                    // steep
      {10, 10, 30, 13}, {30, 10, 10, 13}, {30, 13, 10, 10},                    // shallow
      {0, 0, 2, 1},     {0, 0, 4, 1},     {0, 0, 1, 2},     {7, 7, 7, 7},      // ties, a point
  };
  for (const Segment& s : segments) {
    SCOPED_TRACE(::testing::Message()
                 << "(" << s.x1 << ", " << s.y1 << ") to (" << s.x2 << ", " << s.y2 << ")");
    screen.clear_screen();
    screen.draw_line(s.x1, s.y1, s.x2, s.y2, 4);
    // The segments' coordinates all lie between 0 and 30, so this part of the page is enough to
    // hold them.
    const Pixels lit = lit_pixels(screen, 0, 0, 40, 40);

    const int dx = s.x2 - s.x1;
    const int dy = s.y2 - s.y1;
    // At 45 degrees either axis would do, since both have the same number of steps; the tie goes
    // to x.
    const bool x_major = std::abs(dx) >= std::abs(dy);
    const int steps = std::max(std::abs(dx), std::abs(dy));
    // Both ends count, hence the extra one: (10, 10) to (13, 30) has 20 steps and 21 pixels, and
    // the single point (7, 7) has 0 steps and 1 pixel.
    EXPECT_EQ(lit.size(), static_cast<std::size_t>(steps + 1));
    EXPECT_TRUE(lit.count({s.x1, s.y1}));
    EXPECT_TRUE(lit.count({s.x2, s.y2}));
    // One pixel per step along the longer axis, never more than half a pixel off the ideal
    // line across it.
    for (const auto& [x, y] : lit) {
      const int major = x_major ? x - s.x1 : y - s.y1;
      const int minor = x_major ? y - s.y1 : x - s.x1;
      // A single point has no direction, so the guard avoids dividing 0 by 0. For (0, 0) to (2, 1)
      // the slope is 0.5, and at x = 1 both y = 0 and y = 1 pass the half-pixel limit. The
      // reversed drawing below then requires that such ties fall the same way from either end.
      const double slope = steps == 0 ? 0.0 : (x_major ? double(dy) / dx : double(dx) / dy);
      EXPECT_LE(std::abs(minor - major * slope), 0.5) << x << ", " << y;
    }
    std::set<int> majors;
    for (const auto& [x, y] : lit) majors.insert(x_major ? x : y);
    // Fails if two lit pixels share a step on the longer axis, which the pixel count alone would
    // not show.
    EXPECT_EQ(majors.size(), lit.size());
    for (const auto& p : lit) EXPECT_EQ(screen.pixel(p.first, p.second), 4);

    // The same pixels whichever end comes first.
    screen.clear_screen();
    screen.draw_line(s.x2, s.y2, s.x1, s.y1, 4);
    EXPECT_EQ(lit_pixels(screen, 0, 0, 40, 40), lit);
  }
}

// Pixels beyond the page must be dropped, not moved to its edge or wrapped to the other side. The
// first three lines cross the left, right and top edges and keep their visible part; the fourth
// lies wholly outside and adds nothing.
TEST_F(Drawing, LinePixelsOffTheScreenAreSkipped) {
  screen.draw_line(-5, 100, 5, 100, 3);
  screen.draw_line(630, 349, 650, 349, 3);
  screen.draw_line(200, -3, 200, 3, 3);
  screen.draw_line(-10, -10, -1, -1, 3);
  Pixels expected;
  for (int x = 0; x <= 5; ++x) expected.insert({x, 100});
  for (int x = 630; x <= 639; ++x) expected.insert({x, 349});
  for (int y = 0; y <= 3; ++y) expected.insert({200, y});
  EXPECT_EQ(lit_pixels(screen), expected);
}

TEST_F(Drawing, BoxSetsItsFourEdgesAndLeavesTheInside) {
  // A box that painted its inside would overwrite this 9.
  screen.draw_line(20, 20, 20, 20, 9);  // a pixel inside
  screen.draw_box(30, 25, 10, 15, 4);   // corners in the other order
  for (int y = 0; y <= 40; ++y) {
    for (int x = 0; x <= 40; ++x) {
      const bool on_edge = ((x == 10 || x == 30) && y >= 15 && y <= 25) ||
                           ((y == 15 || y == 25) && x >= 10 && x <= 30);
      const int expected = on_edge ? 4 : (x == 20 && y == 20 ? 9 : 0);
      ASSERT_EQ(screen.pixel(x, y), expected) << x << ", " << y;
    }
  }
}

// The values tell limiting apart from keeping the low four bits: masking would turn 16 into 0, 200
// into 8 and 99 into 3, while all three must give 15.
TEST_F(Drawing, ColoursAbove15ActAs15) {
  screen.draw_line(1, 1, 1, 1, 16);
  screen.draw_box(3, 3, 5, 5, 200);
  // Radius 0 lights just the centre, so one pixel is enough to check the colour.
  screen.draw_circle(50, 50, 0, 99);
  EXPECT_EQ(screen.pixel(1, 1), 15);
  EXPECT_EQ(screen.pixel(3, 5), 15);
  EXPECT_EQ(screen.pixel(50, 50), 15);
  screen.draw_box(100, 100, 110, 110, 15);
  screen.flood_fill(105, 105, 31, 15);
  EXPECT_EQ(screen.pixel(105, 105), 15);
  EXPECT_EQ(screen.pixel(120, 120), 0);  // the box held the fill: border 15 is the box
}

// --- circles ---

TEST_F(Drawing, BallCircleSpansX21To39AndY13To27) {
  const Pixels lit = circle(30, 20, 9);
  for (const auto& [x, y] : lit) {
    EXPECT_TRUE(x >= 21 && x <= 39 && y >= 13 && y <= 27) << x << ", " << y;
  }
  for (const std::pair<int, int>& extreme : {std::pair{21, 20}, {39, 20}, {30, 13}, {30, 27}}) {
    EXPECT_TRUE(lit.count(extreme)) << extreme.first << ", " << extreme.second;
  }
}

// Rounded to the nearest whole number, 4 gives 2.92 and so 3, 3 gives 2.19 and so 2, and 11 gives
// 8.04 and so 8.
TEST_F(Drawing, VerticalRadiusIsScaledBy187Over256) {
  struct Case {
    float radius;
    int vertical;
  };
  for (const Case c : {Case{9, 7}, Case{4, 3}, Case{3, 2}, Case{11, 8}}) {
    const Pixels lit = circle(100, 100, c.radius);
    // Each extreme starts beyond what the page can hold, so an empty picture fails the checks
    // below instead of passing by chance.
    int left = 1000, right = -1, top = 1000, bottom = -1;
    for (const auto& [x, y] : lit) {
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
    const int r = static_cast<int>(c.radius);
    EXPECT_EQ(left, 100 - r) << "radius " << c.radius;
    EXPECT_EQ(right, 100 + r) << "radius " << c.radius;
    EXPECT_EQ(top, 100 - c.vertical) << "radius " << c.radius;
    EXPECT_EQ(bottom, 100 + c.vertical) << "radius " << c.radius;
    EXPECT_TRUE(lit.count({100, 100 - c.vertical}));
    EXPECT_TRUE(lit.count({100, 100 + c.vertical}));
  }
}

// Worked through the integer algorithm by hand: s(1) = s(2) = 1, s(3) = 2, s(4) = 3.
TEST_F(Drawing, SmallCirclesHaveExactlyThesePixels) {
  // The picture's top-left is the centre less the radius across and less the scaled radius up.
  // Radius 4 scales to 3, so its picture starts at (6, 7) and is 9 wide and 7 high.
  EXPECT_EQ(circle(10, 10, 0), picture(10, 10, {"#"}));
  EXPECT_EQ(circle(10, 10, 1), picture(9, 9,
                                       {".#.",  //
                                        "#.#",  //
                                        ".#."}));
  EXPECT_EQ(circle(10, 10, 2), picture(8, 9,
                                       {"#####",  //
                                        "#...#",  //
                                        "#####"}));
  EXPECT_EQ(circle(10, 10, 3), picture(7, 8,
                                       {"..###..",  //
                                        "##...##",  //
                                        "#.....#",  //
                                        "##...##",  //
                                        "..###.."}));
  EXPECT_EQ(circle(10, 10, 4), picture(6, 7,
                                       {"...###...",  //
                                        ".##...##.",  //
                                        "##.....##",  //
                                        "#.......#",  //
                                        "##.....##",  //
                                        ".##...##.",  //
                                        "...###..."}));
}

// Halves go to the even neighbour: 0.5 to 0, 1.5 and 2.5 both to 2, 3.5 to 4. Rounding halves up
// would fail on 0.5 and 2.5. The values 2.51 and 3.49 are not ties and both go to 3.
TEST_F(Drawing, CircleRadiusRoundsHalvesToEven) {
  struct Case {
    float radius;
    int rounded;
  };
  for (const Case c : {Case{0.5f, 0}, Case{1.5f, 2}, Case{2.5f, 2}, Case{3.5f, 4}, Case{3.49f, 3},
                       Case{2.51f, 3}}) {
    EXPECT_EQ(circle(50, 50, c.radius), circle(50, 50, static_cast<float>(c.rounded)))
        << "radius " << c.radius;
  }
}

TEST_F(Drawing, CirclePixelsOffTheScreenAreSkipped) {
  // Drawn far from the edges, this circle serves as the unclipped model. Shifting it and dropping
  // the pixels off the page gives what a circle near a corner must show.
  const Pixels whole = circle(100, 100, 4);
  Pixels on_screen;
  for (const auto& [x, y] : shifted(whole, -98, -98)) {
    if (x >= 0 && y >= 0) on_screen.insert({x, y});
  }
  EXPECT_EQ(circle(2, 2, 4), on_screen);
  Pixels right_edge;
  // Moves the centre from (100, 100) to (638, 348). The circle would reach x = 642 and y = 351,
  // past the last column 639 and the last row 349.
  for (const auto& [x, y] : shifted(whole, 538, 248)) {
    if (x < kScreenWidth && y < kScreenHeight) right_edge.insert({x, y});
  }
  EXPECT_EQ(circle(638, 348, 4), right_edge);
}

TEST_F(Drawing, NegativeOrOverlargeRadiusIsIllegal) {
  EXPECT_TRUE(illegal([&] { screen.draw_circle(50, 50, -1, 7); }));
  // Would round to 0, a legal radius, so the sign has to be tested before rounding.
  EXPECT_TRUE(illegal([&] { screen.draw_circle(50, 50, -0.25f, 7); }));
  // Comparisons with NaN are false, so a plain test for a radius below 0 would let it through.
  EXPECT_TRUE(illegal([&] { screen.draw_circle(50, 50, std::nanf(""), 7); }));
  EXPECT_TRUE(illegal([&] { screen.draw_circle(50, 50, 32768, 7); }));
  EXPECT_TRUE(illegal([&] { screen.draw_circle(50, 50, 1e20f, 7); }));
  // Negative zero compares equal to 0 and counts as a legal radius.
  EXPECT_NO_THROW(screen.draw_circle(50, 50, -0.0f, 7));
}

// --- flood fill ---

TEST_F(Drawing, FloodFillFillsAClosedOutlineUpToTheBorder) {
  screen.draw_box(10, 10, 30, 20, 8);
  screen.draw_line(15, 12, 18, 12, 4);  // other colours inside are filled over
  // Colour 5 is not the border colour, so this inner box holds nothing back: its outline and its
  // inside both end up in colour 3.
  screen.draw_box(20, 13, 24, 17, 5);
  screen.flood_fill(12, 15, 3, 8);
  for (int y = 0; y <= 40; ++y) {
    for (int x = 0; x <= 40; ++x) {
      const bool border = ((x == 10 || x == 30) && y >= 10 && y <= 20) ||
                          ((y == 10 || y == 20) && x >= 10 && x <= 30);
      const bool inside = x > 10 && x < 30 && y > 10 && y < 20;
      ASSERT_EQ(screen.pixel(x, y), border ? 8 : inside ? 3 : 0) << x << ", " << y;
    }
  }
}

// The fill may step only up, down, left and right. A diagonal step from (100, 51) to (101, 50)
// would slip out between the border pixels (100, 50) and (101, 51).
TEST_F(Drawing, FloodFillDoesNotLeakThroughDiagonalContact) {
  // A diamond of 45-degree lines: its border pixels touch only at corners.
  screen.draw_line(100, 50, 110, 60, 9);
  screen.draw_line(110, 60, 100, 70, 9);
  screen.draw_line(100, 70, 90, 60, 9);
  screen.draw_line(90, 60, 100, 50, 9);
  screen.flood_fill(100, 60, 1, 9);
  for (int y = 40; y <= 80; ++y) {
    for (int x = 80; x <= 120; ++x) {
      // The diamond consists of the points whose horizontal and vertical distances from (100, 60)
      // add up to 10; smaller sums lie inside and larger ones outside.
      const int distance = std::abs(x - 100) + std::abs(y - 60);
      const int expected = distance < 10 ? 1 : distance == 10 ? 9 : 0;
      ASSERT_EQ(screen.pixel(x, y), expected) << x << ", " << y;
    }
  }
  EXPECT_EQ(screen.pixel(0, 0), 0);
}

TEST_F(Drawing, FloodFillReachesEveryPartOfAWindingShape) {
  // A box with walls hanging from the top and standing on the bottom, in turn: the area
  // winds down and up four times, so spans must be followed upwards as well as downwards.
  screen.draw_box(10, 10, 60, 50, 8);
  // Each wall is its x, then its top and bottom y. Walls ending at 45 leave a gap at y 46 to 49,
  // and walls starting at 15 leave one at y 11 to 14.
  const int walls[][3] = {{20, 10, 45}, {30, 15, 50}, {40, 10, 45}, {50, 15, 50}};
  for (const auto& w : walls) screen.draw_line(w[0], w[1], w[0], w[2], 8);
  screen.flood_fill(15, 20, 2, 8);  // left of the first wall
  for (int y = 11; y <= 49; ++y) {
    for (int x = 11; x <= 59; ++x) {
      bool wall = false;
      for (const auto& w : walls) wall = wall || (x == w[0] && y >= w[1] && y <= w[2]);
      ASSERT_EQ(screen.pixel(x, y), wall ? 8 : 2) << x << ", " << y;
    }
  }
  EXPECT_EQ(screen.pixel(9, 30), 0);
  EXPECT_EQ(screen.pixel(61, 30), 0);
}

TEST_F(Drawing, FloodFillWithoutABorderCoversThePage) {
  screen.flood_fill(320, 175, 2, 8);
  // No pixel has border colour 8, so only the page edges stop the fill and every pixel must
  // change.
  for (const auto pixel : screen.page(0)) ASSERT_EQ(pixel, 2);
}

TEST_F(Drawing, FloodFillBorderMinusOneMeansTheFillColour) {
  screen.draw_box(10, 10, 20, 20, 5);
  // The box is drawn in the fill colour 5, so with -1 its outline acts as the border and the
  // pixels outside stay 0.
  screen.flood_fill(15, 15, 5, -1);
  EXPECT_EQ(screen.pixel(15, 15), 5);
  EXPECT_EQ(screen.pixel(11, 19), 5);
  EXPECT_EQ(screen.pixel(25, 25), 0);
  EXPECT_EQ(screen.pixel(9, 15), 0);
}

TEST_F(Drawing, FloodFillFromOffTheScreenOrOnTheBorderDoesNothing) {
  screen.draw_box(10, 10, 20, 20, 5);
  const Page before = screen.page(0);
  // Each start is just past one edge: 640 is one beyond the last column and 350 one beyond the
  // last row. Such starts must be ignored without touching the page.
  for (const std::pair<int, int>& start : {std::pair{-1, 5}, {640, 5}, {5, 350}, {5, -1}}) {
    screen.flood_fill(start.first, start.second, 3, 5);
    EXPECT_EQ(screen.page(0), before) << start.first << ", " << start.second;
  }
  screen.flood_fill(10, 15, 3, 5);  // on the border itself
  EXPECT_EQ(screen.page(0), before);
}

TEST_F(Drawing, FloodFillDoesNotGoOnFromASpanAlreadyInTheFillColour) {
  // A row of fill colour from wall to wall: it is a span that is already filled, so the
  // rows beyond it are not reached.
  screen.draw_box(10, 10, 30, 30, 8);
  // Colour 3 is not the border colour 8, yet this row stops the fill because it already has the
  // fill colour. A fill that tracked visited pixels separately would cross it and fail the checks
  // at y = 21 and y = 29.
  screen.draw_line(11, 20, 29, 20, 3);
  screen.flood_fill(15, 15, 3, 8);
  EXPECT_EQ(screen.pixel(15, 15), 3);
  EXPECT_EQ(screen.pixel(29, 11), 3);
  EXPECT_EQ(screen.pixel(15, 19), 3);
  EXPECT_EQ(screen.pixel(15, 21), 0);
  EXPECT_EQ(screen.pixel(29, 29), 0);
}

}  // namespace
}  // namespace nailfall
