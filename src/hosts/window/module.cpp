// The window host as a module that the program loads only when it opens a window, so that a
// headless run never maps SDL and the many libraries it brings. The module holds the whole
// game and runs it; only the options cross.
#include "flow/program.h"
#include "hosts/window/window.h"

extern "C" __attribute__((visibility("default"))) int nailfall_window_main(
    const nailfall::WindowOptions* options) {
  return nailfall::play_in_window(*options, [](nailfall::Host& host, nailfall::FileOps& files) {
    return nailfall::run_program(host, files);
  });
}
