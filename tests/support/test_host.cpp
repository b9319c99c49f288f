#include "support/test_host.h"

#include <chrono>

#include "display/stop.h"

namespace nailfall::testing {

void TestHost::type(std::string_view characters) {
  for (const char c : characters) script.push_back({static_cast<std::uint8_t>(c), 0});
}

void TestHost::press_extended(std::uint8_t scan_code) {
  script.push_back({0, scan_code});
}

LocalTime TestHost::local_time() {
  using namespace std::chrono;
  const sys_days day = year{start_time.year} / start_time.month / start_time.day;
  const auto since_start = duration_cast<milliseconds>(nanoseconds(clock));
  const auto moment = sys_time<milliseconds>(day) + hours(start_time.hour) +
                      minutes(start_time.minute) + seconds(start_time.second) +
                      milliseconds(start_time.hundredths * 10) + since_start;
  const sys_days today = floor<days>(moment);
  const year_month_day date(today);
  const hh_mm_ss<milliseconds> time(moment - today);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count()),
          static_cast<int>(time.subseconds().count() / 10)};
}

void TestHost::wait_until(Nanos deadline) {
  waits.push_back(deadline);
  if (deadline > clock) clock = deadline;
}

void TestHost::take_keys(KeyQueue& queue, KeyWait wait) {
  if (!queue.empty()) return;
  if (script.empty()) {
    if (wait == KeyWait::block) throw ProgramEnd{0};
    ++polls_without_key;
    if (polls_without_key > 100000) throw ProgramEnd{0};  // a poll loop that would never end
    return;
  }
  if (before_key) before_key();
  queue.push(script.front());
  script.pop_front();
}

}  // namespace nailfall::testing
