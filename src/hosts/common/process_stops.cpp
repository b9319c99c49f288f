/*
 * Counts SIGCONT signals in a handler that also calls the plain handler it took the place of, if
 * there was one.
 */
#include "hosts/common/process_stops.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace nailfall {
namespace {

std::atomic<std::uint64_t> continues{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counted in a signal handler");

struct sigaction previous {};

void continued(int signal) {
  continues.fetch_add(1, std::memory_order_relaxed);
  // SIG_DFL and SIG_IGN are markers, not functions, and an SA_SIGINFO handler takes three
  // arguments, so none of these is called here.
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL &&
      previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
  }
}

}  // namespace

void count_process_stops() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = &continued;
    sigemptyset(&action.sa_mask);
    // Restartable system calls go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &action, &previous);
  });
}

std::uint64_t process_stops() {
  return continues.load(std::memory_order_relaxed);
}

}  // namespace nailfall
