/*
 * Turns drawn rows of characters into a bitmap table while compiling, so a lookup is one array
 * read and a malformed drawing stops the build.
 */
#include "machine/font.h"

#include <cstddef>

namespace nailfall {
namespace {

struct FontTable {
  std::array<Glyph, 256> glyphs{};
  // Tells a glyph drawn blank from a character with no drawing, whose rows stay zero.
  std::array<bool, 256> present{};
};

// A glyph is written as 14 rows of 8 characters, '#' for a lit pixel and '.' for an unlit one.
struct GlyphSource {
  unsigned code;
  const char* rows[14];
};

constexpr GlyphSource kGlyphs[] = {
#include "machine/font_glyphs.inc"
};

constexpr std::uint8_t parse_row(const char* row) {
  std::uint8_t bits = 0;
  for (int i = 0; i < 8; ++i) {
    if (row[i] != '#' && row[i] != '.') throw "glyph rows hold only '#' and '.'";
    // The leftmost character lands in bit 7: "#......#" gives 0x81.
    if (row[i] == '#') bits = static_cast<std::uint8_t>(bits | (0x80 >> i));
  }
  if (row[8] != '\0') throw "glyph rows are 8 characters wide";
  return bits;
}

constexpr FontTable build_font() {
  FontTable table;
  for (const GlyphSource& source : kGlyphs) {
    // The range test comes first, so that a code above 255 never indexes the table.
    if (source.code > 255 || table.present[source.code]) throw "each character is drawn once";
    for (std::size_t r = 0; r < 14; ++r) table.glyphs[source.code][r] = parse_row(source.rows[r]);
    table.present[source.code] = true;
  }
  return table;
}

constexpr FontTable kFont = build_font();

}  // namespace

const Glyph& glyph(std::uint8_t character) {
  return kFont.glyphs[character];
}

bool has_glyph(std::uint8_t character) {
  return kFont.present[character];
}

}  // namespace nailfall
