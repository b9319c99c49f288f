/*
 * Checks the bytes of a roll file and words the first problem found for the user. The size is
 * tested first, because the entry, name and date checks index fixed places without bounds tests of
 * their own; then the entries are taken in order, the name before the date.
 */
#include "hosts/web/roll_import.h"

#include <algorithm>

#include "machine/font.h"

namespace nailfall {
namespace {

constexpr std::size_t kEntryBytes = 24, kNameBytes = 12, kEntries = 6;

bool name_byte(std::uint8_t byte) {
  // A space passes without a glyph, and a zero byte fails even if the font has one for it.
  return byte == ' ' || (byte != 0 && has_glyph(byte));
}

// The number of the digits at `text`, or -1 when one is not a digit.
int number(std::span<const std::uint8_t> text) {
  int value = 0;
  for (const std::uint8_t byte : text) {
    if (byte < '0' || byte > '9') return -1;
    value = value * 10 + (byte - '0');
  }
  return value;
}

// A date as the game writes it: a real day as MM-DD-YYYY, then two spaces.
bool game_date(std::span<const std::uint8_t> date) {
  if (date[2] != '-' || date[5] != '-' || date[10] != ' ' || date[11] != ' ') return false;
  const int month = number(date.subspan(0, 2)), day = number(date.subspan(3, 2));
  const int year = number(date.subspan(6, 4));
  // The -1 that number gives for a non-digit fails these range tests too; the year 0000 passes.
  if (month < 1 || month > 12 || day < 1 || year < 0) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // So 02-29-2000 is a real day and 02-29-1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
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
    // One nonzero byte is enough to make the entry face both checks below.
    if (std::all_of(entry.begin(), entry.end(), [](std::uint8_t b) { return b == 0; })) continue;
    const std::string which = "Entry " + std::to_string(at / kEntryBytes + 1);
    if (!std::all_of(entry.begin(), entry.begin() + kNameBytes, name_byte)) {
      return which + " has a name with characters the game cannot show.";
    }
    if (!game_date(entry.subspan(kNameBytes))) {
      return which + " has a date that is not a date.";
    }
  }
  return {};
}

}  // namespace nailfall
