#include "hosts/window/stops.h"

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

namespace nailfall {
namespace {

void hang_up(int) {
  kill(getpid(), SIGTERM);
}

std::atomic<bool> box_showing{false};
std::atomic<pid_t> box_parent{0};

// In every child forked while the box shows: it is to die with the program.
void on_box_fork() {
  if (!box_showing) return;
  prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL);
  if (getppid() != box_parent) _exit(1);  // the program ended before the line above
}

void end_box(int) {
  _exit(1);
}

}  // namespace

void end_on_hang_up() {
  struct sigaction old {};
  if (sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = hang_up;
  sigemptyset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

void show_error_box(const char* title, const std::string& message, SDL_Window* window) {
  static const bool registered = pthread_atfork(nullptr, nullptr, on_box_fork) == 0;
  (void)registered;
  box_parent = getpid();
  box_showing = true;
  struct sigaction action {};
  action.sa_handler = end_box;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
  // The message is on standard error already: a box that cannot show changes nothing.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message.c_str(), window);
  box_showing = false;
}

}  // namespace nailfall
