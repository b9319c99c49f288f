// The window host as a module that the program loads only when it opens a window, so that a
// headless run never maps SDL and the many libraries it brings. The module holds the whole
// game and runs it; only the options cross.
#include <iostream>

#include "flow/program.h"
#include "hosts/common/system_files.h"
#include "hosts/window/window.h"

extern "C" __attribute__((visibility("default"))) int nailfall_window_main(
    const nailfall::WindowOptions* options) {
  static nailfall::SystemFileOps files([](std::string_view notice) {
    if (!notice.empty()) std::cerr << "nailfall: " << notice << '\n';
    nailfall::tell_in_title(notice);
  });
  return nailfall::play_in_window(*options, nailfall::DataFolder{&files, options->data_dir},
                                  [](nailfall::Host& host, const nailfall::DataFolder& data) {
                                    return nailfall::run_program(host, data);
                                  });
}
