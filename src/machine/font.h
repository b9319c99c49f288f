// The 8 x 14 character font of the text grid, in code page 437.
#pragma once

#include <array>
#include <cstdint>

namespace nailfall {

// One glyph: 14 rows from the top, bit 7 of each row is the leftmost pixel.
using Glyph = std::array<std::uint8_t, 14>;

// The glyph of a character; characters the font lacks show as an empty cell.
const Glyph& glyph(std::uint8_t character);
// Whether the font draws this character (code 0 counts: it is the empty glyph).
bool has_glyph(std::uint8_t character);

}  // namespace nailfall
