#include "hosts/web/roll_import.h"

#include <algorithm>

#include "machine/font.h"

namespace nailfall {
namespace {

constexpr std::size_t kEntryBytes = 24, kNameBytes = 12, kEntries = 6;

bool name_byte(std::uint8_t byte) {
  return byte == ' ' || (byte != 0 && has_glyph(byte));
}

bool date_byte(std::uint8_t byte) {
  return byte == ' ' || byte == '-' || (byte >= '0' && byte <= '9');
}

}  // namespace

std::string roll_import_problem(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "The file is empty.";
  if (bytes.size() > kEntries * kEntryBytes || bytes.size() % kEntryBytes != 0) {
    return "An honor roll holds six entries of 24 bytes (144 bytes); this file has " +
           std::to_string(bytes.size()) + ".";
  }
  for (std::size_t at = 0; at < bytes.size(); at += kEntryBytes) {
    const auto entry = bytes.subspan(at, kEntryBytes);
    if (std::all_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b == 0; })) continue;
    const std::string which = "Entry " + std::to_string(at / kEntryBytes + 1);
    if (!std::all_of(entry.begin(), entry.begin() + kNameBytes, name_byte)) {
      return which + " has a name with characters the game cannot show.";
    }
    if (!std::all_of(entry.begin() + kNameBytes, entry.end(), date_byte)) {
      return which + " has a date that is not a date.";
    }
  }
  return {};
}

}  // namespace nailfall
