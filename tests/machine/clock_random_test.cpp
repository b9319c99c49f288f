// The clock texts and the random-number generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "machine/clock.h"
#include "machine/host.h"
#include "machine/random.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

// The date stays fixed because callers vary only the time of day. The braces fill year, month,
// day, hour, minute, second and hundredths in that order.
LocalTime at(int hour, int minute, int second, int hundredths) {
  return {2026, 7, 4, hour, minute, second, hundredths};
}

// The hundredths decide the rounding: 49 leaves the second alone and 50 raises it. The carry runs
// through minutes and hours but does not wrap at midnight, so 23:59:59.50 reads 24:00:00.
TEST(Clock, TimeTextRoundsToTheNearestSecondAndCarries) {
  struct Case {
    LocalTime time;
    const char* text;
  };
  const Case cases[] = {
      {at(12, 34, 59, 60), "12:35:00"}, {at(23, 59, 59, 50), "24:00:00"},
      {at(9, 5, 7, 49), "09:05:07"},    {at(9, 5, 7, 50), "09:05:08"},
      {at(0, 0, 0, 0), "00:00:00"},     {at(10, 59, 59, 99), "11:00:00"},
      {at(23, 59, 59, 49), "23:59:59"}, {at(7, 8, 9, 0), "07:08:09"},
  };
  for (const Case& c : cases) EXPECT_EQ(time_text(c.time), c.text);
  EXPECT_EQ(time_text(at(12, 34, 59, 60))[4], '5');  // the minutes' units digit
}

TEST(Clock, DateTextIsMonthDayYear) {
  EXPECT_EQ(date_text({2026, 7, 4, 0, 0, 0, 0}), "07-04-2026");
  EXPECT_EQ(date_text({1999, 12, 31, 23, 59, 59, 99}), "12-31-1999");
  EXPECT_EQ(date_text({987, 1, 9, 0, 0, 0, 0}), "01-09-0987");
}

TEST(Clock, SecondsSinceMidnightCountHundredths) {
  EXPECT_EQ(seconds_since_midnight(at(0, 0, 0, 0)), 0.0f);
  EXPECT_EQ(seconds_since_midnight(at(12, 0, 0, 50)), 43200.5f);
  EXPECT_EQ(seconds_since_midnight(at(0, 1, 2, 25)), 62.25f);
  // The comparison is exact, with no tolerance: 43200 + 2040 + 56.78 must give the same float as
  // the literal.
  EXPECT_EQ(seconds_since_midnight(at(12, 34, 56, 78)), 45296.78f);
  EXPECT_EQ(seconds_since_midnight(at(23, 59, 59, 99)), 86399.99f);
}

TEST(Clock, ReadsTheHostClock) {
  testing::FakeHost host;
  host.start_time = {2026, 7, 4, 9, 5, 6, 99};
  Clock clock(host);
  // Set after the Clock is built, so the readings below must follow the host at call time. The 49
  // hundredths round down in the text but stay in the seconds count: 32400 + 300 + 7.49.
  host.clock = 500'000'000;  // half a second later: 09:05:07.49
  EXPECT_EQ(clock.time_text(), "09:05:07");
  EXPECT_EQ(clock.date_text(), "07-04-2026");
  EXPECT_EQ(clock.seconds_since_midnight(), 32707.49f);
}

TEST(Random, StartStateGivesAFixedSequence) {
  // state = (state x 16598013 + 12820163) mod 2^24, from 327680.
  RandomGenerator random;
  EXPECT_EQ(random.state(), 327680u);
  const std::uint32_t states[] = {11837123, 8949370, 9722709};
  const double values[] = {0.7055475, 0.5334240, 0.5795186};
  for (int i = 0; i < 3; ++i) {
    const float value = random.random_unit();
    EXPECT_EQ(random.state(), states[i]);
    // Exact equality holds because a 24-bit state fits a float's significand and dividing by 2^24
    // changes only the exponent.
    EXPECT_EQ(value, static_cast<float>(states[i]) / 16777216.0f);
    EXPECT_NEAR(value, values[i], 5e-8);
  }
}

TEST(Random, StaysInTheUnitInterval) {
  RandomGenerator random;
  random.set_state(0xFFFFFF);
  for (int i = 0; i < 1000; ++i) {
    const float value = random.random_unit();
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 1.0f);
    ASSERT_LT(random.state(), 1u << 24);
  }
}

TEST(Random, ReseedReplacesBits8To23FromTheDoublesUpperWords) {
  RandomGenerator random;
  // 43200.5 as a double is 0x40E5181000000000: 0x1810 xor 0x40E5 = 0x58F5.
  std::uint64_t bits = 0;
  const double seed = 43200.5;
  std::memcpy(&bits, &seed, sizeof bits);
  ASSERT_EQ(bits, 0x40E5181000000000u);
  random.reseed_random(seed);
  // The low byte is 00 because the start state, 0x050000, ends in 00 and reseeding keeps it.
  EXPECT_EQ(random.state(), 5829888u);
  EXPECT_EQ(random.state(), 0x58F500u);
  const float value = random.random_unit();
  EXPECT_EQ(random.state(), 13418435u);
  EXPECT_NEAR(value, 0.7998011, 5e-8);
}

// A draw would change the low byte: 0xEF x 0xFD + 0xC3 ends in F6, so a surviving EF shows that no
// step was taken.
TEST(Random, ReseedKeepsBits0To7AndDrawsNothing) {
  RandomGenerator random;
  random.set_state(0xABCDEF);
  random.reseed_random(43200.5);
  EXPECT_EQ(random.state(), 0x58F5EFu);
  random.reseed_random(0.0);  // all bytes zero
  EXPECT_EQ(random.state(), 0x0000EFu);
  random.reseed_random(-2.0);  // 0xC000000000000000: 0x0000 xor 0xC000
  EXPECT_EQ(random.state(), 0xC000EFu);
}

}  // namespace
}  // namespace nailfall
