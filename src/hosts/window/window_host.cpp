#include "hosts/window/window_host.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <iostream>

#include "hosts/common/calendar.h"
#include "hosts/common/process_stops.h"
#include "hosts/window/audio.h"
#include "machine/program_end.h"

namespace nailfall {
namespace {

constexpr Nanos kSecond = 1'000'000'000;
// Sleeps longer than this wait on a condition variable, which a quit cuts short, and sleep
// only the last kExactStretch to the exact deadline.
constexpr Nanos kLongSleep = 2'000'000;
constexpr Nanos kExactStretch = 1'000'000;

std::chrono::steady_clock::time_point steady(Nanos time) {
  // The steady clock is the monotonic clock.
  return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time));
}

}  // namespace

WindowHost::WindowHost(Audio* audio, Nanos refresh, std::function<bool()> wake_window)
    : audio_(audio), wake_window_(std::move(wake_window)), present_(refresh) {
  count_process_stops();
  present_.resumed(monotonic_now());
}

void WindowHost::check_quit() const {
  if (quit_.load(std::memory_order_relaxed)) throw ProgramEnd{0};
}

Nanos WindowHost::now() {
  polls_.busy();
  return monotonic_now();
}

LocalTime WindowHost::local_time() {
  polls_.busy();
  // A system clock without a local date (far out of range) reads as the first of January 2000.
  return current_local_time().value_or(LocalTime{});
}

void WindowHost::hand_over(Nanos now) {
  {
    std::lock_guard lock(picture_mutex_);
    *handed_ = screen_->page(screen_->displayed_page());
    handed_mark_ = screen_->cursor_mark();
    fresh_ = true;
  }
  present_.handed_over(now);
  if (!wake_posted_.exchange(true) && !wake_window_()) wake_posted_ = false;
}

void WindowHost::hand_over_if_due(Nanos now) {
  const std::optional<Nanos> due = present_.due();
  if (due && *due <= now && screen_ != nullptr) hand_over(now);
}

void WindowHost::sleep_until(Nanos deadline) {
  if (deadline - monotonic_now() > kLongSleep) {
    std::unique_lock lock(keys_mutex_);
    keys_changed_.wait_until(lock, steady(deadline - kExactStretch),
                             [this] { return quit_.load(); });
    if (quit_) return;
  }
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / kSecond);
  until.tv_nsec = static_cast<long>(deadline % kSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

void WindowHost::wait_until(Nanos deadline) {
  polls_.busy();
  for (;;) {
    check_quit();
    const Nanos now = monotonic_now();
    const std::optional<Nanos> due = screen_ != nullptr ? present_.due() : std::nullopt;
    if (now >= deadline) {
      // The picture goes while the game has time to spare, so handing it over never makes
      // the game later; a wait that finds none hands it over only once it is a refresh late.
      if (due && now - *due >= present_.interval()) hand_over(now);
      break;
    }
    if (due && *due <= now) {
      hand_over(now);
      continue;
    }
    sleep_until(due ? std::min(deadline, *due) : deadline);
  }
  present_.resumed(monotonic_now());
}

void WindowHost::beep() {
  if (audio_ != nullptr) audio_->beep();
}

void WindowHost::take_keys(KeyQueue& queue, KeyWait wait) {
  check_quit();
  Take take;
  {
    std::lock_guard lock(keys_mutex_);
    take = polls_.take(move_keys(keys_, queue, [this] { beep(); }), queue, wait);
  }
  if (take == Take::keys) {
    present_.resumed(monotonic_now());
    return;
  }
  if (take == Take::quiet) {
    const Nanos now = monotonic_now();
    hand_over_if_due(now);
    present_.resumed(now);
    return;
  }
  // No key, and the game cannot go on without one (or polls for one and does nothing else,
  // which comes to the same): sleep until a key comes, handing over the picture first.
  if (say_) say(words_.waiting());
  for (;;) {
    hand_over_if_due(monotonic_now());
    std::unique_lock lock(keys_mutex_);
    if (quit_) throw ProgramEnd{0};
    if (move_keys(keys_, queue, [this] { beep(); })) break;
    const std::optional<Nanos> due = present_.due();
    if (due && screen_ != nullptr) {
      keys_changed_.wait_until(lock, steady(*due));
    } else {
      keys_changed_.wait(lock);
    }
  }
  present_.resumed(monotonic_now());
  if (audio_ != nullptr) audio_->wake();
}

void WindowHost::display_changed(const Screen& screen) {
  polls_.busy();
  check_quit();
  screen_ = &screen;
  const Nanos now = monotonic_now();
  if (present_.changed(now)) hand_over(now);
}

void WindowHost::tone(const ToneEvent& tone) {
  polls_.busy();
  if (audio_ != nullptr) audio_->tone(tone);
}

std::uint64_t WindowHost::stops() {
  return process_stops();
}

void WindowHost::fatal_stop(std::string_view message, std::string_view place) {
  std::cerr << "nailfall: " << message << " (" << place << ")\n";
  fatal_message_ = std::string(message) + "\n\nThe failing step: " + std::string(place);
}

void WindowHost::text_written(int row, int column, int, std::string_view bytes) {
  if (say_) words_.text_written(row, column, bytes);
}

void WindowHost::scrolled() {
  if (say_) words_.scrolled();
}

void WindowHost::page_shown(int page) {
  if (say_) words_.page_shown(page);
}

void WindowHost::section_started(std::string_view name) {
  if (say_) say(words_.section_started(name));
}

void WindowHost::say(const std::vector<std::string>& phrases) {
  if (!phrases.empty()) say_(spoken_text(phrases));
}

bool WindowHost::press(Key key) {
  {
    std::lock_guard lock(keys_mutex_);
    if (keys_.size() >= KeyQueue::kCapacity) return false;
    keys_.push_back(key);
  }
  if (hush_) hush_();
  keys_changed_.notify_all();
  return true;
}

void WindowHost::quit() {
  {
    std::lock_guard lock(keys_mutex_);
    quit_ = true;
  }
  keys_changed_.notify_all();
}

bool WindowHost::take_picture(std::unique_ptr<Page>& page, CursorMark& mark) {
  wake_posted_ = false;
  std::lock_guard lock(picture_mutex_);
  if (!fresh_) return false;
  std::swap(page, handed_);
  mark = handed_mark_;
  fresh_ = false;
  return true;
}

}  // namespace nailfall
