/*
 * Checks the reader that turns script text into keys, pauses and shots, both in one call on a
 * whole text and piece by piece as bytes arrive. Tables pair scripts with the expected items or
 * the error, and the valid scripts are also fed one byte at a time to show that the cutting does
 * not change the result. The piecewise reader is used in a fixed order: feed bytes, take the
 * finished items, and call finish at the end of the input. The two ways differ on an error: the
 * whole-text call returns no items, while the reader still hands out those completed before the
 * bad byte.
 */
#include "hosts/headless/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/common/transcript_text.h"
#include "support/keys.h"

namespace nailfall {
namespace {

using testing::ch;
using testing::ext;

// These two helpers wrap a plain value as the item a script should give, so that the expected
// lists below stay short.
ScriptPause pause_ns(Nanos ns) {
  return {ns};
}
ScriptShot shot(std::string file) {
  return {std::move(file)};
}

struct GoodCase {
  std::string script;
  std::vector<ScriptItem> items;
};

TEST(KeyScript, ReadsKeysNamesPausesAndShots) {
  // A line feed is the Enter key and a carriage return presses nothing, so "s\r\n\r" gives one
  // Enter. "<<" is a literal "<" and is read from the left: "<<<Enter>" is "<" and then the Enter
  // key, but "<<Enter>" is "<" followed by plain letters. A ">" outside a tag is an ordinary key.
  // Tag names ignore case and blanks around them. A pause is cut to whole nanoseconds, so 1.9 ns
  // becomes 1.
  const std::vector<GoodCase> cases = {
      {"", {}},
      {"aZ 9", {ch('a'), ch('Z'), ch(' '), ch('9')}},
      {"s\n", {ch('s'), ch(13)}},
      {"s\r\n\r", {ch('s'), ch(13)}},
      {"\t>", {ch(9), ch('>')}},
      {"\x1b\x08", {ch(27), ch(8)}},  // control bytes are their keys
      {"<Enter><esc><TAB><BackSpace>", {ch(13), ch(27), ch(9), ch(8)}},
      {"<Up><Down><Left><Right><Home><End>",
       {ext(72), ext(80), ext(75), ext(77), ext(71), ext(79)}},
      {"<PgUp><PgDn><Ins><Del>", {ext(73), ext(81), ext(82), ext(83)}},
      {"<F1><f2><F9><F10>", {ext(59), ext(60), ext(67), ext(68)}},
      {"<Ctrl+Left><ctrl+right><CTRL+END><Ctrl+Home>", {ext(115), ext(116), ext(117), ext(119)}},
      {"< Enter >", {ch(13)}},
      {"<<", {ch('<')}},
      {"<<<Enter>", {ch('<'), ch(13)}},
      {"<<Enter>", {ch('<'), ch('E'), ch('n'), ch('t'), ch('e'), ch('r'), ch('>')}},
      {"<Pause 2.5>y", {pause_ns(2'500'000'000), ch('y')}},
      {"<pause 0><PAUSE .25><Pause 3.>",
       {pause_ns(0), pause_ns(250'000'000), pause_ns(3'000'000'000)}},
      {"<Pause 0.0000000019>", {pause_ns(1)}},  // below a nanosecond is dropped
      {"<Pause 999999999>", {pause_ns(999'999'999'000'000'000)}},
      {"<Shot start.png>", {shot("start.png")}},
      {"<shot  page one.png >", {shot("page one.png")}},
      {"<Shot caf\xc3\xa9.png>", {shot("caf\xc3\xa9.png")}},  // file names stay UTF-8
      // UTF-8 letters become the screen's characters: é ü Ä ñ ° ß.
      {"\xc3\xa9\xc3\xbc\xc3\x84\xc3\xb1\xc2\xb0\xc3\x9f",
       {ch('\x82'), ch('\x81'), ch('\x8e'), ch('\xa4'), ch('\xf8'), ch('\xe1')}},
      {"\xe2\x96\x91", {ch('\xb0')}},  // a three-byte character (light shade)
  };
  for (const GoodCase& c : cases) {
    const KeyScript script = read_key_script(c.script);
    EXPECT_EQ(script.error, "") << quote_bytes(c.script);
    EXPECT_EQ(script.items, c.items) << quote_bytes(c.script);
    // The same, a byte at a time, as a pipe may bring it.
    KeyScriptReader reader;
    std::vector<ScriptItem> items;
    for (const char byte : c.script) {
      EXPECT_TRUE(reader.feed(std::string_view(&byte, 1))) << quote_bytes(c.script);
      for (ScriptItem& item : reader.take_items()) items.push_back(std::move(item));
    }
    // The end of the input can settle an item that was still open, so items are taken once more
    // after finish.
    EXPECT_TRUE(reader.finish()) << quote_bytes(c.script);
    for (ScriptItem& item : reader.take_items()) items.push_back(std::move(item));
    EXPECT_EQ(items, c.items) << quote_bytes(c.script);
  }
}

struct BadCase {
  std::string script;
  std::string message;  // the whole error, or its start followed by "..."
};

TEST(KeyScript, ReportsErrorsWithLineAndColumn) {
  // Columns count characters, not bytes: é is two bytes, yet the tag after it is at column 2. A
  // carriage return takes no column, so in "x\r<Esc" the tag starts at column 2. A tag's error
  // points at its "<", but a NUL inside a tag is reported at its own place. A pause may be
  // 999999999 seconds but not 1000000000. Texts holding a NUL are given with their length, because
  // a plain literal would end there.
  const std::vector<BadCase> cases = {
      {"ab\ncd<Foo>x", "key script, line 2, column 3: unknown key name \"<Foo>\""},
      {"\xc3\xa9<Foo>", "key script, line 1, column 2: unknown key name \"<Foo>\""},
      {"<Shot \xc3\xa9.png>x<F11>", "key script, line 1, column 14: unknown key name \"<F11>\""},
      {"\t<<<Enter x>", "key script, line 1, column 4: unknown key name \"<Enter x>\""},
      {"<>", "key script, line 1, column 1: unknown key name \"<>\""},
      {"\r\n\r\nx\r<Esc", "key script, line 3, column 2: unterminated \"<Esc\"..."},
      {"<Enter\n>", "key script, line 1, column 1: unterminated \"<Enter\"..."},
      {"<Pause>", "key script, line 1, column 1: bad pause \"<Pause>\"..."},
      {"x\n<Pause -1>", "key script, line 2, column 1: bad pause \"<Pause -1>\"..."},
      {"<Pause 1e3>", "key script, line 1, column 1: bad pause..."},
      {"<Pause 1.2.3>", "key script, line 1, column 1: bad pause..."},
      {"<Pause .>", "key script, line 1, column 1: bad pause..."},
      {"<Pause 1 2>", "key script, line 1, column 1: bad pause..."},
      {"<Pause 1000000000>", "key script, line 1, column 1: bad pause..."},
      {"ab<Shot>", "key script, line 1, column 3: empty file name in \"<Shot>\""},
      {"<Shot   >", "key script, line 1, column 1: empty file name in \"<Shot   >\""},
      {"ok\xff", "key script, line 1, column 3: invalid UTF-8 at byte 0xff"},
      {"\xc3", "key script, line 1, column 1: invalid UTF-8 at byte 0xc3"},      // cut short
      {"\xc3(", "key script, line 1, column 1: invalid UTF-8 at byte 0xc3"},     // no continuation
      {"\xc0\xaf", "key script, line 1, column 1: invalid UTF-8 at byte 0xc0"},  // overlong
      {"\xe0\x80\xaf", "key script, line 1, column 1: invalid UTF-8 at byte 0xe0"},  // overlong
      {"\xed\xa0\x80", "key script, line 1, column 1: invalid UTF-8 at byte 0xed"},  // surrogate
      {"\xf4\x90\x80\x80", "key script, line 1, column 1: invalid UTF-8 at byte 0xf4"},
      {"\x80", "key script, line 1, column 1: invalid UTF-8 at byte 0x80"},
      {"a\xe2\x82\xac",
       "key script, line 1, column 2: the character U+20AC is not in code page 437"},
      {"\xe2\x98\xba",
       "key script, line 1, column 1: the character U+263A is not in code page 437"},
      {"\xc2\x85", "key script, line 1, column 1: the character U+0085 is not in code page 437"},
      {std::string("a\0", 2), "key script, line 1, column 2: a NUL byte is not a key"},
      {std::string("<Shot a\0b.png>", 14), "key script, line 1, column 8: a NUL byte is not a key"},
      {"<" + std::string(kLongestTag, 'x') + ">", "key script, line 1, column 1: the tag \"<" +
                                                      std::string(39, 'x') +
                                                      "\"... is longer than 8192 bytes"},
  };
  for (const BadCase& c : cases) {
    const KeyScript script = read_key_script(c.script);
    // An error anywhere empties the whole result, even when valid keys came before it, as in
    // "ab\ncd<Foo>x".
    EXPECT_TRUE(script.items.empty()) << quote_bytes(c.script);
    if (c.message.ends_with("...")) {
      // Drops the three dots and compares only the start, so the rest of such a message may change
      // without breaking the test.
      const std::string start = c.message.substr(0, c.message.size() - 3);
      EXPECT_EQ(script.error.substr(0, start.size()), start) << quote_bytes(c.script);
    } else {
      EXPECT_EQ(script.error, c.message) << quote_bytes(c.script);
    }
  }
}

TEST(KeyScript, TakesEachItemTheMomentItsBytesArrive) {
  KeyScriptReader reader;
  struct Step {
    std::string bytes;
    std::vector<ScriptItem> items;  // what the bytes complete
    std::size_t held;               // bytes kept for the item still open
  };
  // Traces what is held. "<En" keeps 3 bytes and "ter" makes it 6; ">" completes Enter, while the
  // first byte of é stays as 1. Its second byte gives key 0x82, and the new "<" is held until the
  // next "<" makes the pair a literal. The lone "\r" gives nothing and is not held; the Enter
  // comes with the "\n".
  const std::vector<Step> steps = {
      {"s", {ch('s')}, 0},
      {"<En", {}, 3},
      {"ter", {}, 6},
      {">\xc3", {ch(13)}, 1},
      {"\xa9<", {ch('\x82')}, 1},  // "<" alone may be "<<" or a tag
      {"<<Pause 1>", {ch('<'), pause_ns(1'000'000'000)}, 0},
      {"\r", {}, 0},
      {"\nq", {ch(13), ch('q')}, 0},
  };
  for (const Step& step : steps) {
    // Each step builds on the bytes held from the one before, so a refusal has to stop the test at
    // once.
    ASSERT_TRUE(reader.feed(step.bytes)) << quote_bytes(step.bytes) << ": " << reader.error();
    EXPECT_EQ(reader.take_items(), step.items) << quote_bytes(step.bytes);
    EXPECT_EQ(reader.held(), step.held) << quote_bytes(step.bytes);
  }
  EXPECT_TRUE(reader.finish());
}

TEST(KeyScript, RefusesABadByteAtOnceAndKeepsTheItemsBeforeIt) {
  struct Case {
    std::string bytes;  // fed as they come, never completed
    std::vector<ScriptItem> items;
    std::string error;
  };
  // A byte is refused as soon as nothing that follows could make it valid. "\xe0\x80" lacks its
  // third byte, but its second already makes it overlong. In the same way a line feed inside a tag
  // ends the wait for its ">".
  const std::vector<Case> cases = {
      {std::string("ab\0", 3), {ch('a'), ch('b')}, "line 1, column 3: a NUL byte is not a key"},
      {std::string("<Shot a\0", 9), {}, "line 1, column 8: a NUL byte is not a key"},
      {"x\xff", {ch('x')}, "line 1, column 2: invalid UTF-8 at byte 0xff"},
      {"\xc3(", {}, "line 1, column 1: invalid UTF-8 at byte 0xc3"},
      {"\xe0\x80", {}, "line 1, column 1: invalid UTF-8 at byte 0xe0"},  // overlong
      {"\xed\xa0", {}, "line 1, column 1: invalid UTF-8 at byte 0xed"},  // a surrogate
      {"\xf4\x90", {}, "line 1, column 1: invalid UTF-8 at byte 0xf4"},  // beyond U+10FFFF
      {"k\n<Enter\n", {ch('k'), ch(13)}, "line 2, column 1: unterminated \"<Enter\"..."},
  };
  for (const Case& c : cases) {
    KeyScriptReader reader;
    EXPECT_FALSE(reader.feed(c.bytes)) << quote_bytes(c.bytes);
    EXPECT_EQ(reader.take_items(), c.items) << quote_bytes(c.bytes);
    // When the message has no "...", find returns npos and substr keeps the whole text.
    const std::string start = "key script, " + c.error.substr(0, c.error.find("..."));
    EXPECT_EQ(reader.error().substr(0, start.size()), start) << quote_bytes(c.bytes);
    // The failure is final: even good bytes are refused afterwards.
    EXPECT_FALSE(reader.feed("more")) << quote_bytes(c.bytes);
  }
}

TEST(KeyScript, HoldsNoMoreThanTheLongestTag) {
  // An endless tag is refused once it is longer than a tag may be, whatever still comes.
  KeyScriptReader reader;
  // Counts the accepted bytes, starting with the "<". After 81 rounds it is 8101; the next 100
  // would make 8201, more than the 8192 allowed, so feed returns false.
  std::size_t fed = 1;
  ASSERT_TRUE(reader.feed("<"));
  while (reader.feed(std::string(100, 'x'))) {
    fed += 100;
    // Also ends the loop if the reader should go on accepting and holding bytes.
    ASSERT_LT(reader.held(), kLongestTag);
  }
  EXPECT_LT(fed, kLongestTag + 100);
  EXPECT_NE(reader.error().find("is longer than 8192 bytes"), std::string::npos) << reader.error();
  // After the refusal the held bytes are let go.
  EXPECT_EQ(reader.held(), 0u);
}

TEST(KeyScript, ShortensLongTagsInMessages) {
  // 5000 characters are within the limit for a tag, so this is read to its ">" and fails as an
  // unknown name. The message keeps the first 40 bytes: the "<" and 39 of the letters.
  const KeyScript script = read_key_script("<" + std::string(5000, 'x') + ">");
  EXPECT_EQ(script.error,
            "key script, line 1, column 1: unknown key name \"<" + std::string(39, 'x') + "\"...");
}

TEST(KeyScript, EveryCutOfAScriptReadsOrFailsInsideIt) {
  // Cutting a script anywhere (mid-tag, mid-character) must give a clean result or an error
  // that points inside the text, never a read past its end.
  const std::string full = "s\r\n<Pause 1.5><Shot a.png>\xc3\xa9<Ctrl+Left><<\n\xe2\x96\x91<Esc>";
  // Starts at the empty text and includes the full one, so both ends are tried as well.
  for (std::size_t length = 0; length <= full.size(); ++length) {
    const KeyScript script = read_key_script(std::string_view(full).substr(0, length));
    // A cut between two items leaves a valid, shorter script, which has nothing more to check.
    if (script.error.empty()) continue;
    EXPECT_TRUE(script.items.empty());
    int line = 0, column = 0;
    ASSERT_EQ(std::sscanf(script.error.c_str(), "key script, line %d, column %d", &line, &column),
              2)
        << script.error;
    // Line 1 is "s", line 2 the 36 columns of tags, line 3 the shade and <Esc>.
    EXPECT_TRUE(line == 2 || line == 3) << script.error;
    // Column 36 is the furthest: there the "<<" begins, and a cut after its first "<" leaves an
    // open tag.
    EXPECT_TRUE(column >= 1 && column <= 36) << script.error;
  }
}

TEST(KeyScript, QuotesBytesForMessagesAndTranscripts) {
  EXPECT_EQ(quote_bytes("Set balldrop speed"), "\"Set balldrop speed\"");
  EXPECT_EQ(quote_bytes("say \"hi\" \\ ~"), "\"say \\\"hi\\\" \\\\ ~\"");
  // Bytes below the blank and from 0x7f upwards become \x and two hex digits, while "~", 0x7e,
  // stays as it is. The length is given because the text starts with a NUL.
  EXPECT_EQ(quote_bytes(std::string("\0\x1f\x7f\x82\xff", 5)), "\"\\x00\\x1f\\x7f\\x82\\xff\"");
  EXPECT_EQ(quote_bytes(""), "\"\"");
}

}  // namespace
}  // namespace nailfall
