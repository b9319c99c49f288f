/*
 * Checks which byte sequences are accepted as a roll file and which are turned away. The helper
 * joins entries and brings them to an exact length, and the table pairs each result with the
 * verdict expected from roll_import_problem, where an empty answer means accepted.
 */
#include "hosts/web/roll_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/roll_bytes.h"

namespace nailfall {
namespace {

using testing::roll_entry;

// The entries one after another, cut or filled with zero bytes to `size`.
std::vector<std::uint8_t> roll(const std::vector<std::string>& entries, std::size_t size) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
  // One entry brought to 144 bytes is followed by zeros, which must pass as unused places. A size
  // below the joined length cuts the entry instead, as 12 does.
  bytes.resize(size, 0);
  return bytes;
}

TEST(RollImport, TakesWhatTheGameWritesAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool taken;
  };
  // The sizes follow from entries of 24 bytes: 144 holds six, 168 holds seven, 12 is half of one.
  // Dates are month-day-year and must exist in the calendar: 2028 is a leap year, but 2100 divides
  // by 100 and not by 400, so it has no February 29. The name with a zero inside passes its
  // length, 4, because the literal alone would end at the zero.
  const Case cases[] = {
      {"a first win", roll({roll_entry("Tester", "12-22-2026")}, 144), true},
      {"six entries", roll(std::vector(6, roll_entry("Ana", "01-02-2027")), 144), true},
      {"an accented name", roll({roll_entry("B\x82la", "01-02-2027")}, 144), true},
      {"a shorter file, whole entries", roll({roll_entry("Ana", "01-02-2027")}, 48), true},
      {"empty", {}, false},
      {"one byte more", roll({roll_entry("Ana", "01-02-2027")}, 145), false},
      {"seven entries", roll(std::vector(7, roll_entry("Ana", "01-02-2027")), 168), false},
      {"half an entry", roll({roll_entry("Ana", "01-02-2027")}, 12), false},
      {"a zero inside a name", roll({roll_entry(std::string("An\0a", 4), "01-02-2027")}, 144),
       false},
      {"a letter in a date", roll({roll_entry("Ana", "01-02-2O27")}, 144), false},
      {"the last day of a leap February", roll({roll_entry("Ana", "02-29-2028")}, 144), true},
      {"a year's first and last day",
       roll({roll_entry("A", "01-01-0000"), roll_entry("B", "12-31-9999")}, 144), true},
      {"a February 29 of no leap year", roll({roll_entry("Ana", "02-29-2100")}, 144), false},
      {"month 13", roll({roll_entry("Ana", "13-01-2027")}, 144), false},
      {"day 0", roll({roll_entry("Ana", "01-00-2027")}, 144), false},
      {"April 31", roll({roll_entry("Ana", "04-31-2027")}, 144), false},
      {"day first", roll({roll_entry("Ana", "2027-01-02")}, 144), false},
      {"dashes and spaces only", roll({roll_entry("Ana", "  -  -    ")}, 144), false},
      {"a blank date", roll({roll_entry("Ana", "")}, 144), false},
      {"a digit after the date", roll({roll_entry("Ana", "01-02-20270")}, 144), false},
      {"a text file", roll({roll_entry("<html>", "<body>")}, 144), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(roll_import_problem(c.bytes).empty(), c.taken) << c.name;
  }
}

}  // namespace
}  // namespace nailfall
