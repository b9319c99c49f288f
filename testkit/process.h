// The helper programs the tests and benchmarks run (a sound server, an X server, the built
// program): found on the path, started with an environment of their own and their standard
// streams on files, and waited for.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace nailfall::testing {

// Whether an executable of this name is in a directory of PATH (/usr/bin:/bin without it).
bool on_path(const std::string& program);

// This process's environment with the variables of `set` ("NAME=value") in place of any of
// the same names, and without those named in `removed`; a name there that ends in '*'
// removes every variable whose name starts with the rest.
std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& removed);

struct Streams {
  std::string out = "/dev/null";  // the file standard output is written to
  int out_fd = -1;                // or this descriptor (a pipe's end), when set
  std::string err;                // the file standard error is written to; "" keeps this one's
  bool default_signals = false;   // SIGINT, SIGTERM and SIGHUP at their defaults in the child,
                                  // whatever this process ignores
};

// Starts a program found on the path, its standard input /dev/null; -1 if it did not start.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& env,
            const Streams& streams);

// The exit status once the process ends, or -1 if a signal ended it or it did not end within
// `limit`, when it is killed.
int wait_exit(pid_t pid, std::chrono::milliseconds limit);

}  // namespace nailfall::testing
