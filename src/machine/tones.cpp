#include "machine/tones.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "machine/program_end.h"

namespace nailfall {
namespace {

// The refusal beep lasts about a quarter of a second.
constexpr float kBeepTicks = 4.4f;

}  // namespace

ToneGenerator::ToneGenerator(Host& host) : host_(host) {}

void ToneGenerator::sound_tone(int frequency, float duration) {
  if (frequency < 37 || frequency > 32767 || !(duration >= 0.0f && duration <= 65535.0f)) {
    illegal_function_call("sound_tone: " + std::to_string(frequency) + " Hz for " +
                          std::to_string(duration) + " ticks");
  }
  ToneEvent event;
  event.frequency = frequency;
  event.duration = duration;
  event.divisor = static_cast<int>(kTimerHz / frequency);

  Nanos now = host_.now();
  if (duration == 0.0f) {
    // Silences everything at once, the queued tone included.
    end_ = now;
    event.start = event.end = now;
    event.silence = true;
    host_.tone(event);
    return;
  }
  // The product is a single-precision real like the duration, so a duration such as 0.5 / 22
  // gives exactly a half; nearbyint rounds halves to even in the default rounding mode.
  const float scaled = duration * 22.0f;
  const auto n = static_cast<std::int64_t>(std::min(std::nearbyint(scaled), 65535.0f));
  if (n == 0) {
    // Too short to sound: nothing is queued and nothing waits.
    event.start = event.end = now;
    host_.tone(event);
    return;
  }
  const std::int64_t periods = std::min<std::int64_t>(n + n / 2, 65535);

  // Wait while the previous tone has more than one period of the sound clock to run.
  if (end_ - now > sound_periods(1)) {
    waited_ += end_ - sound_periods(1) - now;
    host_.wait_until(end_ - sound_periods(1));
    now = host_.now();
  }
  event.start = std::max(now, end_);
  event.end = event.start + sound_periods(periods);
  end_ = event.end;
  host_.tone(event);
}

void ToneGenerator::beep() {
  sound_tone(kBeepHz, kBeepTicks);
}

}  // namespace nailfall
