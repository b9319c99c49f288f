// Code page 437, the character set of the screen, mapped to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace nailfall {

// The character of code page 437 that shows this Unicode code point, if there is one.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);
// The Unicode code point shown by this code page 437 character.
char32_t unicode_from_cp437(std::uint8_t character);

}  // namespace nailfall
