#include "machine/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace nailfall {
namespace {

struct NumberCase {
  float value;
  const char* text;
};

// Each expected text follows from the value's exact binary expansion: seven significant
// digits, an eighth digit of 5 or more rounding up, trailing zeros dropped, fixed notation for
// exponents -7..7 with at most seven digits before the point.
constexpr NumberCase kNumbers[] = {
    {10.0f, " 10 "},
    {160.0f, " 160 "},
    {5.0f, " 5 "},
    {0.0f, " 0 "},
    {-0.0f, " 0 "},
    {-3.0f, "-3 "},
    {0.5f, " .5 "},
    {2.5f, " 2.5 "},
    {0.1f, " .1 "},  // 0.100000001490116...
    {-0.1f, "-.1 "},
    {123.456f, " 123.456 "},  // 123.456001281738...
    {1.0f / 3.0f, " .3333333 "},
    {2.0f / 3.0f, " .6666667 "},  // 0.66666668653... rounds up
    {100000.5f, " 100000.5 "},
    {1200000.0f, " 1200000 "},  // whole part padded with zeros, no point
    {1000000.0f, " 1000000 "},
    {1234567.0f, " 1234567 "},
    {9999999.0f, " 9999999 "},
    {1e7f, " 1E+07 "},  // D = 1, e = 7: eight places before the point
    {12345678.0f, " 1.234568E+07 "},
    {-12345678.0f, "-1.234568E+07 "},
    // The eighth digit is exactly 5 in the exact value: it rounds up, never to even.
    {12345665.0f, " 1.234567E+07 "},
    {12345675.0f, " 1.234568E+07 "},
    {1234567.5f, " 1234568 "},
    // 123456.4453125 exactly: the eighth digit is 4, so it rounds down even though rounding
    // first to eight digits would give a 5.
    {123456.4453125f, " 123456.4 "},
    // Carries that add a digit and change the exponent (and so the notation).
    {0x1.0c6f7ap-20f, " .000001 "},  // 9.9999999747e-07
    {0.01f, " .01 "},                // 0.0099999997764...
    {0x1.74876ep+36f, " 1E+11 "},    // 99999997952
    {1e-8f, " 1E-08 "},              // 9.99999993922e-09
    {1e38f, " 1E+38 "},              // 9.99999968e37
    // Small values: e = -7 is still fixed, e = -8 is scientific.
    {1e-7f, " .0000001 "},
    {-1e-7f, "-.0000001 "},
    {1.2e-6f, " .0000012 "},
    {1.5e-7f, " 1.5E-07 "},
    {1.25e-8f, " 1.25E-08 "},
    {std::numeric_limits<float>::max(), " 3.402823E+38 "},
    {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
    // Never a count of the game, but shown plainly rather than as garbage.
    {std::numeric_limits<float>::infinity(), " Inf "},
    {-std::numeric_limits<float>::infinity(), "-Inf "},
    {std::numeric_limits<float>::quiet_NaN(), " NaN "},
};

TEST(NumberText, FollowsTheDigitAndNotationRules) {
  for (const NumberCase& c : kNumbers) {
    EXPECT_EQ(number_text(c.value), c.text) << "value " << c.value;
  }
}

}  // namespace
}  // namespace nailfall
