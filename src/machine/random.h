// The 24-bit random-number generator; the ball's deflections come from it.
#pragma once

#include <cstdint>

namespace nailfall {

class RandomGenerator {
 public:
  static constexpr std::uint32_t kStartState = 327680;  // 5 x 65536

  // Advances the state once and returns state / 2^24.
  float random_unit();
  // Replaces bits 8-23 of the state with bytes 4-5 xor bytes 6-7 of the seed as a double.
  void reseed_random(double seed);

  std::uint32_t state() const { return state_; }                      // the 24-bit state, for tests
  void set_state(std::uint32_t state) { state_ = state & 0xFFFFFF; }  // for tests and replays

 private:
  std::uint32_t state_ = kStartState;
};

}  // namespace nailfall
