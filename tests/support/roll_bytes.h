// Honor rolls as their file holds them: up to six entries of 24 bytes, each a name and a
// date of 12 bytes.
#pragma once

#include <string>

namespace nailfall::testing {

// One entry: the name and the date, each cut or filled with spaces to 12 bytes.
inline std::string roll_entry(std::string name, std::string date = "12-22-2026") {
  name.resize(12, ' ');
  date.resize(12, ' ');
  return name + date;
}

// A roll of two entries of 12-22-2026, OLD ONE above OLD TWO, and four empty ones.
inline std::string old_roll() {
  return roll_entry("OLD ONE") + roll_entry("OLD TWO") + std::string(4 * 24, '\0');
}

// A full roll after `name` won on 12-22-2026: its entry on top of the first five of `roll`.
inline std::string roll_after_win(const std::string& name, const std::string& roll) {
  return roll_entry(name) + roll.substr(0, 5 * 24);
}

}  // namespace nailfall::testing
