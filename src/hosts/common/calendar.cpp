/*
 * Reads the system's clocks and does the calendar work on local times: moving one forward,
 * checking it, and turning it into text and back. Only the first two functions ask the system; the
 * others depend on their arguments alone. Parsing checks the shape, then the digits, then the
 * calendar, so a time it returns has passed all three.
 */
#include "hosts/common/calendar.h"

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nailfall {
namespace {

// The number written by the digits text[at, at + count), or -1 if any of them is no digit.
int digits(std::string_view text, std::size_t at, std::size_t count) {
  // The caller must have checked that the range lies within the text. A sign or a space counts as
  // no digit, so -1 can't be mistaken for a number read.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Nanos monotonic_now() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
    // Every wait and every picture hangs on this clock: without it nothing can go on.
    std::fprintf(stderr, "nailfall: the monotonic clock cannot be read: %s\n",
                 std::strerror(errno));
    std::abort();
  }
  // The cast comes before the multiplication, so the product is computed in Nanos and not in the
  // type of tv_sec.
  return static_cast<Nanos>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<LocalTime> current_local_time() {
  timespec now{};
  tm parts{};
  // The seconds and the hundredths come from the same reading, so they can't straddle a tick.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || localtime_r(&now.tv_sec, &parts) == nullptr) {
    return std::nullopt;
  }
  // A leap second reads as the last second of its minute.
  return LocalTime{parts.tm_year + 1900,
                   parts.tm_mon + 1,
                   parts.tm_mday,
                   parts.tm_hour,
                   parts.tm_min,
                   parts.tm_sec < 60 ? parts.tm_sec : 59,
                   static_cast<int>(now.tv_nsec / 10'000'000)};
}

// Plain calendar arithmetic without a time zone: a change to or from daylight saving time within
// the elapsed time doesn't show. The start's month must be 1 to 12.
LocalTime local_time_after(const LocalTime& start, Nanos elapsed) {
  using namespace std::chrono;
  // Milliseconds keep the whole calendar in range.
  const sys_days start_day = year{start.year} / start.month / start.day;
  // From 23:59:59.99, an elapsed 25 ms makes 990 + 25 = 1015 ms, which carries through to
  // 00:00:00.01 of the next day.
  const sys_time<milliseconds> moment = sys_time<milliseconds>(start_day) + hours(start.hour) +
                                        minutes(start.minute) + seconds(start.second) +
                                        milliseconds(start.hundredths * 10) +
                                        floor<milliseconds>(nanoseconds(elapsed));
  // Floored, not truncated, so the time of day is never negative, even before 1970: 10 ms before
  // that year began is 23:59:59.99 of the day before.
  const sys_days today = floor<days>(moment);
  const year_month_day date(today);
  const hh_mm_ss<milliseconds> time(moment - today);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(time.subseconds().count() / 10)};
}

bool valid_local_time(const LocalTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  // The date's own check knows month lengths and leap years: 29 February passes in 2024 and fails
  // in 2023. Second 60 is refused.
  return date.ok() && time.hour >= 0 && time.hour < 24 && time.minute >= 0 && time.minute < 60 &&
         time.second >= 0 && time.second < 60 && time.hundredths >= 0 && time.hundredths < 100;
}

std::optional<LocalTime> parse_local_time(std::string_view text) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00.00";
  // The exact length makes every index used below valid.
  if (text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    // A 0 in the shape marks a digit's place and lets any character through here; digits() refuses
    // the wrong ones.
    if (kShape[i] != '0' && text[i] != kShape[i]) return std::nullopt;
  }
  const LocalTime time{digits(text, 0, 4),  digits(text, 5, 2),  digits(text, 8, 2),
                       digits(text, 11, 2), digits(text, 14, 2), digits(text, 17, 2),
                       digits(text, 20, 2)};
  // A part that is no number arrives as -1 and is caught before month and day are made unsigned.
  // Year 0 is refused here because the chrono calendar accepts it.
  if (time.year < 1 || time.month < 0 || time.day < 0 || time.hour < 0 || time.minute < 0 ||
      time.second < 0 || time.hundredths < 0 || !valid_local_time(time)) {
    return std::nullopt;
  }
  return time;
}

std::string local_time_text(const LocalTime& time) {
  char text[64];
  // Zero padding gives the fixed 22 characters that parse_local_time demands, for years up to
  // 9999.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%02d", time.year, time.month,
                time.day, time.hour, time.minute, time.second, time.hundredths);
  return text;
}

}  // namespace nailfall
