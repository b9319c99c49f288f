// Where the picture goes in the window: the 640 x 350 page shown at 4:3, so every pixel is
// taller than wide, centred between black bars.
#pragma once

namespace nailfall {

// A rectangle of window pixels.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }  // whether it covers no pixel
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The unscaled window: 640 x 480, the page's 350 rows stretched to 4:3.
inline constexpr int kBaseWidth = 640;
inline constexpr int kBaseHeight = 480;

// The largest 4:3 rectangle inside a window of this size, centred.
Rect picture_rect(int window_width, int window_height);
// The first window's size: `scale` x (640 x 480) when `scale` is above 0 and that fits the
// usable desktop (or its size is unknown, 0 x 0), otherwise the largest whole multiple that
// fits (or the largest 4:3 size when not even 1x fits).
Rect first_window_size(int usable_width, int usable_height, int scale);

}  // namespace nailfall
