// The six image blocks the game moves about: filled once at start-up, then only read.
#pragma once

#include <array>
#include <cstdint>

namespace nailfall {

struct Images {
  std::array<std::uint16_t, 301> ball_image{};
  std::array<std::uint16_t, 201> pin_image{};
  std::array<std::uint16_t, 301> pocket15_image{};
  std::array<std::uint16_t, 301> pocket5_magenta_image{};
  std::array<std::uint16_t, 301> pocket5_lightred_image{};
  std::array<std::uint16_t, 301> pocket7_image{};
};

}  // namespace nailfall
