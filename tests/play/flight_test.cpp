// The ball's flight through the real board. Every pin contact reseeds the generator from the
// time of day, so the host steers the ball by choosing, at each contact, a time whose reseed
// makes the roll come out left or right as the test wants.
#include "play/flight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "flow/game_flow.h"
#include "game/game_state.h"
#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/tones.h"
#include "support/image_block.h"
#include "testkit/fake_host.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

constexpr Nanos kMs = 1'000'000;

// The generator's rules, kept apart from the machine's own generator so that the host's
// choice of time is an independent prediction.
std::uint32_t reseeded(std::uint32_t state, float seed) {
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(seed));
  const auto word45 = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
  const auto word67 = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
  return ((word45 ^ word67) << 8) | (state & 0xFF);
}
std::uint32_t advanced(std::uint32_t state) {
  return static_cast<std::uint32_t>((std::uint64_t{state} * 16598013u + 12820163u) % 16777216u);
}
int roll_of(std::uint32_t state) {
  return static_cast<int>(std::floor(static_cast<float>(state) / 16777216.0f * 10.0f)) + 1;
}

// Seconds since midnight as the clock reports them, from hundredths since midnight.
float seconds_of(std::int64_t hundredths) {
  return static_cast<float>(static_cast<double>(hundredths / 100) + (hundredths % 100) / 100.0);
}

class FlightHost : public testing::FakeHost {
 public:
  // Set by the rig once the machine exists.
  const RandomGenerator* random = nullptr;
  const GameState* state = nullptr;

  bool steering = false;          // answer clock readings with steered times
  std::deque<bool> moves;         // the wanted jumps, true for right
  std::vector<float> contact_at;  // ball_y at every steered clock reading
  std::vector<std::string> problems;

  // An event log; display changes are classified against `board` when it is set.
  bool logging = false;
  std::vector<std::string> log;
  const Page* board = nullptr;
  std::vector<int> ball;  // 19 x 17 colours of the ball picture

  LocalTime local_time() override {
    if (!steering) return FakeHost::local_time();
    check_prediction();
    contact_at.push_back(state->ball_y);
    if (logging) log.push_back("reseed");
    if (moves.empty()) {
      problems.push_back("a pin contact beyond the planned moves");
      return time_at(moment_);
    }
    const bool right = moves.front();
    moves.pop_front();
    for (;;) {
      ++moment_;
      const std::uint32_t next = advanced(reseeded(random->state(), seconds_of(moment_)));
      if ((roll_of(next) < 6) == right) {
        predicted_ = next;
        return time_at(moment_);
      }
    }
  }

  // The generator must hold what the last steered draw predicted.
  void check_prediction() {
    if (predicted_ && random->state() != *predicted_) {
      problems.push_back("the generator's state differs from its formula's prediction");
    }
    predicted_.reset();
  }

  void tone(const ToneEvent& event) override {
    FakeHost::tone(event);
    if (!logging) return;
    std::ostringstream s;
    s << "tone " << event.frequency << " " << event.duration;
    log.push_back(s.str());
  }
  void text_written(int row, int column, int colour, std::string_view bytes) override {
    FakeHost::text_written(row, column, colour, bytes);
    if (logging) {
      log.push_back("text " + std::to_string(row) + " " + std::to_string(column) + " " +
                    std::to_string(colour) + " " + std::string(bytes));
    }
  }
  void wait_until(Nanos deadline) override {
    if (logging) log.push_back("wait " + std::to_string(deadline - clock));
    FakeHost::wait_until(deadline);
  }
  void display_changed(const Screen& screen) override {
    FakeHost::display_changed(screen);
    if (logging && board) log.push_back(classify(screen.page(0)));
  }

 private:
  // Inside the frame the page is the board, or the board with the ball put at one place.
  std::string classify(const Page& page) const {
    int left = 640, top = 350, right = -1, bottom = -1;
    for (int y = 0; y < 350; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * 640;
      if (std::memcmp(page.data() + row + 80, board->data() + row + 80, 461) == 0) continue;
      for (int x = 80; x <= 540; ++x) {
        if (page[row + static_cast<std::size_t>(x)] == (*board)[row + static_cast<std::size_t>(x)])
          continue;
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
    if (right < 0) return "board";
    // The ball's first column has pixels, its first row has none.
    const int bx = left, by = top - 1;
    if (right > bx + 18 || bottom > by + 16) return "other";
    for (int y = 0; y < 17; ++y) {
      for (int x = 0; x < 19; ++x) {
        const std::size_t i = static_cast<std::size_t>((by + y) * 640 + bx + x);
        if (page[i] != ((*board)[i] ^ ball[static_cast<std::size_t>(y * 19 + x)])) return "other";
      }
    }
    return "ball " + std::to_string(bx) + " " + std::to_string(by);
  }

  static LocalTime time_at(std::int64_t hundredths) {
    const auto s = static_cast<int>(hundredths / 100);
    return {2026, 12, 22, s / 3600, s / 60 % 60, s % 60, static_cast<int>(hundredths % 100)};
  }

  std::int64_t moment_ = 8 * 360000;  // hundredths since midnight of the last time given
  std::optional<std::uint32_t> predicted_;
};

// The ball picture, 19 x 17 colours row by row.
std::vector<int> ball_picture(std::span<const std::uint16_t> block) {
  std::vector<int> picture;
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 19; ++x) picture.push_back(testing::block_pixel(block, x, y));
  }
  return picture;
}

// The pocket whose picture covers (x, y), if any.
const PocketPlace* pocket_at(int x, int y) {
  for (const PocketPlace& p : kPockets) {
    if (x >= p.x && x <= p.x + 20 && y >= p.y && y <= p.y + 20) return &p;
  }
  return nullptr;
}

// Paths worked out on the board's geometry: after k contacts the probe column is
// 322 + 20 x (rights - lefts), and the pockets lie where the comments say.
constexpr const char* kLostPath = "LLLRLLRLRLR";    // ends at ball_x 253
constexpr const char* kPays5Path = "LRLRLR";        // (313, 183) after 6
constexpr const char* kPays7Path = "RRRLRLLR";      // (353, 240) after 8
constexpr const char* kPays15Path = "RRRLRLRRLLL";  // (333, 327) after 11
constexpr const char* kPenaltyPath = "LLLL";        // (235, 120) after 4

struct Flown {
  Section next = Section::finished;
  float count_before = 0;
  std::size_t moves_left = 0;
};

// A new game on the fast speed, then the speed set to 0 so that falls take no virtual time.
class Rig {
 public:
  Rig() {
    host.random = &machine->generator;
    host.state = state.get();
    start_up(*machine, *state);
    host.type("F");
    host.script.push_back({code::kEnter, 0});
    new_game(*machine, *state);
    state->drop_delay = 0;
    turn_pause();  // the tones of the deal have ended, as at a turn's key
    board = std::make_unique<Page>(machine->screen.page(0));
    host.ball = ball_picture(state->images.ball_image);
  }

  // A second passes, as while the game waits for the turn's key; like that wait it starts the
  // cadence of the counted waits afresh.
  void turn_pause() {
    host.clock += 1000 * kMs;
    ++host.stop_count;
  }

  // Flies the ball with these planned jumps ('L' or 'R').
  Flown fly(std::string_view path) {
    host.moves.clear();
    for (const char c : path) host.moves.push_back(c == 'R');
    host.contact_at.clear();
    host.tones.clear();
    host.texts.clear();
    host.log.clear();
    Flown f;
    f.count_before = state->ball_count;
    host.steering = true;
    f.next = fly_ball(*machine, *state);
    host.steering = false;
    host.check_prediction();
    f.moves_left = host.moves.size();
    return f;
  }

  // The tones of the flight, as "frequency duration".
  std::vector<std::string> tones() const {
    std::vector<std::string> out;
    for (const ToneEvent& t : host.tones) {
      std::ostringstream s;
      s << t.frequency << " " << t.duration;
      out.push_back(s.str());
    }
    return out;
  }

  // Pixels of the frame's area (x 80-540) that differ from `before`, leaving out the cells of
  // the texts the flight wrote.
  int board_changes(const Page& before) const {
    const auto written = [this](int x, int y) {
      for (const auto& t : host.texts) {
        const int x0 = (t.column - 1) * 8, y0 = (t.row - 1) * 14;
        const int x1 = x0 + 8 * static_cast<int>(t.bytes.size());
        if (x >= x0 && x < x1 && y >= y0 && y < y0 + 14) return true;
      }
      return false;
    };
    int changed = 0;
    const Page& now = machine->screen.page(0);
    for (int y = 0; y < 350; ++y) {
      const auto row = static_cast<std::size_t>(y * 640);
      if (std::memcmp(now.data() + row + 80, before.data() + row + 80, 461) == 0) continue;
      for (int x = 80; x <= 540; ++x) {
        const auto i = row + static_cast<std::size_t>(x);
        if (now[i] != before[i] && !written(x, y)) ++changed;
      }
    }
    return changed;
  }

  // Brings the tray to `count` balls through the tray's own routines.
  void set_count(float count) {
    if (count > state->ball_count) {
      add_balls(*machine, *state, count - state->ball_count);
    } else if (count < state->ball_count) {
      remove_balls(*machine, *state, state->ball_count - count);
    }
    turn_pause();
  }

  FlightHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
  std::unique_ptr<Page> board;  // the page after the deal
};

// A step of a fall without a contact: erase, draw one row lower, wait.
void expect_step(std::vector<std::string>& want, int x, int y, Nanos wait) {
  want.push_back("board");
  want.push_back("ball " + std::to_string(x) + " " + std::to_string(y));
  if (wait > 0) want.push_back("wait " + std::to_string(wait));
}

// The whole lost fall, event by event: every step erases the ball, draws it one row lower
// and waits 100 x 0.1 ms; at each pin row (the top of the pin's ring, y 30k + 1, meets the
// probe at step 30k - 11) the tick sounds, the ball is erased, the clock is read for the
// reseed and the ball is drawn 20 pixels aside on the same row before the step goes on. At
// the end the ball is erased, and nothing was said or written.
TEST(Flight, LostBallFallsStepByStepAndVanishes) {
  Rig rig;
  rig.state->drop_delay = 100;
  rig.host.board = rig.board.get();
  rig.host.logging = true;
  const Nanos start = rig.host.clock;
  const Flown f = rig.fly(kLostPath);

  std::vector<std::string> want{"ball 313 0"};
  int x = 313;
  std::size_t contact = 0;
  for (int y = 1; y <= 330; ++y) {
    if (y % 30 == 19) {
      want.insert(want.end(), {"tone 8200 0.1", "board", "reseed"});
      x += kLostPath[contact++] == 'R' ? 20 : -20;
      want.push_back("ball " + std::to_string(x) + " " + std::to_string(y - 1));
    }
    expect_step(want, x, y, 10 * kMs);
  }
  want.push_back("board");
  EXPECT_EQ(rig.host.log, want);

  EXPECT_EQ(f.next, Section::next_turn);
  EXPECT_EQ(f.moves_left, 0u);
  EXPECT_EQ(rig.host.problems, std::vector<std::string>{});
  EXPECT_EQ(rig.state->ball_x, 253);
  EXPECT_EQ(rig.state->ball_count, f.count_before);
  EXPECT_TRUE(rig.host.texts.empty());
  EXPECT_EQ(rig.tones(), std::vector<std::string>(11, "8200 0.1"));
  EXPECT_EQ(rig.host.clock - start, 330 * 10 * kMs);   // 330 steps of 100 counts
  EXPECT_EQ(rig.machine->screen.page(0), *rig.board);  // the tray included
}

// Each step waits drop_delay counts of 0.1 ms. In a lost fall nothing else takes time as long
// as the ticks (about 5 ms) end before the next contact, 30 steps later.
TEST(Flight, EveryStepWaitsDropDelayCounts) {
  Rig rig;
  for (const int delay : {100, 50, 10}) {
    SCOPED_TRACE(delay);
    rig.state->drop_delay = static_cast<std::int16_t>(delay);
    rig.host.waits.clear();
    rig.turn_pause();
    const Nanos start = rig.host.clock;
    rig.fly(kLostPath);
    EXPECT_EQ(rig.host.waits.size(), 330u);
    EXPECT_EQ(rig.host.clock - start, 330 * delay * kMs / 10);
  }
  // Speed 0: no busy-wait at all; the only waits are ticks waiting for the tick before them,
  // all eleven contacts coming at the same moment.
  rig.state->drop_delay = 0;
  rig.host.logging = true;
  rig.fly(kLostPath);
  int waits = 0;
  for (std::size_t i = 0; i < rig.host.log.size(); ++i) {
    if (!rig.host.log[i].starts_with("wait")) continue;
    ++waits;
    ASSERT_LT(i + 1, rig.host.log.size());
    EXPECT_EQ(rig.host.log[i + 1], "tone 8200 0.1");
  }
  EXPECT_EQ(waits, 10);
}

// Wake-ups that come late do not slow the fall: every deadline counts from the one before,
// so those after a late wake-up catch up, and the fall's last deadline is the one of a fall
// on time. (Catching up 200 ms brings two pin ticks together, and the second waits for the
// first, two periods of the sound clock; the tone rules' own wait.)
TEST(Flight, LateWakeUpsAreCaughtUpWithinTheFall) {
  struct Case {
    const char* what;
    int delay;
    std::function<Nanos(int)> late;  // by the number of the sleep
    Nanos tone_wait;                 // what pin ticks waited for each other
  };
  const Case cases[] = {
      {"slow, every wake-up 0.3 ms late", 100, [](int) { return 3 * kMs / 10; }, 0},
      {"fast, every one 1.5 ms late, more than a step", 10, [](int) { return 3 * kMs / 2; }, 0},
      {"fast, every tenth 5 ms late", 10, [](int n) { return n % 10 == 9 ? 5 * kMs : 0; }, 0},
      {"medium, one 200 ms late", 50, [](int n) { return n == 40 ? 200 * kMs : 0; },
       sound_periods(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.state->drop_delay = static_cast<std::int16_t>(c.delay);
    rig.host.waits.clear();
    rig.host.sleeps = 0;
    rig.host.lateness = c.late;
    const Nanos start = rig.host.clock;
    rig.fly(kLostPath);
    const Nanos nominal = 330 * c.delay * kCountLength + c.tone_wait;
    ASSERT_EQ(rig.host.waits.size(), c.tone_wait > 0 ? 331u : 330u);
    EXPECT_EQ(rig.host.waits.back() - start, nominal);
    // The clock stands past the last deadline by the last wake-up's lateness at most.
    EXPECT_GE(rig.host.clock - start, nominal);
    EXPECT_LE(rig.host.clock - start, nominal + c.late(rig.host.sleeps - 1));
  }
}

// A stop of the game is not made up for afterwards: after the host was stopped for two
// seconds, or the first pin's tick waited for the launch click, every step sleeps its whole
// length again, with no rush of steps to catch up.
TEST(Flight, AStopIsNotCaughtUpAfterwards) {
  {
    SCOPED_TRACE("the host stopped for 2 s in the middle of the fall");
    Rig rig;
    rig.state->drop_delay = 50;
    rig.host.sleeps = 0;
    rig.host.lateness = [&rig](int n) {
      if (n != 100) return Nanos{0};
      ++rig.host.stop_count;
      return 2000 * kMs;
    };
    const Nanos start = rig.host.clock;
    rig.fly(kLostPath);
    EXPECT_EQ(rig.host.sleeps, 330);
    EXPECT_EQ(rig.host.clock - start, 2000 * kMs + 330 * 50 * kCountLength);
  }
  {
    SCOPED_TRACE("the first pin's tick waits for the launch click, and wakes 3 ms late");
    Rig rig;
    rig.state->drop_delay = 10;
    rig.machine->tones.sound_tone(1200, 1);  // the launch click of 56.6 ms
    const Nanos launch = rig.host.clock;
    const Nanos waited = rig.machine->tones.waited();
    rig.host.sleeps = 0;
    rig.host.lateness = [](int n) { return n == 18 ? 3 * kMs : 0; };
    rig.fly(kLostPath);
    // The tick at step 19 waited until one period before the click's end; the 312 steps
    // from there on keep their length, and the wait's late wake-up is caught up.
    const Nanos tick = launch + sound_periods(33 - 1);
    EXPECT_EQ(rig.machine->tones.waited() - waited, tick - (launch + 18 * 10 * kCountLength));
    EXPECT_EQ(rig.host.clock, tick + 312 * 10 * kCountLength);
  }
}

// The probe is the pixel under column 9, row 13 of the ball as it stands, read before each
// step; the colour read, the board's colour exclusive-or the ball's body colour 1, decides.
// A single pixel at (322, 20), in the entry column above the first pin, is read at step 8.
TEST(Flight, ProbeColourDecides) {
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    Rig rig;
    rig.set_count(20);
    rig.machine->screen.draw_line(322, 20, 322, 20, colour);
    const Flown f = rig.fly(kLostPath);
    std::vector<std::string> texts;
    for (const auto& t : rig.host.texts) texts.push_back(t.bytes);
    const int read = colour ^ 1;
    const int pays = read == 4 ? 5 : read == 2 ? 7 : read == 11 ? 15 : 0;
    if (read == 13 || pays > 0) {
      EXPECT_EQ(rig.state->ball_y, 8);
      EXPECT_EQ(rig.state->ball_x, 313);
      EXPECT_TRUE(rig.host.contact_at.empty());
      if (pays == 0) {
        EXPECT_EQ(texts, std::vector<std::string>{"Five ball penalty !"});
        EXPECT_EQ(rig.state->ball_count, 15);
      } else {
        EXPECT_EQ(texts,
                  (std::vector<std::string>{" " + std::to_string(pays) + " ", "balls added"}));
        EXPECT_EQ(rig.state->ball_count, 20 + pays);
      }
    } else {
      // Otherwise the ball falls on. Over the pin colour it is a contact at step 8, after
      // which the ball passes beside the first pin and meets the lower rows as usual.
      const float first = read == 15 ? 8 : 19;
      ASSERT_EQ(rig.host.contact_at.size(), 11u);
      EXPECT_EQ(rig.host.contact_at.front(), first);
      EXPECT_EQ(rig.state->ball_x, 253);
      EXPECT_TRUE(texts.empty());
      EXPECT_EQ(rig.state->ball_count, 20);
    }
    EXPECT_EQ(f.next, Section::next_turn);
    EXPECT_EQ(rig.host.problems, std::vector<std::string>{});
  }
  // One column to either side, the pixel is not the probe's.
  for (const int x : {321, 323}) {
    SCOPED_TRACE(x);
    Rig rig;
    rig.machine->screen.draw_line(x, 20, x, 20, 12);
    rig.fly(kLostPath);
    EXPECT_EQ(rig.host.contact_at.size(), 11u);
    EXPECT_TRUE(rig.host.texts.empty());
  }
}

// The last picture logged before the first `event`: "board", "ball x y" or "other".
std::string last_picture_before(const std::vector<std::string>& log, const std::string& event) {
  std::string picture = "none";
  for (const std::string& e : log) {
    if (e == event) return picture;
    if (e == "board" || e == "other" || e.starts_with("ball")) picture = e;
  }
  return "no " + event;
}

struct PayoutCase {
  const char* path;
  int balls;
  int contacts;
  int message_column;  // where "balls added" follows the number
};

// A payout erases the ball, adds the balls (after the falling sweep, since the tray is not
// empty) and writes the number and "balls added" in light green, then sets yellow again.
TEST(Flight, PayoutAddsBallsAndSaysSo) {
  const PayoutCase cases[] = {
      {kPays5Path, 5, 6, 16}, {kPays7Path, 7, 8, 16}, {kPays15Path, 15, 11, 17}};
  for (const PayoutCase& c : cases) {
    SCOPED_TRACE(c.path);
    Rig rig;
    rig.host.board = rig.board.get();
    rig.host.logging = true;
    rig.machine->screen.set_text_colour(3);
    const Flown f = rig.fly(c.path);
    EXPECT_EQ(f.next, Section::next_turn);
    EXPECT_EQ(rig.host.contact_at.size(), static_cast<std::size_t>(c.contacts));
    EXPECT_EQ(rig.state->ball_count, 10 + c.balls);
    const std::string number = " " + std::to_string(c.balls) + " ";
    EXPECT_EQ(rig.host.texts, (std::vector<testing::TextRecord>{
                                  {6, 13, 10, number}, {6, c.message_column, 10, "balls added"}}));
    EXPECT_EQ(rig.machine->screen.text_colour(), 14);

    // The ball is gone before the first tone of the payout; the texts come after its last.
    const auto& log = rig.host.log;
    EXPECT_EQ(last_picture_before(log, "tone 10000 0.2"), "board");
    std::vector<std::string> tones_after_texts;
    bool seen_text = false;
    for (const auto& e : log) {
      if (e.starts_with("text")) seen_text = true;
      if (seen_text && e.starts_with("tone")) tones_after_texts.push_back(e);
    }
    EXPECT_TRUE(tones_after_texts.empty());
    std::vector<std::string> want(rig.host.contact_at.size(), "8200 0.1");
    for (int hz = 10000; hz >= 500; hz -= 500) want.push_back(std::to_string(hz) + " 0.2");
    for (int i = 0; i < c.balls; ++i) want.insert(want.end(), {"1200 1", "27000 1"});
    EXPECT_EQ(rig.tones(), want);
    EXPECT_EQ(rig.board_changes(*rig.board), 0);
  }
}

// A penalty: the ball erased, the 20-tone sweep, the message in light red, the 10-tick buzz,
// then five balls taken, each with its click pair.
TEST(Flight, PenaltyTakesFiveBalls) {
  Rig rig;
  rig.host.logging = true;
  rig.host.board = rig.board.get();
  const Flown f = rig.fly(kPenaltyPath);
  EXPECT_EQ(f.next, Section::next_turn);
  EXPECT_EQ(rig.host.contact_at.size(), 4u);
  EXPECT_EQ(rig.state->ball_count, 5);
  EXPECT_EQ(rig.machine->screen.text_colour(), 14);

  std::vector<std::string> sounds_and_texts;
  for (const auto& e : rig.host.log) {
    if ((e.starts_with("tone") && e != "tone 8200 0.1") || e.starts_with("text")) {
      sounds_and_texts.push_back(e);
    }
  }
  std::vector<std::string> want;
  for (int hz = 10000; hz >= 500; hz -= 500) want.push_back("tone " + std::to_string(hz) + " 0.2");
  want.push_back("text 6 13 12 Five ball penalty !");
  want.push_back("tone 90 10");
  for (int i = 0; i < 5; ++i) want.insert(want.end(), {"tone 90 1", "tone 27000 1"});
  EXPECT_EQ(sounds_and_texts, want);

  // The ball was erased before the sweep began.
  EXPECT_EQ(last_picture_before(rig.host.log, "tone 10000 0.2"), "board");
  EXPECT_EQ(rig.board_changes(*rig.board), 0);
  // The tray lost its five top balls: slots y 264 to 332 - 17 x 4 remain, the rest are empty.
  const Page& page = rig.machine->screen.page(0);
  for (int y = 0; y < 350; ++y) {
    for (int x = 0; x < 80; ++x) {
      const auto i = static_cast<std::size_t>(y * 640 + x);
      const bool kept = x < 19 && y >= 264;
      ASSERT_EQ(page[i], kept ? (*rig.board)[i] : 0) << x << ", " << y;
    }
  }
}

// A penalty with fewer balls than five empties the tray and ends the game from inside the
// removal; with exactly five the removal returns and the turn goes on to next_turn.
TEST(Flight, PenaltyBeyondTheTrayEndsTheGame) {
  struct Case {
    float balls;
    Section next;
    int click_pairs;
  };
  for (const Case c : {Case{3, Section::game_over, 4}, Case{5, Section::next_turn, 5},
                       Case{0, Section::game_over, 1}}) {
    SCOPED_TRACE(c.balls);
    Rig rig;
    rig.set_count(c.balls);
    const Flown f = rig.fly(kPenaltyPath);
    EXPECT_EQ(f.next, c.next);
    EXPECT_EQ(rig.state->ball_count, 0);
    EXPECT_EQ(rig.host.texts,
              (std::vector<testing::TextRecord>{{6, 13, 12, "Five ball penalty !"}}));
    const auto t = rig.tones();
    const auto buzz = std::find(t.begin(), t.end(), "90 10");
    ASSERT_NE(buzz, t.end());
    std::vector<std::string> want;
    for (int i = 0; i < c.click_pairs; ++i) want.insert(want.end(), {"90 1", "27000 1"});
    EXPECT_EQ(std::vector<std::string>(buzz + 1, t.end()), want);
  }
}

// A payout that brings the count to 160 leaves through the winner's screen; "balls added" is
// not written.
TEST(Flight, PayoutToOneHundredSixtyWins) {
  Rig rig;
  rig.set_count(157);
  const Flown f = rig.fly(kPays5Path);
  EXPECT_EQ(f.next, Section::winner_screen);
  EXPECT_EQ(rig.state->ball_count, 160);
  EXPECT_TRUE(rig.host.texts.empty());
  // The ball was erased before the balls were added.
  EXPECT_EQ(rig.board_changes(*rig.board), 0);
}

// A ball launched as the last one that drops into a paying pocket is paid without a sweep.
TEST(Flight, PayoutIntoEmptyTrayHasNoSweep) {
  Rig rig;
  rig.set_count(0);
  const Flown f = rig.fly(kPays7Path);
  EXPECT_EQ(f.next, Section::next_turn);
  EXPECT_EQ(rig.state->ball_count, 7);
  std::vector<std::string> want(8, "8200 0.1");
  for (int i = 0; i < 7; ++i) want.insert(want.end(), {"1200 1", "27000 1"});
  EXPECT_EQ(rig.tones(), want);
}

// Keys pressed before the launch or during the flight wait in the type-ahead queue: the flight
// reads none of them, whatever its outcome, so the next turn's key wait finds them in order.
TEST(Flight, LeavesTypedAheadKeysQueuedInOrder) {
  struct Case {
    const char* path;
    std::size_t texts;  // lost: none; payout: number and "balls added"; penalty: its message
  };
  const std::vector<Key> typed = {{'a', 0}, {0, scan::kUp}, {'q', 0}, {' ', 0}};
  for (const Case c : {Case{kLostPath, 0}, Case{kPays7Path, 2}, Case{kPenaltyPath, 1}}) {
    SCOPED_TRACE(c.path);
    Rig rig;
    rig.set_count(20);
    for (const Key& k : typed) ASSERT_TRUE(rig.machine->keyboard.queue().push(k));
    const Flown f = rig.fly(c.path);
    EXPECT_EQ(f.next, Section::next_turn);
    EXPECT_EQ(rig.host.texts.size(), c.texts);
    std::vector<Key> left;
    while (const auto k = rig.machine->keyboard.queue().pop()) left.push_back(*k);
    EXPECT_EQ(left, typed);
  }
}

// Every sequence of 11 left and right jumps through the real board. The outcome is read from
// what the flight did (the message, the tray's count, the section it hands over to) and the
// pocket from where the probe stood when the flight ended.
TEST(Flight, AllJumpSequencesGiveTheOutcomeTable) {
  Rig rig;
  rig.set_count(50);
  const Page pristine = rig.machine->screen.page(0);
  // Contacts before each pocket may be entered; pockets missing here are never entered.
  const std::map<std::pair<int, int>, std::size_t> contacts_before = {
      {{313, 183}, 6},  {{273, 240}, 8},  {{353, 240}, 8},  {{235, 120}, 4},
      {{392, 120}, 4},  {{313, 300}, 10}, {{213, 327}, 11}, {{413, 327}, 11},
      {{133, 327}, 11}, {{293, 327}, 11}, {{333, 327}, 11}, {{493, 327}, 11}};
  std::map<std::string, int> outcomes;
  std::map<std::pair<int, int>, int> entered;
  int failures = 0;
  const auto fail = [&failures](const std::string& path, const std::string& what) {
    if (++failures <= 10) ADD_FAILURE() << path << ": " << what;
  };
  for (int bits = 0; bits < 2048; ++bits) {
    std::string path;
    for (int k = 0; k < 11; ++k) path += (bits >> k) & 1 ? 'R' : 'L';
    // As at a turn's key press, the previous message is blanked before the launch.
    rig.machine->screen.move_cursor(6, 13);
    rig.machine->screen.print_line(std::string(23, ' '));
    const Flown f = rig.fly(path);
    const std::size_t contacts = 11 - f.moves_left;
    if (!rig.host.problems.empty()) fail(path, rig.host.problems.front());
    rig.host.problems.clear();

    // The contacts come one per pin row, at the top of the ring, and the ball stands 20
    // pixels aside per jump.
    if (rig.host.contact_at.size() != contacts || rig.tones().size() < contacts) {
      fail(path, "contacts and ticks disagree");
    }
    for (std::size_t k = 0; k < rig.host.contact_at.size(); ++k) {
      if (rig.host.contact_at[k] != static_cast<float>(30 * (k + 1) - 11)) {
        fail(path, "contact " + std::to_string(k + 1) + " at step " +
                       std::to_string(rig.host.contact_at[k]));
      }
    }
    int x = 313;
    for (std::size_t k = 0; k < contacts; ++k) x += path[k] == 'R' ? 20 : -20;
    if (rig.state->ball_x != static_cast<float>(x)) fail(path, "ball_x differs from the jumps");

    const int count_change = static_cast<int>(rig.state->ball_count - f.count_before);
    const auto& texts = rig.host.texts;
    std::string outcome;
    int fill = -1;
    if (texts.empty()) {
      outcome = "lost";
      if (rig.state->ball_y != 331 || count_change != 0 || contacts != 11) fail(path, "not lost");
      if (x != 173 && x != 253 && x != 373 && x != 453) fail(path, "lost at " + std::to_string(x));
    } else if (texts.size() == 1 &&
               texts[0] == testing::TextRecord{6, 13, 12, "Five ball penalty !"}) {
      outcome = "penalty";
      fill = 12;
      if (count_change != -5) fail(path, "penalty took " + std::to_string(-count_change));
    } else if (texts.size() == 2 && texts[1].bytes == "balls added" && texts[0].colour == 10) {
      const int paid = std::stoi(texts[0].bytes);
      outcome = "pays " + std::to_string(paid);
      fill = paid == 5 ? 5 : paid == 7 ? 3 : paid == 15 ? 10 : -2;
      if (count_change != paid) {
        fail(path, "paid " + std::to_string(paid) + ", added " + std::to_string(count_change));
      }
    } else {
      fail(path, "unexpected texts");
    }
    ++outcomes[outcome];
    if (f.next != Section::next_turn) fail(path, "did not hand over to next_turn");

    if (fill >= 0) {
      // The probe stood in the pocket's fill when the flight ended.
      const PocketPlace* p = pocket_at(x + 9, static_cast<int>(rig.state->ball_y) + 12);
      if (p == nullptr || p->fill != fill) {
        fail(path, outcome + " outside a pocket of that colour");
      } else {
        ++entered[{p->x, p->y}];
        const auto before = contacts_before.find({p->x, p->y});
        if (before == contacts_before.end()) {
          fail(path, "entered the pocket at " + std::to_string(p->x) + ", " + std::to_string(p->y));
        } else if (before->second != contacts) {
          fail(path, "entered after " + std::to_string(contacts) + " contacts");
        }
      }
    }
    if (rig.board_changes(pristine) != 0) fail(path, "the board changed");
    rig.set_count(50);
  }
  EXPECT_EQ(failures, 0);
  // 5/16, 1/4, 131/512, 27/512 and 33/256 of 2048.
  EXPECT_EQ(
      outcomes,
      (std::map<std::string, int>{
          {"pays 5", 640}, {"pays 7", 512}, {"penalty", 524}, {"pays 15", 108}, {"lost", 264}}));
  EXPECT_EQ(entered.size(), contacts_before.size());
}

}  // namespace
}  // namespace nailfall
