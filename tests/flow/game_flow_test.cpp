// The sections of the game's flow: start-up, the speed prompt and the deal of a new game,
// the step between turns, the game-over question and the end of the program.
#include "flow/game_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "flow/program.h"
#include "game/file_ops.h"
#include "game/game_state.h"
#include "hosts/common/system_files.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "testkit/fake_host.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

using testing::TextRecord;

std::string spaces(std::size_t n) {
  return std::string(n, ' ');
}

int lit_pixels(const Page& page) {
  return static_cast<int>(std::count_if(page.begin(), page.end(), [](auto p) { return p != 0; }));
}

bool all_zero(std::span<const std::uint16_t> block) {
  return std::all_of(block.begin(), block.end(), [](auto w) { return w == 0; });
}

// The cells (row, column) to (row, column + length - 1) turned to colour 0.
void blank_cells(std::vector<std::uint8_t>& page, int row, int column, int length) {
  for (int y = (row - 1) * kCellHeight; y < row * kCellHeight; ++y) {
    for (int x = (column - 1) * kCellWidth; x < (column - 1 + length) * kCellWidth; ++x) {
      page[static_cast<std::size_t>(y * kScreenWidth + x)] = 0;
    }
  }
}

// A host that remembers, whenever the displayed page changes, what the pages and the ball
// image held at that moment.
class PageLog : public testing::FakeHost {
 public:
  struct Shown {
    int page;
    bool images_composed;
    int lit_on_page0, lit_on_page1;
  };
  void page_shown(int page) override {
    shown.push_back({page, !all_zero(state->images.ball_image), lit_pixels(screen->page(0)),
                     lit_pixels(screen->page(1))});
  }
  const Screen* screen = nullptr;
  const GameState* state = nullptr;
  std::vector<Shown> shown;
};

TEST(StartUp, ComposesOnTheHiddenPageAndShowsItCleared) {
  PageLog host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  host.screen = &machine->screen;
  host.state = state.get();
  EXPECT_EQ(start_up(*machine, *state), Section::new_game);
  ASSERT_EQ(host.shown.size(), 3u);
  // Entering the mode shows page 0; page 1 goes up before any image exists ...
  EXPECT_EQ(host.shown[0].page, 0);
  EXPECT_EQ(host.shown[1].page, 1);
  EXPECT_FALSE(host.shown[1].images_composed);
  // ... and page 0 comes back only when the images are made and the page is cleared.
  EXPECT_EQ(host.shown[2].page, 0);
  EXPECT_TRUE(host.shown[2].images_composed);
  EXPECT_EQ(host.shown[2].lit_on_page0, 0);
  EXPECT_EQ(host.shown[2].lit_on_page1, 0);
  for (const auto block : {std::span<const std::uint16_t>(state->images.pin_image),
                           std::span<const std::uint16_t>(state->images.pocket15_image),
                           std::span<const std::uint16_t>(state->images.pocket5_magenta_image),
                           std::span<const std::uint16_t>(state->images.pocket5_lightred_image),
                           std::span<const std::uint16_t>(state->images.pocket7_image)}) {
    EXPECT_FALSE(all_zero(block));
  }
  EXPECT_EQ(machine->screen.displayed_page(), 0);
  EXPECT_EQ(machine->screen.text_colour(), 14);
  EXPECT_EQ(machine->screen.cursor_row(), 1);
  EXPECT_EQ(machine->screen.cursor_column(), 1);
  EXPECT_TRUE(host.tones.empty());
}

// A machine after start-up, with the records of start-up forgotten.
class Flow : public ::testing::Test {
 protected:
  Flow() {
    start_up(*machine, *state);
    forget();
  }
  void forget() {
    host.texts.clear();
    host.tones.clear();
  }
  int beeps() const {
    return static_cast<int>(std::count_if(host.tones.begin(), host.tones.end(),
                                          [](const ToneEvent& t) { return t.frequency == 800; }));
  }
  // Whether a text record at this row and column with these bytes was written.
  bool wrote(int row, int column, const std::string& bytes) const {
    return std::find(host.texts.begin(), host.texts.end(), TextRecord{row, column, 14, bytes}) !=
           host.texts.end();
  }

  testing::FakeHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
};

struct SpeedCase {
  std::string typed;  // the line, Enter included
  std::int16_t delay_before;
  std::int16_t delay_after;
};
void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.typed) << " after " << c.delay_before;
}

class Speed : public Flow, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(Speed, OnlyTheAnswersSMAndFChangeTheSpeed) {
  const SpeedCase& c = GetParam();
  state->drop_delay = c.delay_before;
  host.type(c.typed);
  EXPECT_EQ(new_game(*machine, *state), Section::next_turn);
  EXPECT_EQ(state->drop_delay, c.delay_after);
  EXPECT_EQ(state->ball_count, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Speed,
    ::testing::Values(SpeedCase{"s\r", 0, 100}, SpeedCase{"S\r", 10, 100},
                      SpeedCase{" S \r", 0, 100}, SpeedCase{"  s\r", 50, 100},
                      SpeedCase{"m\r", 0, 50}, SpeedCase{"M\r", 100, 50}, SpeedCase{"f\r", 0, 10},
                      SpeedCase{"F\r", 100, 10}, SpeedCase{"SLOW\r", 0, 0},
                      SpeedCase{"slow\r", 50, 50}, SpeedCase{"SM\r", 10, 10},
                      SpeedCase{"x\r", 100, 100},
                      // Enter alone: none in the first game, the last one later.
                      SpeedCase{"\r", 0, 0}, SpeedCase{"\r", 50, 50}));

TEST_F(Flow, EnterAloneKeepsTheSpeedOfTheGameBefore) {
  host.type("\r");
  new_game(*machine, *state);
  EXPECT_EQ(state->drop_delay, 0);
  host.type("f\r");
  new_game(*machine, *state);
  EXPECT_EQ(state->drop_delay, 10);
  host.type("\r");
  new_game(*machine, *state);
  EXPECT_EQ(state->drop_delay, 10);
  host.type("Sm\r");
  new_game(*machine, *state);
  EXPECT_EQ(state->drop_delay, 10);
}

TEST_F(Flow, ThePromptIsWrittenThenBlankedAndNothingElseOnTheBoardChanges) {
  // Whatever colour the game before ended in, the prompt is yellow.
  machine->screen.set_text_colour(12);
  host.type("m\r");
  EXPECT_EQ(new_game(*machine, *state), Section::next_turn);
  const std::vector<TextRecord> expected = {
      {3, 15, 14, "Set balldrop speed"},
      {4, 15, 14, "(S)low (M)ed (F)ast"},
      {5, 15, 14, "? "},
      {5, 17, 14, "m"},
      {3, 15, 14, spaces(18)},
      {4, 15, 14, spaces(19)},
      {5, 15, 14, spaces(14)},
  };
  EXPECT_EQ(host.texts, expected);

  // The same board drawn on its own, with the prompt's cells blank and ten balls put up
  // column 0, is the picture the new game leaves.
  testing::FakeHost other;
  auto reference = std::make_unique<Machine>(other);
  reference->screen.set_screen();
  draw_board(*reference, state->images);
  for (int k = 0; k < 10; ++k) {
    reference->screen.put_image(0, static_cast<float>(332 - 17 * k), state->images.ball_image);
  }
  std::vector<std::uint8_t> want(reference->screen.page(0).begin(),
                                 reference->screen.page(0).end());
  blank_cells(want, 3, 15, 18);
  blank_cells(want, 4, 15, 19);
  blank_cells(want, 5, 15, 14);
  const Page& got = machine->screen.page(0);
  for (std::size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i], want[i]) << "pixel (" << i % kScreenWidth << ", " << i / kScreenWidth << ")";
  }
}

TEST_F(Flow, TheDealComesAfterThePromptWithTenClicksAndNoSweep) {
  host.type("f\r");
  new_game(*machine, *state);
  ASSERT_EQ(host.tones.size(), 20u);
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_EQ(host.tones[i].frequency, i % 2 == 0 ? 1200 : 27000);
  }
  EXPECT_EQ(state->ball_count, 10);
  EXPECT_EQ(state->next_slot_y, 162);
  EXPECT_EQ(state->top_ball_y, 179);
}

class QuitAtSpeed : public Flow, public ::testing::WithParamInterface<std::string> {};

TEST_P(QuitAtSpeed, EndsBeforeTheBlankingAndTheDeal) {
  host.type(GetParam());
  EXPECT_EQ(new_game(*machine, *state), Section::quit_program);
  EXPECT_TRUE(host.tones.empty());
  EXPECT_EQ(state->ball_count, 0);
  EXPECT_FALSE(wrote(3, 15, spaces(18)));
  EXPECT_FALSE(wrote(4, 15, spaces(19)));
  EXPECT_FALSE(wrote(5, 15, spaces(14)));
  EXPECT_TRUE(wrote(3, 15, "Set balldrop speed"));
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitAtSpeed, ::testing::Values("q\r", "Q\r", " q  \r"));

struct EntryCase {
  std::string typed;
  int beeps;
  std::int16_t delay;
};
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.typed);
}

class SpeedEntry : public Flow, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(SpeedEntry, TakesTwelveCharactersAndRefusesMoreWithABeep) {
  const EntryCase& c = GetParam();
  state->drop_delay = 50;
  host.type(c.typed);
  EXPECT_EQ(new_game(*machine, *state), Section::next_turn);
  EXPECT_EQ(beeps(), c.beeps);
  EXPECT_EQ(state->drop_delay, c.delay);
  // "? " stands at columns 15-16, so the entry's twelve cells are 17-28, all inside the
  // 14 blanked cells; nothing is ever written at column 29 of row 5.
  for (const TextRecord& t : host.texts) {
    if (t.row == 5) {
      EXPECT_LE(t.column + static_cast<int>(t.bytes.size()) - 1, 28) << t.bytes;
    }
  }
  for (int y = 4 * kCellHeight; y < 5 * kCellHeight; ++y) {
    for (int x = 14 * kCellWidth; x < 29 * kCellWidth; ++x) {
      ASSERT_EQ(machine->screen.pixel(x, y), 0) << x << ", " << y;
    }
  }
}

constexpr char kBackspace = 8;

INSTANTIATE_TEST_SUITE_P(
    Lines, SpeedEntry,
    ::testing::Values(
        // Twelve characters fit: " S" and ten blanks, trimmed to S.
        EntryCase{" S          \r", 0, 100},
        // The thirteenth is refused, so the entry stays "   S" and blanks.
        EntryCase{"   S        X\r", 1, 100},
        // Thirteen S: twelve are taken, which is not the answer S.
        EntryCase{"SSSSSSSSSSSSS\r", 1, 50}, EntryCase{"ABCDEFGHIJKLMNO\r", 3, 50},
        // After refusals the entry still edits: twelve deleted, then F.
        EntryCase{"XXXXXXXXXXXXXX" + std::string(12, kBackspace) + "F\r", 2, 10}));

struct CountCase {
  float ball_count;
  Section next;
};
void PrintTo(const CountCase& c, std::ostream* os) {
  *os << "ball_count " << c.ball_count;
}

class BetweenTurns : public Flow, public ::testing::WithParamInterface<CountCase> {};

TEST_P(BetweenTurns, BlanksTheStatusAndGoesOnWhileBallsAreHeld) {
  state->ball_count = GetParam().ball_count;
  EXPECT_EQ(next_turn(*machine, *state), GetParam().next);
  const std::vector<TextRecord> expected = {{2, 50, 14, spaces(18)}, {4, 50, 14, spaces(17)}};
  EXPECT_EQ(host.texts, expected);
  EXPECT_TRUE(host.tones.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Counts, BetweenTurns,
    ::testing::Values(CountCase{0, Section::game_over}, CountCase{-1, Section::game_over},
                      CountCase{0.001f, Section::play_turn}, CountCase{1, Section::play_turn},
                      CountCase{10, Section::play_turn}, CountCase{159, Section::play_turn}));

struct AnswerCase {
  std::string title;
  std::vector<Key> ahead;    // typed before the question appeared
  std::vector<Key> pressed;  // pressed while the program waits
  Section next;
};
void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.title;
}

class Another : public Flow, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Another, DiscardsOneKeyAndTheNextAnswers) {
  const AnswerCase& c = GetParam();
  for (const Key key : c.ahead) machine->keyboard.queue().push(key);
  for (const Key key : c.pressed) host.script.push_back(key);
  EXPECT_EQ(game_over(*machine, *state), c.next);
  // Every key given was used: the discarded one and the answer.
  EXPECT_TRUE(machine->keyboard.queue().empty());
  EXPECT_TRUE(host.script.empty());
  const std::vector<TextRecord> expected = {{6, 50, 14, "Game over!"},
                                            {7, 50, 14, "Another (Y/N)"},
                                            {6, 50, 14, spaces(10)},
                                            {7, 50, 14, spaces(13)}};
  EXPECT_EQ(host.texts, expected);
}

const Key kUpArrow{0, scan::kUp};

INSTANTIATE_TEST_SUITE_P(
    Keys, Another,
    ::testing::Values(
        AnswerCase{"PressedXThenY", {}, {{'x'}, {'Y'}}, Section::new_game},
        AnswerCase{"PressedXThenLowerY", {}, {{'x'}, {'y'}}, Section::new_game},
        AnswerCase{"FirstYIsDiscarded", {}, {{'Y'}, {'N'}}, Section::quit_program},
        AnswerCase{"YTwice", {}, {{'Y'}, {'y'}}, Section::new_game},
        AnswerCase{"TypedAheadIsTheDiscardedOne", {{'q'}}, {{'Y'}}, Section::new_game},
        AnswerCase{"TypedAheadYIsOnlyDiscarded", {{'Y'}}, {{'N'}}, Section::quit_program},
        AnswerCase{"BothTypedAhead", {{'a'}, {'y'}}, {}, Section::new_game},
        AnswerCase{"N", {}, {{'x'}, {'n'}}, Section::quit_program},
        AnswerCase{"Enter", {}, {{'x'}, {13}}, Section::quit_program},
        AnswerCase{"Arrow", {}, {{'x'}, kUpArrow}, Section::quit_program},
        // An extended key is discarded whole: its scan code (89 reads "Y") does not answer.
        AnswerCase{"ExtendedKeyDiscardedWhole", {}, {{0, 89}, {'n'}}, Section::quit_program},
        AnswerCase{"ArrowDiscardedThenY", {}, {kUpArrow, {'y'}}, Section::new_game}),
    [](const auto& info) { return info.param.title; });

TEST_F(Flow, QuitProgramClearsTheScreenAndSetsTextColourSeven) {
  machine->screen.move_cursor(6, 50);
  machine->screen.print_text("Game over!");
  machine->screen.draw_box(0, 0, 639, 349, 6);
  EXPECT_EQ(quit_program(*machine, *state), Section::finished);
  EXPECT_EQ(lit_pixels(machine->screen.page(0)), 0);
  EXPECT_EQ(machine->screen.text_colour(), 7);
  EXPECT_EQ(machine->screen.cursor_row(), 1);
  EXPECT_EQ(machine->screen.cursor_column(), 1);
}

TEST_F(Flow, YesAfterGameOverStartsAFreshGameOfTenBalls) {
  // What a long game leaves behind: a full tray, a running play clock, a ball position.
  state->next_slot_y = 332;
  for (int n = 0; n < 16; ++n) {
    add_balls(*machine, *state, 10);
  }
  ASSERT_EQ(state->ball_count, 160);
  state->minutes_played = 12;
  state->last_minute_digit = 7;
  state->ball_x = 173;
  host.start_time.minute = 3;
  forget();
  host.type("xys\r");
  EXPECT_EQ(game_over(*machine, *state), Section::new_game);
  EXPECT_EQ(new_game(*machine, *state), Section::next_turn);
  EXPECT_EQ(state->ball_count, 10);
  EXPECT_EQ(state->minutes_played, 0);
  EXPECT_EQ(state->last_minute_digit, 3);
  EXPECT_EQ(state->ball_x, 0);
  EXPECT_EQ(state->next_slot_y, 162);
  EXPECT_EQ(state->top_ball_y, 179);
  // Ten click pairs and no sweep: the count was 0 when the deal began.
  ASSERT_EQ(host.tones.size(), 20u);
  EXPECT_EQ(host.tones.front().frequency, 1200);
  // Only column 0's ten bottom slots hold a ball; the rest of the tray was cleared.
  for (int x : {0, 20, 40, 60, 542, 562, 582, 602}) {
    for (int y = 9; y <= 332; y += 17) {
      const bool dealt = x == 0 && y >= 179;
      EXPECT_EQ(machine->screen.pixel(x + 9, y + 8) != 0, dealt) << x << ", " << y;
    }
  }
}

// A host that ends the run with status 99 when its keys are used up, so a status of 0 can
// only come from the program's own end.
class StrictHost : public testing::FakeHost {
 public:
  void take_keys(KeyQueue& queue, KeyWait wait) override {
    if (queue.empty() && script.empty()) throw ProgramEnd{99};
    FakeHost::take_keys(queue, wait);
  }
  void program_ended(int status) override { ended.push_back(status); }
  void section_started(std::string_view name) override { sections.emplace_back(name); }
  std::vector<int> ended;
  std::vector<std::string> sections;
};

struct ExitCase {
  std::string keys;
  int status;
  std::vector<std::string> sections;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.keys);
}

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatus, IsZeroWhenThePlayerQuits) {
  StrictHost host;
  host.type(GetParam().keys);
  EXPECT_EQ(run_program(host, DataFolder{&system_file_ops(), kCurrentFolder}), GetParam().status);
  EXPECT_EQ(host.ended, std::vector<int>{GetParam().status});
  EXPECT_EQ(host.sections, GetParam().sections);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ExitStatus,
    ::testing::Values(ExitCase{"q\r", 0, {"new_game", "quit_program"}},
                      ExitCase{"s\rq", 0, {"new_game", "next_turn", "play_turn", "quit_program"}},
                      // Keys used up while the turn waits: the run does not end by itself.
                      ExitCase{"s\r", 99, {"new_game", "next_turn", "play_turn"}}));

// A host that notes each prompt and each key it hands over, in one sequence.
class PromptLog : public StrictHost {
 public:
  PromptLog() {
    before_key = [this] { events.push_back(key_bytes(script.front())); };
  }
  void prompt(std::string_view name) override { events.emplace_back(name); }
  std::vector<std::string> events;
};

TEST(Prompts, EachIsToldBeforeTheGameWaitsForItsKeys) {
  PromptLog host;
  host.type("m\r q");
  EXPECT_EQ(run_program(host, DataFolder{&system_file_ops(), kCurrentFolder}), 0);
  const std::vector<std::string> expected = {"speed", "m", "\r", "turn", " ", "turn", "q"};
  EXPECT_EQ(host.events, expected);
}

TEST(Prompts, AnotherIsToldAgainOnceItsFirstKeyIsDropped) {
  // Typed ahead or pressed at the question, the first key is dropped before "answer".
  for (const bool ahead : {false, true}) {
    PromptLog host;
    auto machine = std::make_unique<Machine>(host);
    machine->screen.set_screen();
    GameState state;
    if (ahead) machine->keyboard.queue().push({'x'});
    host.type(ahead ? "n" : "xn");
    EXPECT_EQ(game_over(*machine, state), Section::quit_program);
    const std::vector<std::string> expected =
        ahead ? std::vector<std::string>{"another", "answer", "n"}
              : std::vector<std::string>{"another", "x", "answer", "n"};
    EXPECT_EQ(host.events, expected) << ahead;
  }
}

}  // namespace
}  // namespace nailfall
