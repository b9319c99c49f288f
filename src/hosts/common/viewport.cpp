#include "hosts/common/viewport.h"

#include <algorithm>

namespace nailfall {

Rect picture_rect(int window_width, int window_height) {
  if (window_width <= 0 || window_height <= 0) return {};
  Rect rect;
  // 64-bit products: a window of any size must not overflow.
  const long long w = window_width, h = window_height;
  if (w * 3 >= h * 4) {
    // Wide: full height, bars left and right; width rounded to the nearest pixel.
    rect.height = window_height;
    rect.width = static_cast<int>(std::min(w, (h * 8 + 3) / 6));
  } else {
    // Tall: full width, bars above and below.
    rect.width = window_width;
    rect.height = static_cast<int>(std::min(h, (w * 6 + 4) / 8));
  }
  rect.x = (window_width - rect.width) / 2;
  rect.y = (window_height - rect.height) / 2;
  return rect;
}

Rect first_window_size(int usable_width, int usable_height, int scale) {
  const bool known = usable_width > 0 && usable_height > 0;
  const int fits = known ? std::min(usable_width / kBaseWidth, usable_height / kBaseHeight) : 0;
  if (scale > 0 && (!known || scale <= fits))
    return {0, 0, kBaseWidth * scale, kBaseHeight * scale};
  if (fits >= 1) return {0, 0, kBaseWidth * fits, kBaseHeight * fits};
  // A desktop smaller than 640 x 480: as much of it as a 4:3 window can take.
  const Rect rect = picture_rect(usable_width, usable_height);
  if (rect.empty()) return {0, 0, kBaseWidth, kBaseHeight};
  return {0, 0, rect.width, rect.height};
}

}  // namespace nailfall
