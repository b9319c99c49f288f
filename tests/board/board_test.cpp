// The board as a new game draws it: the frame with its entry gap, the pins and the pockets.
#include "board/board.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "flow/game_flow.h"
#include "game/game_state.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "support/image_block.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

struct Place {
  int x, y, fill;
};

// The board's pockets as laid out: top-left corners and fill colours, in drawing order.
constexpr Place kPocketLayout[] = {{235, 120, 12}, {392, 120, 12}, {313, 183, 5},  {195, 183, 3},
                                   {431, 183, 3},  {273, 240, 3},  {353, 240, 3},  {157, 240, 12},
                                   {470, 240, 12}, {313, 300, 12}, {133, 327, 10}, {493, 327, 10},
                                   {213, 327, 12}, {413, 327, 12}, {293, 327, 10}, {333, 327, 10}};

// The pin positions: rows from y 330 up in steps of 30, the bottom row 11 pins from x 120, each
// higher row one pin fewer and 20 pixels further right, pins 40 apart.
std::vector<Place> pin_table() {
  std::vector<Place> pins;
  for (int row = 0; row < 11; ++row) {
    for (int i = 0; i < 11 - row; ++i) pins.push_back({120 + 20 * row + 40 * i, 330 - 30 * row, 0});
  }
  return pins;
}

// A new game up to the speed prompt's answer, which draws the board on the cleared page.
class Board : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<testing::FakeHost>();
    machine_ = std::make_unique<Machine>(*host_);
    state_ = std::make_unique<GameState>();
    ASSERT_EQ(start_up(*machine_, *state_), Section::new_game);
    host_->type("F");
    host_->script.push_back({code::kEnter, 0});
    ASSERT_EQ(new_game(*machine_, *state_), Section::next_turn);
  }
  static void TearDownTestSuite() {
    state_.reset();
    machine_.reset();
    host_.reset();
  }
  static int pixel(int x, int y) { return machine_->screen.pixel(x, y); }
  static const Images& images() { return state_->images; }

  static inline std::unique_ptr<testing::FakeHost> host_;
  static inline std::unique_ptr<Machine> machine_;
  static inline std::unique_ptr<GameState> state_;
};

TEST_F(Board, FrameHasTwoBrownBoxesAndTheEntryGap) {
  const auto on_box = [](int x, int y, int x1, int y1, int x2, int y2) {
    return ((x == x1 || x == x2) && y >= y1 && y <= y2) ||
           ((y == y1 || y == y2) && x >= x1 && x <= x2);
  };
  for (int y = 0; y < 350; ++y) {
    for (const int x : {80, 81, 82, 83, 84, 536, 537, 538, 539, 540}) {
      const bool gap = (y == 0 || y == 2) && x >= 307 && x <= 337;
      const bool frame = on_box(x, y, 80, 0, 540, 349) || on_box(x, y, 83, 2, 537, 347);
      EXPECT_EQ(pixel(x, y), frame && !gap ? 6 : 0) << x << ", " << y;
    }
  }
  // Along the top and bottom, inside the outer box's sides.
  for (int x = 81; x <= 539; ++x) {
    const bool gap = x >= 307 && x <= 337;
    const bool inner = x >= 83 && x <= 537;
    EXPECT_EQ(pixel(x, 0), gap ? 0 : 6) << "outer top edge at x " << x;
    EXPECT_EQ(pixel(x, 1), 0) << "between the top edges at x " << x;
    EXPECT_EQ(pixel(x, 2), inner && !gap ? 6 : 0) << "inner top edge at x " << x;
    EXPECT_EQ(pixel(x, 347), inner ? 6 : 0) << "inner bottom edge at x " << x;
    EXPECT_EQ(pixel(x, 348), 0) << "between the bottom edges at x " << x;
    EXPECT_EQ(pixel(x, 349), 6) << "outer bottom edge at x " << x;
  }
  EXPECT_EQ(pixel(306, 0), 6);
  EXPECT_EQ(pixel(338, 0), 6);
  EXPECT_EQ(pixel(306, 2), 6);
  EXPECT_EQ(pixel(338, 2), 6);
}

TEST_F(Board, PinsAndPocketsStandAtTheirPlaces) {
  const std::vector<Place> pins = pin_table();
  ASSERT_EQ(pins.size(), 66u);
  for (const Place& pin : pins) {
    SCOPED_TRACE(::testing::Message() << "pin at " << pin.x << ", " << pin.y);
    EXPECT_EQ(pixel(pin.x + 3, pin.y + 1), 14);  // the top of the ring
    EXPECT_EQ(pixel(pin.x + 3, pin.y + 3), 6);   // the body
    EXPECT_EQ(pixel(pin.x + 3, pin.y), 0);
  }
  for (const Place& pocket : kPocketLayout) {
    SCOPED_TRACE(::testing::Message() << "pocket at " << pocket.x << ", " << pocket.y);
    for (int dy = 8; dy <= 12; ++dy) {
      EXPECT_EQ(pixel(pocket.x, pocket.y + dy), pocket.fill);
      EXPECT_EQ(pixel(pocket.x + 20, pocket.y + dy), pocket.fill);
    }
  }
}

// The board's own table of pockets, which the flight and the drawing share, is the layout.
TEST(PocketTable, IsTheLayoutInDrawingOrder) {
  ASSERT_EQ(kPockets.size(), std::size(kPocketLayout));
  for (std::size_t i = 0; i < kPockets.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "pocket " << i + 1);
    EXPECT_EQ(kPockets[i].x, kPocketLayout[i].x);
    EXPECT_EQ(kPockets[i].y, kPocketLayout[i].y);
    EXPECT_EQ(kPockets[i].fill, kPocketLayout[i].fill);
  }
}

// The whole page against a copy of the board built by placing each picture on black: this holds
// only when every stamp fell on black pixels, so exclusive-or changed nothing it met.
TEST_F(Board, NoStampMeetsAnythingDrawnBefore) {
  std::vector<int> page(640 * 350, 0);
  const auto at = [&page](int x, int y) -> int& {
    return page[static_cast<std::size_t>(y * 640 + x)];
  };
  for (int x = 80; x <= 540; ++x) at(x, 0) = at(x, 349) = 6;
  for (int y = 0; y <= 349; ++y) at(80, y) = at(540, y) = 6;
  for (int x = 83; x <= 537; ++x) at(x, 2) = at(x, 347) = 6;
  for (int y = 2; y <= 347; ++y) at(83, y) = at(537, y) = 6;
  for (int x = 307; x <= 337; ++x) at(x, 0) = at(x, 2) = 0;

  std::vector<Place> stamps = pin_table();
  for (const PocketPlace& p : kPockets) stamps.push_back({p.x, p.y, p.fill});
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    const Place& s = stamps[i];
    const auto block = i < 66 ? std::span<const std::uint16_t>(images().pin_image)
                              : pocket_image(images(), s.fill);
    for (int y = 0; y < testing::block_height(block); ++y) {
      for (int x = 0; x < testing::block_width(block); ++x) {
        const int colour = testing::block_pixel(block, x, y);
        if (colour == 0) continue;
        EXPECT_EQ(at(s.x + x, s.y + y), 0)
            << "stamp " << i << " at " << s.x << ", " << s.y << " meets a drawn pixel at "
            << s.x + x << ", " << s.y + y;
        at(s.x + x, s.y + y) = colour;
      }
    }
  }

  // The tray (x below 80) holds the ten dealt balls; the speed prompt's cells were blanked.
  for (int y = 0; y < 350; ++y) {
    for (int x = 80; x < 640; ++x) ASSERT_EQ(pixel(x, y), at(x, y)) << x << ", " << y;
  }
}

// Drawing the board leaves the text cursor and colour alone.
TEST(DrawBoard, KeepsTextState) {
  testing::FakeHost host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  start_up(*machine, *state);
  machine->screen.set_text_colour(9);
  machine->screen.move_cursor(7, 21);
  draw_board(*machine, state->images);
  EXPECT_EQ(machine->screen.text_colour(), 9);
  EXPECT_EQ(machine->screen.cursor_row(), 7);
  EXPECT_EQ(machine->screen.cursor_column(), 21);
}

}  // namespace
}  // namespace nailfall
