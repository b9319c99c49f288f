#include "hosts/window/speaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "hosts/common/tone_pitch.h"
#include "machine/tones.h"

namespace nailfall {
namespace {

constexpr int kRate = 48000;
constexpr Nanos kSecond = 1'000'000'000;
constexpr Nanos kStart = 5 * kSecond;  // the monotonic time of the first sample

ToneEvent tone_at(int frequency, Nanos start, std::int64_t periods) {
  ToneEvent tone;
  tone.frequency = frequency;
  tone.divisor = static_cast<int>(kTimerHz / frequency);
  tone.start = start;
  tone.end = start + sound_periods(periods);
  return tone;
}

// A run of tones back to back from `start`, as the tone generator queues them.
std::vector<ToneEvent> run_of(const std::vector<std::pair<int, std::int64_t>>& tones, Nanos start) {
  std::vector<ToneEvent> run;
  for (const auto& [frequency, periods] : tones) {
    run.push_back(tone_at(frequency, start, periods));
    start = run.back().end;
  }
  return run;
}

// Plays `samples` samples in device-sized pieces, each asked for on time: sample n plays
// what the machine did at kStart + n / kRate.
std::vector<float> play(const std::vector<ToneEvent>& tones, std::int64_t samples) {
  Speaker speaker(kRate, 0);
  for (const ToneEvent& tone : tones) speaker.add(tone);
  std::vector<float> out(static_cast<std::size_t>(samples));
  constexpr std::int64_t kPiece = 512;
  for (std::int64_t at = 0; at < samples; at += kPiece) {
    const std::int64_t n = std::min(kPiece, samples - at);
    speaker.render(std::span<float>(out.data() + at, static_cast<std::size_t>(n)),
                   kStart + at * kSecond / kRate);
  }
  return out;
}

std::int64_t sample_of(Nanos time) {
  return ((time - kStart) * kRate + kSecond / 2) / kSecond;
}

// The power of one frequency in a stretch of samples (Goertzel).
double power_at(const std::vector<float>& samples, std::int64_t from, std::int64_t to, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  double s1 = 0, s2 = 0;
  for (std::int64_t n = from; n < to; ++n) {
    const double s0 = samples[n] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2) / static_cast<double>(to - from);
}

double rms(const std::vector<float>& samples, std::int64_t from, std::int64_t to) {
  double sum = 0;
  for (std::int64_t n = from; n < to; ++n) sum += samples[n] * samples[n];
  return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(Speaker, TonesAboveHearingAreSilenceOfTheirWholeLength) {
  // The tray's click: 1200 Hz for a tick, 27000 Hz for a tick, then 1200 Hz again.
  const auto tones = run_of({{1200, 48}, {27000, 48}, {1200, 48}}, kStart);
  const auto out = play(tones, sample_of(tones.back().end) + 1000);
  const std::int64_t quiet_from = sample_of(tones[1].start), quiet_to = sample_of(tones[1].end);
  for (std::int64_t n = quiet_from; n < quiet_to; ++n) ASSERT_EQ(out[n], 0.0f) << n;
  // Sound up to the last sample before it and from the first sample after it.
  EXPECT_GT(rms(out, quiet_from - 10, quiet_from), 0.0);
  EXPECT_NE(out[quiet_from - 1], 0.0f);
  EXPECT_NE(out[quiet_to], 0.0f);
  EXPECT_GT(rms(out, quiet_to, quiet_to + 500), 0.1);

  for (const int frequency : {20500, 27000, 32767}) {
    const auto high = play({tone_at(frequency, kStart + kSecond / 100, 200)}, kRate);
    for (const float sample : high) ASSERT_EQ(sample, 0.0f) << frequency;
  }
}

TEST(Speaker, BackToBackTonesKeepExactLengthsOverALongRun) {
  // Forty tones of 6 periods (494.3 samples each) alternating with silence: rounding each
  // on its own would drift by 13 samples by the end.
  std::vector<std::pair<int, std::int64_t>> sweep;
  for (int i = 0; i < 40; ++i) sweep.push_back({i % 2 == 0 ? 1000 : 27000, 6});
  const auto tones = run_of(sweep, kStart + 12345678);
  const auto out = play(tones, sample_of(tones.back().end) + 1000);
  // Every boundary lies where the exact time since the run's start puts it.
  const auto place = [&](Nanos time) {
    return sample_of(tones[0].start) + ((time - tones[0].start) * kRate + kSecond / 2) / kSecond;
  };
  for (std::size_t i = 1; i < tones.size(); i += 2) {
    const std::int64_t from = place(tones[i].start), to = place(tones[i].end);
    // Exactly these samples are silent: the ones before and after them sound.
    EXPECT_NE(out[from - 1], 0.0f) << "tone " << i;
    for (std::int64_t n = from; n < to; ++n) ASSERT_EQ(out[n], 0.0f) << "tone " << i;
    if (i + 1 < tones.size()) {
      EXPECT_NE(out[to], 0.0f) << "tone " << i;
    }
  }
}

TEST(Speaker, APitchSplitIntoBackToBackTonesSoundsAsOneTone) {
  // No fade, no restart of the wave where one tone follows another.
  const auto one = play({tone_at(440, kStart + 1000000, 300)}, 40000);
  for (const auto& pieces : {std::vector<std::int64_t>{100, 200}, {1, 299}, {77, 77, 146}}) {
    std::vector<std::pair<int, std::int64_t>> run;
    for (const std::int64_t p : pieces) run.push_back({440, p});
    const auto split = play(run_of(run, kStart + 1000000), 40000);
    for (std::size_t n = 0; n < one.size(); ++n) ASSERT_NEAR(split[n], one[n], 1e-6) << n;
  }
}

TEST(Speaker, AChangeOfPitchMakesNoJump) {
  const std::pair<int, int> pairs[] = {{1000, 1500}, {10000, 9500}, {500, 90}, {90, 8200}};
  for (const auto& [first, second] : pairs) {
    const auto tones = run_of({{first, 40}, {second, 40}}, kStart + 1000000);
    const auto out = play(tones, sample_of(tones.back().end) + 100);
    const std::int64_t change = sample_of(tones[1].start);
    // The steepest step inside the two tones, away from the change and from the fades.
    float steepest = 0;
    for (std::int64_t n = sample_of(tones[0].start) + 100; n < sample_of(tones[1].end) - 100; ++n) {
      if (n > change - 3 && n < change + 3) continue;
      steepest = std::max(steepest, std::abs(out[n] - out[n - 1]));
    }
    EXPECT_LE(std::abs(out[change] - out[change - 1]), steepest + 1e-4)
        << first << " to " << second;
    // The sound does not dip: a millisecond on either side is as loud as the tones.
    EXPECT_GT(rms(out, change - 48, change + 48), 0.8 * rms(out, change - 1500, change - 500))
        << first << " to " << second;
  }
}

TEST(Speaker, TheWaveHasNoDirectCurrent) {
  for (const int frequency : {90, 440, 1193, 8200, 15000}) {
    const auto out = play({tone_at(frequency, kStart, 600)}, kRate);
    const int divisor = static_cast<int>(kTimerHz / frequency);
    const double period = static_cast<double>(kRate) * divisor / kTimerHz;  // samples
    // A whole number of periods in the steady middle, as near as samples allow.
    const int periods = static_cast<int>(std::floor(10000 / period));
    const std::int64_t from = 5000,
                       to = from + static_cast<std::int64_t>(std::llround(periods * period));
    double sum = 0;
    for (std::int64_t n = from; n < to; ++n) sum += out[n];
    EXPECT_LT(std::abs(sum / static_cast<double>(to - from)), 2e-3 * kToneVolume) << frequency;
    EXPECT_GT(rms(out, from, to), 0.5 * kToneVolume) << frequency;
  }
}

TEST(Speaker, HighTonesDoNotAlias) {
  // A plain square wave's harmonics above 24 kHz would fold back into the hearing range.
  struct Case {
    int frequency;
    std::vector<double> folded;  // where a plain square wave's harmonics would land
  };
  const auto pitch = [](int frequency) {
    return static_cast<double>(kTimerHz) / static_cast<int>(kTimerHz / frequency);
  };
  const Case cases[] = {
      {15000, {2 * kRate - 5 * pitch(15000) + 0.0, 3 * pitch(15000) - kRate}},
      {5000, {5 * pitch(5000) - kRate, 7 * pitch(5000) - kRate}},
  };
  for (const Case& c : cases) {
    const auto out = play({tone_at(c.frequency, kStart, 2000)}, kRate * 3);
    const double fundamental = power_at(out, 1000, 100000, pitch(c.frequency));
    for (const double folded : c.folded) {
      const double alias = power_at(out, 1000, 100000, std::abs(folded));
      EXPECT_LT(alias, fundamental * 1e-6) << c.frequency << " Hz folded to " << folded;
    }
  }
}

TEST(Speaker, ALateToneStillPlaysWholeAndAVeryLateOneIsDropped) {
  Speaker speaker(kRate, 0);
  std::vector<float> out(4800);
  speaker.render(out, kStart);
  // Queued now, but it began 2 ms ago: it sounds from the next sample for its whole length.
  const Nanos now = kStart + 100'000'000;
  speaker.add(tone_at(1000, now - 2'000'000, 20));
  speaker.render(out, now);
  const std::int64_t length = (sound_periods(20) * kRate + kSecond / 2) / kSecond;
  EXPECT_NE(out[1], 0.0f);
  EXPECT_NE(out[length - 1], 0.0f);
  EXPECT_EQ(out[length], 0.0f);

  // Half a second late: it would only sound out of place.
  speaker.add(tone_at(1000, now + 100'000'000 - 500'000'000, 20));
  speaker.render(out, now + 100'000'000);
  for (const float sample : out) ASSERT_EQ(sample, 0.0f);
}

TEST(Speaker, SilenceStopsTheToneAndTheOneQueuedBehindIt) {
  const auto tones = run_of({{1000, 200}, {2000, 200}}, kStart);
  ToneEvent silence;
  silence.silence = true;
  silence.start = silence.end = kStart + 50'000'000;
  auto all = tones;
  all.push_back(silence);
  const auto out = play(all, kRate);
  EXPECT_GT(rms(out, sample_of(kStart + 40'000'000), sample_of(kStart + 49'000'000)), 0.1);
  for (std::int64_t n = sample_of(silence.start); n < kRate; ++n) ASSERT_EQ(out[n], 0.0f) << n;
}

}  // namespace
}  // namespace nailfall
