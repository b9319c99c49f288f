// The tone generator's timing on the virtual clock.
#include "machine/tones.h"

#include <gtest/gtest.h>

#include <cmath>

#include "screen_probe.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using probe::illegal;

// Periods of the sound clock as nanoseconds, computed apart from the code under test: one
// period is 2048 / 1193180 s.
double periods_ns(double periods) {
  return periods * 2048.0 / 1193180.0 * 1e9;
}

// Integer nanoseconds may lose up to a nanosecond per tone.
constexpr double kSlackNs = 4;

class Tones : public ::testing::Test {
 protected:
  testing::FakeHost host;
  ToneGenerator sound{host};
};

TEST_F(Tones, EachCallWaitsForThePreviousToneLessOnePeriod) {
  sound.sound_tone(1200, 1);  // n = 22, 33 periods, about 56.6 ms
  EXPECT_EQ(host.clock, 0);
  EXPECT_TRUE(host.waits.empty());

  sound.sound_tone(27000, 1);
  EXPECT_NEAR(static_cast<double>(host.clock), periods_ns(33 - 1), kSlackNs);

  sound.sound_tone(27000, 1);
  EXPECT_NEAR(static_cast<double>(host.clock), periods_ns(33 + 33 - 1), kSlackNs);

  // Gapless: each tone starts where the one before it ends.
  ASSERT_EQ(host.tones.size(), 3u);
  EXPECT_EQ(host.tones[0].start, 0);
  EXPECT_NEAR(static_cast<double>(host.tones[0].end), periods_ns(33), kSlackNs);
  EXPECT_EQ(host.tones[1].start, host.tones[0].end);
  EXPECT_EQ(host.tones[2].start, host.tones[1].end);
  EXPECT_NEAR(static_cast<double>(host.tones[2].end - host.tones[2].start), periods_ns(33),
              kSlackNs);
}

TEST_F(Tones, ARunOfCallsTakesAllButTheLastTone) {
  // Durations 1, 2, 0.5 and 3 ticks: n = 22, 44, 11, 66 and n + n/2 = 33, 66, 16, 99 periods.
  for (const float duration : {1.0f, 2.0f, 0.5f, 3.0f, 1.0f}) sound.sound_tone(440, duration);
  EXPECT_NEAR(static_cast<double>(host.clock), periods_ns(33 + 66 + 16 + 99 - 1), kSlackNs);
}

TEST_F(Tones, ACallWithLessThanOnePeriodLeftDoesNotWait) {
  sound.sound_tone(440, 1);
  host.clock = host.tones[0].end - static_cast<Nanos>(periods_ns(0.5));
  const Nanos before = host.clock;
  sound.sound_tone(440, 1);
  EXPECT_EQ(host.clock, before);
  EXPECT_EQ(host.tones[1].start, host.tones[0].end);
  // Long after the tone has ended, the next starts at once.
  host.clock += 1'000'000'000;
  sound.sound_tone(440, 1);
  EXPECT_EQ(host.tones[2].start, host.clock);
}

TEST_F(Tones, LengthIsNPlusHalfNPeriodsWithNRoundedHalfToEven) {
  struct Case {
    float duration;
    float product;  // duration x 22 in single precision, a half in the tricky cases
    int periods;    // 0: nothing sounds
  };
  const Case cases[] = {
      {0.5f / 22, 0.5f, 0},     // n = 0
      {1.5f / 22, 1.5f, 3},     // n = 2
      {2.5f / 22, 2.5f, 3},     // n = 2
      {3.5f / 22, 3.5f, 6},     // n = 4
      {0.1f, 2.2f, 3},          // n = 2
      {0.2f, 4.4f, 6},          // n = 4
      {10, 220, 330},           // n = 220
      {1000, 22000, 33000},     // n = 22000
      {2000, 44000, 65535},     // n = 44000: 66000 periods, capped
      {65535, 1441770, 65535},  // n capped at 65535, periods too
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.duration * 22.0f, c.product) << c.duration;
    testing::FakeHost fresh;
    ToneGenerator tones(fresh);
    tones.sound_tone(1000, c.duration);
    tones.sound_tone(1000, 1);
    ASSERT_EQ(fresh.tones.size(), 2u);
    const double length = static_cast<double>(fresh.tones[0].end - fresh.tones[0].start);
    EXPECT_NEAR(length, periods_ns(c.periods), kSlackNs) << "duration " << c.duration;
    if (c.periods == 0) {
      EXPECT_TRUE(fresh.waits.empty()) << "duration " << c.duration;
      EXPECT_EQ(fresh.tones[1].start, 0);
    } else {
      EXPECT_NEAR(static_cast<double>(fresh.clock), periods_ns(c.periods - 1), kSlackNs)
          << "duration " << c.duration;
    }
  }
}

TEST_F(Tones, TooShortAToneDoesNotWaitForThePreviousOne) {
  sound.sound_tone(440, 10);
  sound.sound_tone(440, 0.01f);  // n = 0.22 rounds to 0
  EXPECT_EQ(host.clock, 0);
  EXPECT_TRUE(host.waits.empty());
  ASSERT_EQ(host.tones.size(), 2u);
  EXPECT_EQ(host.tones[1].start, host.tones[1].end);
  EXPECT_EQ(sound.busy_until(), host.tones[0].end);  // the long tone still sounds
}

TEST_F(Tones, PitchDivisorIsTheTimerClockOverTheFrequency) {
  struct Case {
    int frequency, divisor;
  };
  for (const Case c : {Case{27000, 44}, Case{8200, 145}, Case{1200, 994}, Case{37, 32248},
                       Case{32767, 36}, Case{90, 13257}}) {
    sound.sound_tone(c.frequency, 0.1f);
    EXPECT_EQ(host.tones.back().frequency, c.frequency);
    EXPECT_EQ(host.tones.back().divisor, c.divisor) << c.frequency;
  }
}

TEST_F(Tones, DurationZeroSilencesAtOnce) {
  sound.sound_tone(440, 10);
  sound.sound_tone(440, 10);
  const Nanos waited = host.clock;
  sound.sound_tone(440, 0);
  EXPECT_EQ(host.clock, waited);  // no wait
  ASSERT_EQ(host.tones.size(), 3u);
  EXPECT_TRUE(host.tones[2].silence);
  EXPECT_EQ(host.tones[2].start, waited);
  // Nothing is left to wait for.
  sound.sound_tone(440, 1);
  EXPECT_EQ(host.clock, waited);
  EXPECT_EQ(host.tones[3].start, waited);
}

TEST_F(Tones, FrequencyAndDurationOutsideTheirRangesAreIllegal) {
  EXPECT_TRUE(illegal([&] { sound.sound_tone(36, 1); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(32768, 1); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(0, 1); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(440, -1); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(440, -0.01f); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(440, 65535.01f); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(440, 70000); }));
  EXPECT_TRUE(illegal([&] { sound.sound_tone(440, std::nanf("")); }));
  EXPECT_TRUE(host.tones.empty());
  EXPECT_NO_THROW(sound.sound_tone(37, 0.1f));
  EXPECT_NO_THROW(sound.sound_tone(32767, 65535));
}

}  // namespace
}  // namespace nailfall
