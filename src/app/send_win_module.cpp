/*
 * Hands the session and the address as C strings, valid for the length of the call, to an entry
 * point looked up in a separately loaded module.
 */
#include <iostream>
#include <string>

#include "app/modules.h"
#include "app/send_win.h"

namespace nailfall {

int send_win(const std::filesystem::path& session, const std::string& url) {
  using Entry = int (*)(const char*, const char*);
  std::string problem;
  if (const auto entry = reinterpret_cast<Entry>(
          module_entry("nailfall-send.so", "nailfall_send_win_main", problem))) {
    return entry(session.c_str(), url.c_str());
  }
  std::cerr << "nailfall: a win cannot be sent from here (" << problem << ")\n";
  return 1;
}

}  // namespace nailfall
