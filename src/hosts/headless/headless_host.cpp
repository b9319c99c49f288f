#include "hosts/headless/headless_host.h"

#include <time.h>

#include <cassert>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "hosts/common/calendar.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/process_stops.h"
#include "machine/keyboard.h"
#include "machine/program_end.h"
#include "machine/screen.h"

namespace nailfall {
namespace {

constexpr Nanos kNanosPerSecond = 1'000'000'000;

// How early the sleep before a deadline ends, so that the rest can be waited out exactly: the
// system wakes a sleeper about 0.1 ms late.
constexpr Nanos kWakeMargin = 200'000;

// Sleeps to an absolute time of the monotonic clock, so that a series of waits does not drift,
// and finishes the last fraction of a millisecond by watching the clock, so the wait ends on
// its deadline rather than when the system gets round to waking it.
void sleep_until(Nanos monotonic) {
  if (monotonic - monotonic_now() > kWakeMargin) {
    const Nanos wake = monotonic - kWakeMargin;
    timespec until{};
    until.tv_sec = static_cast<time_t>(wake / kNanosPerSecond);
    until.tv_nsec = static_cast<long>(wake % kNanosPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
  while (monotonic_now() < monotonic) {
  }
}

Nanos saturating_add(Nanos a, Nanos b) {
  assert(a >= 0 && b >= 0);
  return a > std::numeric_limits<Nanos>::max() - b ? std::numeric_limits<Nanos>::max() : a + b;
}

// A tone's duration in its shortest decimal form: 0.2, 1, 10.
std::string duration_text(float duration) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, duration, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace

HeadlessHost::HeadlessHost(std::vector<ScriptItem> script, const LocalTime& start, bool real_time,
                           std::ostream& transcript, std::ostream& errors)
    : script_(std::move(script)),
      start_(start),
      real_time_(real_time),
      real_start_(real_time ? monotonic_now() : 0),
      transcript_(transcript),
      errors_(errors) {
  assert(valid_local_time(start));
  if (real_time_) count_process_stops();
}

std::uint64_t HeadlessHost::stops() {
  return real_time_ ? process_stops() : 0;
}

Nanos HeadlessHost::now() {
  return real_time_ ? monotonic_now() - real_start_ : virtual_now_;
}

LocalTime HeadlessHost::local_time() {
  return local_time_after(start_, now());
}

void HeadlessHost::wait_until(Nanos deadline) {
  if (!real_time_) {
    if (deadline > virtual_now_) virtual_now_ = deadline;
    return;
  }
  if (deadline > now()) sleep_until(saturating_add(real_start_, deadline));
}

void HeadlessHost::pass(Nanos duration) {
  wait_until(saturating_add(now(), duration));
}

void HeadlessHost::take_keys(KeyQueue& queue, KeyWait wait) {
  // Polling and blocking are answered alike: a key is pressed whenever the program looks for
  // one and none is waiting.
  (void)wait;
  if (!queue.empty()) return;
  line() << "wait\n";
  transcript_.flush();
  for (;;) {
    if (next_ == script_.size()) {
      std::optional<KeyScript> piece = more_ ? more_() : std::nullopt;
      if (!piece) break;
      if (!piece->error.empty()) {
        errors_ << "nailfall: " << piece->error << '\n';
        throw ProgramEnd{2};
      }
      script_ = std::move(piece->items);
      next_ = 0;
      continue;
    }
    const ScriptItem& item = script_[next_++];
    if (const Key* key = std::get_if<Key>(&item)) {
      queue.push(*key);
      return;
    }
    if (const auto* pause = std::get_if<ScriptPause>(&item)) {
      pass(pause->duration);
    } else {
      shoot(std::get<ScriptShot>(item).file);
    }
  }
  throw ProgramEnd{0};
}

void HeadlessHost::shoot(const std::string& file) {
  // A page the program has not drawn on yet is black.
  static const Page kBlack{};
  const Page& page = screen_ ? screen_->page(screen_->displayed_page()) : kBlack;
  const std::string problem = write_page_png(file, page);
  if (problem.empty()) return;
  // The run goes on, so the transcript stays whole; the caller learns of it at the end.
  ++failed_shots_;
  errors_ << "nailfall: shot not written: " << problem << '\n';
}

std::ostream& HeadlessHost::line() {
  const Nanos t = now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%" PRId64 ".%03" PRId64 " ", t / kNanosPerSecond,
                t % kNanosPerSecond / 1'000'000);
  return transcript_ << stamp;
}

void HeadlessHost::tone(const ToneEvent& tone) {
  line() << "tone " << tone.frequency << ' ' << duration_text(tone.duration) << '\n';
}

void HeadlessHost::text_written(int row, int column, int colour, std::string_view bytes) {
  line() << "text " << row << ' ' << column << ' ' << colour << ' ' << quote_bytes(bytes) << '\n';
}

void HeadlessHost::scrolled() {
  line() << "scroll\n";
}

void HeadlessHost::page_shown(int page) {
  line() << "page " << page << '\n';
}

void HeadlessHost::section_started(std::string_view name) {
  line() << "section " << name << '\n';
}

void HeadlessHost::program_ended(int status) {
  line() << "end " << status << '\n';
  transcript_.flush();
}

void HeadlessHost::fatal_stop(std::string_view message, std::string_view place) {
  line() << "error " << quote_bytes(message) << ' ' << quote_bytes(place) << '\n';
  transcript_.flush();
  errors_ << "nailfall: " << message << " (" << place << ")\n";
}

}  // namespace nailfall
