// Keys as the tests write them: a character's code, or an extended key's scan code.
#pragma once

#include <cstdint>

#include "machine/keyboard.h"

namespace nailfall::testing {

inline Key ch(int code) {
  return Key{static_cast<std::uint8_t>(code), 0};
}
inline Key ext(int scan) {
  return Key{0, static_cast<std::uint8_t>(scan)};
}

}  // namespace nailfall::testing
