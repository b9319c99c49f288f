#include "app/modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace nailfall {

void* module_entry(const char* name, const char* entry, std::string& problem) {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path here = error ? std::filesystem::path(".") : program.parent_path();
  problem = std::string(name) + " not found";
  for (const std::filesystem::path& candidate : {here / name, here / NAILFALL_MODULE_DIR / name}) {
    if (!std::filesystem::exists(candidate)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      problem = dlerror();
      continue;
    }
    // The module stays loaded until the program ends: its threads and handlers live on.
    if (void* found = dlsym(module, entry)) return found;
    problem = candidate.string() + " has no " + entry;
    dlclose(module);
  }
  return nullptr;
}

}  // namespace nailfall
