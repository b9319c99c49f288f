// The whole program on a host: start-up, the games, and the end.
#pragma once

namespace nailfall {

class Host;
struct DataFolder;

// Runs the program from start-up to its end on the host, with the honor roll in the data
// folder the host hands in, and returns the exit status.
int run_program(Host& host, const DataFolder& data);

}  // namespace nailfall
