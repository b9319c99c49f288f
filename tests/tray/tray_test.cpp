// The ball tray: where each ball goes, the picture after adds and removes, the clicks and the
// sweep, and the two hand-overs that end a game.
#include "tray/tray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "board/sprites.h"
#include "game/game_state.h"
#include "machine/machine.h"
#include "support/image_block.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

constexpr int kBallWidth = 19;
constexpr int kBallHeight = 17;

// Where ball n sits: 20 balls a column from the bottom up, four columns 20 pixels apart on
// each side of the board.
struct Slot {
  int x, y;
};
Slot slot(int n) {
  const int column = (n - 1) / 20;
  const int x = column < 4 ? 20 * column : 542 + 20 * (column - 4);
  return {x, 332 - 17 * ((n - 1) % 20)};
}

using testing::block_pixel;

bool in_tray_columns(int x) {
  return (x >= 0 && x <= 78) || (x >= 542 && x <= 620);
}

// A host that notes, at every tone, how many tray slots show a ball: so each click can be
// placed after the draw or erase it belongs to.
class ClickHost : public testing::FakeHost {
 public:
  void tone(const ToneEvent& event) override {
    FakeHost::tone(event);
    shown_at_tone.push_back(screen ? balls_shown() : -1);
  }

  // Slots whose centre pixel (inside the ball's body) is lit.
  int balls_shown() const {
    int shown = 0;
    for (int n = 1; n <= 160; ++n) {
      const Slot s = slot(n);
      if (screen->pixel(s.x + 9, s.y + 8) != 0) ++shown;
    }
    return shown;
  }

  const Screen* screen = nullptr;
  std::vector<int> shown_at_tone;
};

struct Tone {
  int frequency;
  float duration;
  friend bool operator==(const Tone&, const Tone&) = default;
};

std::vector<Tone> sweep() {
  std::vector<Tone> tones;
  for (int f = 10000; f >= 500; f -= 500) tones.push_back({f, 0.2f});
  return tones;
}

std::vector<Tone> clicks(int frequency, int balls) {
  std::vector<Tone> tones;
  for (int i = 0; i < balls; ++i) {
    tones.push_back({frequency, 1});
    tones.push_back({27000, 1});
  }
  return tones;
}

std::vector<Tone> operator+(std::vector<Tone> a, const std::vector<Tone>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Tray : public ::testing::Test {
 protected:
  Tray() {
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
    compose_images(*machine, state->images);
    machine->screen.clear_screen();
    // The state new_game leaves before the deal.
    state->next_slot_y = 332;
    host.screen = &machine->screen;
  }

  std::optional<Section> add(float balls) { return add_balls(*machine, *state, balls); }
  std::optional<Section> remove(float balls) { return remove_balls(*machine, *state, balls); }
  void forget_tones() {
    host.tones.clear();
    host.shown_at_tone.clear();
  }
  std::vector<Tone> tones() const {
    std::vector<Tone> result;
    for (const ToneEvent& e : host.tones) result.push_back({e.frequency, e.duration});
    return result;
  }

  // Whether the ball image stands exactly at (x, y): every pixel of the image at its place.
  bool ball_at(int x, int y) const {
    for (int r = 0; r < kBallHeight; ++r) {
      for (int c = 0; c < kBallWidth; ++c) {
        if (machine->screen.pixel(x + c, y + r) != block_pixel(state->images.ball_image, c, r)) {
          return false;
        }
      }
    }
    return true;
  }

  // Empty when the tray columns show balls 1 to `count` at their slots and nothing else;
  // otherwise the first pixel that differs.
  std::string tray_differs(int count) const {
    std::vector<int> expected(static_cast<std::size_t>(kScreenWidth * kScreenHeight), 0);
    for (int n = 1; n <= count; ++n) {
      const Slot s = slot(n);
      for (int r = 0; r < kBallHeight; ++r) {
        for (int c = 0; c < kBallWidth; ++c) {
          expected[static_cast<std::size_t>((s.y + r) * kScreenWidth + s.x + c)] =
              block_pixel(state->images.ball_image, c, r);
        }
      }
    }
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (!in_tray_columns(x)) continue;
        const int want = expected[static_cast<std::size_t>(y * kScreenWidth + x)];
        const int got = machine->screen.pixel(x, y);
        if (got != want) {
          return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                 std::to_string(got) + ", expected " + std::to_string(want) + " for " +
                 std::to_string(count) + " balls";
        }
      }
    }
    return {};
  }

  ClickHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
};

TEST_F(Tray, TheBallImageIsNotBlank) {
  // Every picture test below compares against this image, so it must show something.
  int lit = 0;
  for (int r = 0; r < kBallHeight; ++r) {
    for (int c = 0; c < kBallWidth; ++c) lit += block_pixel(state->images.ball_image, c, r) != 0;
  }
  EXPECT_GT(lit, 100);
  EXPECT_EQ(block_pixel(state->images.ball_image, 9, 13), 1);
}

TEST_F(Tray, ANewGameDealsTenBallsUpColumnZeroWithoutASweep) {
  EXPECT_EQ(add(10), std::nullopt);
  EXPECT_EQ(tones(), clicks(1200, 10));
  // Each click sounds once its ball is on the screen and before the next one is drawn.
  const std::vector<int> shown = {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10};
  EXPECT_EQ(host.shown_at_tone, shown);
  for (int k = 0; k < 10; ++k) EXPECT_TRUE(ball_at(0, 332 - 17 * k)) << "ball " << k + 1;
  EXPECT_EQ(tray_differs(10), "");
  EXPECT_EQ(state->ball_count, 10);
  EXPECT_EQ(state->next_slot_y, 162);
  EXPECT_EQ(state->top_ball_y, 179);
}

struct PlaceCase {
  int ball;
  int x, y;
};
void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << "ball " << c.ball << " at (" << c.x << ", " << c.y << ")";
}

class Places : public Tray, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(Places, BallGoesToItsSlot) {
  const PlaceCase& c = GetParam();
  const std::optional<Section> next = add(static_cast<float>(c.ball));
  EXPECT_EQ(next, c.ball == 160 ? std::optional(Section::winner_screen) : std::nullopt);
  EXPECT_TRUE(ball_at(c.x, c.y));
  EXPECT_EQ(tray_differs(c.ball), "");
  EXPECT_EQ(state->ball_count, c.ball);
  if (c.ball < 160) {
    EXPECT_EQ(state->top_ball_y, c.y);
    // The next ball goes one slot up, or to a new column once this one is full.
    EXPECT_EQ(state->next_slot_y, c.y == 9 ? -8 : c.y - 17);
  }
}

INSTANTIATE_TEST_SUITE_P(ColumnTable, Places,
                         ::testing::Values(PlaceCase{1, 0, 332}, PlaceCase{20, 0, 9},
                                           PlaceCase{21, 20, 332}, PlaceCase{80, 60, 9},
                                           PlaceCase{81, 542, 332}, PlaceCase{100, 542, 9},
                                           PlaceCase{101, 562, 332}, PlaceCase{121, 582, 332},
                                           PlaceCase{140, 582, 9}, PlaceCase{141, 602, 332},
                                           PlaceCase{160, 602, 9}));

TEST_F(Tray, EveryBallAddedOneByOneLandsInTheNextSlot) {
  for (int n = 1; n < 160; ++n) {
    ASSERT_EQ(add(1), std::nullopt);
    ASSERT_EQ(tray_differs(n), "");
    ASSERT_EQ(state->top_ball_y, slot(n).y);
  }
}

TEST_F(Tray, APayoutSweepsFirstOnlyWhenBallsAreHeld) {
  add(3);
  forget_tones();
  add(5);
  EXPECT_EQ(tones(), sweep() + clicks(1200, 5));
  EXPECT_EQ(tray_differs(8), "");

  // The tray emptied by the launch: the payout for that ball starts with no sweep.
  remove(8);
  forget_tones();
  add(7);
  EXPECT_EQ(tones(), clicks(1200, 7));
  EXPECT_EQ(tray_differs(7), "");
}

TEST_F(Tray, ARemovalClicksLowAfterEachBallIsErased) {
  add(10);
  forget_tones();
  EXPECT_EQ(remove(3), std::nullopt);
  EXPECT_EQ(tones(), clicks(90, 3));
  EXPECT_EQ(host.shown_at_tone, (std::vector<int>{9, 9, 8, 8, 7, 7}));
  EXPECT_EQ(tray_differs(7), "");
  EXPECT_EQ(state->ball_count, 7);
  EXPECT_EQ(state->top_ball_y, slot(7).y);
  EXPECT_EQ(state->next_slot_y, slot(8).y);
}

TEST_F(Tray, RemovingTheBottomBallOfAColumnGoesBackToTheTopOfThePreviousOne) {
  add(21);
  remove(1);
  EXPECT_EQ(tray_differs(20), "");
  EXPECT_EQ(state->top_ball_y, 9);
  EXPECT_EQ(state->next_slot_y, -8);

  // Added again, ball 21 goes back to the bottom of the second column.
  add(1);
  EXPECT_TRUE(ball_at(20, 332));
  EXPECT_EQ(tray_differs(21), "");

  // Balls 21 and 20 go; ball 19 is the top one and the next ball fills slot 20 again.
  remove(2);
  EXPECT_EQ(tray_differs(19), "");
  EXPECT_EQ(state->top_ball_y, 26);
  EXPECT_EQ(state->next_slot_y, 9);
  add(1);
  EXPECT_TRUE(ball_at(0, 9));
  EXPECT_EQ(tray_differs(20), "");
}

TEST_F(Tray, RemovingTheOnlyBallEmptiesTheTrayAndTheNextAddStartsAtTheBottom) {
  add(1);
  EXPECT_EQ(remove(1), std::nullopt);
  EXPECT_EQ(state->ball_count, 0);
  EXPECT_EQ(state->top_ball_y, 9);
  EXPECT_EQ(state->next_slot_y, -8);
  EXPECT_EQ(tray_differs(0), "");
  add(1);
  EXPECT_TRUE(ball_at(0, 332));
  EXPECT_EQ(tray_differs(1), "");
}

struct PenaltyCase {
  int held;
  std::optional<Section> next;
  int click_pairs;
};
void PrintTo(const PenaltyCase& c, std::ostream* os) {
  *os << c.held << " held";
}

class Penalty : public Tray, public ::testing::WithParamInterface<PenaltyCase> {};

TEST_P(Penalty, TakesWhatIsHeldAndEndsTheGameWhenABallIsMissing) {
  const PenaltyCase& c = GetParam();
  // The launch took a ball before the penalty, so the tray is in the state a removal leaves.
  add(static_cast<float>(c.held + 1));
  remove(1);
  forget_tones();
  EXPECT_EQ(remove(5), c.next);
  EXPECT_EQ(tones(), clicks(90, c.click_pairs));
  // The extra click pair of a missing ball sounds on an empty tray.
  std::vector<int> shown;
  for (int i = 1; i <= c.click_pairs; ++i) shown.insert(shown.end(), 2, std::max(c.held - i, 0));
  EXPECT_EQ(host.shown_at_tone, shown);
  EXPECT_EQ(state->ball_count, 0);
  EXPECT_EQ(tray_differs(0), "");
}

INSTANTIATE_TEST_SUITE_P(Counts, Penalty,
                         ::testing::Values(PenaltyCase{3, Section::game_over, 4},
                                           PenaltyCase{5, std::nullopt, 5},
                                           PenaltyCase{0, Section::game_over, 1}));

TEST_F(Tray, ThePayoutThatReaches160StopsThereAndHandsOverToTheWinner) {
  add(150);
  const float top_before = state->top_ball_y;
  forget_tones();
  EXPECT_EQ(add(15), Section::winner_screen);
  EXPECT_EQ(state->ball_count, 160);
  EXPECT_EQ(tones(), sweep() + clicks(1200, 10));
  // Ball 160 was drawn before its click, the last tone of the call.
  EXPECT_EQ(host.shown_at_tone.back(), 160);
  EXPECT_TRUE(ball_at(602, 9));
  EXPECT_EQ(tray_differs(160), "");
  // Stopped before the cursor moved on.
  EXPECT_EQ(state->next_slot_y, 9);
  EXPECT_EQ(state->top_ball_y, top_before);
}

TEST_F(Tray, NothingIsAddedForACountBelowOne) {
  add(4);
  forget_tones();
  EXPECT_EQ(add(0), std::nullopt);
  // The sweep still plays (balls are held), but no ball follows it.
  EXPECT_EQ(tones(), sweep());
  EXPECT_EQ(tray_differs(4), "");
  EXPECT_EQ(state->top_ball_y, slot(4).y);
}

TEST_F(Tray, AnyMixOfAddsAndRemovesLeavesExactlyTheHeldBallsInTheirSlots) {
  std::mt19937 random(20261222);
  int count = 0;
  for (int step = 0; step < 400; ++step) {
    const bool adding = count == 0 || (count < 145 && random() % 2 == 0);
    if (adding) {
      const int k = static_cast<int>(random() % 15) + 1;
      ASSERT_EQ(add(static_cast<float>(k)), std::nullopt);
      count += k;
    } else {
      // Now and then everything held goes, so empty trays are part of the mix.
      const int k = random() % 8 == 0 ? count : std::min(count, static_cast<int>(random() % 7) + 1);
      ASSERT_EQ(remove(static_cast<float>(k)), std::nullopt);
      count -= k;
    }
    ASSERT_EQ(state->ball_count, count);
    ASSERT_EQ(tray_differs(count), "") << "after step " << step;
    if (count > 0) {
      ASSERT_EQ(state->top_ball_y, slot(count).y);
      ASSERT_EQ(state->next_slot_y, count % 20 == 0 ? -8 : slot(count + 1).y);
    }
  }
}

}  // namespace
}  // namespace nailfall
