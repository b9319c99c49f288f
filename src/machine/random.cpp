#include "machine/random.h"

#include <cstring>

namespace nailfall {

float RandomGenerator::random_unit() {
  state_ = static_cast<std::uint32_t>((std::uint64_t{state_} * 16598013u + 12820163u) & 0xFFFFFF);
  return static_cast<float>(state_) / 16777216.0f;
}

void RandomGenerator::reseed_random(double seed) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &seed, sizeof bits);
  // Bytes 4-5 and 6-7 of the double, least significant byte first, as 16-bit words.
  const auto low = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
  const auto high = static_cast<std::uint32_t>((bits >> 48) & 0xFFFF);
  state_ = ((low ^ high) << 8) | (state_ & 0xFF);
}

}  // namespace nailfall
