#include <dlfcn.h>

#include <iostream>
#include <system_error>

#include "app/send_win.h"

namespace nailfall {
namespace {

constexpr const char* kModuleName = "nailfall-send.so";
constexpr const char* kEntry = "nailfall_send_win_main";

using Entry = int (*)(const char*, const char*);

}  // namespace

int send_win(const std::filesystem::path& session, const std::string& url) {
  // Beside the program in a build tree, or where installing puts it relative to the program.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path here = error ? std::filesystem::path(".") : program.parent_path();
  std::string problem = std::string(kModuleName) + " not found";
  for (const std::filesystem::path& candidate :
       {here / kModuleName, here / NAILFALL_SEND_MODULE_DIR / kModuleName}) {
    if (!std::filesystem::exists(candidate)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      problem = dlerror();
      continue;
    }
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntry));
    if (entry != nullptr) return entry(session.c_str(), url.c_str());
    problem = candidate.string() + " cannot send a win";
    dlclose(module);
  }
  std::cerr << "nailfall: a win cannot be sent from here (" << problem << ")\n";
  return 1;
}

}  // namespace nailfall
