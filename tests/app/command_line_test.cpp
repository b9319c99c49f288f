/*
 * Checks parse_command_line with tables of argument lists, each row paired with the fields or the
 * error it must give. An accepted line has an empty error; a refused one is judged by its error
 * alone. One refusal test looks for a telling part of the message, while the other compares whole
 * messages and so also fixes which fault wins when there are several. Rows are checked with EXPECT
 * macros, so one failing row does not hide those after it, and the arguments printed with a
 * failure help to find its row.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace nailfall {
namespace {

using Action = CommandLine::Action;

// Taking a vector lets the tests pass a braced list. The views in it point at string literals,
// which outlive every result, so nothing dangles even if the result keeps them.
CommandLine parse(const std::vector<std::string_view>& arguments) {
  return parse_command_line(arguments);
}

// Puts the seven parts in a tuple, so that one comparison covers them all without asking for an
// equality operator of LocalTime.
auto fields(const LocalTime& t) {
  return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths);
}

TEST(CommandLine, ReadsGoodCommandLines) {
  struct Case {
    std::vector<std::string_view> arguments;
    Action action;
    bool headless;
    bool real_time;
    // Only whether a time was given; the value itself is checked once, after the table.
    bool clock;
  };
  // The rows give options in different orders and --clock in both forms, with its value as the
  // next argument and after an equals sign. The row with --headless before --help expects both the
  // help action and headless set: choosing an action does not wipe the other fields.
  const std::vector<Case> cases = {
      {{}, Action::play, false, false, false},
      {{"--headless"}, Action::play, true, false, false},
      {{"--real-time", "--headless"}, Action::play, true, true, false},
      {{"--headless", "--clock", "2026-12-22 12:00:00.00"}, Action::play, true, false, true},
      {{"--clock=2026-12-22 12:00:00.00", "--headless"}, Action::play, true, false, true},
      {{"--help"}, Action::help, false, false, false},
      {{"-h"}, Action::help, false, false, false},
      {{"--version"}, Action::version, false, false, false},
      // Of --help and --version, the first one given acts.
      {{"--headless", "--help"}, Action::help, true, false, false},
      {{"--help", "--version"}, Action::help, false, false, false},
      {{"--version", "-h"}, Action::version, false, false, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    const std::string shown = c.arguments.empty() ? "(none)" : std::string(c.arguments[0]);
    EXPECT_EQ(line.error, "") << shown;
    EXPECT_EQ(line.action, c.action) << shown;
    EXPECT_EQ(line.headless, c.headless) << shown;
    EXPECT_EQ(line.real_time, c.real_time) << shown;
    EXPECT_EQ(line.clock.has_value(), c.clock) << shown;
  }
  // A leap day, the counterpart of 2026-02-29, which the next test expects to be refused. The last
  // part counts hundredths, so .07 must come out as 7 and not 70.
  const CommandLine clocked = parse({"--headless", "--clock", "2024-02-29 23:59:58.07"});
  // ASSERT rather than EXPECT, since the next line dereferences the optional and must not run when
  // it is empty.
  ASSERT_TRUE(clocked.clock);
  EXPECT_EQ(fields(*clocked.clock), fields({2024, 2, 29, 23, 59, 58, 7}));
}

TEST(CommandLine, RefusesBadCommandLinesWithAReason) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string reason;  // part of the error
  };
  // Some rows guard against loose matching: --clocks and --data-directory merely begin like real
  // options and must be unknown. Others separate a missing value from a bad one: --clock at the
  // end lacks its date, while --clock=noon has one that cannot be read, and the message quotes it.
  // The date 2026-02-29 has the right form but is not in the calendar, so checking the digits
  // alone would not pass.
  const std::vector<Case> cases = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--headless", "-x"}, "unknown option -x"},
      {{"--headless", "script.txt"}, "unexpected argument script.txt"},
      {{"--headless", "--clock"}, "--clock needs a date and time"},
      {{"--headless", "--clock", "2026-02-29 12:00:00.00"}, "\"2026-02-29 12:00:00.00\" is not"},
      {{"--headless", "--clock=noon"}, "\"noon\" is not"},
      {{"--clock", "2026-12-22 12:00:00.00"}, "only with --headless"},
      {{"--real-time"}, "only with --headless"},
      {{"--clocks"}, "unknown option --clocks"},
      {{"--data-dir"}, "--data-dir needs a folder"},
      {{"--data-dir="}, "--data-dir needs a folder"},
      {{"--data-directory", "x"}, "unknown option --data-directory"},
      // A bad argument is an error wherever it stands, also beside --help and --version.
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "--help"}, "unknown option --bogus"},
      {{"--version", "--bogus"}, "unknown option --bogus"},
      {{"--version", "--clock"}, "--clock needs a date and time"},
      {{"-h", "--headless", "--mute"}, "only to the window"},
      {{"--help", "extra"}, "unexpected argument extra"},
      {{"--record"}, "--record needs a file"},
      {{"--replay="}, "--replay needs a file"},
      {{"--record", "a", "--replay", "b"}, "--record and --replay do not go together"},
      {{"--headless", "--replay", "a", "--clock", "2026-12-22 12:00:00.00"},
       "do not go with --replay"},
      {{"--headless", "--replay", "a", "--real-time"}, "do not go with --replay"},
      {{"--replay-speed", "2"}, "--replay-speed applies only to a replay in the window"},
      {{"--headless", "--replay", "a", "--replay-speed", "2"}, "only to a replay in the window"},
      {{"--final-shot", "a.png"}, "--final-shot applies only with --headless"},
      {{"--send-win", "a"}, "--send-win and --to go together"},
      {{"--to", "http://roll"}, "--send-win and --to go together"},
      {{"--send-win", "a", "--to", "roll:8080"}, "is not an http:// or https:// address"},
      {{"--send-win", "a", "--to", "http://roll", "--headless"}, "it plays nothing"},
      {{"--send-win="}, "--send-win needs a session file"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    // Only a part is searched for, so the text around it may change without touching this table. A
    // new row needs at least one argument, because back() on an empty list is undefined.
    EXPECT_NE(line.error.find(c.reason), std::string::npos)
        << c.arguments.back() << ": " << line.error;
    // A message must stay a single line, whatever argument it quotes.
    EXPECT_EQ(line.error.find('\n'), std::string::npos) << line.error;
  }
}

// Each message whole, and which one wins: the first bad argument, then the checks between
// options in a fixed order.
TEST(CommandLine, NamesTheFaultInTheseWords) {
  const std::string form = "\"YYYY-MM-DD HH:MM:SS.CC\"";
  // Used bare when the value is missing, and with the refused value appended when there is one, as
  // in the row for --replay-speed=0.
  const std::string speed = "--replay-speed needs a number above 0 and at most 1000, e.g. 2 or 0.5";
  const std::string window =
      "--fullscreen, --scale, --mute and --speak apply only to the window, not with --headless";
  const std::string together = "--record and --replay do not go together";
  const std::string window_replay = "--replay-speed applies only to a replay in the window";
  const std::string plays_nothing = "--send-win only sends a session: it plays nothing";
  // Options that take no value refuse an equals sign, and the whole argument is then named, as in
  // --mute=1. For --scale an absent value and an empty one get different messages, whereas
  // --data-dir= is told the same as --data-dir alone. The last rows break two rules at once and so
  // fix the order of the checks: with --headless, --mute, --record and --replay together, the
  // complaint about the window comes before the one about recording and replaying. Moving a check
  // in the parser can fail these rows though each message is unchanged.
  const std::pair<std::vector<std::string_view>, std::string> cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--headless=yes"}, "unknown option --headless=yes"},
      {{"--mute=1"}, "unknown option --mute=1"},
      {{"-h=1"}, "unknown option -h=1"},
      {{"script.txt"}, "unexpected argument script.txt"},
      {{"--scale"}, "--scale needs a whole number from 1 to 16"},
      {{"--scale", "17"}, "--scale \"17\" is not a whole number from 1 to 16"},
      {{"--scale="}, "--scale \"\" is not a whole number from 1 to 16"},
      {{"--scale", "007"}, "--scale \"007\" is not a whole number from 1 to 16"},
      {{"--headless", "--clock"}, "--clock needs a date and time, " + form},
      {{"--clock=noon"}, "--clock \"noon\" is not a date and time of the form " + form},
      {{"--data-dir="}, "--data-dir needs a folder"},
      {{"--final-shot"}, "--final-shot needs a file"},
      {{"--record="}, "--record needs a file"},
      {{"--to"}, "--to needs the roll server's address"},
      {{"--send-win"}, "--send-win needs a session file"},
      {{"--replay-speed"}, speed},
      {{"--replay-speed=0"}, speed + ", not \"0\""},
      {{"--real-time"}, "--clock and --real-time apply only with --headless"},
      {{"--headless", "--speak"}, window},
      {{"--record", "a", "--replay", "b"}, together},
      {{"--headless", "--replay", "a", "--real-time"},
       "--clock and --real-time do not go with --replay: a replay's times come from its session"},
      {{"--replay-speed", "2", "--replay", "a", "--headless"}, window_replay},
      {{"--final-shot", "a.png"}, "--final-shot applies only with --headless"},
      {{"--to", "http://roll"}, "--send-win and --to go together: the session and the roll server"},
      {{"--send-win", "a", "--to", "roll"}, "--to \"roll\" is not an http:// or https:// address"},
      {{"--send-win", "a", "--to", "http://roll", "--mute"}, plays_nothing},
      {{"--send-win", "a", "--to", "http://roll", "--record", "r"}, plays_nothing},
      // The first bad argument is the one named.
      {{"--scale", "0", "--bogus"}, "--scale \"0\" is not a whole number from 1 to 16"},
      {{"--bogus", "--scale", "0"}, "unknown option --bogus"},
      // Of several faults between options, the first of the checks in order.
      {{"--mute", "--real-time"}, "--clock and --real-time apply only with --headless"},
      {{"--headless", "--mute", "--record", "a", "--replay", "b"}, window},
      {{"--final-shot", "a.png", "--record", "a", "--replay", "b"}, together},
      {{"--send-win", "a", "--to", "http://roll", "--replay-speed", "2"}, window_replay},
      {{"--send-win", "a", "--to", "roll", "--headless"},
       "--to \"roll\" is not an http:// or https:// address"},
  };
  for (const auto& [arguments, message] : cases) {
    // Equality, not a search: rewording a message means changing it here too.
    EXPECT_EQ(parse(arguments).error, message) << arguments.front();
  }
  // Accepted beside --send-win: where the files go and the spoken words.
  EXPECT_EQ(parse({"--send-win", "a", "--to", "http://roll", "--speak", "--desktop"}).error, "");
}

TEST(CommandLine, ReadsTheSessionsToRecordAndReplay) {
  const CommandLine window = parse({"--record", "game.session"});
  EXPECT_EQ(window.error, "");
  EXPECT_EQ(window.record, "game.session");
  // The name after the equals sign contains a space and must arrive whole, since splitting into
  // arguments was done before the parser.
  const CommandLine headless = parse({"--headless", "--record=a b", "--final-shot", "end.png"});
  EXPECT_EQ(headless.error, "");
  EXPECT_EQ(headless.record, "a b");
  EXPECT_EQ(headless.final_shot, "end.png");
  const CommandLine replay = parse({"--headless", "--replay", "game.session"});
  EXPECT_EQ(replay.error, "");
  EXPECT_EQ(replay.replay, "game.session");
  // No speed was given, so this is the default: a replay at normal pace.
  EXPECT_EQ(replay.replay_speed, 1);

  // The speed of a replay in the window: a decimal number above 0, at most 1000.
  const std::pair<std::string_view, double> speeds[] = {
      {"2", 2}, {"0.5", 0.5}, {"1000", 1000}, {"0.001", 0.001}, {"12.25", 12.25}};
  for (const auto& [text, speed] : speeds) {
    const CommandLine line = parse({"--replay", "game.session", "--replay-speed", text});
    EXPECT_EQ(line.error, "") << text;
    // Allows for rounding in the last places, as 0.001 has no exact binary form.
    EXPECT_DOUBLE_EQ(line.replay_speed, speed) << text;
  }
  // Several of these are numbers to the C library's strtod, which takes exponents, inf, nan,
  // leading blanks and a bare point at either end. The option takes plain decimals only: 1e3
  // equals the permitted 1000 and is still refused for its form. 1000.5 has a good form but lies
  // over the limit, and 0.0000001 is refused although it is above 0.
  for (const std::string_view bad :
       {"0", "0.0", "-1", "1000.5", "1e3", "inf", "nan", ".5", "5.", "", "2x", " 2", "0.0000001"}) {
    // A session to replay is given as well, so the refusal can only come from the value and not
    // from the rule that a speed needs a replay.
    const CommandLine line = parse({"--replay", "game.session", "--replay-speed", bad});
    EXPECT_NE(line.error.find("--replay-speed needs a number above 0"), std::string::npos)
        << bad << ": " << line.error;
  }
  // Here the value is absent altogether, unlike the empty string in the list above, and the same
  // opening words are expected.
  EXPECT_NE(parse({"--replay", "a", "--replay-speed"}).error.find("--replay-speed needs"),
            std::string::npos);

  const CommandLine send = parse({"--send-win", "won.session", "--to=https://roll.example/n"});
  EXPECT_EQ(send.error, "");
  // Sending is an action of its own, so a caller that branches on the action does not start a game
  // for it.
  EXPECT_EQ(send.action, CommandLine::Action::send_win);
  EXPECT_EQ(send.send_win, "won.session");
  EXPECT_EQ(send.to, "https://roll.example/n");
}

TEST(CommandLine, ReadsWhereTheFilesGo) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool desktop;
    std::string data_dir;
  };
  // The folder is kept exactly as typed, with its space and its trailing slash. In the last row
  // --odd is the value of --data-dir although it looks like an option: the argument after an
  // option that needs a value belongs to it, whatever it starts with.
  const std::vector<Case> cases = {
      {{}, false, ""},
      {{"--desktop"}, true, ""},
      {{"--data-dir", "rolls"}, false, "rolls"},
      {{"--data-dir=my rolls/"}, false, "my rolls/"},
      {{"--desktop", "--headless", "--data-dir", "--odd"}, true, "--odd"},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.error, "");
    EXPECT_EQ(line.desktop, c.desktop);
    EXPECT_EQ(line.data_dir, c.data_dir);
  }
}

}  // namespace
}  // namespace nailfall
