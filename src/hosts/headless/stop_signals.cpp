#include "hosts/headless/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "machine/program_end.h"

namespace nailfall {
namespace {

volatile sig_atomic_t caught = 0;
int wake_fds[2] = {-1, -1};  // written by the handler, polled by the waits

void note(int signal) {
  const int saved = errno;
  if (caught == 0) caught = signal;
  const char byte = 0;
  // The pipe is non-blocking: once it holds a byte, more are not needed.
  [[maybe_unused]] const ssize_t written = write(wake_fds[1], &byte, 1);
  errno = saved;
}

}  // namespace

void catch_stop_signals() {
  if (wake_fds[0] < 0 && pipe2(wake_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    wake_fds[0] = wake_fds[1] = -1;
  }
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = note;
    // One handler at a time: a second signal nesting into the first would come out first.
    sigemptyset(&action.sa_mask);
    for (const int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&action.sa_mask, other);
    // No SA_RESTART: a blocking call the signal lands in returns, and the caller looks.
    action.sa_flags = 0;
    sigaction(signal, &action, nullptr);
  }
}

int stop_signal() {
  return caught;
}

int stop_signal_fd() {
  return wake_fds[0];
}

void end_if_stopped() {
  if (caught != 0) throw ProgramEnd{128 + caught};
}

}  // namespace nailfall
