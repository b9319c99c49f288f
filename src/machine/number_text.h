// The text of a number on the screen: sign or space, up to 7 significant digits in fixed or
// scientific notation, then one space.
#pragma once

#include <string>

namespace nailfall {

// The number's text as `print_number` writes it, e.g. " 10 ", "-3 ", " .5 ", " 1E+07 ".
std::string number_text(float value);

}  // namespace nailfall
