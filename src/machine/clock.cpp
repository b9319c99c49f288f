/*
 * Formats a local time as text or as seconds; the Clock methods read the host's time afresh on
 * each call, so two calls in a row can fall on different seconds or dates.
 */
#include "machine/clock.h"

#include <cstdio>

#include "machine/host.h"

namespace nailfall {

std::string time_text(const LocalTime& time) {
  int hours = time.hour;
  int minutes = time.minute;
  int seconds = time.second + (time.hundredths >= 50 ? 1 : 0);
  // Rounding up can carry twice: 10:59:59.50 becomes 60 seconds, then 60 minutes, then 11:00:00.
  if (seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      ++hours;  // not wrapped: the last half second of the day reads 24:00:00
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours % 100, minutes, seconds);
  return text;
}

std::string date_text(const LocalTime& time) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month, time.day, time.year % 10000);
  return text;
}

float seconds_since_midnight(const LocalTime& time) {
  const int whole = (time.hour * 60 + time.minute) * 60 + time.second;
  return static_cast<float>(whole + time.hundredths / 100.0);
}

Clock::Clock(Host& host) : host_(host) {}

std::string Clock::time_text() {
  return nailfall::time_text(host_.local_time());
}

std::string Clock::date_text() {
  return nailfall::date_text(host_.local_time());
}

// Taken from the rounded text, so 10:09:59.50, shown as 10:10:00, gives 0 and not 9.
int Clock::minute_digit() {
  return time_text()[4] - '0';
}

float Clock::seconds_since_midnight() {
  return nailfall::seconds_since_midnight(host_.local_time());
}

}  // namespace nailfall
