// Code page 437, the character set of the screen, as hosts meet it in Unicode text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nailfall {

// The character of code page 437 that shows this Unicode code point, if there is one.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);
// The Unicode code point that shows this character of code page 437 as text; the control
// characters (below 32, and 127) have none and give U+FFFD.
char32_t cp437_to_unicode(std::uint8_t character);
// Appends that code point to `out` in UTF-8.
void append_cp437_as_utf8(std::string& out, std::uint8_t character);

}  // namespace nailfall
