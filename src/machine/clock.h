// The time of day and the date, read from the host's clock.
#pragma once

#include <string>

namespace nailfall {

class Host;
struct LocalTime;

// "HH:MM:SS", rounded to the nearest second (23:59:59.50 reads 24:00:00).
std::string time_text(const LocalTime& time);
// "MM-DD-YYYY".
std::string date_text(const LocalTime& time);
// Seconds since midnight with hundredths, as a single-precision real.
float seconds_since_midnight(const LocalTime& time);

class Clock {
 public:
  explicit Clock(Host& host);

  std::string time_text();         // the time of day now, as above
  std::string date_text();         // today's date, as above
  float seconds_since_midnight();  // seconds since midnight now, as above
  int minute_digit();              // the units digit of the minutes: time_text's 5th character

 private:
  Host& host_;
};

}  // namespace nailfall
