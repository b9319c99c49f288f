// The whole program on a host: start-up, the games, and the end.
#pragma once

namespace nailfall {

class Host;
class FileOps;

// Runs the program from start-up to its end on the host and returns the exit status; the
// honor roll's files go through `files` (the system's without it).
int run_program(Host& host);
int run_program(Host& host, FileOps& files);

}  // namespace nailfall
