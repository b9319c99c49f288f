// Texts as the game handles them: upper-casing, and runs of spaces that erase a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nailfall {

// The text with a-z turned into A-Z and nothing else changed.
inline std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

// A run of n spaces.
inline std::string blanks(std::size_t n) {
  return std::string(n, ' ');
}

}  // namespace nailfall
