// Stops of the whole process from outside (a job stopped at the terminal, a debugger, a frozen
// container), seen through the signal that continues it. The hosts report them to the machine,
// whose counted waits then start afresh instead of rushing through the time the stop took.
#pragma once

#include <cstdint>

namespace nailfall {

// Starts counting the times the process is continued (SIGCONT); later calls change nothing.
void count_process_stops();
// How many times the process was continued after a stop since counting started.
std::uint64_t process_stops();

}  // namespace nailfall
