/*
 * Runs the screen shown after a win on a fake host and checks what it leaves behind: the roll
 * file, the texts and pixels drawn, and the section it returns. The fixture puts the machine in
 * graphics mode and gives the state a data folder. A test then writes any starting file, queues
 * the typed keys and calls the screen, which runs to its end on those keys. The keys must
 * therefore hold both a name line and an answer to the play-again question. Parameterized cases
 * cover the file contents and the answers, and single tests cover the date, the redo message and
 * the layout.
 */
#include "honor/honor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "game/game_state.h"
#include "hosts/common/system_files.h"
#include "machine/machine.h"
#include "support/roll_bytes.h"
#include "support/temp_dir.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using testing::read_file;
using testing::roll_entry;
using testing::write_file;

// A roll entry is 24 bytes, twelve of name and then twelve of date. Places not yet filled hold
// zero bytes, not blanks.
const std::string kZeroEntry(24, '\0');

class WinnerScreen : public ::testing::Test {
 protected:
  // The winner's screen is entered with graphics already on and the text colour already set, so
  // both are prepared here. Colour 14 is the one that TextsAndFrames expects on every text it
  // looks for.
  WinnerScreen() {
    state->data = DataFolder{&system_file_ops(), kCurrentFolder};
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
  }

  // Runs the winner's screen with these keys typed.
  Section run(const std::string& keys) {
    // The keys go in before the call because the screen reads them while it runs and returns only
    // after the last answer.
    host.type(keys);
    return winner_screen(*machine, *state);
  }

  // The texts written at row `row`, column 13 (the honor-roll list), in order.
  std::vector<std::string> list_rows(int row) const {
    // The length test keeps out the 22 blanks that are also written at column 13 of rows 2 to 4.
    // Names and dates are written as full 12-byte fields. A row written twice gives two elements,
    // so front() is the first drawing and back() the last.
    std::vector<std::string> found;
    for (const auto& text : host.texts) {
      if (text.row == row && text.column == 13 && text.bytes.size() == 12) {
        found.push_back(text.bytes);
      }
    }
    return found;
  }

  // The tests name their files without a path, so this directory has to exist before the rest is
  // set up. The machine is built on host, so host must be declared before it and outlive it.
  testing::TempDir dir;
  testing::FakeHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
};

struct RollCase {
  const char* title;
  std::optional<std::string> file_before;  // nothing: no data file
  std::string keys;                        // the name line and the answer
  std::string file_after;
};

// Test names show the case's title, not its bytes.
void PrintTo(const RollCase& c, std::ostream* out) {
  *out << c.title;
}

class RollCases : public WinnerScreen, public ::testing::WithParamInterface<RollCase> {};

TEST_P(RollCases, FileHoldsTheNewRoll) {
  const RollCase& c = GetParam();
  // No value leaves the file absent, while an empty string creates one of zero length; both must
  // end in the same roll.
  if (c.file_before) write_file("NAILFALL.DAT", *c.file_before);
  run(c.keys);
  EXPECT_EQ(read_file("NAILFALL.DAT"), c.file_after);
  // The update works through a scratch file, which must be gone once the roll is in place.
  EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
}

// Builds a whole roll file, newest entry first. It is 6 x 24 = 144 bytes however few entries are
// given, because the missing ones become zero entries.
std::string six(const std::string& e1, const std::string& e2 = kZeroEntry,
                const std::string& e3 = kZeroEntry, const std::string& e4 = kZeroEntry,
                const std::string& e5 = kZeroEntry, const std::string& e6 = kZeroEntry) {
  return e1 + e2 + e3 + e4 + e5 + e6;
}

const std::string kOld1 = roll_entry("OLDEST", "01-02-2020");
const std::string kOld2 = roll_entry("SECOND", "03-04-2021");
// A full roll with E1 newest and E6 oldest, so one more win has to push E6 out.
const std::string kSixOld = roll_entry("E1") + roll_entry("E2") + roll_entry("E3") +
                            roll_entry("E4") + roll_entry("E5") + roll_entry("E6");

// Two cases are easy to misread. "XY" is a file shorter than one entry: it is filled with 22 zero
// bytes to 24 and moves down to second place. "TAIL" follows six full entries, at byte 144, and
// the expected file is the same as without it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RollCases,
    ::testing::Values(
        RollCase{"FirstWinWithoutFile", std::nullopt, "ALICE\rN", six(roll_entry("ALICE"))},
        RollCase{"EmptyFile", std::string(), "ALICE\rN", six(roll_entry("ALICE"))},
        RollCase{"OneEntry", kOld1, "BOB\rN", six(roll_entry("BOB"), kOld1)},
        RollCase{"TwoEntries", kOld1 + kOld2, "BOB\rN", six(roll_entry("BOB"), kOld1, kOld2)},
        RollCase{"SeventhWinDropsTheOldest", kSixOld, "NEW\rN",
                 testing::roll_after_win("NEW", kSixOld)},
        RollCase{"EnterAlone", std::nullopt, "\rN", six(roll_entry(""))},
        RollCase{"LongerThanTwelve", std::nullopt, "ABCDEFGHIJKLMNOP\rN",
                 six(roll_entry("ABCDEFGHIJKL"))},
        RollCase{"ExactlyTwelve", std::nullopt, "ABCDEFGHIJKL\rN", six(roll_entry("ABCDEFGHIJKL"))},
        RollCase{"LeadingBlanksDropped", std::nullopt, "  Bob\rN", six(roll_entry("Bob"))},
        RollCase{"StoredAsTyped", std::nullopt, "Jos\x82 m\x81ller\rN",
                 six(roll_entry("Jos\x82 m\x81ller"))},
        RollCase{"QuotedNameKeepsItsComma", std::nullopt, "\"Doe, J\"\rN",
                 six(roll_entry("Doe, J"))},
        RollCase{"ShortFileReadsAsZeros", std::string("XY"), "Z\rN",
                 six(roll_entry("Z"), std::string("XY") + std::string(22, '\0'))},
        RollCase{"TailBeyondSixEntriesDropped", kSixOld + "TAIL", "NEW\rN",
                 testing::roll_after_win("NEW", kSixOld)}),
    [](const auto& info) { return std::string(info.param.title); });

// An unquoted comma makes the whole line invalid, so nothing of "Doe, John" is stored and the name
// is asked for again. The message lands at the start of row 6, just below the prompt on row 5. A
// quoted name may hold a comma, as a case above shows.
TEST_F(WinnerScreen, CommaRefusedThenAskedAgain) {
  run("Doe, John\rDoe\rN");
  EXPECT_EQ(read_file("NAILFALL.DAT"), six(roll_entry("Doe")));
  const auto redo = std::find_if(host.texts.begin(), host.texts.end(),
                                 [](const auto& t) { return t.bytes == "Redo from start"; });
  ASSERT_NE(redo, host.texts.end());
  EXPECT_EQ(redo->row, 6);
  EXPECT_EQ(redo->column, 1);
}

TEST_F(WinnerScreen, FourthOfJulyDate) {
  host.start_time = {2027, 7, 4, 18, 30, 0, 0};
  run("ANN\rN");
  // The date field starts at byte 12, after the name. Month and day have two digits, and the ten
  // characters are filled with two blanks to twelve.
  EXPECT_EQ(read_file("NAILFALL.DAT").substr(12, 12), "07-04-2027  ");
}

TEST_F(WinnerScreen, LeftoverScratchFileIsReplaced) {
  // 200 bytes is longer than the 144 of a finished roll, so any of the old scratch file that
  // survived would show in the comparison.
  write_file("TEMP.DAT", std::string(200, 'T'));
  write_file("NAILFALL.DAT", kOld1);
  run("ANN\rN");
  EXPECT_EQ(read_file("NAILFALL.DAT"), six(roll_entry("ANN"), kOld1));
  EXPECT_FALSE(std::filesystem::exists("TEMP.DAT"));
}

TEST_F(WinnerScreen, MissingFileIsCreatedEmptyAndShownBlank) {
  run("ALICE\rN");
  // Before the update every record reads as twelve zero bytes; after it the new entry shows.
  EXPECT_EQ(list_rows(3), (std::vector<std::string>{std::string(12, '\0'), "ALICE       "}));
  // Each entry takes two rows, the name and then the date: entry 1 is on rows 3 and 4, entry 5 on
  // rows 11 and 12.
  EXPECT_EQ(list_rows(4), (std::vector<std::string>{std::string(12, '\0'), "12-22-2026  "}));
  for (int row = 5; row <= 12; ++row) {
    EXPECT_EQ(list_rows(row), (std::vector<std::string>(2, std::string(12, '\0')))) << row;
  }
}

TEST_F(WinnerScreen, ListShowsFiveEntriesNotTheSixth) {
  write_file("NAILFALL.DAT", kSixOld);
  // The list is drawn from the old file first and again after the update. Row 11 is the fifth
  // name, so it first shows E5 and then E4, once NEW has taken the top place.
  run("NEW\rN");
  EXPECT_EQ(list_rows(3).front(), "E1          ");
  EXPECT_EQ(list_rows(12).front(), "12-22-2026  ");  // the date of entry 5
  EXPECT_EQ(list_rows(11).back(), "E4          ");   // entries moved down one place
}

TEST_F(WinnerScreen, TextsAndFrames) {
  run("ANN\rN");
  // Looks for a text with exactly this place, these bytes and colour 14, whatever its position in
  // the order of writing.
  const auto has = [&](int row, int column, const std::string& bytes) {
    return std::any_of(host.texts.begin(), host.texts.end(), [&](const auto& t) {
      return t.row == row && t.column == column && t.bytes == bytes && t.colour == 14;
    });
  };
  for (int row : {2, 3, 4}) EXPECT_TRUE(has(row, 13, std::string(22, ' '))) << row;
  for (int row : {2, 4}) EXPECT_TRUE(has(row, 50, std::string(18, ' '))) << row;
  EXPECT_TRUE(has(1, 14, "HONOR ROLL"));
  EXPECT_TRUE(has(2, 49, "     WINNER !"));
  EXPECT_TRUE(has(3, 49, "Type your name for"));
  EXPECT_TRUE(has(4, 49, "  the Honor Roll"));
  EXPECT_TRUE(has(5, 49, "? "));
  EXPECT_TRUE(has(7, 49, "Play again? (Y/N)"));
  const Screen& screen = machine->screen;
  // Yellow frame corners and title underline; the light-green winner box.
  for (const auto& [x, y] :
       {std::pair{85, 180}, {200, 180}, {87, 178}, {198, 178}, {100, 14}, {185, 14}}) {
    EXPECT_EQ(screen.pixel(x, y), 14) << x << "," << y;
  }
  for (const auto& [x, y] : {std::pair{380, 5}, {535, 5}, {380, 100}, {535, 100}}) {
    EXPECT_EQ(screen.pixel(x, y), 10) << x << "," << y;
  }
}

struct AnswerCase {
  const char* title;
  std::string keys;
  Section next;
};

// Test names show the case's title, not its bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) {
  *out << c.title;
}

class PlayAgain : public WinnerScreen, public ::testing::WithParamInterface<AnswerCase> {};

TEST_F(WinnerScreen, TellsTheNamePromptThenPlayAgain) {
  // Logs prompts and keys in one list, so that their order relative to each other can be checked.
  struct Log : testing::FakeHost {
    void prompt(std::string_view name) override { events.emplace_back(name); }
    std::vector<std::string> events;
  } log;
  // The hook runs before a key is taken, so the front of the script is the key about to be read.
  // It needs a script that is not empty at that moment.
  log.before_key = [&log] { log.events.push_back(key_bytes(log.script.front())); };
  // The fixture's machine is tied to the fixture's host, so the logging host needs a machine of
  // its own with the screen set up again.
  auto own = std::make_unique<Machine>(log);
  own->screen.set_screen();
  log.type("Al\rN");
  EXPECT_EQ(winner_screen(*own, *state), Section::quit_program);
  const std::vector<std::string> expected = {"name", "A", "l", "\r", "again", "N"};
  EXPECT_EQ(log.events, expected);
}

TEST_P(PlayAgain, AnswerChoosesTheNextSection) {
  host.type("ANN\r");
  for (const char c : GetParam().keys) {
    // An arrow key is not a single character, so "^" stands for it in the case's keys and is
    // pressed as an extended key.
    if (c == '^') {
      host.press_extended(72);  // Up
    } else {
      host.type(std::string(1, c));
    }
  }
  EXPECT_EQ(winner_screen(*machine, *state), GetParam().next);
}

// Y in either case starts a new game. The other keys tried quit at once; the question is not asked
// a second time.
INSTANTIATE_TEST_SUITE_P(Keys, PlayAgain,
                         ::testing::Values(AnswerCase{"UpperY", "Y", Section::new_game},
                                           AnswerCase{"LowerY", "y", Section::new_game},
                                           AnswerCase{"N", "N", Section::quit_program},
                                           AnswerCase{"Enter", "\r", Section::quit_program},
                                           AnswerCase{"Escape", "\x1b", Section::quit_program},
                                           AnswerCase{"Arrow", "^", Section::quit_program}),
                         [](const auto& info) { return std::string(info.param.title); });

}  // namespace
}  // namespace nailfall
