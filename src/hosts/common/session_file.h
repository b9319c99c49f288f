// Session files: every input a host gave the machine, in the order the machine took it, as
// the lines of a small text file from which the run replays exactly. README.md describes the
// lines; each line is one input, or one repeated N times ("xN"), with times in nanoseconds
// after the time on the line before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "machine/host.h"

namespace nailfall {

// The first line of every session file.
inline constexpr std::string_view kSessionVersion = "nailfall session 2";
// The first line of a session of the version before, which holds no file calls: it replays
// with the files where it is replayed.
inline constexpr std::string_view kOldSessionVersion = "nailfall session 1";
// The largest session file read: days of play.
inline constexpr std::size_t kLargestSession = std::size_t{64} << 20;
// The latest time a session holds, in nanoseconds: some 146 years, far from overflowing.
inline constexpr Nanos kLatestSessionTime = Nanos{1} << 62;

// What a line holds.
enum class SessionInput : std::uint8_t {
  now,         // a reading of the monotonic clock
  local_time,  // a reading of the local date and time
  stops,       // a reading of the count of stops from outside
  poll,        // a look for keys
  block,       // a wait for keys
  halt,        // the host ended the program here
  file,        // a call the honor roll made on its files, and its answer
  end,         // how the run ended; the last line
};

// The honor roll's file calls (game/file_ops.h), as a session notes them.
enum class FileCall : std::uint8_t {
  open,
  pread,
  write,
  fsync,
  close,
  rename,
  unlink,
  readlink,
  lock,  // try_lock
  stat,
  chown,
  chmod,
  stat_at,
  pause,   // its result: 1 when a signal cut it short
  user,    // its result: the player's user id
  unique,  // its result: the number for a fresh name
};
// The call's name as a session line writes it.
std::string_view file_call_name(FileCall call);

// The call in which the host ended the program.
enum class HaltPlace : std::uint8_t { poll, block, wait, show };

// One input (or the end) of a session, with its times whole.
struct SessionRecord {
  SessionInput input = SessionInput::now;
  Nanos time = 0;           // now: the reading; poll with keys, block, halt: when
  LocalTime local{};        // local_time: the reading
  std::uint64_t stops = 0;  // stops: the reading
  std::string keys;         // poll, block: the keys moved, as Keyboard::poll_key gives them
  std::uint32_t page = 0;   // poll with keys, block, end: CRC-32 of the displayed page
  HaltPlace place = HaltPlace::poll;  // halt: the call
  std::uint64_t count = 0;            // halt in a wait or show: which one after the last input
  int status = 0;                     // end: the exit status
  bool saved = false;                 // end: saved while the run went on (no status, no page)
  FileCall call = FileCall::open;     // file: the call
  std::int64_t result = 0;            // file: what it returned
  int error = 0;                      // file: its errno when it failed, else 0
  // file: the name opened, renamed to, removed or looked at, the bytes read, the link read,
  // the CRC of the bytes written, what stat found ("MODE KIND OWNER GROUP DEVICE INODE", the
  // mode octal, the kind one of f d l o); empty for the other calls
  std::string data;
  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

// A session's lines as they are recorded, kept in memory. One thread adds while others may
// take the text.
class SessionLog {
 public:
  // `start`: the host's clock as the record begins.
  explicit SessionLog(Nanos start);

  // Adds an input, or the end; an input that writes the same line as the one before it adds
  // to that line's count. Nothing is added after the end.
  void add(const SessionRecord& record);
  // The whole file so far; it ends with "end saved" while the run has not ended.
  std::string text() const;

 private:
  void append_last(std::string& text) const;  // the last line with its count; needs mutex_
  void flush_last();                          // needs mutex_

  mutable std::mutex mutex_;
  std::string lines_;               // every line before the last one
  std::string last_;                // the last line, without its count
  std::uint64_t repeats_ = 0;       // how many times the last line stands
  Nanos time_;                      // the latest time written
  std::optional<LocalTime> local_;  // the latest local time written
  std::string end_;                 // the end line, once added
};

// Reads a session file's lines in order, each checked: its form, its numbers within bounds,
// times that never run back, and the end line last.
class SessionReader {
 public:
  // The text must outlive the reader.
  explicit SessionReader(std::string_view text);

  // The next input (one of a line's count at a time), the end last; none after the end or a
  // fault.
  std::optional<SessionRecord> next();
  // The next line's input with the times of its last repetition, and its count; none after
  // a fault.
  std::optional<SessionRecord> next_line(std::uint64_t& count);

  Nanos start() const { return start_; }      // the host's clock as the record began
  bool old_version() const { return old_; }   // a session of the version before
  std::size_t line() const { return line_; }  // the line of the last input, or of the fault
  const std::string& error() const { return error_; }  // "line N: ...", or empty

 private:
  struct Line;  // a line being read, its first word taken
  // Reads one kind of record from the rest of its line; sets the line's count.
  using RecordParser = std::optional<SessionRecord> (SessionReader::*)(Line&, std::uint64_t&);

  std::optional<SessionRecord> fail(std::string what);
  std::optional<SessionRecord> read_line(std::uint64_t& count);
  static RecordParser parser_of(std::optional<std::string_view> kind);  // none: no such kind
  std::optional<std::string_view> take_line();  // the next line, checked for its break and length
  bool read_version(std::string_view line);     // the first line
  bool read_start(std::optional<std::string_view> kind, Line& line);  // the second line
  std::optional<SessionRecord> malformed(const Line& line);
  // A time after the one before, within bounds for every repetition; sets step_.
  std::optional<Nanos> after(std::optional<std::string_view> field, std::uint64_t repeats);

  std::optional<SessionRecord> read_now(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_local(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_stops(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_poll(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_block(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_keys(Line& line, SessionInput input);  // poll or block
  std::optional<SessionRecord> read_halt(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_file(Line& line, std::uint64_t& count);
  std::optional<SessionRecord> read_end(Line& line, std::uint64_t& count);

  std::string_view text_;
  std::size_t at_ = 0;  // where the next line starts
  std::size_t line_ = 0;
  Nanos start_ = 0;
  Nanos time_ = 0;                         // the latest time read
  std::optional<LocalTime> local_;         // the latest local time read
  std::optional<SessionRecord> repeated_;  // the line being given out
  std::uint64_t left_ = 0;                 // its repetitions still to give
  Nanos step_ = 0;                         // a repeated clock reading's step
  bool halted_ = false;
  bool ended_ = false;
  bool old_ = false;
  std::string error_;
};

// A CRC-32 as a session file writes it: eight hexadecimal digits.
std::string crc_text(std::uint32_t crc);
// Checks a whole session file: empty, or its first fault as "line N: ...".
std::string check_session(std::string_view text);

// A session file read whole, or why it cannot be.
struct SessionText {
  std::string text;
  std::string error;  // empty when read
};
// Reads a session file (a regular file of at most kLargestSession bytes).
SessionText read_session_file(const std::filesystem::path& path);
// Writes the file atomically: a new scratch file beside it, flushed to the disk and renamed
// over it, the folder flushed. Empty, or what went wrong.
std::string save_session_file(const std::filesystem::path& path, std::string_view text);
// Whether a session could be saved as this file (its folder exists and may be written to):
// empty, or why not.
std::string session_file_problem(const std::filesystem::path& path);

}  // namespace nailfall
