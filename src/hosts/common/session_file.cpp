/*
 * Turns the inputs of a run into session text and back, and reads and saves the file that holds
 * it. The log writes one line per input, with times as steps from the last time written, and folds
 * equal lines of some kinds into one with a count. The reader goes through the same text from the
 * top and keeps the same running time and last local time, so both sides must change together. Its
 * first error, with the line number, stays and stops all further reading. A text is complete when
 * its end line is there and nothing follows it.
 */
#include "hosts/common/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "hosts/common/calendar.h"
#include "hosts/common/plain_file.h"
#include "hosts/common/transcript_text.h"
#include "machine/keyboard.h"

namespace nailfall {
namespace {

// The longest line read: keys, times and a check fit in far fewer.
constexpr std::size_t kLongestLine = 256;
// The longest file line: a link's target of PATH_MAX bytes, each escaped.
constexpr std::size_t kLongestFileLine = 4 * 4096 + 64;
// The largest errno a file line holds.
constexpr std::uint64_t kLargestErrno = 4095;
// The most repetitions of one line, and the most waits counted before a halt.
constexpr std::uint64_t kMostRepeats = 1'000'000'000;
// A local time given as hundredths after the one before spans at most a day.
constexpr std::int64_t kMostHundredths = 8'640'000;
constexpr Nanos kNanosPerHundredth = 10'000'000;

// Hundredths of a second since 1970 (valid times only).
std::int64_t hundredths_of(const LocalTime& time) {
  using namespace std::chrono;
  // The conversion to sys_days counts calendar days from 1970-01-01, so a difference taken across
  // the end of a month or a leap day comes out right.
  const sys_days day =
      year{time.year} / month{static_cast<unsigned>(time.month)} / static_cast<unsigned>(time.day);
  // kMostHundredths serves here as the hundredths in one day: 1970-01-02 00:00:01.05 gives 8640000
  // + 105 = 8640105.
  return static_cast<std::int64_t>(day.time_since_epoch().count()) * kMostHundredths +
         std::int64_t{(time.hour * 60 + time.minute) * 60 + time.second} * 100 + time.hundredths;
}

// These words go into the halt line and read_halt compares against the same ones, so a word
// changed here must be changed there too.
const char* place_word(HaltPlace place) {
  switch (place) {
    case HaltPlace::poll:
      return "poll";
    case HaltPlace::block:
      return "block";
    case HaltPlace::wait:
      return "wait";
    case HaltPlace::show:
      return "show";
  }
  return "";
}

// read_file looks a call's word up by going through this list, so a call that has a name but is
// not listed here can be written to a session and is then refused on reading.
constexpr FileCall kFileCalls[] = {
    FileCall::open,    FileCall::pread,  FileCall::write,  FileCall::fsync,
    FileCall::close,   FileCall::rename, FileCall::unlink, FileCall::readlink,
    FileCall::lock,    FileCall::stat,   FileCall::chown,  FileCall::chmod,
    FileCall::stat_at, FileCall::pause,  FileCall::user,   FileCall::unique,
};

// A whole number with an optional minus sign, within an int64.
std::optional<std::int64_t> signed_number(std::optional<std::string_view> field) {
  // Twenty characters is the length of the smallest int64, -9223372036854775808, so a longer field
  // cannot be in range.
  if (!field || field->empty() || field->size() > 20) return std::nullopt;
  const std::string_view digits = field->starts_with('-') ? field->substr(1) : *field;
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  // from_chars takes the minus sign itself, hence the whole field and not `digits`; it also
  // reports overflow, so 9223372036854775808 gives none.
  const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
  if (error != std::errc() || end != field->data() + field->size()) return std::nullopt;
  return value;
}

// Whether lines of this input may stand for several in a row.
bool repeatable(const SessionRecord& record) {
  // The readers of just these three kinds accept an "xN" at the end of the line. Two equal file
  // lines, for example, must stay two lines, since read_file refuses any field after the data.
  return record.input == SessionInput::now || record.input == SessionInput::stops ||
         (record.input == SessionInput::poll && record.keys.empty());
}

// The fields of a line, one at a time, each followed by one space or the line's end.
class Fields {
 public:
  // Holds a view of the line, so the session text must outlive it. A copy is cheap and can be used
  // to look ahead, as read_poll does.
  explicit Fields(std::string_view line) : rest_(line) {}

  // The next field, or none at the end of the line (or after a misplaced space).
  std::optional<std::string_view> word() {
    if (rest_.empty() || bad_) return std::nullopt;
    // With no space left, find gives npos and the minimum makes the field run to the end of the
    // line.
    const std::size_t end = std::min(rest_.find(' '), rest_.size());
    const std::string_view field = rest_.substr(0, end);
    if (field.empty()) bad_ = true;
    rest_.remove_prefix(end);
    // The space after the field is judged now, so a field with a trailing or doubled space after
    // it is refused itself: "now 5 " yields no step at all.
    separate();
    if (bad_) return std::nullopt;
    return field;
  }

  // The rest of the line, whole.
  std::string_view rest() {
    // Spaces inside are kept and not checked, which lets read_local hand a full date and time on
    // in one piece.
    const std::string_view all = rest_;
    rest_ = {};
    return all;
  }

  // The next field as keys between double quotes, escaped as quote_bytes writes them.
  std::optional<std::string> quoted() {
    // On a malformed field this returns none without moving on or setting bad_, so callers must
    // test the result and not rely on done() alone.
    if (bad_ || !rest_.starts_with('"')) return std::nullopt;
    std::string bytes;
    std::size_t i = 1;
    for (;; ++i) {
      if (i >= rest_.size()) return std::nullopt;
      // As an unsigned value a byte above 0x7F fails the range test below; a signed char would
      // make it negative.
      const auto c = static_cast<unsigned char>(rest_[i]);
      if (c == '"') break;
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      if (c != '\\') {
        bytes.push_back(static_cast<char>(c));
        continue;
      }
      if (i + 1 >= rest_.size()) return std::nullopt;
      // From here `i` stands on the character after the backslash, so for "\x1b" the two digits
      // are at i + 1 and i + 2, which the bound below makes sure of.
      const char escaped = rest_[++i];
      if (escaped == '"' || escaped == '\\') {
        bytes.push_back(escaped);
      } else if (escaped == 'x' && i + 2 < rest_.size()) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
          const char h = rest_[++i];
          // Lowercase digits alone are accepted: "\x1b" gives 1 * 16 + 11 = 27, while "\x1B" is
          // refused.
          const int digit = h >= '0' && h <= '9'   ? h - '0'
                            : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                                   : -1;
          if (digit < 0) return std::nullopt;
          value = value * 16 + digit;
        }
        bytes.push_back(static_cast<char>(value));
      } else {
        return std::nullopt;
      }
    }
    // `i` is at the closing quote, so i + 1 characters go, both quotes included.
    rest_.remove_prefix(i + 1);
    separate();
    if (bad_) return std::nullopt;
    return bytes;
  }

  bool done() const { return rest_.empty() && !bad_; }  // every field taken, all well formed

 private:
  // Takes the space after a field: none at the end of the line, else one before more.
  void separate() {
    if (rest_.empty()) return;
    // Refuses three things: text stuck to a closing quote, a space that ends the line, and two
    // spaces in a row.
    if (rest_.front() != ' ' || rest_.size() == 1 || rest_[1] == ' ') {
      bad_ = true;
      return;
    }
    rest_.remove_prefix(1);
  }

  std::string_view rest_;
  // Once set it stays set: word() and quoted() give none from then on and done() is false.
  bool bad_ = false;
};

// A whole number of decimal digits up to `most`.
std::optional<std::uint64_t> number(std::optional<std::string_view> field, std::uint64_t most) {
  // The largest uint64, 18446744073709551615, has 20 digits. The length test does not rule out
  // overflow, which from_chars reports below.
  if (!field || field->empty() || field->size() > 20) return std::nullopt;
  for (const char c : *field) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(field->data(), field->data() + field->size(), value);
  if (error != std::errc() || end != field->data() + field->size() || value > most) {
    return std::nullopt;
  }
  return value;
}

// Reads back what crc_text writes: exactly eight lowercase hex digits, so "000000ff" is 255 and
// "ff" is refused. Eight digits fill 32 bits, so the value cannot overflow.
std::optional<std::uint32_t> crc(std::optional<std::string_view> field) {
  if (!field || field->size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : *field) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// Whether the bytes are whole keys (an extended key is 0 and its scan code), as many as the
// type-ahead queue holds at most.
bool whole_keys(std::string_view bytes) {
  std::size_t keys = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i, ++keys) {
    // The increment runs after a zero byte and steps over its scan code, so the three bytes 0,
    // 'H', 'a' count as two keys. A zero as the last byte has no scan code and fails.
    if (bytes[i] == '\0' && ++i == bytes.size()) return false;
  }
  return keys <= KeyQueue::kCapacity;
}

// The line shown in a message: quoted, and cut when long.
std::string shown(std::string_view line) {
  constexpr std::size_t kShown = 60;
  // The line is cut before it is quoted, so the cut cannot fall inside an escape; the quoted text
  // may be longer than 60 characters.
  return line.size() > kShown ? quote_bytes(line.substr(0, kShown)) + "..." : quote_bytes(line);
}

}  // namespace

std::string crc_text(std::uint32_t crc) {
  char text[16];
  // Padded with zeros to eight digits because crc() refuses any other length.
  std::snprintf(text, sizeof text, "%08x", crc);
  return text;
}

// These words are stored in session files and read_file finds the call by them, so renaming one
// makes existing files with that call unreadable.
std::string_view file_call_name(FileCall call) {
  switch (call) {
    case FileCall::open:
      return "open";
    case FileCall::pread:
      return "pread";
    case FileCall::write:
      return "write";
    case FileCall::fsync:
      return "fsync";
    case FileCall::close:
      return "close";
    case FileCall::rename:
      return "rename";
    case FileCall::unlink:
      return "unlink";
    case FileCall::readlink:
      return "readlink";
    case FileCall::lock:
      return "lock";
    case FileCall::stat:
      return "stat";
    case FileCall::chown:
      return "chown";
    case FileCall::chmod:
      return "chmod";
    case FileCall::stat_at:
      return "stat_at";
    case FileCall::pause:
      return "pause";
    case FileCall::user:
      return "user";
    case FileCall::unique:
      return "unique";
  }
  return "";
}

// ---- Writing -------------------------------------------------------------------------------

SessionLog::SessionLog(Nanos start) : time_(start) {
  // The reader parses the start as an unsigned number, so a minus sign would make the header
  // unreadable.
  assert(start >= 0);
  // The reader expects exactly these two as its first lines. The start time is also what the first
  // timed line is measured from.
  lines_ = std::string(kSessionVersion) + "\nstart " + std::to_string(start) + "\n";
}

// Appends the line still held back, if there is one, as "now 5" or, after three equal ones, "now 5
// x3". It changes nothing in the log, so text() can use it in the middle of a run of repeats.
void SessionLog::append_last(std::string& text) const {
  if (repeats_ == 0) return;
  text += last_;
  if (repeats_ > 1) text += " x" + std::to_string(repeats_);
  text += '\n';
}

void SessionLog::flush_last() {
  append_last(lines_);
  // Marks the held line as written; without this the next flush or text() would put it out a
  // second time.
  repeats_ = 0;
}

void SessionLog::add(const SessionRecord& record) {
  std::lock_guard lock(mutex_);
  // The first end record closes the log, and whatever is added after it is dropped.
  if (!end_.empty()) return;
  // Gives the step from the last time written and moves time_ on, so it must be called once per
  // timed line. With start 100, readings at 105, 110 and 115 all become "now 5", which is what
  // lets them fold into "now 5 x3".
  const auto since = [this](Nanos time) {
    std::string text = std::to_string(time - time_);
    time_ = time;
    return text;
  };
  std::string line;
  switch (record.input) {
    case SessionInput::now:
      line = "now " + since(record.time);
      break;
    case SessionInput::local_time: {
      // The full date and time is the fallback; the short form below replaces it where it loses
      // nothing.
      line = "local " + local_time_text(record.local);
      if (local_ && valid_local_time(*local_) && valid_local_time(record.local)) {
        const std::int64_t after = hundredths_of(record.local) - hundredths_of(*local_);
        // The short form needs a clock that did not go back or jump by more than a day, and the
        // reader's own local_time_after must give back exactly this time. From 10:00:00.00 to
        // 10:00:01.50 it is "local +150".
        if (after >= 0 && after <= kMostHundredths &&
            local_time_after(*local_, after * kNanosPerHundredth) == record.local) {
          line = "local +" + std::to_string(after);
        }
      }
      // Set for the full form too, as read_local does; if the two differed, the next "+" step
      // would be taken from another time.
      local_ = record.local;
      break;
    }
    case SessionInput::stops:
      line = "stops " + std::to_string(record.stops);
      break;
    case SessionInput::poll:
    case SessionInput::block:
      line = record.input == SessionInput::poll ? "poll" : "block";
      // A poll that found no keys is written bare, without time or picture, so that such polls are
      // equal lines and fold. time_ stays put, and the next timed line covers the time they took.
      // A block is written in full even with no keys.
      if (record.input == SessionInput::block || !record.keys.empty()) {
        line +=
            " " + since(record.time) + " " + quote_bytes(record.keys) + " " + crc_text(record.page);
      }
      break;
    case SessionInput::halt:
      line = std::string("halt ") + place_word(record.place);
      if (record.place == HaltPlace::wait || record.place == HaltPlace::show) {
        line += " " + std::to_string(record.count);
      }
      line += " " + since(record.time);
      break;
    case SessionInput::file:
      // The data is written even when empty, as a pair of quotes, because read_file requires the
      // field.
      line = "file " + std::string(file_call_name(record.call)) + " " +
             std::to_string(record.result) + " " + std::to_string(record.error) + " " +
             quote_bytes(record.data);
      break;
    case SessionInput::end:
      // Kept apart from lines_, so the held line needs no flush here: text() puts that line first
      // and the end after it.
      end_ = record.saved
                 ? "end saved\n"
                 : "end " + std::to_string(record.status) + " " + crc_text(record.page) + "\n";
      return;
  }
  // Comparing the text is enough: equal "now" lines have the same step, though their times differ.
  if (repeats_ > 0 && line == last_ && repeatable(record)) {
    ++repeats_;
    return;
  }
  // Must come before last_ is overwritten, or the held line and its count would be lost.
  flush_last();
  last_ = std::move(line);
  repeats_ = 1;
}

std::string SessionLog::text() const {
  // add() takes the same lock, so a text taken from another thread holds whole entries.
  std::lock_guard lock(mutex_);
  std::string text = lines_;
  append_last(text);
  // Before the program has ended, the text is closed with "end saved", which makes it a complete
  // session as it stands; recording can go on afterwards.
  text += end_.empty() ? "end saved\n" : end_;
  return text;
}

// ---- Reading -------------------------------------------------------------------------------

SessionReader::SessionReader(std::string_view text) : text_(text) {}

std::optional<SessionRecord> SessionReader::fail(std::string what) {
  // Later problems do not replace the first, and the line number is that of the line being read.
  // Returning none lets the parsers write `return fail(...)`.
  if (error_.empty()) error_ = "line " + std::to_string(line_) + ": " + std::move(what);
  return std::nullopt;
}

std::optional<SessionRecord> SessionReader::next() {
  if (!error_.empty()) return std::nullopt;
  // Repeats of a line are handed out one per call from the stored record, without reading further.
  if (left_ > 0) {
    --left_;
    // Of the kinds that repeat, "now" alone carries a time. step_ still holds this line's step, as
    // no other line is read until left_ is 0: "now 5 x3" after time 100 gives 105, 110, 115.
    if (repeated_->input == SessionInput::now) time_ = repeated_->time += step_;
    return repeated_;
  }
  std::uint64_t count = 0;
  std::optional<SessionRecord> record = read_line(count);
  if (record && count > 1) {
    repeated_ = record;
    left_ = count - 1;
  }
  return record;
}

// Returns a repeated line as one record with its count, in place of one record per repeat. `count`
// has a meaning only when a record comes back.
std::optional<SessionRecord> SessionReader::next_line(std::uint64_t& count) {
  // A caller must not switch here from next() halfway through a repeated line; the rest of its
  // repeats would be skipped.
  assert(left_ == 0);
  if (!error_.empty()) return std::nullopt;
  std::optional<SessionRecord> record = read_line(count);
  if (record && record->input == SessionInput::now) {
    // read_now has already added the first step, so count - 1 are left: "now 5 x3" after time 100
    // gives 105 + 2 * 5 = 115, the same time_ that next() ends at.
    time_ = record->time += step_ * static_cast<Nanos>(count - 1);
  }
  return record;
}

// A line being read: its text and the fields after its first word.
struct SessionReader::Line {
  std::string_view text;
  Fields fields;

  // An optional "xN" at the end of the line.
  std::optional<std::uint64_t> repeats() {
    const std::optional<std::string_view> field = fields.word();
    // No field can mean the end of the line, which counts as once, or a misplaced space, which is
    // an error; done() tells them apart.
    if (!field) return fields.done() ? std::optional<std::uint64_t>(1) : std::nullopt;
    if (!field->starts_with('x') || !fields.done()) return std::nullopt;
    const std::optional<std::uint64_t> n = number(field->substr(1), kMostRepeats);
    if (!n || *n == 0) return std::nullopt;
    return n;
  }
};

std::optional<SessionRecord> SessionReader::read_line(std::uint64_t& count) {
  // After the end line there is nothing more to give, and this is no error.
  if (ended_) return std::nullopt;
  const std::optional<std::string_view> text = take_line();
  if (!text) return std::nullopt;
  // The version and start lines yield no record, so on success the function calls itself for the
  // line after; it goes at most two calls deeper.
  if (line_ == 1) return read_version(*text) ? read_line(count) : std::nullopt;
  Line line{*text, Fields(*text)};
  const std::optional<std::string_view> kind = line.fields.word();
  if (line_ == 2) return read_start(kind, line) ? read_line(count) : std::nullopt;
  if (halted_ && kind != "end") return fail("the end line must follow a halt");
  // The default for kinds without repeats; read_now, read_stops and read_poll overwrite it.
  count = 1;
  const RecordParser parse = parser_of(kind);
  return parse ? (this->*parse)(line, count) : malformed(line);
}

SessionReader::RecordParser SessionReader::parser_of(std::optional<std::string_view> kind) {
  static constexpr struct {
    std::string_view kind;
    RecordParser parse;
  } kParsers[] = {
      {"now", &SessionReader::read_now},     {"local", &SessionReader::read_local},
      {"stops", &SessionReader::read_stops}, {"poll", &SessionReader::read_poll},
      {"block", &SessionReader::read_block}, {"halt", &SessionReader::read_halt},
      {"file", &SessionReader::read_file},   {"end", &SessionReader::read_end},
  };
  if (!kind) return nullptr;
  for (const auto& entry : kParsers) {
    if (entry.kind == *kind) return entry.parse;
  }
  return nullptr;
}

std::optional<std::string_view> SessionReader::take_line() {
  // read_line stops before this once the end line is read, so getting here at the end of the text
  // means that line is absent.
  if (at_ == text_.size()) {
    if (line_ == 0) {
      line_ = 1;
      fail("the file is empty: not a session");
    } else {
      fail("the file ends here without its end line: it was cut short");
    }
    return std::nullopt;
  }
  // Counted before any check, so an error names the line it was found in.
  ++line_;
  const std::size_t end = text_.find('\n', at_);
  // The last line needs its newline too; without one the text counts as cut off, even if the words
  // are all there.
  if (end == std::string_view::npos) {
    fail("the file ends within this line: it was cut short");
    return std::nullopt;
  }
  const std::string_view line = text_.substr(at_, end - at_);
  at_ = end + 1;
  const std::size_t longest = line.starts_with("file ") ? kLongestFileLine : kLongestLine;
  if (line.size() > longest) {
    fail("the line is longer than " + std::to_string(longest) + " characters");
    return std::nullopt;
  }
  return line;
}

bool SessionReader::read_version(std::string_view line) {
  // Kept for read_file, which refuses file lines in a session of the older version.
  old_ = line == kOldSessionVersion;
  if (line == kSessionVersion || old_) return true;
  if (line.starts_with("nailfall session ")) {
    fail("a session file of another version (" + shown(line) + "); this program reads \"" +
         std::string(kSessionVersion) + "\"");
  } else {
    fail("not a session file of this program: the first line is not \"" +
         std::string(kSessionVersion) + "\"");
  }
  return false;
}

bool SessionReader::read_start(std::optional<std::string_view> kind, Line& line) {
  const std::optional<std::uint64_t> start =
      kind == "start" ? number(line.fields.word(), kLatestSessionTime) : std::nullopt;
  if (!start || !line.fields.done()) {
    fail("the second line must be \"start\" and a time");
    return false;
  }
  // The first step in the file is added to this time.
  start_ = time_ = static_cast<Nanos>(*start);
  return true;
}

std::optional<SessionRecord> SessionReader::malformed(const Line& line) {
  return fail(shown(line.text) + " is not a line of a session file");
}

// Gives the time one step after time_, or none if the field is no number or `repeats` such steps
// would pass kLatestSessionTime. It sets step_ but leaves time_ to the caller.
std::optional<Nanos> SessionReader::after(std::optional<std::string_view> field,
                                          std::uint64_t repeats) {
  if (field && field->starts_with('-')) return std::nullopt;
  const std::optional<std::uint64_t> step = number(field, kLatestSessionTime);
  if (!step) return std::nullopt;
  const auto left = static_cast<std::uint64_t>(kLatestSessionTime - time_);
  // Dividing avoids the overflow that step * repeats could have, and step 0 is let through first.
  // With 10 left and a step of 3, 10 / 3 is 3, so x3 passes and x4 is refused.
  if (*step != 0 && repeats > left / *step) return std::nullopt;
  step_ = static_cast<Nanos>(*step);
  return time_ + step_;
}

std::optional<SessionRecord> SessionReader::read_now(Line& line, std::uint64_t& count) {
  const std::optional<std::string_view> step = line.fields.word();
  // Taken before the time is worked out, since the range check has to cover all the repeats.
  const std::optional<std::uint64_t> n = line.repeats();
  if (!n) return malformed(line);
  const std::optional<Nanos> time = after(step, *n);
  if (!time) {
    return fail(step && step->starts_with('-') ? "the clock runs back"
                                               : "the time " + shown(step.value_or("")) +
                                                     " is no number of nanoseconds in range");
  }
  SessionRecord record;
  record.input = SessionInput::now;
  record.time = time_ = *time;
  count = *n;
  return record;
}

std::optional<SessionRecord> SessionReader::read_local(Line& line, std::uint64_t&) {
  const std::string_view rest = line.fields.rest();
  SessionRecord record;
  record.input = SessionInput::local_time;
  if (rest.starts_with('+')) {
    const std::optional<std::uint64_t> hundredths =
        number(rest.substr(1), static_cast<std::uint64_t>(kMostHundredths));
    if (!hundredths) return malformed(line);
    // A "+" step needs an earlier local line in this file to count from, so the first one must be
    // a full date and time.
    if (!local_) return fail("a local time after one before it, but there is none");
    record.local = local_time_after(*local_, static_cast<Nanos>(*hundredths) * kNanosPerHundredth);
    // A step of up to a day from the last day of 9999 can land in the year 10000.
    if (record.local.year > 9999) return fail("the local time runs past the year 9999");
  } else {
    const std::optional<LocalTime> local = parse_local_time(rest);
    if (!local) return fail(shown(rest) + " is no real date and time of day");
    record.local = *local;
  }
  local_ = record.local;
  return record;
}

std::optional<SessionRecord> SessionReader::read_stops(Line& line, std::uint64_t& count) {
  const std::optional<std::uint64_t> stops = number(line.fields.word(), UINT64_MAX);
  const std::optional<std::uint64_t> n = line.repeats();
  if (!stops || !n) return malformed(line);
  SessionRecord record;
  record.input = SessionInput::stops;
  record.stops = *stops;
  count = *n;
  return record;
}

std::optional<SessionRecord> SessionReader::read_poll(Line& line, std::uint64_t& count) {
  // Looks at the next word on a copy, so whichever reader takes the line still finds all its
  // fields. A word starting with 'x' is a repeat count, any other is the time before the keys.
  Fields ahead = line.fields;
  const std::optional<std::string_view> first = ahead.word();
  if (first && !first->starts_with('x')) return read_keys(line, SessionInput::poll);
  // A look that found no keys, perhaps repeated.
  const std::optional<std::uint64_t> n = line.repeats();
  if (!n) return malformed(line);
  SessionRecord record;
  record.input = SessionInput::poll;
  count = *n;
  return record;
}

std::optional<SessionRecord> SessionReader::read_block(Line& line, std::uint64_t&) {
  return read_keys(line, SessionInput::block);
}

std::optional<SessionRecord> SessionReader::read_keys(Line& line, SessionInput input) {
  Fields& fields = line.fields;
  // These three calls must stay in the order of the fields on the line; the results are checked
  // together afterwards.
  const std::optional<std::string_view> step = fields.word();
  const std::optional<std::string> keys = fields.quoted();
  const std::optional<std::uint32_t> page = crc(fields.word());
  if (!step || !keys || !page || !fields.done()) return malformed(line);
  // An empty poll has its own short form, so quotes with nothing in them are refused there. A
  // block may have ended without keys.
  if (!whole_keys(*keys) || (input == SessionInput::poll && keys->empty())) {
    return fail(quote_bytes(*keys) + " are not the keys of one take (at most " +
                std::to_string(KeyQueue::kCapacity) + ", each whole)");
  }
  const std::optional<Nanos> time = after(step, 1);
  if (!time) return fail(step->starts_with('-') ? "the clock runs back" : "a time out of range");
  SessionRecord record;
  record.input = input;
  record.time = time_ = *time;
  record.keys = *keys;
  record.page = *page;
  return record;
}

std::optional<SessionRecord> SessionReader::read_halt(Line& line, std::uint64_t&) {
  SessionRecord record;
  record.input = SessionInput::halt;
  const std::optional<std::string_view> place = line.fields.word();
  // A missing word compares unequal to all four and falls through to the malformed case.
  if (place == "poll" || place == "block") {
    record.place = place == "poll" ? HaltPlace::poll : HaltPlace::block;
  } else if (place == "wait" || place == "show") {
    record.place = place == "wait" ? HaltPlace::wait : HaltPlace::show;
    const std::optional<std::uint64_t> n = number(line.fields.word(), kMostRepeats);
    // A halt at a wait or a show counts from 1, so zero is refused.
    if (!n || *n == 0) return malformed(line);
    record.count = *n;
  } else {
    return malformed(line);
  }
  const std::optional<Nanos> time = after(line.fields.word(), 1);
  if (!time || !line.fields.done()) return malformed(line);
  record.time = time_ = *time;
  // From here read_line accepts nothing but an end line.
  halted_ = true;
  return record;
}

std::optional<SessionRecord> SessionReader::read_file(Line& line, std::uint64_t&) {
  if (old_) return malformed(line);  // the version before holds no file calls
  Fields& fields = line.fields;
  const std::optional<std::string_view> call = fields.word();
  // A missing or unknown word leaves `known` at the end of the list, which is tested below with
  // the other fields.
  const auto known = std::find_if(std::begin(kFileCalls), std::end(kFileCalls),
                                  [&](FileCall c) { return call == file_call_name(c); });
  const std::optional<std::int64_t> result = signed_number(fields.word());
  const std::optional<std::uint64_t> error = number(fields.word(), kLargestErrno);
  std::optional<std::string> data = fields.quoted();
  if (known == std::end(kFileCalls) || !result || !error || !data || !fields.done()) {
    return malformed(line);
  }
  // A failed call has its errno, a call that did not fail none.
  if ((*result < 0) != (*error != 0)) return malformed(line);
  SessionRecord record;
  record.input = SessionInput::file;
  record.call = *known;
  record.result = *result;
  record.error = static_cast<int>(*error);
  record.data = std::move(*data);
  return record;
}

std::optional<SessionRecord> SessionReader::read_end(Line& line, std::uint64_t&) {
  SessionRecord record;
  record.input = SessionInput::end;
  const std::optional<std::string_view> first = line.fields.word();
  if (first == "saved") {
    // A halt ended the program, so its status and last picture must be there to check against.
    if (halted_) return fail("a halt ends with the run's status, not \"end saved\"");
    record.saved = true;
  } else {
    // An exit status fits in one byte, hence 255.
    const std::optional<std::uint64_t> status = number(first, 255);
    const std::optional<std::uint32_t> page = crc(line.fields.word());
    if (!status || !page) return malformed(line);
    record.status = static_cast<int>(*status);
    record.page = *page;
  }
  if (!line.fields.done()) return malformed(line);
  ended_ = true;
  if (at_ != text_.size()) {
    // The error is about the line after the end line, so the count moves on by one first.
    ++line_;
    return fail("the file goes on after its end line");
  }
  return record;
}

std::string check_session(std::string_view text) {
  SessionReader reader(text);
  std::uint64_t count = 0;
  for (;;) {
    // next_line takes a repeated line in one step, so a count of a thousand million costs no more
    // than a count of one.
    const std::optional<SessionRecord> record = reader.next_line(count);
    if (!record) return reader.error();
    // The end record comes back only when nothing follows it, so the whole text has been checked
    // by now.
    if (record->input == SessionInput::end) return "";
  }
}

// ---- Files ---------------------------------------------------------------------------------

SessionText read_session_file(const std::filesystem::path& path) {
  SessionText result;
  std::string problem;
  // From a successful open on, every path runs down to the close() below; a new early return would
  // leak the descriptor.
  const int fd = open_plain_file(path.string(), PlainOpen::read, problem);
  if (fd < 0) {
    result.error = "cannot read " + problem;
    return result;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    result.error = "cannot read " + path.string() + ": " + std::strerror(errno);
  } else if (static_cast<std::uint64_t>(status.st_size) > kLargestSession) {
    result.error = path.string() + " is larger than a session can be (" +
                   std::to_string(kLargestSession >> 20) + " MB)";
  } else {
    // The size is the one fstat gave, so bytes added to the file after that are not read.
    result.text.resize(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < result.text.size()) {
      const ssize_t got = read(fd, result.text.data() + done, result.text.size() - done);
      // A signal interrupted the read before any bytes came; it is tried again from the same
      // place.
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        result.error = "cannot read " + path.string() + ": " + std::strerror(errno);
        break;
      }
      if (got == 0) break;  // the file shrank meanwhile: what was read is checked as it is
      done += static_cast<std::size_t>(got);
    }
    result.text.resize(done);
  }
  close(fd);
  // A caller gets either an error or a text, not an error with part of the text.
  if (!result.error.empty()) result.text.clear();
  return result;
}

std::string session_file_problem(const std::filesystem::path& path) {
  // A bare file name has an empty parent path, which stands for the current folder.
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::error_code error;
  // The overload with an error code does not throw; a folder that cannot be looked at gives false
  // and is reported like one that is not there.
  if (!std::filesystem::is_directory(folder, error)) {
    return "no folder " + folder.string() + " to save the session in";
  }
  if (std::string problem = plain_file_problem(path.string()); !problem.empty()) {
    return "cannot save the session: " + problem;
  }
  // Creating a file in a folder takes permission both to write to it and to search it. The answer
  // holds for this moment, so a later save can still fail.
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    return "cannot save the session in " + folder.string() + ": " + std::strerror(errno);
  }
  return "";
}

std::string save_session_file(const std::filesystem::path& path, std::string_view text) {
  return save_plain_file(path.string(), text);
}

}  // namespace nailfall
