// One turn up to the launch: the status lines and their places, the play clock, the key that
// launches or quits, and the ball taken from the tray.
#include "play/turn.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "board/sprites.h"
#include "flow/game_flow.h"
#include "game/game_state.h"
#include "machine/machine.h"
#include "testkit/fake_host.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

using testing::TextRecord;

// The text grid as a list of text records leaves it: '\0' where nothing was written.
class TextGrid {
 public:
  explicit TextGrid(const std::vector<TextRecord>& records, std::size_t count = SIZE_MAX) {
    for (auto& row : rows_) row.assign(kTextColumns + 1, '\0');
    for (std::size_t i = 0; i < records.size() && i < count; ++i) {
      const TextRecord& t = records[i];
      rows_[static_cast<std::size_t>(t.row)].replace(static_cast<std::size_t>(t.column),
                                                     t.bytes.size(), t.bytes);
    }
  }
  // `length` characters of `row` from `column`.
  std::string at(int row, int column, std::size_t length) const {
    return rows_[static_cast<std::size_t>(row)].substr(static_cast<std::size_t>(column), length);
  }

 private:
  std::array<std::string, kTextRows + 1> rows_;
};

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

// A test host whose clock, while `readings` holds times, answers each reading with the next of
// them, so the time can move on between two readings that follow each other.
class ReadingsHost : public testing::FakeHost {
 public:
  LocalTime local_time() override {
    ++readings_taken;
    if (readings.empty()) return FakeHost::local_time();
    const LocalTime time = readings.front();
    readings.pop_front();
    return time;
  }
  std::deque<LocalTime> readings;
  int readings_taken = 0;
};

class PlayTurn : public ::testing::Test {
 protected:
  PlayTurn() {
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
    compose_images(*machine, state->images);
    machine->screen.clear_screen();
    state->next_slot_y = 332;
  }

  // Deals `balls` into the tray and forgets what that wrote and sounded.
  void hold(int balls) {
    add_balls(*machine, *state, static_cast<float>(balls));
    host.texts.clear();
    host.tones.clear();
  }

  // Index of the first record written after the key (the prompt's blanking).
  std::size_t key_index() const {
    for (std::size_t i = 0; i < host.texts.size(); ++i) {
      if (host.texts[i].bytes == "Press a key (Q to Quit)") return i + 1;
    }
    return host.texts.size();
  }

  Section turn() { return play_turn(*machine, *state); }

  ReadingsHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
};

TEST_F(PlayTurn, WritesItsTextsInOrderAtTheirPlaces) {
  hold(10);
  host.type("x");
  EXPECT_EQ(turn(), Section::fly_ball);
  // "You have" is 8 characters, " 10 " 4 and "balls" 5: 17 from column 50. " 150 " and
  // "more to win" make 16. "Minutes passed = " is 17, so the number starts at column 30.
  const std::vector<TextRecord> expected = {
      {2, 50, 14, "You have"},
      {2, 58, 14, " 10 "},
      {2, 62, 14, "balls"},
      {4, 50, 14, " 150 "},
      {4, 55, 14, "more to win"},
      {4, 13, 14, spaces(22)},
      {4, 13, 14, "Minutes passed = "},
      {4, 30, 14, " 0 "},
      {3, 13, 14, spaces(8)},
      {2, 13, 14, "Press a key (Q to Quit)"},
      // After the key: the prompt, the message line and the ball status go.
      {2, 13, 14, spaces(23)},
      {6, 13, 14, spaces(23)},
      {2, 50, 14, spaces(18)},
      {4, 50, 14, spaces(17)},
      // The status with the launched ball already taken.
      {2, 50, 14, "You have"},
      {2, 58, 14, " 9 "},
      {2, 61, 14, "balls"},
      {4, 50, 14, " 151 "},
      {4, 55, 14, "more to win"},
  };
  EXPECT_EQ(host.texts, expected);
  const TextGrid before(host.texts, key_index());
  EXPECT_EQ(before.at(2, 50, 17), "You have 10 balls");
  EXPECT_EQ(before.at(4, 50, 16), " 150 more to win");
  EXPECT_EQ(before.at(4, 13, 20), "Minutes passed =  0 ");
}

TEST_F(PlayTurn, TheLaunchTakesTheTopBallWithALowClick) {
  hold(10);
  host.type("x");
  turn();
  EXPECT_EQ(state->ball_count, 9);
  EXPECT_EQ(state->top_ball_y, 332 - 17 * 8);
  ASSERT_EQ(host.tones.size(), 2u);
  EXPECT_EQ(host.tones[0].frequency, 90);
  EXPECT_EQ(host.tones[1].frequency, 27000);
  // The top ball's slot (0, 179) is empty again, the one below it still holds a ball.
  EXPECT_EQ(machine->screen.pixel(9, 179 + 8), 0);
  EXPECT_NE(machine->screen.pixel(9, 196 + 8), 0);
}

struct StatusCase {
  int balls;
  std::string before_balls, before_needed;  // row 2 and row 4 from column 50, before the key
  std::string after_balls, after_needed;    // the same after it
};
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << c.balls << " balls";
}

class Status : public PlayTurn, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(Status, ShowsTheCountsBeforeAndAfterTheLaunch) {
  const StatusCase& c = GetParam();
  hold(c.balls);
  host.type("x");
  EXPECT_EQ(turn(), Section::fly_ball);
  EXPECT_EQ(state->ball_count, c.balls - 1);
  const TextGrid before(host.texts, key_index());
  EXPECT_EQ(before.at(2, 50, c.before_balls.size()), c.before_balls);
  EXPECT_EQ(before.at(4, 50, c.before_needed.size()), c.before_needed);
  const TextGrid after(host.texts);
  // The rest of the 18 and 17 blanked cells stays blank.
  EXPECT_EQ(after.at(2, 50, 18), c.after_balls + spaces(18 - c.after_balls.size()));
  EXPECT_EQ(after.at(4, 50, 17), c.after_needed + spaces(17 - c.after_needed.size()));
}

INSTANTIATE_TEST_SUITE_P(Counts, Status,
                         ::testing::Values(StatusCase{10, "You have 10 balls", " 150 more to win",
                                                      "You have 9 balls", " 151 more to win"},
                                           StatusCase{1, "You have 1 balls", " 159 more to win",
                                                      "You have 0 balls", " 160 more to win"},
                                           StatusCase{159, "You have 159 balls", " 1 more to win",
                                                      "You have 158 balls", " 2 more to win"},
                                           StatusCase{101, "You have 101 balls", " 59 more to win",
                                                      "You have 100 balls", " 60 more to win"}));

TEST_F(PlayTurn, AThreeDigitCountLeavesNoStrayLetterWhenTheStatusShrinks) {
  // "You have 100 balls" reaches column 67; the two-digit status after it must not keep its
  // last "s" there, neither after the next key nor after next_turn.
  hold(101);
  host.type("xx");
  turn();
  turn();
  TextGrid grid(host.texts);
  EXPECT_EQ(grid.at(2, 50, 18), "You have 99 balls ");
  next_turn(*machine, *state);
  grid = TextGrid(host.texts);
  EXPECT_EQ(grid.at(2, 50, 18), spaces(18));
  // Cell (2, 67) covers x 528-535 and y 14-27.
  for (int y = 14; y < 28; ++y) {
    for (int x = 528; x < 536; ++x) ASSERT_EQ(machine->screen.pixel(x, y), 0) << x << ", " << y;
  }
}

class Quits : public PlayTurn, public ::testing::WithParamInterface<char> {};

TEST_P(Quits, BeforeAnythingIsCleared) {
  hold(10);
  host.type(std::string(1, GetParam()));
  EXPECT_EQ(turn(), Section::quit_program);
  EXPECT_EQ(state->ball_count, 10);
  EXPECT_TRUE(host.tones.empty());
  EXPECT_EQ(host.texts.back().bytes, "Press a key (Q to Quit)");
}

INSTANTIATE_TEST_SUITE_P(UpperAndLower, Quits, ::testing::Values('Q', 'q'));

struct LaunchKey {
  Key key;
};
void PrintTo(const LaunchKey& c, std::ostream* os) {
  *os << "code " << int{c.key.code} << ", scan " << int{c.key.scan};
}

class Launches : public PlayTurn, public ::testing::WithParamInterface<LaunchKey> {};

TEST_P(Launches, AnyOtherKeyLaunches) {
  hold(5);
  host.script.push_back(GetParam().key);
  EXPECT_EQ(turn(), Section::fly_ball);
  EXPECT_EQ(state->ball_count, 4);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Launches,
    ::testing::Values(LaunchKey{{'x', 0}}, LaunchKey{{13, 0}}, LaunchKey{{' ', 0}},
                      LaunchKey{{'w', 0}}, LaunchKey{{0, scan::kUp}}, LaunchKey{{0, scan::kF1}},
                      // Shift+F6 brings scan code 89, the byte of "Y": still just a launch.
                      LaunchKey{{0, 89}}));

TEST_F(PlayTurn, KeysTypedAheadLaunchAtOnceAndQuitAtOnce) {
  hold(10);
  // Pressed during the previous flight: they wait in the queue.
  machine->keyboard.queue().push({'a', 0});
  machine->keyboard.queue().push({'q', 0});
  EXPECT_EQ(turn(), Section::fly_ball);
  EXPECT_EQ(host.polls_without_key, 0);
  EXPECT_EQ(machine->keyboard.queue().size(), 1u);
  EXPECT_EQ(turn(), Section::quit_program);
  EXPECT_EQ(host.polls_without_key, 0);
  EXPECT_EQ(state->ball_count, 9);
}

struct ClockCase {
  int start_second;  // seconds after 12:00:00 when the first turn starts
  int gap;           // seconds from the start of the first turn to the start of the second
  float rise;
};
void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.start_second << " s past 12:00, then " << c.gap << " s";
}

class PlayClock : public PlayTurn, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(PlayClock, CountsChangesOfTheMinutesUnitsDigit) {
  const ClockCase& c = GetParam();
  host.start_time.second = c.start_second;
  state->last_minute_digit = 0;  // as new_game read it at 12:00
  state->minutes_played = 4;
  hold(10);
  host.type("xx");
  const Nanos first = host.clock;
  turn();
  EXPECT_EQ(state->minutes_played, 4);
  host.clock = first + Nanos{c.gap} * 1'000'000'000;
  turn();
  EXPECT_EQ(state->minutes_played, 4 + c.rise);
  // The digit now seen is kept for the next turn.
  EXPECT_EQ(state->last_minute_digit, (c.start_second + c.gap) / 60 % 10);
  const std::string shown = c.rise == 1 ? "Minutes passed =  5 " : "Minutes passed =  4 ";
  EXPECT_EQ(TextGrid(host.texts).at(4, 13, 22), shown + "  ");
}

INSTANTIATE_TEST_SUITE_P(Gaps, PlayClock,
                         ::testing::Values(ClockCase{0, 70, 1},       // 12:01:10
                                           ClockCase{0, 600, 0},      // 12:10:00, same digit
                                           ClockCase{0, 1200, 0},     // 12:20:00
                                           ClockCase{5, 30, 0},       // 12:00:35
                                           ClockCase{55, 10, 1},      // 12:01:05, seconds apart
                                           ClockCase{0, 10860, 1}));  // 15:01:00, at most 1

struct SecondReadingCase {
  LocalTime first, second;  // the clock's answers to the turn's readings
  int last_digit;           // the digit seen before
  int stored;               // the digit kept afterwards
  float rise;
  int readings;
};
void PrintTo(const SecondReadingCase& c, std::ostream* os) {
  const LocalTime& t = c.first;
  *os << "last digit " << c.last_digit << ", first reading " << t.hour << "h " << t.minute << "m "
      << t.second << "." << t.hundredths / 10 << t.hundredths % 10 << "s";
}

class SecondReading : public PlayTurn, public ::testing::WithParamInterface<SecondReadingCase> {};

// When the digit has changed the clock is read again and the digit of that second reading is
// kept, even when a minute ends between the two.
TEST_P(SecondReading, KeepsTheDigitOfTheSecondReading) {
  const SecondReadingCase& c = GetParam();
  state->last_minute_digit = static_cast<std::int16_t>(c.last_digit);
  state->minutes_played = 4;
  hold(10);
  host.readings = {c.first, c.second};
  host.readings_taken = 0;
  host.type("x");
  EXPECT_EQ(turn(), Section::fly_ball);
  EXPECT_EQ(host.readings_taken, c.readings);
  EXPECT_EQ(state->last_minute_digit, c.stored);
  EXPECT_EQ(state->minutes_played, 4 + c.rise);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, SecondReading,
    ::testing::Values(
        // 12:01:59.49 reads 12:01:59, a hundredth later 12:02:00.
        SecondReadingCase{{2026, 12, 22, 12, 1, 59, 49}, {2026, 12, 22, 12, 1, 59, 50}, 0, 2, 1, 2},
        // 12:09:59 reads digit 9, then 12:10:00 digit 0.
        SecondReadingCase{{2026, 12, 22, 12, 9, 59, 0}, {2026, 12, 22, 12, 10, 0, 0}, 8, 0, 1, 2},
        // The same digit: no second reading, nothing changes.
        SecondReadingCase{{2026, 12, 22, 12, 1, 59, 49}, {2026, 12, 22, 12, 2, 0, 0}, 1, 1, 0, 1}));

// A host whose player takes `seconds_per_key` to press each key.
class SlowFingers : public testing::FakeHost {
 public:
  void take_keys(KeyQueue& queue, KeyWait wait) override {
    if (queue.empty() && !script.empty()) clock += Nanos{seconds_per_key} * 1'000'000'000;
    FakeHost::take_keys(queue, wait);
  }
  int seconds_per_key = 0;
};

struct FirstTurnCase {
  int start_second;
  int seconds_per_key;
  std::string shown;
};
void PrintTo(const FirstTurnCase& c, std::ostream* os) {
  *os << c.start_second << " s past 12:00, " << c.seconds_per_key << " s a key";
}

class FirstTurn : public ::testing::TestWithParam<FirstTurnCase> {};

TEST_P(FirstTurn, ShowsZeroUnlessTheMinuteTurnedDuringTheSpeedPrompt) {
  const FirstTurnCase& c = GetParam();
  SlowFingers host;
  host.start_time.second = c.start_second;
  host.seconds_per_key = c.seconds_per_key;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  host.type("s\rx");
  ASSERT_EQ(start_up(*machine, *state), Section::new_game);
  ASSERT_EQ(new_game(*machine, *state), Section::next_turn);
  ASSERT_EQ(next_turn(*machine, *state), Section::play_turn);
  host.texts.clear();
  ASSERT_EQ(play_turn(*machine, *state), Section::fly_ball);
  EXPECT_EQ(TextGrid(host.texts).at(4, 13, 20), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Clock, FirstTurn,
                         ::testing::Values(FirstTurnCase{0, 0, "Minutes passed =  0 "},
                                           FirstTurnCase{30, 10, "Minutes passed =  0 "},
                                           // Two keys of 10 s from 12:00:50: the turn is at 12:01.
                                           FirstTurnCase{50, 10, "Minutes passed =  1 "}));

}  // namespace
}  // namespace nailfall
