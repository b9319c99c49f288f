/*
 * Builds the text of transcript lines without writing anything: a caller joins a stamp, which ends
 * in its own space, an event and a line end. Texts that come from outside pass through
 * quote_bytes, except a section's name, so a line break in them cannot split a transcript line.
 */
#include "hosts/common/transcript_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace nailfall {

std::string quote_bytes(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    // A plain char may be negative, and its shifted value would index before the start of kHex; as
    // unsigned, 0xE9 gives \xe9.
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b <= 0x7E) {
      out += c;
    } else {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  out += '"';
  return out;
}

std::string ticks_text(float duration) {
  // NaN equals nothing, itself included, so the loop below would never find a match for it.
  if (!std::isfinite(duration)) return std::isnan(duration) ? "nan" : duration < 0 ? "-inf" : "inf";
  // The fewest decimals that read back as the same single-precision number; a float needs
  // at most 150 of them.
  char text[256];
  for (int decimals = 0; decimals <= 150; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, static_cast<double>(duration));
    // For 0.2f, "0" reads back as 0 and the loop goes on; "0.2" matches and ends it.
    if (std::strtof(text, nullptr) == duration) break;
  }
  return text;
}

std::string stamp_text(Nanos time) {
  char stamp[32];
  // The milliseconds are cut off, not rounded: 12,345,999,999 ns gives "12.345 ".
  std::snprintf(stamp, sizeof stamp, "%" PRId64 ".%03" PRId64 " ", time / 1'000'000'000,
                time % 1'000'000'000 / 1'000'000);
  return stamp;
}

std::string tone_event(const ToneEvent& tone) {
  return "tone " + std::to_string(tone.frequency) + ' ' + ticks_text(tone.duration);
}

std::string text_event(int row, int column, int colour, std::string_view bytes) {
  return "text " + std::to_string(row) + ' ' + std::to_string(column) + ' ' +
         std::to_string(colour) + ' ' + quote_bytes(bytes);
}

std::string page_event(int page) {
  return "page " + std::to_string(page);
}

std::string section_event(std::string_view name) {
  return "section " + std::string(name);
}

std::string end_event(int status) {
  return "end " + std::to_string(status);
}

std::string error_event(std::string_view message, std::string_view place) {
  return "error " + quote_bytes(message) + ' ' + quote_bytes(place);
}

}  // namespace nailfall
