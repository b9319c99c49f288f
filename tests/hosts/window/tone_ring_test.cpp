#include "hosts/window/tone_ring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace nailfall {
namespace {

ToneEvent numbered(Nanos n) {
  ToneEvent tone;
  tone.start = n;
  tone.end = n + 1;
  return tone;
}

std::vector<Nanos> take(ToneRing& ring) {
  std::vector<Nanos> taken;
  ring.take_all([&](const ToneEvent& tone) { taken.push_back(tone.start); });
  return taken;
}

TEST(ToneRing, AFullRingRefusesAToneAndTakesAgainOnceEmptied) {
  ToneRing ring;
  // Around the end of the ring twice: the places are reused in order.
  for (Nanos round = 0; round < 3; ++round) {
    const Nanos base = round * 1000;
    for (std::size_t i = 0; i < ToneRing::kCapacity; ++i) {
      ASSERT_TRUE(ring.put(numbered(base + static_cast<Nanos>(i))));
    }
    EXPECT_FALSE(ring.put(numbered(-1)));
    const std::vector<Nanos> taken = take(ring);
    ASSERT_EQ(taken.size(), ToneRing::kCapacity);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      EXPECT_EQ(taken[i], base + static_cast<Nanos>(i));
    }
    EXPECT_TRUE(ring.empty());
    // A partial round shifts where the next one starts in the ring.
    ASSERT_TRUE(ring.put(numbered(base + 999)));
    EXPECT_EQ(take(ring), std::vector<Nanos>{base + 999});
  }
}

TEST(ToneRing, EveryToneArrivesOnceAndInOrderWhileTheTakerRuns) {
  ToneRing ring;
  constexpr Nanos kTones = 200'000;
  std::thread putter([&] {
    for (Nanos n = 0; n < kTones;) {
      if (ring.put(numbered(n))) ++n;
    }
  });
  std::vector<Nanos> taken;
  while (taken.size() < static_cast<std::size_t>(kTones)) {
    ring.take_all([&](const ToneEvent& tone) {
      // The whole event arrives as it was put, never half written.
      EXPECT_EQ(tone.end, tone.start + 1);
      taken.push_back(tone.start);
    });
  }
  putter.join();
  for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], static_cast<Nanos>(i));
}

}  // namespace
}  // namespace nailfall
