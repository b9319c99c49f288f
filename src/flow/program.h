// The whole program on a host: start-up, the games, and the end.
#pragma once

namespace nailfall {

class Host;

// Runs the program from start-up to its end on the host and returns the exit status.
int run_program(Host& host);

}  // namespace nailfall
