// Code page 437, the character set of the screen, as hosts meet it in Unicode text.
#pragma once

#include <cstdint>
#include <optional>

namespace nailfall {

// The character of code page 437 that shows this Unicode code point, if there is one.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);
// The Unicode code point a character of the screen shows: printable ASCII and 128-255; 0 for
// the control characters below 32 and 127.
char32_t unicode_from_cp437(std::uint8_t byte);
// The Unicode code point that shows this character of code page 437 as text; the control
// characters (below 32, and 127) have none and give U+FFFD.
char32_t cp437_to_unicode(std::uint8_t character);

}  // namespace nailfall
