// The calendar's texts: dates and times of day read and written.
#include "hosts/common/calendar.h"

#include <gtest/gtest.h>

namespace nailfall {
namespace {

TEST(Calendar, ReadsOnlyRealDatesAndTimesOfDay) {
  for (const char* good :
       {"2026-12-22 12:00:00.00", "2024-02-29 23:59:59.99", "2000-02-29 00:00:00.00",
        "0001-01-01 00:00:00.00", "9999-12-31 23:59:59.99", "2026-04-30 07:08:09.10"}) {
    // The good dates sit on the edges: the first and last year, the last hundredth of a day, and
    // February 29 in 2024 and in 2000, a leap year because 400 divides it.
    const std::optional<LocalTime> time = parse_local_time(good);
    ASSERT_TRUE(time) << good;
    // The text form reads back as itself.
    EXPECT_EQ(local_time_text(*time), good);
  }
  // 1900 is divisible by 100 but not by 400, so it has no February 29. The other entries break a
  // range or the fixed form of 22 characters. Those with a blank, "+" or "-1" still have the right
  // length, so a length check alone would let them through; each digit place must hold a digit.
  for (const char* bad : {"",
                          "2026-02-29 12:00:00.00",
                          "1900-02-29 12:00:00.00",
                          "2026-04-31 12:00:00.00",
                          "2026-13-01 12:00:00.00",
                          "2026-00-10 12:00:00.00",
                          "2026-01-00 12:00:00.00",
                          "0000-01-01 00:00:00.00",
                          "2026-01-01 24:00:00.00",
                          "2026-01-01 12:60:00.00",
                          "2026-01-01 12:00:60.00",
                          "2026-01-01 12:00:00.5",
                          "2026-01-01 12:00:00.000",
                          "2026-01-01 12:00:00",
                          "2026-1-01 12:00:00.00",
                          "2026-01-01T12:00:00.00",
                          " 2026-01-01 12:00:00.0",
                          "2026-01-01 12:00:00.0 ",
                          "+026-01-01 12:00:00.00",
                          "2026-01-01 12:00:-1.00",
                          "2026/01/01 12:00:00.00"}) {
    EXPECT_FALSE(parse_local_time(bad)) << bad;
  }
}

}  // namespace
}  // namespace nailfall
