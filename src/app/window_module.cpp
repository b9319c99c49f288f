#include "app/window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "hosts/window/options.h"

namespace nailfall {
namespace {

constexpr const char* kModuleName = "nailfall-window.so";
constexpr const char* kEntry = "nailfall_window_main";

using Entry = int (*)(const WindowOptions*);

}  // namespace

int play_in_window_module(const WindowOptions& options) {
  // Beside the program in a build tree, or where installing puts it relative to the program.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path here = error ? std::filesystem::path(".") : program.parent_path();
  std::string problem;
  for (const std::filesystem::path& candidate :
       {here / kModuleName, here / NAILFALL_WINDOW_MODULE_DIR / kModuleName}) {
    if (!std::filesystem::exists(candidate)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      problem = dlerror();
      continue;
    }
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntry));
    if (entry == nullptr) {
      problem = candidate.string() + " has no window host";
      dlclose(module);
      continue;
    }
    // The module stays loaded until the program ends: its threads and handlers live on.
    return entry(&options);
  }
  std::cerr << "nailfall: the window host could not be loaded ("
            << (problem.empty() ? std::string(kModuleName) + " not found" : problem)
            << "); nailfall --headless plays without a display\n";
  return 1;
}

}  // namespace nailfall
