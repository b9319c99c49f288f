// A thread that SDL knows: SDL frees what it keeps for a thread (its error text) only for
// threads it started, and keeps Ctrl+C and SIGTERM out of them.
#pragma once

#include <SDL_thread.h>

#include <functional>
#include <memory>

namespace nailfall {

class SdlThread {
 public:
  SdlThread() = default;
  ~SdlThread() { join(); }
  SdlThread(const SdlThread&) = delete;
  SdlThread& operator=(const SdlThread&) = delete;

  // Runs `body` on a new thread with this name; false if none could be started.
  bool start(const char* name, std::function<void()> body);
  // Waits for the thread to end (nothing if it was not started or has been joined).
  void join();

 private:
  std::unique_ptr<std::function<void()>> body_;
  SDL_Thread* thread_ = nullptr;
};

}  // namespace nailfall
