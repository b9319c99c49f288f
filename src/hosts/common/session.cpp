#include "hosts/common/session.h"

#include <zlib.h>

#include <cassert>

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
    case SessionInput::end:
      return "the end of the run";
  }
  return "";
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
  if (screen == nullptr) return 0;
  const Page& page = screen->page(screen->displayed_page());
  return static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), page.data(), static_cast<uInt>(page.size())));
}

// ---- Recording -----------------------------------------------------------------------------

SessionRecorder::SessionRecorder(Host& inner, SessionLog& log, std::function<Nanos()> clock)
    : HostBetween(inner), log_(log), clock_(std::move(clock)) {}

void SessionRecorder::input(const SessionRecord& record) {
  log_.add(record);
  waits_ = shows_ = 0;
}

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
  if (queue.size() > before || wait == KeyWait::block) {
    record.time = clock_();
    record.page = page_crc(screen_);
    for (std::size_t i = before; i < queue.size(); ++i) record.keys += key_bytes(queue.at(i));
  }
  input(record);
}

void SessionRecorder::wait_until(Nanos deadline) {
  ++waits_;
  noting_end([&] { inner_.wait_until(deadline); }, [&] { halted(HaltPlace::wait, waits_); });
}

void SessionRecorder::display_changed(const Screen& screen) {
  screen_ = &screen;
  ++shows_;
  noting_end([&] { inner_.display_changed(screen); }, [&] { halted(HaltPlace::show, shows_); });
}

void SessionRecorder::tone(const ToneEvent& tone) {
  inner_.tone(tone);
}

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
      inner_start_(inner.now()) {
  assert(speed > 0);
}

bool SessionReplayer::load() {
  if (!next_) next_ = reader_.next();
  return next_.has_value();
}

void SessionReplayer::note_fault(std::string what) {
  if (fault_.empty()) fault_ = "line " + std::to_string(reader_.line()) + ": " + std::move(what);
}

void SessionReplayer::fail(std::string what) {
  note_fault(std::move(what));
  throw ProgramEnd{kReplayFault};
}

const SessionRecord& SessionReplayer::peek() {
  if (!load()) {
    fault_ = reader_.error();
    throw ProgramEnd{kReplayFault};
  }
  return *next_;
}

SessionRecord SessionReplayer::take(SessionInput input) {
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

void SessionReplayer::halt_if(HaltPlace place, std::uint64_t count) {
  const SessionRecord& record = peek();
  if (record.input != SessionInput::halt || record.place != place || record.count != count) return;
  const Nanos time = record.time;
  next_.reset();
  // The end line follows a halt; its status is the one the run ended with.
  const SessionRecord& end = peek();
  const int status = end.status;
  wait_inner(time);
  throw ProgramEnd{status};
}

Nanos SessionReplayer::inner_time(Nanos time) const {
  const Nanos since = time - reader_.start();
  if (speed_ == 1.0) return inner_start_ + since;
  return inner_start_ + static_cast<Nanos>(static_cast<double>(since) / speed_);
}

void SessionReplayer::wait_inner(Nanos time) {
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
  halt_if(HaltPlace::wait, ++waits_);
  wait_inner(deadline);
}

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
    Key key{static_cast<std::uint8_t>(record.keys[i]), 0};
    if (key.code == 0) key.scan = static_cast<std::uint8_t>(record.keys[++i]);
    if (!queue.push(key)) fail("the type-ahead queue has no room for the recorded keys");
  }
}

void SessionReplayer::display_changed(const Screen& screen) {
  screen_ = &screen;
  halt_if(HaltPlace::show, ++shows_);
  noting_end([&] { inner_.display_changed(screen); }, [&] { interrupted_ = true; });
}

void SessionReplayer::tone(const ToneEvent& tone) {
  ToneEvent mapped = tone;
  mapped.start = inner_time(tone.start);
  mapped.end = inner_time(tone.end);
  inner_.tone(mapped);
}

void SessionReplayer::program_ended(int status) {
  // An end the inner host brought (a closed window, a signal) cuts the replay short; the
  // game's own end must be the recorded one.
  if (fault_.empty() && !interrupted_) {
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
  inner_.program_ended(fault_.empty() ? status : kReplayFault);
}

}  // namespace nailfall
