#include "hosts/headless/headless_host.h"

#include <poll.h>
#include <time.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include "hosts/common/calendar.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/process_stops.h"
#include "hosts/common/transcript_text.h"
#include "hosts/headless/fd_output.h"
#include "hosts/headless/stop_signals.h"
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
// its deadline rather than when the system gets round to waking it. A stop signal cuts the
// sleep short and ends the program.
void sleep_until(Nanos monotonic) {
  for (Nanos left; (left = monotonic - monotonic_now()) > kWakeMargin;) {
    end_if_stopped();
    const Nanos sleep = left - kWakeMargin;
    const timespec timeout{static_cast<time_t>(sleep / kNanosPerSecond),
                           static_cast<long>(sleep % kNanosPerSecond)};
    pollfd stop{stop_signal_fd(), POLLIN, 0};
    ppoll(&stop, stop.fd >= 0 ? 1 : 0, &timeout, nullptr);
  }
  end_if_stopped();
  while (monotonic_now() < monotonic) {
  }
}

Nanos saturating_add(Nanos a, Nanos b) {
  assert(a >= 0 && b >= 0);
  return a > std::numeric_limits<Nanos>::max() - b ? std::numeric_limits<Nanos>::max() : a + b;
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
  end_if_stopped();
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
  end_if_stopped();
  if (!queue.empty()) return;
  write_wait();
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
    } else if (const std::string problem = shoot(std::get<ScriptShot>(item).file);
               !problem.empty()) {
      // The script asked for a picture that is not there: the run has failed.
      errors_ << "nailfall: shot not written: " << problem << '\n';
      throw ProgramEnd{2};
    }
  }
  end_if_stopped();
  throw ProgramEnd{0};
}

void HeadlessHost::write_wait() {
  line() << kWaitEvent << '\n';
  transcript_.flush();
  if (transcript_lost()) throw ProgramEnd{2};
}

std::string HeadlessHost::shoot(const std::string& file) {
  // A page the program has not drawn on yet is black.
  static const Page kBlack{};
  const Page& page = screen_ ? screen_->page(screen_->displayed_page()) : kBlack;
  const std::string path = shot_folder_.empty() ? file : (shot_folder_ / file).string();
  return write_page_png(path, page);
}

bool HeadlessHost::transcript_lost() {
  if (transcript_ || lost_) return lost_;
  lost_ = true;
  const auto* output = dynamic_cast<const FdOutput*>(transcript_.rdbuf());
  const int error = output != nullptr ? output->error() : 0;
  // The end of a transcript dropped while the program ends on a signal goes unsaid.
  if (error == EINTR && stop_signal() != 0) return true;
  errors_ << "nailfall: the transcript cannot be written";
  if (error != 0) errors_ << ": " << std::strerror(error);
  errors_ << '\n';
  return true;
}

std::ostream& HeadlessHost::line() {
  return transcript_ << stamp_text(now());
}

void HeadlessHost::tone(const ToneEvent& tone) {
  line() << tone_event(tone) << '\n';
}

void HeadlessHost::text_written(int row, int column, int colour, std::string_view bytes) {
  line() << text_event(row, column, colour, bytes) << '\n';
}

void HeadlessHost::scrolled() {
  line() << kScrollEvent << '\n';
}

void HeadlessHost::page_shown(int page) {
  line() << page_event(page) << '\n';
}

void HeadlessHost::section_started(std::string_view name) {
  line() << section_event(name) << '\n';
}

void HeadlessHost::program_ended(int status) {
  if (!final_shot_.empty()) {
    if (const std::string problem = shoot(final_shot_); !problem.empty()) {
      errors_ << "nailfall: final shot not written: " << problem << '\n';
      final_shot_failed_ = true;
    }
  }
  line() << end_event(status) << '\n';
  transcript_.flush();
  transcript_lost();
}

void HeadlessHost::display_changed(const Screen& screen) {
  end_if_stopped();
  screen_ = &screen;
}

void HeadlessHost::fatal_stop(std::string_view message, std::string_view place) {
  line() << error_event(message, place) << '\n';
  transcript_.flush();
  transcript_lost();
  errors_ << "nailfall: " << message << " (" << place << ")\n";
}

}  // namespace nailfall
