// Line entry: the field taken from a line, the editing keys and what the echo leaves on the
// screen, the limits, wrapping and scrolling, and asking again after a refusal.
#include "machine/line_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/machine.h"
#include "screen_probe.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using probe::cell_colours;
using probe::cells;

// --- the field ---

TEST(TakeField, SkipsBlanksStopsAtACommaAndHonoursQuotes) {
  struct Case {
    const char* line;
    bool accepted;
    const char* field;  // when accepted
  };
  const Case cases[] = {
      {"  s  ", true, "s"},
      {"", true, ""},
      {"   ", true, ""},
      {"\t s", true, "s"},
      {"a b  c ", true, "a b  c"},
      {"a,b", false, ""},
      {"a,", false, ""},
      {"a ,  ", false, ""},
      {",", false, ""},
      {"\"a,b\"", true, "a,b"},
      {"  \"x y \"  \t", true, "x y "},
      {"\"\"", true, ""},
      {"\"ab\"c", false, ""},
      {"\"ab\" ,c", false, ""},
      {"\"abc", true, "abc"},  // no closing quote: to the end of the line
      {"\"ab, c  ", true, "ab, c  "},
      {"a\"b", true, "a\"b"},  // a quote inside an unquoted field is just a character
  };
  for (const Case& c : cases) {
    const Field field = take_field(c.line);
    EXPECT_EQ(field.accepted, c.accepted) << "[" << c.line << "]";
    // For a refused line the text is not compared, so the "" in those table rows makes no claim
    // about it.
    if (c.accepted) {
      EXPECT_EQ(field.text, c.field) << "[" << c.line << "]";
    }
  }
}

// --- typing ---

// One step of typing: ordinary characters, or one extended key.
struct Press {
  std::string characters;
  // Zero marks a step of ordinary characters; press() looks at this field alone to choose between
  // the two kinds, so an extended key needs a scan code other than zero.
  std::uint8_t scan = 0;
};
Press keys(std::string characters) {
  return {std::move(characters), 0};
}
Press extended(std::uint8_t scan) {
  return {"", scan};
}
const Press kLeft = extended(scan::kLeft), kRight = extended(scan::kRight),
            kHome = extended(scan::kHome), kEnd = extended(scan::kEnd),
            kDel = extended(scan::kDelete), kIns = extended(scan::kInsert),
            kWordLeft = extended(scan::kCtrlLeft), kWordRight = extended(scan::kCtrlRight),
            kEraseToEnd = extended(scan::kCtrlEnd), kBackspace = keys("\b"), kTab = keys("\t"),
            kEsc = keys("\x1b"), kEnter = keys("\r");

// Counts 0 to 9 over and over, so digits(12) is "012345678901". A character lost or moved at a row
// end then shows up in a comparison, which a run of one letter would hide.
std::string digits(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text.push_back(static_cast<char>('0' + i % 10));
  return text;
}

class LineEntry : public ::testing::Test {
 protected:
  // Entries start at row 3, column 1 unless a test moves the cursor. The prompt "? " takes columns
  // 1 and 2, so the first typed character lands in column 3.
  void SetUp() override {
    machine.screen.set_screen();
    machine.screen.set_text_colour(14);
    machine.screen.move_cursor(3, 1);
  }

  // Only queues the keys in the fake host; nothing is edited until read_line() takes them. A test
  // must therefore queue enough keys, including Enter, before it reads, because the host has no
  // later source of input.
  void press(const std::vector<Press>& presses) {
    for (const Press& p : presses) {
      if (p.scan != 0) {
        host.press_extended(p.scan);
      } else {
        host.type(p.characters);
      }
    }
  }

  // Counts only tones at 800, the frequency the limit tests expect of a refused character, so
  // other sounds would not disturb the count.
  int beeps() const {
    int count = 0;
    for (const ToneEvent& tone : host.tones) count += tone.frequency == 800 ? 1 : 0;
    return count;
  }

  // The order of these three members matters: they are built from top to bottom, the machine is
  // given the host, and screen is a reference into the machine.
  testing::FakeHost host;
  Machine machine{host};
  Screen& screen = machine.screen;
};

TEST_F(LineEntry, ReturnsTheFieldAndEndsTheLine) {
  press({keys("  s  "), kEnter});
  EXPECT_EQ(read_line(machine), "s");
  // The echo keeps the blanks as typed, although the returned field has lost them.
  EXPECT_EQ(cells(screen, 3, 1, 8), "?   s   ");
  // A cell holding a character shows two colours, the black background 0 and the text colour 14.
  EXPECT_EQ(cell_colours(screen, 3, 1), (std::set<int>{0, 14}));  // prompt in the text colour
  EXPECT_EQ(cell_colours(screen, 3, 5), (std::set<int>{0, 14}));  // and the echo
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntry, EnterAloneGivesTheEmptyText) {
  // An empty entry is a valid answer, so one Enter is enough and the prompt is not repeated.
  press({kEnter});
  EXPECT_EQ(read_line(machine), "");
  EXPECT_EQ(cells(screen, 3, 1, 3), "?  ");
  EXPECT_EQ(screen.cursor_row(), 4);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntry, QuotedFieldKeepsItsComma) {
  press({keys(" \"a, b\" "), kEnter});
  EXPECT_EQ(read_line(machine), "a, b");
  EXPECT_EQ(screen.cursor_row(), 4);
}

TEST_F(LineEntry, RefusedEntryIsAskedForAgainTwoRowsDown) {
  // Enter moves from row 3 to row 4, the message takes row 4, and the new prompt stands on row 5.
  // The second Enter then leaves the cursor on row 6.
  press({keys("a,b"), kEnter, keys("ok"), kEnter});
  EXPECT_EQ(read_line(machine), "ok");
  EXPECT_EQ(cells(screen, 3, 1, 6), "? a,b ");
  EXPECT_EQ(cells(screen, 4, 1, 16), "Redo from start ");
  EXPECT_EQ(cells(screen, 5, 1, 5), "? ok ");
  EXPECT_EQ(screen.cursor_row(), 6);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntry, TextAfterAClosingQuoteIsRefused) {
  // The second entry has an opening quote only, which is accepted as running to the end of the
  // line; the first is refused for the c after its closing quote.
  press({keys("\"ab\"c"), kEnter, keys("\"ab"), kEnter});
  EXPECT_EQ(read_line(machine), "ab");
  EXPECT_EQ(cells(screen, 4, 1, 15), "Redo from start");
}

TEST_F(LineEntry, EditingKeys) {
  struct Case {
    const char* name;
    std::vector<Press> presses;  // Enter follows
    std::string field;
    // The blank at the end of each echo proves that deleted characters were wiped from the screen:
    // "abc" less one character must leave "ab" and two blanks.
    std::string echo;  // the cells after "? " once the entry is done
  };
  // Tabs fill up to the next multiple of 8 counted from the start of the entry, not from the
  // screen column: after "ab" that is 6 spaces, after 8 characters it is 8. In the overwrite case
  // the field is "x" because leading blanks are dropped, while the echo shows the 8 spaces. The
  // literal in the last case is split because "\x02b" would be read as one hexadecimal escape.
  const std::vector<Case> cases = {
      {"backspace", {keys("abc"), kBackspace}, "ab", "ab  "},
      {"backspace in the middle", {keys("abc"), kLeft, kLeft, kBackspace}, "bc", "bc  "},
      {"backspace at the start", {keys("abc"), kHome, kBackspace}, "abc", "abc "},
      {"delete", {keys("abc"), kHome, kDel}, "bc", "bc  "},
      {"delete before the last", {keys("abc"), kLeft, kDel}, "ab", "ab  "},
      {"delete at the end", {keys("abc"), kEnd, kDel}, "abc", "abc "},
      {"overwrite is the start mode", {keys("abc"), kHome, keys("X")}, "Xbc", "Xbc "},
      {"insert", {keys("abc"), kHome, kIns, keys("XY")}, "XYabc", "XYabc "},
      {"insert toggles back", {keys("abc"), kIns, kIns, kHome, keys("X")}, "Xbc", "Xbc "},
      {"right", {keys("abc"), kHome, kRight, keys("X")}, "aXc", "aXc "},
      {"right stops at the end", {keys("abc"), kRight, kRight, keys("d")}, "abcd", "abcd "},
      {"left stops at the start", {keys("abc"), kHome, kLeft, keys("X")}, "Xbc", "Xbc "},
      {"end", {keys("abc"), kLeft, kLeft, kEnd, keys("d")}, "abcd", "abcd "},
      {"word left", {keys("abc def"), kWordLeft, keys("X")}, "abc Xef", "abc Xef "},
      {"two words left", {keys("abc def"), kWordLeft, kWordLeft, keys("X")}, "Xbc def", "Xbc def "},
      {"word right", {keys("abc  def"), kHome, kWordRight, keys("X")}, "abc  Xef", "abc  Xef "},
      {"word right to the end",
       {keys("abc def"), kHome, kWordRight, kWordRight, keys("X")},
       "abc defX",
       "abc defX "},
      {"erase to the end", {keys("abcdef"), kHome, kRight, kRight, kEraseToEnd}, "ab", "ab     "},
      {"erase to the end, then type",
       {keys("abcdef"), kLeft, kLeft, kLeft, kEraseToEnd, keys("x")},
       "abcx",
       "abcx   "},
      {"escape", {keys("abc"), kEsc, keys("d")}, "d", "d   "},
      {"tab", {keys("ab"), kTab, keys("c")}, "ab      c", "ab      c "},
      {"tab at a multiple of 8",
       {keys("abcdefgh"), kTab, keys("x")},
       "abcdefgh        x",
       "abcdefgh        x "},
      {"tab inserts in overwrite mode", {keys("x"), kHome, kTab}, "x", "        x "},
      {"keys without a character",
       {keys("ab"), extended(scan::kUp), extended(scan::kDown), extended(scan::kF1),
        extended(scan::kF10), extended(scan::kPageUp), keys("c")},
       "abc",
       "abc "},
      {"other control characters",
       {keys("a\x01\x02"
             "b")},
       "ab",
       "ab "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one machine, so the screen and cursor are reset to keep an earlier, longer
    // echo from showing up behind a shorter one.
    screen.clear_screen();
    screen.move_cursor(3, 1);
    press(c.presses);
    press({kEnter});
    EXPECT_EQ(read_line(machine), c.field);
    EXPECT_EQ(cells(screen, 3, 1, 2 + static_cast<int>(c.echo.size())), "? " + c.echo);
    EXPECT_EQ(screen.cursor_row(), 4);
  }
}

TEST_F(LineEntry, EveryEntryStartsInOverwriteMode) {
  // Insert is switched on in the refused entry and in the first call; neither carries over.
  press({kIns, keys("a,b"), kEnter, keys("xy"), kHome, keys("Z"), kEnter});
  // Had insert mode survived the refusal, Z would have pushed the text along and given "Zxy".
  EXPECT_EQ(read_line(machine), "Zy");
  // Both entries are queued at once and each read stops at its own Enter. The second would give
  // "Zcd" if insert mode outlived the first call.
  press({kIns, keys("ab"), kEnter, keys("cd"), kHome, keys("Z"), kEnter});
  EXPECT_EQ(read_line(machine), "ab");
  EXPECT_EQ(read_line(machine), "Zd");
}

TEST_F(LineEntry, CursorMarkFollowsTheInputWhileWaitingAndGoesAfterEnter) {
  std::vector<CursorMark> marks;
  // The hook runs before a key is taken, so each mark shows the state left by the keys before it.
  // Five keys give five marks, the last seen just before Enter.
  host.before_key = [&] { marks.push_back(screen.cursor_mark()); };
  press({keys("ab"), kLeft, kIns, kEnter});
  EXPECT_EQ(read_line(machine), "ab");
  struct Expected {
    int column;
    bool insert;
  };
  // The mark starts at column 3 after the prompt, moves to 4 and 5 with "ab", and goes back to 4
  // with the left key. Insert changes the mark's form but not its column.
  const Expected expected[] = {{3, false}, {4, false}, {5, false}, {4, false}, {4, true}};
  // This must stop the test on a mismatch, because the loop indexes expected by the number of
  // marks.
  ASSERT_EQ(marks.size(), std::size(expected));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    EXPECT_TRUE(marks[i].visible) << i;
    EXPECT_EQ(marks[i].row, 3) << i;
    EXPECT_EQ(marks[i].column, expected[i].column) << i;
    EXPECT_EQ(marks[i].insert, expected[i].insert) << i;
    EXPECT_EQ(marks[i].colour, 14) << i;
  }
  EXPECT_FALSE(screen.cursor_mark().visible);
}

// --- limits ---

TEST_F(LineEntry, TakesAt255CharactersAndBeepsAtTheNext) {
  press({keys(std::string(256, 'a'))});
  // The b replaces a character and leaves the length at 255, while the c at the end would make it
  // 256 and is refused.
  press({kHome, keys("b"), kEnd, keys("c"), kEnter});  // overwriting at the limit is fine
  const std::string field = read_line(machine);
  EXPECT_EQ(field, "b" + std::string(254, 'a'));
  EXPECT_EQ(beeps(), 2);  // the 256th 'a' and the 'c'
  ASSERT_FALSE(host.tones.empty());
  EXPECT_EQ(host.tones.front().frequency, 800);
  EXPECT_FLOAT_EQ(host.tones.front().duration, 4.4f);
}

TEST_F(LineEntry, TabStopsAtTheLimitWithABeep) {
  // From 250 the next multiple of 8 is 256, one past the limit of 255. The 5 spaces that fit are
  // dropped from the field as trailing blanks, so the result is the 250 letters alone.
  press({keys(std::string(250, 'a')), kTab, kHome, kIns, keys("b"), kEnter});
  // The tab finds room for 5 of its 6 spaces; then the entry is full and 'b' is refused.
  EXPECT_EQ(read_line(machine), std::string(250, 'a'));
  EXPECT_EQ(beeps(), 2);
}

TEST_F(LineEntry, CallerCanLowerTheLimit) {
  // Thirteen characters are typed against a limit of 12, so the m brings the one beep and is not
  // echoed.
  press({keys("abcdefghijklm"), kEnter});
  EXPECT_EQ(read_line(machine, 12), "abcdefghijkl");
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(cells(screen, 3, 1, 15), "? abcdefghijkl ");
}

// --- wrapping and scrolling ---

TEST_F(LineEntry, EntryPastColumn80ContinuesOnTheNextRow) {
  screen.move_cursor(5, 1);
  const std::string text = digits(80);
  press({keys(text), kEnter});
  EXPECT_EQ(read_line(machine), text);
  // The prompt takes 2 of the 80 columns, leaving 78 for text on the first row; the last two
  // digits, "89", go to row 6.
  EXPECT_EQ(cells(screen, 5, 3, 78), text.substr(0, 78));
  EXPECT_EQ(cells(screen, 6, 1, 3), text.substr(78) + " ");
  EXPECT_EQ(screen.cursor_row(), 7);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(host.scrolls, 0);
}

TEST_F(LineEntry, BackspaceAcrossTheRowEndBlanksBothRows) {
  screen.move_cursor(5, 1);
  // The 79th digit stands alone on row 6 and the 78th in column 80 of row 5. The two backspaces
  // remove both, so the last digit left is the 6 in column 79.
  press({keys(digits(79)), kBackspace, kBackspace, kEnter});
  EXPECT_EQ(read_line(machine), digits(77));
  EXPECT_EQ(cells(screen, 5, 79, 2), "6 ");
  EXPECT_EQ(cells(screen, 6, 1, 1), " ");
}

TEST_F(LineEntry, EntryWrappingOnRow24ScrollsTheScreen) {
  screen.draw_line(0, 150, 639, 150, 4);  // pixel row 150 lies in text row 11
  screen.move_cursor(24, 1);
  // Entry i holds the number of scrolls done before key i is read, counting keys from 0; the 80
  // digits and Enter make 81 entries.
  std::vector<int> scrolls_at_key;
  host.before_key = [&] { scrolls_at_key.push_back(host.scrolls); };
  const std::string text = digits(80);
  press({keys(text), kEnter});
  EXPECT_EQ(read_line(machine), text);
  // The mark moves to a new row once the 78th character fills the row: the screen scrolls
  // before the 79th key is read, and again when Enter ends the line on row 24.
  ASSERT_EQ(scrolls_at_key.size(), 81u);
  EXPECT_EQ(scrolls_at_key[77], 0);
  EXPECT_EQ(scrolls_at_key[78], 1);
  EXPECT_EQ(host.scrolls, 2);
  EXPECT_EQ(cells(screen, 22, 1, 80), "? " + text.substr(0, 78));
  EXPECT_EQ(cells(screen, 23, 1, 3), text.substr(78) + " ");
  // Two scrolls lift the line by two cell heights, which shows that drawings move along with the
  // text; its old place must be black again.
  EXPECT_EQ(screen.pixel(0, 150 - 2 * kCellHeight), 4);
  EXPECT_EQ(screen.pixel(0, 150), 0);
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

TEST_F(LineEntry, RefusalOnRow24ScrollsAndAsksAgainOnRow24) {
  screen.move_cursor(24, 1);
  press({keys("a,b"), kEnter, keys("ok"), kEnter});
  EXPECT_EQ(read_line(machine), "ok");
  // Enter, "Redo from start" and the second Enter each end a line on row 24.
  EXPECT_EQ(host.scrolls, 3);
  // A line written on row 24 rises by one row per scroll after it: the first entry sees three and
  // ends on row 21, the message two, and the accepted entry one.
  EXPECT_EQ(cells(screen, 21, 1, 5), "? a,b");
  EXPECT_EQ(cells(screen, 22, 1, 15), "Redo from start");
  EXPECT_EQ(cells(screen, 23, 1, 4), "? ok");
  EXPECT_EQ(cells(screen, 24, 1, 4), "    ");
  EXPECT_EQ(screen.cursor_row(), 24);
  EXPECT_EQ(screen.cursor_column(), 1);
}

}  // namespace
}  // namespace nailfall
