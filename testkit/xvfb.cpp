/*
 * Starts Xvfb as a child, learns its display from a pipe, and ends it by a signal followed by a
 * wait, so that no zombie is left.
 */
#include "testkit/xvfb.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testkit/process.h"

namespace nailfall::testing {

Xvfb::Xvfb(const std::string& log, const std::string& screen) {
  // The server writes the number of the display it took on the pipe.
  int fds[2];
  if (pipe(fds) != 0) return;
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                   "-nolisten", "tcp", "-noreset"},
                  environment_with({}, {}), {.err = log, .default_signals = true});
  // Once the child holds the only write end, its death ends the read below at once instead of
  // leaving poll to run out its ten seconds.
  close(fds[1]);
  std::string number;
  pollfd wait_for{fds[0], POLLIN, 0};
  while (poll(&wait_for, 1, 10000) > 0) {
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (!number.empty()) display_ = ":" + number;
}

Xvfb::~Xvfb() {
  if (server_ <= 0) return;
  kill(server_, SIGTERM);
  waitpid(server_, nullptr, 0);
}

void Xvfb::kill_now() {
  if (server_ <= 0) return;
  kill(server_, SIGKILL);
  waitpid(server_, nullptr, 0);
  // Keeps the destructor from signalling and waiting for a process already reaped.
  server_ = -1;
}

}  // namespace nailfall::testing
