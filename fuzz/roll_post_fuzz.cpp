// Fuzzes the roll server's answer to a posted session: any body gets one of the answers a
// client is promised, as JSON, and a listed win holds an entry as the game signs it; the same
// body posted again is a duplicate.
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz/finding.h"
#include "server/roll_server.h"
#include "server/verify.h"

namespace {

using nailfall::server::Entry;

// The database, in memory.
class MemoryStore final : public nailfall::server::Store {
 public:
  std::optional<Entry> add(const nailfall::server::Win& win, const std::string& hash,
                           const std::string&, const std::string& received) override {
    if (!hashes_.emplace(hash, next_).second) return std::nullopt;
    return Entry{next_++, win, received};
  }
  bool has(const std::string& hash) override { return hashes_.contains(hash); }
  std::vector<Entry> list(const nailfall::server::Query&) override { return {}; }
  std::optional<std::string> session(std::int64_t) override { return std::nullopt; }

 private:
  std::map<std::string, std::int64_t> hashes_;
  std::int64_t next_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using nailfall::fuzz::finding;
  const std::string body(reinterpret_cast<const char*>(data), size);
  MemoryStore store;
  // The replay runs in process here: the child's bounds are the server's, not the replay's.
  const auto verify = [](std::string_view text) { return nailfall::server::verify_session(text); };
  const nailfall::server::Answer answer =
      nailfall::server::post_win(store, body, std::size_t{8} << 20, verify);
  const nlohmann::json json = nlohmann::json::parse(answer.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) finding("an answer that is no JSON object");
  if (answer.status == 201) {
    const std::string date = json.value("date", "");
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') finding("a win without its date");
    if (!json["name"].is_string() || json["name"].get<std::string>().ends_with(' ')) {
      finding("a name with its trailing spaces");
    }
    if (json.value("minutes", -1) < 0) finding("a win without its minutes");
    if (nailfall::server::post_win(store, body, std::size_t{8} << 20, verify).status != 409) {
      finding("a win listed twice");
    }
  } else if (answer.status == 422) {
    const std::string error = json.value("error", "");
    if (error.empty() || error.find('\n') != std::string::npos) {
      finding("a refusal without its one line");
    }
  } else {
    finding("an answer of another status");
  }
  return 0;
}
