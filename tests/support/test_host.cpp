/*
 * Feeds scripted keys to the machine on a virtual clock, so waits take no real time.
 */
#include "support/test_host.h"

#include "display/stop.h"
#include "host/calendar.h"

namespace nailfall::testing {

void TestHost::type(std::string_view characters) {
  for (const char c : characters) script.push_back({static_cast<std::uint8_t>(c), 0});
}

void TestHost::press_extended(std::uint8_t scan_code) {
  script.push_back({0, scan_code});
}

LocalTime TestHost::local_time() {
  return local_time_after(start_time, clock);
}

void TestHost::wait_until(Nanos deadline) {
  waits.push_back(deadline);
  // A past deadline changes nothing: at clock 100, waiting until 80 leaves 100.
  if (deadline > clock) clock = deadline;
}

void TestHost::take_keys(KeyQueue& queue, KeyWait wait) {
  if (!queue.empty()) return;
  if (script.empty()) {
    // With the script used up, no key could ever end a blocking wait.
    if (wait == KeyWait::block) throw ProgramEnd{0};
    ++polls_without_key;
    if (polls_without_key > 100000) throw ProgramEnd{0};  // a poll loop that would never end
    return;
  }
  // Runs before the push, so the hook still finds the queue empty.
  if (before_key) before_key();
  queue.push(script.front());
  script.pop_front();
}

}  // namespace nailfall::testing
