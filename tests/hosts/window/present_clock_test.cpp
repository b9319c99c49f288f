#include "hosts/window/present_clock.h"

#include <gtest/gtest.h>

namespace nailfall {
namespace {

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kRefresh = 16 * kMs;

TEST(PresentClock, NothingIsDueWhileNothingChanged) {
  PresentClock clock(kRefresh);
  clock.resumed(0);
  EXPECT_FALSE(clock.due());
  clock.changed(100 * kMs);
  clock.handed_over(100 * kMs);
  EXPECT_FALSE(clock.due());
}

TEST(PresentClock, TheFirstChangeAfterAQuietSpellIsDueAtOnce) {
  PresentClock clock(kRefresh);
  clock.resumed(0);
  clock.changed(1 * kMs);
  clock.handed_over(1 * kMs);
  // A long wait for a key, then a key: the game draws its answer and waits again.
  clock.resumed(5000 * kMs);
  EXPECT_FALSE(clock.changed(5000 * kMs + 20'000));  // not in the middle of drawing...
  ASSERT_TRUE(clock.due());
  EXPECT_LE(*clock.due(), 5000 * kMs + 30'000);  // ...but at the next wait, at once
}

TEST(PresentClock, LaterChangesAreDueAtMostOnceARefresh) {
  PresentClock clock(kRefresh);
  clock.resumed(0);
  clock.changed(20 * kMs);
  clock.handed_over(20 * kMs);
  // The ball moves every millisecond: each step is a change and a wait.
  for (Nanos t = 21 * kMs; t < 36 * kMs; t += kMs) {
    clock.resumed(t);
    clock.changed(t);
    ASSERT_TRUE(clock.due());
    EXPECT_EQ(*clock.due(), 36 * kMs) << t;
  }
}

TEST(PresentClock, ALongStretchOfDrawingIsHandedOverOnceARefresh) {
  PresentClock clock(kRefresh);
  clock.resumed(0);
  int handed = 0;
  // 100 ms of drawing without a wait, a change every 0.1 ms.
  for (Nanos t = 0; t <= 100 * kMs; t += kMs / 10) {
    if (clock.changed(t)) {
      clock.handed_over(t);
      ++handed;
    }
  }
  // At 16, 32, 48, 64, 80 and 96 ms: none in the first refresh, then one a refresh.
  EXPECT_EQ(handed, 6);
}

TEST(PresentClock, DrawingRightAfterAWaitWaitsForTheNextWait) {
  // The ball is erased right after its wait and put back at once: the erased picture must
  // not be handed over between the two.
  PresentClock clock(kRefresh);
  clock.resumed(0);
  clock.changed(kMs);
  clock.handed_over(kMs);
  clock.resumed(50 * kMs);
  EXPECT_FALSE(clock.changed(50 * kMs + 1000));  // erased
  EXPECT_FALSE(clock.changed(50 * kMs + 2000));  // put back
  ASSERT_TRUE(clock.due());
  EXPECT_LE(*clock.due(), 50 * kMs + 3000);  // handed over at the wait that follows
}

}  // namespace
}  // namespace nailfall
