#include "machine/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace nailfall {
namespace {

// The magnitude as a digit string D and exponent e (magnitude = D x 10^e), rounded to seven
// significant digits (an eighth digit of 5 or more rounds up) without trailing zeros.
struct Digits {
  std::string digits;
  int exponent = 0;
};

Digits seven_digits(double magnitude) {
  // A float's exact decimal expansion has at most ~112 significant digits; printf gives it
  // exactly, so the eighth digit below is the true one.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%.120e", magnitude);
  std::string all;
  const char* p = buffer;
  for (; *p != 'e'; ++p) {
    if (*p != '.') all.push_back(*p);
  }
  int exponent10 = std::atoi(p + 1);  // magnitude = all[0].all[1..] x 10^exponent10

  std::string digits = all.substr(0, 7);
  if (all[7] >= '5') {
    int i = 6;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') {
      digits[static_cast<std::size_t>(i)] = '0';
      --i;
    }
    if (i < 0) {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent10;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int n = static_cast<int>(digits.size());
  return {digits, exponent10 - (n - 1)};
}

}  // namespace

std::string number_text(float value) {
  std::string text(1, std::signbit(value) && value != 0.0f ? '-' : ' ');
  // The game's numbers are whole counts; these only show what went wrong.
  if (std::isnan(value)) return " NaN ";
  if (std::isinf(value)) return text + "Inf ";
  if (value == 0.0f) return text + "0 ";

  const Digits d = seven_digits(std::fabs(static_cast<double>(value)));
  const int n = static_cast<int>(d.digits.size());
  const int e = d.exponent;
  if (e >= -7 && e <= 7 && n + e <= 7) {
    if (n + e > 0) {
      const auto whole = static_cast<std::size_t>(n + e);
      if (whole >= d.digits.size()) {
        text += d.digits + std::string(whole - d.digits.size(), '0');
      } else {
        text += d.digits.substr(0, whole) + "." + d.digits.substr(whole);
      }
    } else {
      text += "." + std::string(static_cast<std::size_t>(-(n + e)), '0') + d.digits;
    }
  } else {
    text += d.digits.substr(0, 1);
    if (n > 1) text += "." + d.digits.substr(1);
    const int exponent = n + e - 1;
    const std::string digits = std::to_string(std::abs(exponent));
    text += exponent < 0 ? "E-" : "E+";
    if (digits.size() < 2) text += '0';
    text += digits;
  }
  return text + " ";
}

}  // namespace nailfall
