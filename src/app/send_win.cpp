// The module that sends a won game: loaded by send_win (send_win_module.cpp).
#include <httplib.h>

#include <filesystem>

#include <iostream>
#include <nlohmann/json.hpp>

#include "app/command_line.h"
#include "hosts/common/session_file.h"

namespace nailfall {
namespace {

// Reads the session before connecting, so an unreadable file is reported without any network
// traffic.
int send(const std::filesystem::path& session, const std::string& url) {
  const SessionText text = read_session_file(session);
  if (!text.error.empty()) {
    std::cerr << "nailfall: " << text.error << '\n';
    return kUsageStatus;
  }
  // The server's address, and the path the API hangs under.
  const std::size_t host = url.find("://") + 3;
  // The search starts behind the scheme, so it finds the slash that begins the path. A path of
  // /roll/ gives the prefix /roll and posts to /roll/api/wins; without a path the base is the
  // whole address.
  const std::size_t slash = url.find('/', host);
  const std::string base = url.substr(0, slash);
  std::string prefix = slash == std::string::npos ? "" : url.substr(slash);
  while (prefix.ends_with('/')) prefix.pop_back();

  httplib::Client client(base);
  client.set_connection_timeout(10, 0);
  client.set_read_timeout(60, 0);
  const httplib::Result result = client.Post(prefix + "/api/wins", text.text, "text/plain");
  // False only when no HTTP response came, a timeout included; a refusal by the server passes on
  // to the status test below.
  if (!result) {
    std::cerr << "nailfall: cannot reach the roll server at " << url << ": "
              << httplib::to_string(result.error()) << '\n';
    return 1;
  }
  // With exceptions turned off, a body that is not JSON becomes a discarded value, which is no
  // object.
  const nlohmann::json body = nlohmann::json::parse(result->body, nullptr, false);
  if (result->status == 201 && body.is_object()) {
    std::cout << "Listed on the shared roll as entry " << body.value("id", 0LL) << ": "
              << body.value("name", "") << ", " << body.value("date", "") << ", "
              << body.value("minutes", 0)
              << (body.value("minutes", 0) == 1 ? " minute" : " minutes")
              << (body["speed"].is_string() ? ", speed " + body["speed"].get<std::string>() : "")
              << '\n';
    return 0;
  }
  const std::string why = body.is_object() && body["error"].is_string()
                              ? body["error"].get<std::string>()
                              : "status " + std::to_string(result->status);
  std::cerr << "nailfall: the roll server refused " << session.string() << " (" << result->status
            << "): " << why << '\n';
  return 1;
}

}  // namespace
}  // namespace nailfall

// C linkage keeps the plain name that send_win looks up as a string. The cast there checks
// nothing, so both signatures have to change together.
extern "C" __attribute__((visibility("default"))) int nailfall_send_win_main(const char* session,
                                                                             const char* url) {
  return nailfall::send(session, url);
}
