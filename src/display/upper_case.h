// Upper-casing of texts: the letters a to z become A to Z and nothing else changes.
#pragma once

#include <string>
#include <string_view>

namespace nailfall {

// The text with a-z turned into A-Z.
inline std::string upper_case(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

}  // namespace nailfall
