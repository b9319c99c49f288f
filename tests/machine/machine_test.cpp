// The counted wait on the virtual clock: its length, and the one cadence of deadlines that
// consecutive waits keep until something else stops the game.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "machine/tones.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

constexpr Nanos kMs = 1'000'000;

TEST(CountedWait, WaitsTenthsOfAMillisecondOnTheHostClock) {
  testing::FakeHost host;
  Machine machine(host);
  machine.count_wait(250);
  EXPECT_EQ(host.clock, 25 * kMs);
  machine.count_wait(0);
  machine.count_wait(-5);
  EXPECT_EQ(host.clock, 25 * kMs);
  EXPECT_EQ(host.waits.size(), 1u);
}

// Each deadline counts from the one before, however long the game worked or overslept in
// between: what came late is caught up by the deadlines after it. Only a stop of the game
// (a key read, a tone it waited for, a stop the host reports) starts the cadence afresh: from
// now, or for a tone from where its wait should have ended, so that its oversleeping is
// caught up too.
TEST(CountedWait, KeepsOneCadenceUntilTheGameStops) {
  testing::FakeHost host;
  Machine machine(host);
  using Stop = std::function<void()>;
  const Stop none;
  const Stop key_read = [&] { machine.keyboard.poll_key(); };
  const Stop host_stop = [&] { ++host.stop_count; };
  // A tone of 33 periods (56.6 ms) and one that waits for it, waking 2 ms late.
  const Stop tone_wait = [&] {
    machine.tones.sound_tone(1200, 1);
    host.lateness = [](int) { return 2 * kMs; };
    machine.tones.sound_tone(1200, 1);
    host.lateness = nullptr;
  };
  // The second tone's wait should end one period before the first tone ends.
  const Nanos tone_wait_end = 93 * kMs + sound_periods(33 - 1);
  struct Step {
    const char* what;
    Nanos work;  // virtual time spent before the wait
    const Stop& stop;
    int counts;
    Nanos deadline;  // of the wait; 0 when nothing is waited
  };
  const Step steps[] = {
      {"the first wait of all: from now", 5 * kMs, none, 100, 15 * kMs},
      {"3 ms of work: from the deadline before", 3 * kMs, none, 100, 25 * kMs},
      {"15 ms of work, more than a wait: still", 15 * kMs, none, 100, 35 * kMs},
      {"caught up: 5 ms after the last deadline", 0, none, 100, 45 * kMs},
      {"no counts wait nothing", 2 * kMs, none, 0, 0},
      {"nor do negative ones", 0, none, -3, 0},
      {"a key read: from now", 30 * kMs, key_read, 50, 82 * kMs},
      {"a stop of the host: from now", 6 * kMs, host_stop, 50, 93 * kMs},
      {"a tone's wait: from its deadline", 0, tone_wait, 10, tone_wait_end + 1 * kMs},
      {"and on from there", 0, none, 10, tone_wait_end + 2 * kMs},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    host.clock += step.work;
    if (step.stop) step.stop();
    const Nanos before = host.clock;
    const std::size_t waits = host.waits.size();
    machine.count_wait(step.counts);
    if (step.deadline == 0) {
      EXPECT_EQ(host.waits.size(), waits);
      EXPECT_EQ(host.clock, before);
    } else {
      ASSERT_EQ(host.waits.size(), waits + 1);
      EXPECT_EQ(host.waits.back(), step.deadline);
      EXPECT_EQ(host.clock, std::max(before, step.deadline));
    }
  }
}

}  // namespace
}  // namespace nailfall
