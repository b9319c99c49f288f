// Scales the 640 x 350 page to the picture's rectangle in the window. Each window pixel takes
// the colours of the page pixels it covers, weighted by the area covered: what magnifying by
// a large whole number and averaging down to the final size would give. Edges stay one pixel
// sharp at any size, whole multiples come out exact, and nothing is blurred.
#pragma once

#include <cstdint>
#include <vector>

#include "hosts/common/viewport.h"
#include "machine/screen.h"

namespace nailfall {

// A 32-bit window pixel: each channel at its shift, plus bits that are always set (alpha).
struct PixelLayout {
  int red_shift = 16;
  int green_shift = 8;
  int blue_shift = 0;
  std::uint32_t fixed = 0;
};

// The rectangles of page pixels that differ between two pages, in bands of rows.
std::vector<Rect> changed_areas(const Page& before, const Page& after);

class Scaler {
 public:
  // Prepares for a picture of `width` x `height` window pixels in this layout.
  void resize(int width, int height, const PixelLayout& layout);
  // Redraws the window pixels that show the page rectangle `changed` into `pixels` (the
  // picture's top-left pixel, `pitch` pixels to a row); returns the rectangle written,
  // relative to the picture's top-left.
  Rect draw(const Page& page, const Rect& changed, std::uint32_t* pixels, int pitch);

  int width() const { return width_; }    // the picture's width in window pixels
  int height() const { return height_; }  // the picture's height in window pixels

 private:
  // How one axis of window pixels samples the page: for each window pixel the first page
  // pixel it covers and the weights (out of 256) of the page pixels from there on.
  struct Axis {
    std::vector<int> first, count, offset;
    std::vector<std::uint16_t> weights;
    std::vector<int> out_begin, out_end;  // for each page pixel: the window pixels it reaches
    int max_taps = 1;
  };
  static Axis make_axis(int source, int output);
  static void output_range(const Axis& axis, int begin, int end, int& out_begin, int& out_end);
  const std::uint32_t* scaled_row(const Page& page, int row, int x0, int x1);
  std::uint32_t pack(int r, int g, int b) const;

  int width_ = 0, height_ = 0;
  PixelLayout layout_;
  Axis columns_, rows_;
  std::uint32_t palette_[16] = {};
  // Page rows scaled across, a few at a time: slot = row % slots.
  std::vector<std::uint32_t> row_cache_;
  std::vector<int> cached_row_;
};

}  // namespace nailfall
