// Clocks for the hosts: the monotonic clock, the wall clock now, and a time some way after
// another.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/host.h"

namespace nailfall {

// The system's monotonic clock, in nanoseconds.
Nanos monotonic_now();
// The local date and time of the system clock now, or nothing if the system cannot tell them.
std::optional<LocalTime> current_local_time();
// The date and time `elapsed` after `start`, with days, months and years rolling over; the
// hundredths are floored.
LocalTime local_time_after(const LocalTime& start, Nanos elapsed);
// Reads "YYYY-MM-DD HH:MM:SS.CC" as a real date and time of day.
std::optional<LocalTime> parse_local_time(std::string_view text);
// The date and time as "YYYY-MM-DD HH:MM:SS.CC", the form parse_local_time reads.
std::string local_time_text(const LocalTime& time);
// Whether the date exists and the time of day lies within 00:00:00.00-23:59:59.99.
bool valid_local_time(const LocalTime& time);

}  // namespace nailfall
