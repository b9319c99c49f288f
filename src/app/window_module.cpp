/*
 * Looks up the window host's entry point and lends it the options by pointer; the cast checks
 * nothing, so Entry has to match the module's function.
 */
#include "app/window_module.h"

#include <iostream>
#include <string>

#include "app/modules.h"
#include "hosts/window/options.h"

namespace nailfall {

int play_in_window_module(const WindowOptions& options) {
  using Entry = int (*)(const WindowOptions*);
  std::string problem;
  if (const auto entry = reinterpret_cast<Entry>(
          module_entry("nailfall-window.so", "nailfall_window_main", problem))) {
    return entry(&options);
  }
  std::cerr << "nailfall: the window host could not be loaded (" << problem
            << "); nailfall --headless plays without a display\n";
  return 1;
}

}  // namespace nailfall
