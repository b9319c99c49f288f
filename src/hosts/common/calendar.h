// Clocks for the hosts: the monotonic clock, the wall clock now, and a time some way after
// another.
#pragma once

#include <optional>

#include "machine/host.h"

namespace nailfall {

// The system's monotonic clock, in nanoseconds.
Nanos monotonic_now();
// The local date and time of the system clock now, or nothing if the system cannot tell them.
std::optional<LocalTime> current_local_time();
// The date and time `elapsed` after `start`, with days, months and years rolling over; the
// hundredths are floored.
LocalTime local_time_after(const LocalTime& start, Nanos elapsed);
// Whether the date exists and the time of day lies within 00:00:00.00-23:59:59.99.
bool valid_local_time(const LocalTime& time);

}  // namespace nailfall
