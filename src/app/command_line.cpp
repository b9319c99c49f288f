/*
 * Turns the arguments into a CommandLine by way of two tables. Each argument is looked up in
 * kOptions, whose row names the function that checks the value and stores it in a shared Parsing;
 * once every argument is stored, the kChecks look at how the options combine. The first error met
 * in either pass ends the work and comes back alone in `error`. The action is settled last, so on
 * a good command line the order of options matters only between --help and --version and between
 * repeats of one option. The help text is written by hand, apart from both tables.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>

#include "hosts/common/calendar.h"

namespace nailfall {
namespace {

// The number the whole text writes in decimal, or none.
template <typename Number>
std::optional<Number> decimal(std::string_view text) {
  Number value{};
  const char* end = text.data() + text.size();
  // from_chars skips no spaces, takes no plus sign and stops at the first character it cannot use,
  // so `stop` has to be the end of the text: "12x" reads as 12 but leaves the "x", which gives
  // none. An empty text, or a number too large for the type, sets `error`.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The largest --scale: 16 x 640 is wider than any desktop.
constexpr int kLargestScale = 16;

// What was parsed so far is dropped: the result holds the defaults and the message. Its action is
// therefore `play`, and a caller has to look at `error` before it acts on anything else.
CommandLine failure(std::string message) {
  CommandLine result;
  result.error = std::move(message);
  return result;
}

// Whether the argument is the option `name`, alone or as "NAME=VALUE".
bool is_option(std::string_view argument, std::string_view name) {
  // The "=" keeps a name from matching a longer one that begins with it: in "--replay-speed" the
  // character after "--replay" is "-", so that is no match. The sizes are compared first, so the
  // index never runs past the end of the argument.
  return argument.starts_with(name) &&
         (argument.size() == name.size() || argument[name.size()] == '=');
}

// The value of the option `name` at arguments[i]: after its "=", or else the next argument
// (and `i` moves on to it); none when it has no value.
std::optional<std::string_view> option_value(std::span<const std::string_view> arguments,
                                             std::size_t& i, std::string_view name) {
  // The argument has already matched, so a longer one has "=" right after the name: in "--scale=4"
  // the name takes 7 characters and the value starts at 8. "--scale=" gives an empty value, not
  // none, and the option's store function decides about it.
  if (arguments[i].size() > name.size()) return arguments[i].substr(name.size() + 1);
  // The next argument is taken as it stands, even with a leading dash: "--data-dir --mute" names a
  // folder "--mute". Moving `i` keeps the caller's loop from reading the value again as an option.
  if (i + 1 < arguments.size()) return arguments[++i];
  return std::nullopt;
}

// The largest --replay-speed.
constexpr double kFastestReplay = 1000;

// A decimal number greater than 0 and at most kFastestReplay ("2", "0.5"), or none.
std::optional<double> replay_speed(std::string_view text) {
  // Without a point this is npos, and substr(0, npos) then makes the whole text the whole part.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == text.npos ? "" : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The shape is narrower than what from_chars reads for a double, which would also take "-2",
  // "1e3", "inf" and "nan". Digits are needed on both sides of a point, so ".5" and "2." are
  // refused, and the lengths keep the value below 10000.
  if (whole.empty() || whole.size() > 4 || fraction.size() > 6 ||
      (point != text.npos && fraction.empty()) || !digits(whole) || !digits(fraction)) {
    return std::nullopt;
  }
  const std::optional<double> value = decimal<double>(text);
  // The shape still lets "0.0" and "1000.5" through, and both are refused here; "0.000001" and
  // "1000" are the smallest and the largest speeds that pass.
  if (!value || *value <= 0 || *value > kFastestReplay) return std::nullopt;
  return value;
}

// The runs an option belongs to.
enum Mode : unsigned { kWindow = 1, kHeadless = 2, kSend = 4, kEveryMode = 7 };

// The command line as read so far.
struct Parsing {
  CommandLine line;
  std::optional<CommandLine::Action> asked;  // the first of --help and --version
  // Kept because replay_speed is 1 from the start: without this, "--replay-speed 1" could not be
  // told from no option at all, and the check that wants a replay beside it would miss it.
  bool speed_given = false;
  unsigned modes = kEveryMode;  // the runs every option given so far belongs to
};

// Stores an option's value (none for a flag, or when missing); the error, or empty.
using Store = std::string (*)(Parsing&, std::string_view name, std::optional<std::string_view>);

// A row of the option table. `store` runs each time the option is given, with no value when
// takes_value is false. A short name works only for a flag, as option_of compares an option with a
// value by `name` alone.
struct Option {
  std::string_view name;
  std::string_view short_name;  // empty: none
  bool takes_value;             // after "=" or as the next argument
  unsigned modes;
  Store store;
};

// The choice waits in `asked` instead of going straight to the line's action, so that
// parse_command_line can let it win over --send-win. A later request changes nothing: "--version
// --help" shows the version.
template <CommandLine::Action action>
std::string ask(Parsing& parsing, std::string_view, std::optional<std::string_view>) {
  if (!parsing.asked) parsing.asked = action;
  return "";
}

// The field is a template argument, so each flag's row in the table gets a function of its own
// without one being written. A repeated flag changes nothing, and no option sets a flag back to
// false.
template <bool CommandLine::*flag>
std::string set(Parsing& parsing, std::string_view, std::optional<std::string_view>) {
  parsing.line.*flag = true;
  return "";
}

std::string store_scale(Parsing& parsing, std::string_view, std::optional<std::string_view> value) {
  if (!value) return "--scale needs a whole number from 1 to " + std::to_string(kLargestScale);
  // Text that is no number, or is longer than two characters, becomes -1, which the range test
  // refuses along with 0 and 17. So "07" is read as 7, but "007" is refused. A scale stored here
  // is at least 1, which leaves 0 to mean that none was given.
  const int scale = value->size() <= 2 ? decimal<int>(*value).value_or(-1) : -1;
  if (scale < 1 || scale > kLargestScale) {
    return "--scale \"" + std::string(*value) + "\" is not a whole number from 1 to " +
           std::to_string(kLargestScale);
  }
  parsing.line.scale = scale;
  return "";
}

std::string store_clock(Parsing& parsing, std::string_view, std::optional<std::string_view> value) {
  if (!value) return "--clock needs a date and time, \"YYYY-MM-DD HH:MM:SS.CC\"";
  // The result is stored before it is tested; on an error the caller builds its answer with
  // failure(), which keeps nothing of this Parsing.
  parsing.line.clock = parse_local_time(*value);
  if (!parsing.line.clock) {
    return "--clock \"" + std::string(*value) +
           "\" is not a date and time of the form \"YYYY-MM-DD HH:MM:SS.CC\"";
  }
  return "";
}

std::string store_folder(Parsing& parsing, std::string_view,
                         std::optional<std::string_view> value) {
  // "--data-dir=" has a value, but an empty one, and an empty data_dir means that the option was
  // not given. It is refused here, since nothing later could tell the two apart.
  if (!value || value->empty()) return "--data-dir needs a folder";
  parsing.line.data_dir = *value;
  return "";
}

// A file's name (for --to, the roll server's address).
template <std::string CommandLine::*file>
std::string store_file(Parsing& parsing, std::string_view name,
                       std::optional<std::string_view> value) {
  // An empty name is refused because the checks and main() read an empty string in these fields as
  // "option not given"; "--replay=" would otherwise quietly start an ordinary game.
  if (!value || value->empty()) {
    // The option's name comes from the table, while the field chosen as template argument picks
    // the rest of the words, so "--to=" asks for an address and "--send-win=" for a session file.
    return std::string(name) + (file == &CommandLine::to ? " needs the roll server's address"
                                : file == &CommandLine::send_win ? " needs a session file"
                                                                 : " needs a file");
  }
  parsing.line.*file = *value;
  return "";
}

// A missing value and a bad one share the message, and only a bad one is quoted: "--replay-speed
// 0" ends with `, not "0"`. The limit of 1000 is written out here and in the usage text, so both
// have to change together with kFastestReplay.
std::string store_speed(Parsing& parsing, std::string_view, std::optional<std::string_view> value) {
  const std::optional<double> speed = value ? replay_speed(*value) : std::nullopt;
  if (!speed) {
    return "--replay-speed needs a number above 0 and at most 1000, e.g. 2 or 0.5" +
           (value ? ", not \"" + std::string(*value) + "\"" : std::string());
  }
  parsing.line.replay_speed = *speed;
  parsing.speed_given = true;
  return "";
}

// Names are matched whole and none occurs twice, so the order of the rows has no effect. The modes
// are put to use only by the last of the kChecks, which looks at kSend; conflicts between the
// window and --headless are found by checks that name the fields. A new option for just one of
// those two needs its field added there as well, and its lines in usage_text().
constexpr Option kOptions[] = {
    {"--help", "-h", false, kEveryMode, ask<CommandLine::Action::help>},
    {"--version", "", false, kEveryMode, ask<CommandLine::Action::version>},
    {"--headless", "", false, kHeadless, set<&CommandLine::headless>},
    {"--fullscreen", "", false, kWindow, set<&CommandLine::fullscreen>},
    {"--mute", "", false, kWindow, set<&CommandLine::mute>},
    {"--speak", "", false, kWindow | kSend, set<&CommandLine::speak>},
    {"--desktop", "", false, kEveryMode, set<&CommandLine::desktop>},
    {"--scale", "", true, kWindow, store_scale},
    {"--real-time", "", false, kHeadless, set<&CommandLine::real_time>},
    {"--clock", "", true, kHeadless, store_clock},
    {"--data-dir", "", true, kEveryMode, store_folder},
    {"--record", "", true, kWindow | kHeadless, store_file<&CommandLine::record>},
    {"--replay", "", true, kWindow | kHeadless, store_file<&CommandLine::replay>},
    {"--final-shot", "", true, kHeadless, store_file<&CommandLine::final_shot>},
    {"--send-win", "", true, kSend, store_file<&CommandLine::send_win>},
    {"--to", "", true, kSend, store_file<&CommandLine::to>},
    {"--replay-speed", "", true, kWindow, store_speed},
};

// The option the argument gives: a flag by its name alone, an option with a value also as
// "NAME=VALUE".
const Option* option_of(std::string_view argument) {
  for (const Option& option : kOptions) {
    // Testing for an empty short name matters when the argument itself is empty: "" would
    // otherwise equal the missing short name of --version and show the version. A flag given with
    // "=", such as "--mute=1", matches no row and is reported as unknown.
    if (option.takes_value ? is_option(argument, option.name)
                           : argument == option.name ||
                                 (!option.short_name.empty() && argument == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

// The checks between options, in order: each gives its error, or empty.
using Check = std::string (*)(const Parsing&);
// These run only after all arguments are stored, so "--replay-speed 2 --replay FILE" is as good as
// the other way round. The first message found is the one shown, and a later check may build on
// what an earlier one has ruled out.
constexpr Check kChecks[] = {
    [](const Parsing& p) -> std::string {
      return !p.line.headless && (p.line.real_time || p.line.clock)
                 ? "--clock and --real-time apply only with --headless"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      const CommandLine& l = p.line;
      // A scale above 0 means that --scale was given, as store_scale accepts nothing lower.
      return l.headless && (l.fullscreen || l.scale > 0 || l.mute || l.speak)
                 ? "--fullscreen, --scale, --mute and --speak apply only to the window, not "
                   "with --headless"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      return !p.line.record.empty() && !p.line.replay.empty()
                 ? "--record and --replay do not go together"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      // Only a headless replay can fail here: without --headless, the first check has already
      // refused both clock options.
      return !p.line.replay.empty() && (p.line.real_time || p.line.clock)
                 ? "--clock and --real-time do not go with --replay: a replay's times come "
                   "from its session"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      return p.speed_given && (p.line.replay.empty() || p.line.headless)
                 ? "--replay-speed applies only to a replay in the window"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      return !p.line.final_shot.empty() && !p.line.headless
                 ? "--final-shot applies only with --headless"
                 : "";
    },
    [](const Parsing& p) -> std::string {
      const CommandLine& l = p.line;
      if (l.send_win.empty() && l.to.empty()) return "";
      // At least one of the two is given by now, so this finds the one without the other.
      if (l.send_win.empty() || l.to.empty()) {
        return "--send-win and --to go together: the session and the roll server";
      }
      if (!l.to.starts_with("http://") && !l.to.starts_with("https://")) {
        return "--to \"" + l.to + "\" is not an http:// or https:// address";
      }
      // `modes` keeps only the bits that all the given options share. --send-win and --to leave 4;
      // adding --mute (1) makes it 0 and gives the error, while --speak (1 | 4 = 5) leaves 4 and
      // passes.
      return (p.modes & kSend) == 0 ? "--send-win only sends a session: it plays nothing" : "";
    },
};

}  // namespace

// Values are copied into the result's own strings, so it does not depend on the arguments staying
// alive. When an option with a value is repeated, the last one counts; each is still checked as it
// comes, so a bad first value is an error even if a good one follows.
CommandLine parse_command_line(std::span<const std::string_view> arguments) {
  Parsing parsing;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    const Option* option = option_of(argument);
    if (!option) {
      return failure((argument.starts_with("-") ? "unknown option " : "unexpected argument ") +
                     std::string(argument));
    }
    // option_value may move `i` on, which is why the loop counts by index instead of walking the
    // span. A flag leaves `i` alone and gets no value.
    const std::optional<std::string_view> value =
        option->takes_value ? option_value(arguments, i, option->name) : std::nullopt;
    // The function gets the name from the table, not the argument as typed, so the error for
    // "--record=" starts with "--record needs".
    if (std::string error = option->store(parsing, option->name, value); !error.empty()) {
      return failure(std::move(error));
    }
    parsing.modes &= option->modes;
  }
  for (const Check check : kChecks) {
    if (std::string error = check(parsing); !error.empty()) return failure(std::move(error));
  }
  CommandLine& result = parsing.line;
  // An empty send_win means that no win is to be sent, and the checks have made sure that `to` is
  // filled in beside it.
  if (!result.send_win.empty()) result.action = CommandLine::Action::send_win;
  // Set after send_win so that it wins: "--send-win FILE --to URL --help" shows the help and sends
  // nothing.
  if (parsing.asked) result.action = *parsing.asked;
  return result;
}

// The raw string has a delimiter of its own, so the text can hold quotes, parentheses and
// backslashes unescaped. It ends with a line break, and main() prints it as it is. Nothing ties it
// to the code: the scale limit of 16, the replay limit of 1000 and the exit statuses are typed in
// and have to follow their constants.
std::string usage_text() {
  return R"usage(Usage: nailfall [--fullscreen] [--scale N] [--mute] [--speak] [--desktop]
                [--data-dir DIR] [--record FILE | --replay FILE [--replay-speed N]]
       nailfall --headless [--clock "YYYY-MM-DD HH:MM:SS.CC"] [--real-time]
                [--desktop] [--data-dir DIR] [--record FILE] [--final-shot PNG] < SCRIPT
       nailfall --headless --replay FILE [--final-shot PNG] [--desktop] [--data-dir DIR]
       nailfall --send-win FILE --to URL
       nailfall --help | --version

Nailfall drops balls through a field of pins into pockets. It plays in a window of its
own; with --headless it plays without a display, from a key script.

Window options:
  --fullscreen   Start in full screen (Alt+Enter switches it on and off).
  --scale N      Open the window at N times 640 x 480, N from 1 to 16; a scale larger
                 than the desktop is lowered to the largest that fits, with a note
                 (default: the largest whole multiple that fits the desktop).
  --mute         Start with the sound off (Alt+M switches it on and off).
  --speak        Speak the game's words (prompts, balls, pockets, the honor roll)
                 through speech-dispatcher.

Headless options:
  --headless     Play without a display: the keys come from the key script on standard
                 input, and a transcript of the program's texts, tones, pages and waits
                 goes to standard output.
  --clock TIME   The local date and time when the program starts, for example
                 "2026-12-22 12:00:00.00" (default: the system's local time).
  --real-time    Let time pass as on a real clock: tones, waits and pauses really take
                 their time (default: a virtual clock that moves only when the program
                 waits, so a run takes no longer than the computing).
  --final-shot PNG
                 Write the last picture to the file PNG as the program ends.

Sessions (a run recorded whole, to be replayed exactly):
  --record FILE  Record the session in FILE: every key and when it came, every reading
                 of the clock; written as the program ends.
  --replay FILE  Replay the session in FILE: in the window at the pace it was recorded
                 (the game's keys are ignored; closing the window ends it), or with
                 --headless as a transcript. A replay that meets a damaged file, or a
                 game that no longer does what the file holds, stops with the line of
                 the file and exit status 3.
  --replay-speed N
                 Replay in the window N times as fast, N above 0 and at most 1000
                 (e.g. 4 or 0.5).
  A session file is text: the line "nailfall session 2", then "start T" and one input
  a line, in the order the game took them (times in nanoseconds after the time before;
  "xN" repeats a line N times):
    now D            the clock read, D after the time before
    local DATE TIME  the local time read ("local +H": H hundredths after the one before)
    stops S          the count of stops from outside read
    poll [xN]        a look for keys that found none
    poll D "KEYS" C  a look for keys that moved KEYS into the queue at D (C: a check
    block D "KEYS" C of the picture then, its CRC-32); block: a wait for keys
    halt CALL [N] D  the host ended the program in that call (a closed window, a used-up
                     key script, a signal): poll, block, or the Nth wait or show
    file CALL R E "DATA"
                     a call of the honor roll on its files, its result R and errno E,
                     with what it read (a replay reads the roll from here, and writes
                     none; a "nailfall session 1" file replays with the files it finds)
  and it ends with "end STATUS C" (or "end saved" for one saved during the run).

Shared honor roll:
  --send-win FILE --to URL
                 Send the won game recorded in FILE (by --record, or F12 after the
                 win) to the roll server at URL, which replays it and lists the win;
                 prints the entry, or why the server refused it (exit status 1).

Files:
  --data-dir DIR Keep the honor roll (NAILFALL.DAT, and TEMP.DAT while it is rewritten)
                 in the folder DIR, made with mode 0700 when missing; without
                 --desktop, the window's screenshots go there too.
  --desktop      Keep the files where the desktop keeps them, as the menu's entry does:
                 the honor roll in $XDG_DATA_HOME/nailfall (default
                 ~/.local/share/nailfall, or DIR of --data-dir), the window's
                 screenshots in the pictures folder (XDG_PICTURES_DIR of
                 user-dirs.dirs), else beside the honor roll.
  Without either, all of them stay in the current directory. A key script's
  <Shot FILE> names, and the files of --record, --replay and --final-shot, start from
  the directory the program was started in.

  -h, --help     Show this help and exit.
  --version      Show the version and exit.

Game keys:
  Speed prompt   S (slow), M (medium) or F (fast), then Enter; Q and Enter quits.
  A turn         Any key launches a ball; Q quits.
  Another (Y/N)  The first key is discarded; then Y plays again, any other key quits.
  Winner         Type a name and Enter; at "Play again? (Y/N)", Y plays again.
  Typing a line  Backspace, Del, Left, Right, Ctrl+Left, Ctrl+Right, Home, End,
                 Ctrl+End (erase to the end), Esc (erase all), Ins (insert or overwrite).
  A gamepad      A and Start are Enter (A also launches a ball), B is Q, the D-pad's
                 Left, Up and Right are S, M and F, Y is Y and X is N.

Window keys (never passed to the game):
  Alt+Enter      Full screen on and off.
  Alt+M          Sound off and on.
  PrintScreen    Save the picture as nailfall-YYYYMMDD-HHMMSS.png in the current
                 directory (see Files); the window's title shows its name for a few
                 seconds, and standard error gets its path.
  F12            Save the session so far, from the start of the program, as
                 nailfall-YYYYMMDD-HHMMSS.session beside the screenshots; the title and
                 standard error tell as for a screenshot.
  Closing the window (or Ctrl+C in the terminal it was started from, SIGTERM or
  SIGHUP) ends the program at once.

Key script:
  Every character is one key press; a line break is Enter and a tab is Tab; carriage
  returns are ignored. Characters beyond ASCII are read as UTF-8 and must exist in the
  screen's character set (code page 437), e.g. accented letters.
  <Name>         A named key (any case): Enter Esc Tab Backspace Up Down Left Right
                 Home End PgUp PgDn Ins Del F1 ... F10 Ctrl+Left Ctrl+Right Ctrl+End
                 Ctrl+Home.
  <<             The character "<".
  <Pause S>      S seconds (a decimal number, e.g. 2 or 0.25) pass before the next key.
  <Shot FILE>    The displayed page is written to FILE as a PNG.
  Each key is pressed when the program waits for a key and none is waiting; pauses and
  shots before it happen at that moment. When the script is used up and the program
  waits for a key, the program ends with exit status 0. A script in a file is checked
  whole before the game starts; one on a pipe is read as the program asks for keys, each
  key taken as soon as its bytes arrive, so another program can read the transcript and
  answer each wait with one key. A shot that cannot be written ends the run.

Transcript:
  Each line starts with the seconds since the start, then one of: text ROW COLUMN
  COLOUR "BYTES", tone FREQUENCY TICKS, page P, scroll, section NAME, wait, end STATUS,
  error "MESSAGE" "PLACE".

Exit status: 0 when the player quits, the window is closed or the script is used up;
1 on a fatal stop, without a display, or when the honor roll's folder cannot be made or
entered; 2 on a usage error, a key-script error, or a transcript, shot or session that
could not be read or written; 3 when a replay leaves its session (a damaged file or a
changed game); 128 + N when signal N (SIGTERM, SIGINT or SIGHUP) ends a headless run,
which still writes its end line. A replay otherwise ends with the recorded run's status.
)usage";
}

}  // namespace nailfall
