// The session reader fed arbitrary text: a fault with its line, or a session whose inputs,
// written again, read back the same; and a session that reads well, replayed to the game,
// ends with or without a fault of its own, never otherwise.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flow/program.h"
#include "fuzz/finding.h"
#include "game/file_ops.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#include "hosts/common/system_files.h"
#include "testkit/fake_host.h"

using namespace nailfall;

namespace {

// Sessions with more inputs than this are read, but neither written again nor replayed.
constexpr std::size_t kMostInputs = 200'000;

// A session as read: the clock at its start and every input.
struct Session {
  Nanos start = 0;
  std::vector<SessionRecord> records;
};

// A session that reads well, or none when it holds more than kMostInputs.
std::optional<Session> inputs(std::string_view text) {
  SessionReader reader(text);
  Session session;
  while (const std::optional<SessionRecord> record = reader.next()) {
    session.records.push_back(*record);
    if (session.records.size() > kMostInputs) return std::nullopt;
  }
  if (!reader.error().empty()) fuzz::finding("a fault read one input at a time, none read whole");
  session.start = reader.start();
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string fault = check_session(text);
  if (!fault.empty()) {
    if (!fault.starts_with("line ")) fuzz::finding("a fault without its line");
    if (fault.find('\n') != std::string::npos) fuzz::finding("a fault of more than one line");
    return 0;
  }
  const std::optional<Session> session = inputs(text);
  if (!session) return 0;
  const std::vector<SessionRecord>& records = session->records;
  if (records.empty() || records.back().input != SessionInput::end) {
    fuzz::finding("a session that reads well without its end");
  }

  // Written again, the inputs read back as they were.
  SessionLog again(session->start);
  for (const SessionRecord& record : records) again.add(record);
  const std::string written = again.text();
  if (!check_session(written).empty()) fuzz::finding("a session written again reads badly");
  const std::optional<Session> read_again = inputs(written);
  if (!read_again || read_again->records != records) {
    fuzz::finding("a session written again reads otherwise");
  }

  // Replayed to the game: it ends, with the replay's fault or without one.
  testing::FakeHost host;
  host.record = false;
  SessionReplayer replayer(host, text, 1);
  run_program(replayer, replayer.folder(DataFolder{&system_file_ops(), kCurrentFolder}));
  if (!replayer.fault().empty() && !replayer.fault().starts_with("line ")) {
    fuzz::finding("a replay's fault without its line");
  }
  return 0;
}
