#include "app/modules.h"

#include <dlfcn.h>

#include <filesystem>

#include "hosts/common/program_place.h"

namespace nailfall {

void* module_entry(const char* name, const char* entry, std::string& problem) {
  problem = std::string(name) + " not found";
  for (const std::filesystem::path& candidate : beside_program(name, NAILFALL_MODULE_DIR)) {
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
