// The one-voice tone generator. Each tone waits for the one before it, so the tones pace the
// game; the generator runs on the host's clock and tells the host what to play.
#pragma once

#include <cstdint>

#include "machine/host.h"

namespace nailfall {

// The timer's input clock: the pitch is this divided by a whole-number divisor.
inline constexpr std::int64_t kTimerHz = 1193180;
// One period of the sound clock (32 a clock tick), in nanoseconds: 2048 / 1193180 s.
constexpr Nanos sound_periods(std::int64_t periods) {
  return periods * 2048 * 1'000'000'000 / kTimerHz;
}

// The beep of a refused key: 800 Hz for a quarter of a second.
inline constexpr int kBeepHz = 800;
inline constexpr Nanos kBeepLength = 250'000'000;

class ToneGenerator {
 public:
  explicit ToneGenerator(Host& host);

  // Waits while the previous tone has more than one period to run, then queues this one
  // (frequency 37-32767 Hz, duration 0-65535 clock ticks) and returns.
  void sound_tone(int frequency, float duration);
  // The line editor's refusal: a short tone through the same generator.
  void beep();

  Nanos busy_until() const { return end_; }  // when the last queued tone ends
  Nanos waited() const { return waited_; }   // how long calls waited for the tone before, in all

 private:
  Host& host_;
  Nanos end_ = 0;
  Nanos waited_ = 0;
};

}  // namespace nailfall
