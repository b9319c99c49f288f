/*
 * Records what a run takes from its host and its files, and plays such a record back with the same
 * answers. SessionRecorder lets each call through to the inner host or folder and logs what came
 * of the inputs. SessionReplayer hands the records out in the same order, one held ahead in next_,
 * and checks that the game asks for what comes next; a mismatch is kept in fault_ and ends the run
 * by a ProgramEnd. Waits and picture changes are only counted since the last input, on both sides,
 * so that an end brought by the host falls at the same call.
 */
#include "hosts/common/session.h"

#include <libdeflate.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "hosts/common/transcript_text.h"
#include "machine/keyboard.h"
#include "machine/program_end.h"
#include "machine/screen.h"

namespace nailfall {
namespace {

// What a record holds, as a message names it.
const char* held(const SessionRecord& record) {
  switch (record.input) {
    case SessionInput::now:
      return "a reading of the clock";
    case SessionInput::local_time:
      return "a reading of the local time";
    case SessionInput::stops:
      return "a reading of the stops from outside";
    case SessionInput::poll:
      return "a look for keys";
    case SessionInput::block:
      return "a wait for keys";
    case SessionInput::halt:
      return "the host's end of the program";
    case SessionInput::file:
      return "a call on a file";
    case SessionInput::end:
      return "the end of the run";
  }
  return "";
}

// What stat found, as a session line holds it: "MODE KIND OWNER GROUP DEVICE INODE".
std::string info_text(const FileInfo& info) {
  // The kind's number is the index, so the letters must keep the order of FileKind's values.
  constexpr char kKinds[] = {'f', 'd', 'l', 'o'};
  // The longest text has 77 characters: 11 octal digits, the letter, two numbers of up to 10
  // digits, two of up to 20 and five spaces.
  char text[96];
  std::snprintf(text, sizeof text, "%o %c %u %u %llu %llu", static_cast<unsigned>(info.mode),
                kKinds[static_cast<int>(info.kind)], static_cast<unsigned>(info.owner),
                static_cast<unsigned>(info.group), static_cast<unsigned long long>(info.device),
                static_cast<unsigned long long>(info.inode));
  return text;
}

// The info of a session line's text, or none when it is not one.
std::optional<FileInfo> info_from(const std::string& text) {
  unsigned mode = 0;
  char kind = 0;
  unsigned owner = 0;
  unsigned group = 0;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  int used = 0;
  // %n is not counted among the six conversions; it stores how much was read, so that text after
  // the last number is refused. "600 f 1000 1000 8 77" gives mode 0600 and used 20, the length of
  // the text.
  if (std::sscanf(text.c_str(), "%o %c %u %u %llu %llu%n", &mode, &kind, &owner, &group, &device,
                  &inode, &used) != 6 ||
      static_cast<std::size_t>(used) != text.size() || mode > 07777) {
    return std::nullopt;
  }
  FileInfo info;
  switch (kind) {
    case 'f':
      info.kind = FileKind::plain;
      break;
    case 'd':
      info.kind = FileKind::folder;
      break;
    case 'l':
      info.kind = FileKind::link;
      break;
    case 'o':
      info.kind = FileKind::other;
      break;
    default:
      return std::nullopt;
  }
  info.mode = mode;
  info.owner = owner;
  info.group = group;
  info.device = device;
  info.inode = inode;
  return info;
}

std::uint32_t crc_of(const void* bytes, std::size_t size) {
  return libdeflate_crc32(0, bytes, size);
}

// What the game asks for, as a message names it.
const char* asked(SessionInput input) {
  switch (input) {
    case SessionInput::now:
      return "the game reads the clock";
    case SessionInput::local_time:
      return "the game reads the local time";
    case SessionInput::stops:
      return "the game reads the stops from outside";
    case SessionInput::poll:
      return "the game looks for keys";
    case SessionInput::block:
      return "the game waits for keys";
    case SessionInput::file:
      return "the game calls on a file";
    case SessionInput::halt:
    case SessionInput::end:
      break;
  }
  return "the game goes on";
}

// Makes a call to the inner host; an end of the program that the host brings there is noted
// first, then goes on.
template <typename Call, typename Note>
void noting_end(const Call& call, const Note& note) {
  try {
    call();
  } catch (const ProgramEnd&) {
    note();
    throw;
  }
}

}  // namespace

std::uint32_t page_crc(const Screen* screen) {
  // Before the first picture the CRC is 0 in a recording and in its replay alike, so the two still
  // agree.
  if (screen == nullptr) return 0;
  const Page& page = screen->page(screen->displayed_page());
  // The same CRC-32 as zlib's, several times as fast: a replay checks a page at every key.
  return libdeflate_crc32(0, page.data(), page.size());
}

// ---- Recording -----------------------------------------------------------------------------

SessionRecorder::SessionRecorder(Host& inner, SessionLog& log, std::function<Nanos()> clock,
                                 const DataFolder& data)
    : HostBetween(inner),
      log_(log),
      data_(data),
      files_(*this, data.files),
      clock_(std::move(clock)) {}

// Logs a file call that was already made and hands its result back. errno is read before the log
// can change it and restored last, for a caller that looks at it after a failure. A negative
// result with no errno set is logged with EIO, so that a recorded failure has an error to give
// back.
template <typename Result>
Result SessionRecorder::Files::noted(FileCall call, Result result, std::string data) {
  const int error = errno;
  SessionRecord record;
  record.input = SessionInput::file;
  record.call = call;
  record.result = result;
  record.error = result < 0 ? (error > 0 ? error : EIO) : 0;
  record.data = std::move(data);
  recorder_.input(record);
  errno = error;
  return result;
}

int SessionRecorder::Files::open(int dir, const char* name, unsigned flags, std::uint32_t mode) {
  return noted(FileCall::open, inner_->open(dir, name, flags, mode), name);
}

long SessionRecorder::Files::pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  const long got = inner_->pread(fd, buffer, size, offset);
  // The bytes themselves are logged, as the replay gives them back to the game from the record; a
  // failure or the end of the file logs none.
  return noted(FileCall::pread, got,
               got > 0
                   ? std::string(static_cast<const char*>(buffer), static_cast<std::size_t>(got))
                   : std::string());
}

long SessionRecorder::Files::write(int fd, const void* buffer, std::size_t size) {
  const long put = inner_->write(fd, buffer, size);
  // The game makes its bytes again in a replay, so a CRC is enough to check them. Only the part
  // taken counts: when 60 of 100 bytes are written, the CRC is that of the first 60.
  return noted(FileCall::write, put,
               put >= 0 ? crc_text(crc_of(buffer, static_cast<std::size_t>(put))) : std::string());
}

int SessionRecorder::Files::fsync(int fd) {
  return noted(FileCall::fsync, inner_->fsync(fd));
}

int SessionRecorder::Files::close(int fd) {
  return noted(FileCall::close, inner_->close(fd));
}

int SessionRecorder::Files::rename(int dir, const char* from, const char* to) {
  return noted(FileCall::rename, inner_->rename(dir, from, to), to);
}

int SessionRecorder::Files::unlink(int dir, const char* name) {
  return noted(FileCall::unlink, inner_->unlink(dir, name), name);
}

long SessionRecorder::Files::readlink(int dir, const char* name, char* buffer, std::size_t size) {
  const long length = inner_->readlink(dir, name, buffer, size);
  return noted(FileCall::readlink, length,
               length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string());
}

int SessionRecorder::Files::stat(int fd, FileInfo& info) {
  const int result = inner_->stat(fd, info);
  return noted(FileCall::stat, result, result == 0 ? info_text(info) : std::string());
}

int SessionRecorder::Files::stat_at(int dir, const char* name, FileInfo& info) {
  const int result = inner_->stat_at(dir, name, info);
  // The name, then what was found.
  std::string data = name;
  // A failed call logs the name alone, with no line break after it.
  if (result == 0) data += "\n" + info_text(info);
  return noted(FileCall::stat_at, result, std::move(data));
}

int SessionRecorder::Files::chown(int fd, std::uint32_t owner, std::uint32_t group) {
  return noted(FileCall::chown, inner_->chown(fd, owner, group));
}

int SessionRecorder::Files::chmod(int fd, std::uint32_t mode) {
  return noted(FileCall::chmod, inner_->chmod(fd, mode));
}

int SessionRecorder::Files::try_lock(int fd) {
  return noted(FileCall::lock, inner_->try_lock(fd));
}

bool SessionRecorder::Files::pause() {
  return noted(FileCall::pause, inner_->pause() ? 1 : 0) == 1;
}

std::uint32_t SessionRecorder::Files::user() {
  // Widened to 64 bits, so that a large number such as 4294967294 stays positive and is not logged
  // as a failure.
  return static_cast<std::uint32_t>(noted(FileCall::user, std::int64_t{inner_->user()}));
}

std::uint32_t SessionRecorder::Files::unique() {
  return static_cast<std::uint32_t>(noted(FileCall::unique, std::int64_t{inner_->unique()}));
}

// The counts start again at each logged input, at the same points as in SessionReplayer::take; a
// halt is found again only if both sides keep to this.
void SessionRecorder::input(const SessionRecord& record) {
  log_.add(record);
  waits_ = shows_ = 0;
}

// Logs an end brought by the inner host: the place, the number of such calls since the last input
// (0 for a take of keys) and the time. noting_end calls this before the ProgramEnd goes on, so it
// stands before the end record that program_ended adds.
void SessionRecorder::halted(HaltPlace place, std::uint64_t count) {
  SessionRecord record;
  record.input = SessionInput::halt;
  record.place = place;
  record.count = count;
  record.time = clock_();
  log_.add(record);
}

Nanos SessionRecorder::now() {
  SessionRecord record;
  record.time = inner_.now();
  input(record);
  return record.time;
}

LocalTime SessionRecorder::local_time() {
  SessionRecord record;
  record.input = SessionInput::local_time;
  record.local = inner_.local_time();
  input(record);
  return record.local;
}

std::uint64_t SessionRecorder::stops() {
  SessionRecord record;
  record.input = SessionInput::stops;
  record.stops = inner_.stops();
  input(record);
  return record.stops;
}

void SessionRecorder::take_keys(KeyQueue& queue, KeyWait wait) {
  const std::size_t before = queue.size();
  noting_end([&] { inner_.take_keys(queue, wait); },
             [&] { halted(wait == KeyWait::poll ? HaltPlace::poll : HaltPlace::block, 0); });
  // A host only adds keys: the new ones follow those that were waiting.
  assert(queue.size() >= before);
  SessionRecord record;
  record.input = wait == KeyWait::poll ? SessionInput::poll : SessionInput::block;
  // An empty poll is logged bare, without the cost of a page's CRC; the replay returns from one
  // before it looks at the time or the page. A wait has both even when it brought no key.
  if (queue.size() > before || wait == KeyWait::block) {
    record.time = clock_();
    record.page = page_crc(screen_);
    for (std::size_t i = before; i < queue.size(); ++i) record.keys += key_bytes(queue.at(i));
  }
  input(record);
}

void SessionRecorder::wait_until(Nanos deadline) {
  // Counted before the call, so an end during the third wait since the last input is logged with
  // count 3.
  ++waits_;
  noting_end([&] { inner_.wait_until(deadline); }, [&] { halted(HaltPlace::wait, waits_); });
}

void SessionRecorder::display_changed(const Screen& screen) {
  // Kept for page_crc at later inputs and at the end, so the screen must outlive them.
  screen_ = &screen;
  ++shows_;
  noting_end([&] { inner_.display_changed(screen); }, [&] { halted(HaltPlace::show, shows_); });
}

void SessionRecorder::tone(const ToneEvent& tone) {
  inner_.tone(tone);
}

// The end record is logged before the inner host hears of the end, with the CRC of the last
// picture for the replay to compare.
void SessionRecorder::program_ended(int status) {
  SessionRecord record;
  record.input = SessionInput::end;
  record.status = status;
  record.page = page_crc(screen_);
  log_.add(record);
  inner_.program_ended(status);
}

// ---- Replaying -----------------------------------------------------------------------------

SessionReplayer::SessionReplayer(Host& inner, std::string_view text, double speed,
                                 std::function<void()> key_wait)
    : HostBetween(inner),
      reader_(text),
      speed_(speed),
      key_wait_(std::move(key_wait)),
      inner_start_(inner.now()),
      old_version_(text.starts_with(std::string(kOldSessionVersion) + "\n")),
      files_(*this) {
  // inner_time divides by the speed.
  assert(speed > 0);
}

// A text that begins with the old version's line leaves the file calls with the real folder; for
// any other, files_ answers them from the records.
DataFolder SessionReplayer::folder(const DataFolder& real) {
  // The descriptors the game uses are the recorded ones: the folder's is never looked at.
  return old_version_ ? real : DataFolder{&files_, kCurrentFolder};
}

// Takes the next record for a file call, or gives none, with errno EIO, once the replay is over.
// An exception that left a destructor during unwinding would call std::terminate, so no record is
// taken then.
std::optional<SessionRecord> SessionReplayer::Files::answer(FileCall call) {
  // A replay that has left the session is unwinding: what the game still closes is answered
  // without a record, as the game cannot go on.
  if (!replayer_.fault_.empty() || std::uncaught_exceptions() > 0) {
    errno = EIO;
    return std::nullopt;
  }
  SessionRecord record = replayer_.take(SessionInput::file);
  if (record.call != call) {
    replayer_.fail("the game calls " + std::string(file_call_name(call)) +
                   " on a file here, but the file holds a call of " +
                   std::string(file_call_name(record.call)));
  }
  return record;
}

std::int64_t SessionReplayer::Files::result(const SessionRecord& record) {
  // The game sees the failure's recorded error; a success leaves errno as it is.
  if (record.result < 0) errno = record.error;
  return record.result;
}

int SessionReplayer::Files::open(int, const char* name, unsigned, std::uint32_t) {
  const std::optional<SessionRecord> record = answer(FileCall::open);
  if (!record) return -1;
  if (record->data != name) {
    replayer_.fail("the game opens " + quote_bytes(name) + " here, but the file holds " +
                   quote_bytes(record->data));
  }
  if (record->result >= 0) {
    // Descriptor numbers come round again: if 5 was written to, closed and opened anew, the bytes
    // gathered under 5 belong to the earlier file and are dropped. opened_ keeps the last
    // descriptor of each name for rename.
    opened_[name] = record->result;
    writes_.erase(record->result);
  }
  return static_cast<int>(result(*record));
}

long SessionReplayer::Files::pread(int, void* buffer, std::size_t size, std::int64_t) {
  const std::optional<SessionRecord> record = answer(FileCall::pread);
  if (!record) return -1;
  // A failed read has a negative result and no byte count to compare.
  if (record->result != static_cast<std::int64_t>(record->data.size()) && record->result >= 0) {
    replayer_.fail("a read of " + std::to_string(record->result) + " bytes holds " +
                   std::to_string(record->data.size()));
  }
  // fail throws, so the copy below is not reached with more bytes than the buffer holds.
  if (record->data.size() > size) {
    replayer_.fail("the game reads " + std::to_string(size) + " bytes here, but the file holds " +
                   std::to_string(record->data.size()));
  }
  std::memcpy(buffer, record->data.data(), record->data.size());
  return static_cast<long>(result(*record));
}

long SessionReplayer::Files::write(int fd, const void* buffer, std::size_t size) {
  const std::optional<SessionRecord> record = answer(FileCall::write);
  if (!record) return -1;
  if (record->result > static_cast<std::int64_t>(size)) {
    replayer_.fail("the game writes " + std::to_string(size) + " bytes here, but the file holds " +
                   std::to_string(record->result));
  }
  if (record->result >= 0) {
    const auto put = static_cast<std::size_t>(record->result);
    if (record->data != crc_text(crc_of(buffer, put))) {
      replayer_.fail("the game writes other bytes than the recorded ones (CRC " + record->data +
                     " recorded, " + crc_text(crc_of(buffer, put)) + " written)");
    }
    // The bytes stay here after a close, since the rename that hands them on can come later.
    writes_[fd].append(static_cast<const char*>(buffer), put);
  }
  return static_cast<long>(result(*record));
}

int SessionReplayer::Files::fsync(int) {
  const std::optional<SessionRecord> record = answer(FileCall::fsync);
  return record ? static_cast<int>(result(*record)) : -1;
}

int SessionReplayer::Files::close(int) {
  // The game closes its files from destructors too, where nothing may be thrown: a departure
  // here is noted, and the replay ends at the game's next input.
  try {
    // A saved session that ends at this call lands in the catch too: its end record stays in
    // next_, so the next take throws the same ProgramEnd again.
    const std::optional<SessionRecord> record = answer(FileCall::close);
    return record ? static_cast<int>(result(*record)) : -1;
  } catch (const ProgramEnd&) {
    errno = EIO;
    return -1;
  }
}

int SessionReplayer::Files::rename(int, const char* from, const char* to) {
  const std::optional<SessionRecord> record = answer(FileCall::rename);
  if (!record) return -1;
  if (record->data != to) {
    replayer_.fail("the game renames a file to " + quote_bytes(to) + " here, but the file holds " +
                   quote_bytes(record->data));
  }
  if (record->result == 0) {
    // The descriptor last opened as `from` holds what now stands as the roll.
    const auto last = opened_.find(from);
    // A file that was opened but never written to hands on an empty text.
    if (last != opened_.end() && on_roll_written) on_roll_written(writes_[last->second]);
  }
  return static_cast<int>(result(*record));
}

int SessionReplayer::Files::unlink(int, const char* name) {
  const std::optional<SessionRecord> record = answer(FileCall::unlink);
  if (!record) return -1;
  if (record->data != name) {
    replayer_.fail("the game removes " + quote_bytes(name) + " here, but the file holds " +
                   quote_bytes(record->data));
  }
  return static_cast<int>(result(*record));
}

long SessionReplayer::Files::readlink(int, const char*, char* buffer, std::size_t size) {
  const std::optional<SessionRecord> record = answer(FileCall::readlink);
  if (!record) return -1;
  if (record->data.size() > size) replayer_.fail("the recorded link is longer than the game reads");
  std::memcpy(buffer, record->data.data(), record->data.size());
  return static_cast<long>(result(*record));
}

int SessionReplayer::Files::status(const std::optional<SessionRecord>& record, FileInfo& info) {
  // Cleared first, so that a failed call leaves no earlier values behind.
  info = {};
  if (!record) return -1;
  if (record->result == 0) {
    // For stat_at the info follows the name and a line break: after a name of four letters the
    // break is at 4 and the info starts at 5. Without a break find gives npos, and npos + 1 wraps
    // to 0, which marks the record as ill-formed; for stat the info starts at 0.
    const std::size_t cut = record->call == FileCall::stat_at ? record->data.find('\n') + 1 : 0;
    const std::optional<FileInfo> found = cut == 0 && record->call == FileCall::stat_at
                                              ? std::nullopt
                                              : info_from(record->data.substr(cut));
    if (!found) replayer_.fail("what stat found is not a file's mode, kind, owners and place");
    info = *found;
  }
  return static_cast<int>(result(*record));
}

int SessionReplayer::Files::stat(int, FileInfo& info) {
  return status(answer(FileCall::stat), info);
}

int SessionReplayer::Files::stat_at(int, const char* name, FileInfo& info) {
  const std::optional<SessionRecord> record = answer(FileCall::stat_at);
  // The name ends at the line break; in the record of a failed call find gives npos and the whole
  // text is the name.
  if (record && record->data.substr(0, record->data.find('\n')) != name) {
    replayer_.fail("the game looks at " + quote_bytes(name) + " here, but the file holds " +
                   quote_bytes(record->data.substr(0, record->data.find('\n'))));
  }
  return status(record, info);
}

int SessionReplayer::Files::chown(int, std::uint32_t, std::uint32_t) {
  const std::optional<SessionRecord> record = answer(FileCall::chown);
  return record ? static_cast<int>(result(*record)) : -1;
}

int SessionReplayer::Files::chmod(int, std::uint32_t) {
  const std::optional<SessionRecord> record = answer(FileCall::chmod);
  return record ? static_cast<int>(result(*record)) : -1;
}

int SessionReplayer::Files::try_lock(int) {
  const std::optional<SessionRecord> record = answer(FileCall::lock);
  return record ? static_cast<int>(result(*record)) : -1;
}

bool SessionReplayer::Files::pause() {
  const std::optional<SessionRecord> record = answer(FileCall::pause);
  return record && record->result != 0;
}

std::uint32_t SessionReplayer::Files::user() {
  const std::optional<SessionRecord> record = answer(FileCall::user);
  // Without a record the answer is 4294967295, which Unix gives to no user.
  return record ? static_cast<std::uint32_t>(record->result) : static_cast<std::uint32_t>(-1);
}

std::uint32_t SessionReplayer::Files::unique() {
  const std::optional<SessionRecord> record = answer(FileCall::unique);
  return record ? static_cast<std::uint32_t>(record->result) : 0;
}

// Reads a record ahead only when none is held, so load and peek can be called again without losing
// one. It stays in next_ until take or halt_if resets it; false means that the reader gave none.
bool SessionReplayer::load() {
  if (!next_) next_ = reader_.next();
  return next_.has_value();
}

// Keeps the first departure only, since later ones may just follow from it.
void SessionReplayer::note_fault(std::string what) {
  if (fault_.empty()) fault_ = "line " + std::to_string(reader_.line()) + ": " + std::move(what);
}

// Never returns. Callers count on that and go on without an else after a failed check, as status
// does before it reads the info it found.
void SessionReplayer::fail(std::string what) {
  note_fault(std::move(what));
  throw ProgramEnd{kReplayFault};
}

// The reference points into next_ and ends with its reset, so callers move or copy what they need
// first.
const SessionRecord& SessionReplayer::peek() {
  if (!load()) {
    fault_ = reader_.error();
    throw ProgramEnd{kReplayFault};
  }
  return *next_;
}

// Hands out the next record if it is of the kind the game asks for. When it throws instead, the
// record stays in next_; program_ended finds a saved session's end there and accepts it with any
// status.
SessionRecord SessionReplayer::take(SessionInput input) {
  // A departure noted where it could not be thrown (a file closed) ends the replay here.
  if (!fault_.empty()) throw ProgramEnd{kReplayFault};
  const SessionRecord& record = peek();
  // A session saved while its run went on ends here, as a used-up key script does.
  if (record.input == SessionInput::end && record.saved) throw ProgramEnd{0};
  if (record.input != input) {
    fail(std::string(asked(input)) + " here, but the file holds " + held(record));
  }
  SessionRecord taken = std::move(*next_);
  next_.reset();
  waits_ = shows_ = 0;
  return taken;
}

// Ends the replay here if the recorded run was ended by its host at this very call. A halt of
// another place or count stays in next_: one at a wait with count 3 lets the first two waits go by
// and ends the third.
void SessionReplayer::halt_if(HaltPlace place, std::uint64_t count) {
  const SessionRecord& record = peek();
  if (record.input != SessionInput::halt || record.place != place || record.count != count) return;
  const Nanos time = record.time;
  next_.reset();
  // The end line follows a halt; its status is the one the run ended with.
  const SessionRecord& end = peek();
  const int status = end.status;
  // The end comes no earlier than in the recorded run, scaled by the speed. The end record stays
  // in next_, where program_ended compares it.
  wait_inner(time);
  throw ProgramEnd{status};
}

// Moves a time from the recorded clock to the inner host's: with a recorded start of 1000, an
// inner start of 200 and speed 2, the time 5000 becomes 200 + 4000 / 2 = 2200. Speed 1 keeps to
// whole numbers, as a double cannot hold every large count exactly.
Nanos SessionReplayer::inner_time(Nanos time) const {
  const Nanos since = time - reader_.start();
  if (speed_ == 1.0) return inner_start_ + since;
  return inner_start_ + static_cast<Nanos>(static_cast<double>(since) / speed_);
}

void SessionReplayer::wait_inner(Nanos time) {
  // An end from the inner host during a replay is no departure from the session; interrupted_
  // makes program_ended skip its comparison.
  noting_end([&] { inner_.wait_until(inner_time(time)); }, [&] { interrupted_ = true; });
}

Nanos SessionReplayer::now() {
  return take(SessionInput::now).time;
}

LocalTime SessionReplayer::local_time() {
  return take(SessionInput::local_time).local;
}

std::uint64_t SessionReplayer::stops() {
  return take(SessionInput::stops).stops;
}

void SessionReplayer::wait_until(Nanos deadline) {
  // Checked before waiting: a recorded end takes the place of this wait, and the inner host then
  // waits only until the time of the halt.
  halt_if(HaltPlace::wait, ++waits_);
  wait_inner(deadline);
}

// Keys come from the record alone; the inner host is only asked to wait. The recorded halt is
// looked for first, since take would refuse it as the wrong kind of record. The picture is
// compared before the wait, so a difference ends the replay at once.
void SessionReplayer::take_keys(KeyQueue& queue, KeyWait wait) {
  if (queue.empty() && key_wait_) key_wait_();
  halt_if(wait == KeyWait::poll ? HaltPlace::poll : HaltPlace::block, 0);
  const SessionRecord record =
      take(wait == KeyWait::poll ? SessionInput::poll : SessionInput::block);
  if (record.keys.empty() && wait == KeyWait::poll) return;
  const std::uint32_t shown = page_crc(screen_);
  if (shown != record.page) {
    fail("the picture differs from the recorded one (CRC " + crc_text(record.page) + " recorded, " +
         crc_text(shown) + " shown)");
  }
  wait_inner(record.time);
  for (std::size_t i = 0; i < record.keys.size(); ++i) {
    // A key is one byte, or two when its code is 0: the bytes 89, 0, 72 give a key with code 89,
    // then one with code 0 and scan code 72.
    Key key{static_cast<std::uint8_t>(record.keys[i]), 0};
    if (key.code == 0) key.scan = static_cast<std::uint8_t>(record.keys[++i]);
    if (!queue.push(key)) fail("the type-ahead queue has no room for the recorded keys");
  }
}

void SessionReplayer::display_changed(const Screen& screen) {
  // Set before halt_if can throw, as the recorder sets it before its inner call, so that both
  // compare the same screen's page at the end.
  screen_ = &screen;
  halt_if(HaltPlace::show, ++shows_);
  noting_end([&] { inner_.display_changed(screen); }, [&] { interrupted_ = true; });
}

void SessionReplayer::tone(const ToneEvent& tone) {
  // The game's times are on the recorded clock and the inner host has its own, so both ends are
  // moved; at speed 2 a tone lasts half as long.
  ToneEvent mapped = tone;
  mapped.start = inner_time(tone.start);
  mapped.end = inner_time(tone.end);
  inner_.tone(mapped);
}

void SessionReplayer::program_ended(int status) {
  // An end the inner host brought (a closed window, a signal) cuts the replay short; the
  // game's own end must be the recorded one.
  if (fault_.empty() && !interrupted_) {
    // At most one fault is noted: no record left, a record other than the end, another status, or
    // another last picture. A saved session stopped while its run went on, so its status and
    // picture are not compared.
    if (!load()) {
      fault_ = reader_.error();
    } else if (next_->input != SessionInput::end) {
      note_fault("the game ended (status " + std::to_string(status) + "), but the file holds " +
                 held(*next_));
    } else if (!next_->saved && next_->status != status) {
      note_fault("the run ended with status " + std::to_string(next_->status) +
                 ", the replay with " + std::to_string(status));
    } else if (!next_->saved && next_->page != page_crc(screen_)) {
      note_fault("the last picture differs from the recorded one (CRC " + crc_text(next_->page) +
                 " recorded, " + crc_text(page_crc(screen_)) + " shown)");
    }
  }
  // note_fault does not throw, so the inner host hears of the end in every case, and a fault takes
  // the place of the game's status.
  inner_.program_ended(fault_.empty() ? status : kReplayFault);
}

}  // namespace nailfall
