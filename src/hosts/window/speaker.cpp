#include "hosts/window/speaker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "hosts/common/tone_pitch.h"
#include "machine/tones.h"

namespace nailfall {
namespace {

constexpr Nanos kSecond = 1'000'000'000;
// Callbacks that drift further than this from the stream's clock set it anew.
constexpr Nanos kClockJump = 20'000'000;
// A small part of a late callback's error corrects the stream's clock, which smooths jitter.
constexpr int kClockSmoothing = 16;
// Tones within this time of the run before them are placed from the run's start.
constexpr Nanos kRunGap = kSecond;
// A tone that comes this much too late for its place is dropped.
constexpr Nanos kStale = 250'000'000;

std::int64_t samples_in(Nanos duration, int rate) {
  // Rounded to the nearest sample, halves up; whole seconds apart so nothing overflows.
  if (duration < 0) return -samples_in(-duration, rate);
  return duration / kSecond * rate + (duration % kSecond * rate + kSecond / 2) / kSecond;
}

}  // namespace

Speaker::Speaker(int sample_rate, Nanos lag)
    : rate_(sample_rate), lag_(lag), ramp_(std::max(1, sample_rate / 1000)) {}

void Speaker::add(const ToneEvent& tone) {
  pending_.push_back(tone);
}

void Speaker::restart(int sample_rate, Nanos lag) {
  rate_ = sample_rate;
  lag_ = lag;
  ramp_ = std::max(1, sample_rate / 1000);
  tones_.clear();
  next_ = 0;
  clock_set_ = false;
  run_ = false;
  gain_ = 0;
}

std::int64_t Speaker::sample_at(Nanos time) const {
  return ref_sample_ + samples_in(time - ref_time_, rate_);
}

std::int64_t Speaker::run_position(Nanos time) const {
  return run_sample_ + samples_in(time - run_time_, rate_);
}

void Speaker::follow_clock(Nanos now) {
  const Nanos measured = now - lag_;
  if (clock_set_) {
    const Nanos predicted = ref_time_ + (next_ - ref_sample_) * kSecond / rate_;
    const Nanos error = measured - predicted;
    if (error < kClockJump && error > -kClockJump) {
      // A call that comes early shortens the wait for the next tone, so the clock follows it
      // at once; one that comes late only adds a little delay, and is smoothed.
      ref_sample_ = next_;
      ref_time_ = error < 0 ? measured : predicted + error / kClockSmoothing;
      return;
    }
  }
  clock_set_ = true;
  ref_sample_ = next_;
  ref_time_ = measured;
}

void Speaker::place(const ToneEvent& tone) {
  if (tone.silence) {
    // Every tone stops at once, a queued one included.
    const std::int64_t cut = std::max(sample_at(tone.start), next_);
    while (!tones_.empty() && tones_.back().start >= cut) tones_.pop_back();
    if (!tones_.empty()) tones_.back().end = std::min(tones_.back().end, cut);
    run_ = false;
    return;
  }
  if (tone.end <= tone.start) return;

  const bool continues = run_ && tone.start >= last_end_time_ &&
                         tone.start - last_end_time_ <= kRunGap && last_end_sample_ >= next_;
  std::int64_t start;
  if (continues) {
    start = tone.start == last_end_time_ ? last_end_sample_ : run_position(tone.start);
  } else {
    start = sample_at(tone.start);
    run_time_ = tone.start;
    run_sample_ = start;
  }
  const std::int64_t earliest = std::max(next_, run_ ? last_end_sample_ : next_);
  if (start < earliest) {
    // Too late for its place in the stream: it sounds from the next free sample, whole.
    if (earliest - start > samples_in(kStale, rate_)) {
      run_ = false;
      return;
    }
    start = earliest;
    run_time_ = tone.start;
    run_sample_ = start;
  }
  const std::int64_t end = run_position(tone.end);
  run_ = true;
  last_end_time_ = tone.end;
  last_end_sample_ = std::max(end, start);
  if (end <= start) return;

  const double pitch = heard_pitch(tone, rate_);
  Span span{start, end, 0.0, 0};
  if (pitch > 0) {
    span.step = pitch / rate_;
    // Odd k with k f below the highest frequency carried.
    span.harmonics = static_cast<int>((highest_carried(rate_) / pitch + 1) / 2);
  }
  tones_.push_back(span);
}

double Speaker::wave(const Span& span) const {
  // The square wave's Fourier series up to the highest frequency carried:
  // 4/pi (sin x + sin 3x / 3 + sin 5x / 5 + ...), the sines by the recurrence
  // sin((k + 2) x) = 2 cos(2x) sin(kx) - sin((k - 2) x).
  const double x = 2 * std::numbers::pi * phase_;
  const double twice_cos = 2 * std::cos(2 * x);
  double previous = -std::sin(x), current = -previous;
  double sum = current;
  for (int h = 1; h < span.harmonics; ++h) {
    const double next = twice_cos * current - previous;
    previous = current;
    current = next;
    sum += current / (2 * h + 1);
  }
  return 4 / std::numbers::pi * sum;
}

void Speaker::render(std::span<float> out, Nanos now) {
  follow_clock(now);
  while (!pending_.empty()) {
    place(pending_.front());
    pending_.pop_front();
  }
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t n = next_ + static_cast<std::int64_t>(i);
    while (!tones_.empty() && tones_.front().end <= n) tones_.pop_front();
    if (tones_.empty() || n < tones_.front().start || tones_.front().step == 0) {
      gain_ = 0;
      out[i] = 0;
      continue;
    }
    const Span& span = tones_.front();
    // Fades of a millisecond where the sound starts and stops; none between tones that
    // follow each other back to back.
    gain_ = std::min(1.0, gain_ + 1.0 / ramp_);
    const bool followed = tones_.size() > 1 && tones_[1].start == span.end && tones_[1].step > 0;
    if (!followed) gain_ = std::min(gain_, static_cast<double>(span.end - n) / ramp_);
    out[i] = static_cast<float>(kToneVolume * gain_ * wave(span));
    phase_ += span.step;
    phase_ -= std::floor(phase_);
  }
  next_ += static_cast<std::int64_t>(out.size());
}

}  // namespace nailfall
