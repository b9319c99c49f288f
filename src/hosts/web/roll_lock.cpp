// The honor roll's lock in the page. The game locks the roll's directory (flock) around a
// winner's update; in the browser the link wraps flock with this, which holds the program
// until the page has the lock that every tab of the page shares and the roll file holds the
// stored roll (page/roll_store.js). The page ends the lock when the update's flush has been
// committed, or at the latest when the game waits again.
#include <emscripten.h>
#include <sys/file.h>

namespace {

EM_ASYNC_JS(int, js_roll_lock, (), { return await Module.rollStore.lock(); });
EM_JS(void, js_roll_unlock, (), { Module.rollStore.unlock(); });

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name the linker's --wrap=flock gives it.
extern "C" int __wrap_flock(int /*fd*/, int operation) {
  if ((operation & LOCK_UN) != 0) {
    js_roll_unlock();
    return 0;
  }
  return js_roll_lock();
}
