// The yardstick of the real-time pace: what this machine's clock and scheduler reach with
// nothing of the game in the way. Each group of ticks starts afresh; each tick is slept to
// its deadline, OFFSET_US after the group's start, and written as a line "S.mmm tick", time
// stamped the way the headless program stamps its transcript. Groups are apart by a line
// "S.mmm gap" and a tenth of a second.
//
//   bare_pace GROUPS OFFSET_US...
#include <time.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void sleep_until(std::int64_t deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  until.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

void stamp(std::int64_t since, const char* what) {
  const std::int64_t t = monotonic_ns() - since;
  std::printf("%" PRId64 ".%03" PRId64 " %s\n", t / 1'000'000'000, t % 1'000'000'000 / 1'000'000,
              what);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: bare_pace GROUPS OFFSET_US...\n", stderr);
    return 2;
  }
  const int groups = std::atoi(argv[1]);
  std::vector<std::int64_t> offsets;
  for (int i = 2; i < argc; ++i) offsets.push_back(std::atoll(argv[i]) * 1000);
  const std::int64_t since = monotonic_ns();
  for (int group = 0; group < groups; ++group) {
    const std::int64_t start = monotonic_ns();
    for (const std::int64_t offset : offsets) {
      sleep_until(start + offset);
      stamp(since, "tick");
    }
    stamp(since, "gap");
    sleep_until(monotonic_ns() + 100'000'000);
  }
  return 0;
}
