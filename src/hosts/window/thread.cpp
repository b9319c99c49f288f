/*
 * Runs a callable on an SDL thread through a plain function that gets its address; `body_` owns
 * the callable, so it must stay until join() returns.
 */
#include "hosts/window/thread.h"

namespace nailfall {
namespace {

int run_body(void* body) {
  (*static_cast<std::function<void()>*>(body))();
  return 0;
}

}  // namespace

bool SdlThread::start(const char* name, std::function<void()> body) {
  body_ = std::make_unique<std::function<void()>>(std::move(body));
  thread_ = SDL_CreateThread(run_body, name, body_.get());
  return thread_ != nullptr;
}

void SdlThread::join() {
  if (thread_ == nullptr) return;
  SDL_WaitThread(thread_, nullptr);
  thread_ = nullptr;
}

}  // namespace nailfall
