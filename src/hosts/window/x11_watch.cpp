#include "hosts/window/x11_watch.h"

#include <SDL_syswm.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace nailfall {
namespace {

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIoErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);

std::atomic<Window> watched{0};
std::atomic<bool> destroyed{false};
XErrorHandler previous_error_handler = nullptr;
ConnectionLost connection_lost = nullptr;

// Errors of requests on the window once it is gone mean only that (SDL also wakes its event
// loop by an event sent to the window); any other error goes to Xlib's handler.
int on_error(Display* display, XErrorEvent* error) {
  const Window window = watched.load();
  if ((error->error_code == BadWindow || error->error_code == BadDrawable) && window != 0 &&
      error->resourceid == window) {
    destroyed = true;
    return 0;
  }
  return previous_error_handler != nullptr ? previous_error_handler(display, error) : 0;
}

int on_io_error(Display*) {
  connection_lost();
  _exit(1);
}

}  // namespace

void prepare_x11(ConnectionLost lost) {
  if (SDL_getenv("DISPLAY") == nullptr) return;
  // Loaded for good: the handlers live in the program until it ends.
  void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
  if (xlib == nullptr) return;
  const auto set_error = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
  const auto set_io_error = reinterpret_cast<SetIoErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
  if (set_error == nullptr || set_io_error == nullptr) return;
  connection_lost = lost;
  previous_error_handler = set_error(on_error);
  set_io_error(on_io_error);
}

void watch_x11(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (connection_lost == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
      info.subsystem != SDL_SYSWM_X11) {
    return;
  }
  watched = info.info.x11.window;
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool x11_window_destroyed(const SDL_Event& event) {
  if (event.type == SDL_SYSWMEVENT && event.syswm.msg->subsystem == SDL_SYSWM_X11) {
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == DestroyNotify && x.xdestroywindow.window == watched.load()) destroyed = true;
  }
  return destroyed;
}

bool x11_window_destroyed() {
  return destroyed;
}

}  // namespace nailfall
