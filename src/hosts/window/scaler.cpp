/*
 * Finds the page areas that differ and redraws the window pixels they reach. resize() must come
 * before draw(): it builds a table of page pixels and weights for each axis, packs the palette for
 * the window's layout and sizes the row cache. draw() uses the tables to find the window range,
 * has scaled_row() scale the page rows across, and blends those rows down the window. The tables
 * last until the next resize(), the cached rows only for one draw().
 */
#include "hosts/window/scaler.h"

#include <algorithm>
#include <cstring>

namespace nailfall {
namespace {

// Adjacent changed rows closer than this share one rectangle.
constexpr int kJoinRows = 8;
// More rectangles than this are joined into one.
constexpr std::size_t kMostAreas = 16;

// The first and last differing byte of two rows, compared eight at a time.
bool row_difference(const std::uint8_t* a, const std::uint8_t* b, int& first, int& last) {
  // kScreenWidth must be a multiple of this, as 640 is, or the last copy would read past the row.
  // Equal rows leave `first` and `last` untouched.
  constexpr int kWord = 8;
  int begin = -1;
  for (int x = 0; x < kScreenWidth; x += kWord) {
    std::uint64_t wa, wb;
    std::memcpy(&wa, a + x, kWord);
    std::memcpy(&wb, b + x, kWord);
    if (wa != wb) {
      begin = x;
      break;
    }
  }
  if (begin < 0) return false;
  while (a[begin] == b[begin]) ++begin;
  // Neither byte scan needs a bound, since a differing byte is known to lie in the word at
  // `begin`.
  int end = kScreenWidth - 1;
  while (a[end] == b[end]) --end;
  first = begin;
  last = end;
  return true;
}

// The smallest rectangle around both, with any gap between them: {10, 5, 4, 1} and {12, 7, 6, 1}
// give {10, 5, 8, 3}.
Rect join(const Rect& a, const Rect& b) {
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width);
  const int y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace

std::vector<Rect> changed_areas(const Page& before, const Page& after) {
  std::vector<Rect> areas;
  int last_row = -kJoinRows - 1;
  for (int y = 0; y < kScreenHeight; ++y) {
    int first = 0, last = 0;
    if (!row_difference(&before[y * kScreenWidth], &after[y * kScreenWidth], first, last)) {
      continue;
    }
    const Rect row{first, y, last - first + 1, 1};
    // Changed rows 10 and 18 share a band, rows 10 and 19 do not. The unchanged rows between are
    // redrawn too, in exchange for fewer rectangles.
    if (!areas.empty() && y - last_row <= kJoinRows) {
      areas.back() = join(areas.back(), row);
    } else {
      areas.push_back(row);
    }
    last_row = y;
  }
  if (areas.size() > kMostAreas) {
    Rect all = areas.front();
    for (const Rect& area : areas) all = join(all, area);
    areas.assign(1, all);
  }
  return areas;
}

Scaler::Axis Scaler::make_axis(int source, int output) {
  // Window pixel i covers page positions [i S / D, (i + 1) S / D); in units of 1/D of a page
  // pixel that is [i S, (i + 1) S), and page pixel j is [j D, (j + 1) D).
  Axis axis;
  const long long s = source, d = output;
  axis.first.resize(output);
  axis.count.resize(output);
  axis.offset.resize(output);
  // Each range starts out empty, so a page pixel that no window pixel takes weight from stays
  // empty and causes no drawing.
  axis.out_begin.assign(source, output);
  axis.out_end.assign(source, 0);
  for (int i = 0; i < output; ++i) {
    const long long begin = i * s, end = (i + 1) * s;
    // With 640 page pixels on 960 window pixels, window pixel 1 spans [640, 1280) and page pixel 0
    // spans [0, 960). It covers 320 units each of page pixels 0 and 1, so both weigh 128. Window
    // pixel 0 lies wholly within page pixel 0 and takes all 256.
    const int j0 = static_cast<int>(begin / d);
    const int j1 = static_cast<int>((end - 1) / d);
    // Weights out of 256 from the running total, so that they add up to exactly 256.
    long long covered = 0;
    int given = 0;
    int first = -1, count = 0;
    const int offset = static_cast<int>(axis.weights.size());
    for (int j = j0; j <= j1; ++j) {
      covered += std::min(end, (j + 1) * d) - std::max(begin, j * d);
      // Rounding the total instead of each share keeps errors from piling up: three equal shares
      // give totals of 85, 171 and 256, so weights of 85, 86 and 85.
      const int total = static_cast<int>((covered * 256 + s / 2) / s);
      const int weight = total - given;
      given = total;
      if (weight == 0) {
        // A sliver too thin to count: leaves a pure pixel pure.
        if (first >= 0) break;
        continue;
      }
      if (first < 0) first = j;
      axis.weights.push_back(static_cast<std::uint16_t>(weight));
      ++count;
    }
    axis.first[i] = first;
    axis.count[i] = count;
    axis.offset[i] = offset;
    axis.max_taps = std::max(axis.max_taps, count);
    // The reverse table, from page pixel to window pixels, lets draw() find what a changed area
    // touches without searching.
    for (int j = first; j < first + count; ++j) {
      axis.out_begin[j] = std::min(axis.out_begin[j], i);
      axis.out_end[j] = std::max(axis.out_end[j], i + 1);
    }
  }
  return axis;
}

void Scaler::output_range(const Axis& axis, int begin, int end, int& out_begin, int& out_end) {
  // These starting values form an empty range, which is what the caller gets when no page pixel in
  // the range reaches the window.
  out_begin = static_cast<int>(axis.first.size());
  out_end = 0;
  for (int j = std::max(begin, 0); j < std::min<int>(end, axis.out_begin.size()); ++j) {
    out_begin = std::min(out_begin, axis.out_begin[j]);
    out_end = std::max(out_end, axis.out_end[j]);
  }
}

std::uint32_t Scaler::pack(int r, int g, int b) const {
  return static_cast<std::uint32_t>(r) << layout_.red_shift |
         static_cast<std::uint32_t>(g) << layout_.green_shift |
         static_cast<std::uint32_t>(b) << layout_.blue_shift | layout_.fixed;
}

void Scaler::resize(int width, int height, const PixelLayout& layout) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  layout_ = layout;
  for (int c = 0; c < 16; ++c) palette_[c] = pack(kPalette[c].r, kPalette[c].g, kPalette[c].b);
  columns_ = make_axis(kScreenWidth, width_);
  rows_ = make_axis(kScreenHeight, height_);
  // A window row blends at most max_taps consecutive page rows, and consecutive rows fall in
  // different slots, so none is overwritten while in use. With two taps there are three slots, and
  // rows 4 and 5 take slots 1 and 2.
  const int slots = rows_.max_taps + 1;
  row_cache_.assign(static_cast<std::size_t>(slots) * width_, 0);
  cached_row_.assign(slots, -1);
}

const std::uint32_t* Scaler::scaled_row(const Page& page, int row, int x0, int x1) {
  const int slot = row % static_cast<int>(cached_row_.size());
  std::uint32_t* out = &row_cache_[static_cast<std::size_t>(slot) * width_];
  // A hit is right only for the same page and the same x0 to x1, which is why draw() empties the
  // cache first. Within one draw it spares scaling a page row again for the next window row.
  if (cached_row_[slot] == row) return out;
  cached_row_[slot] = row;
  const std::uint8_t* source = &page[row * kScreenWidth];
  for (int x = x0; x < x1; ++x) {
    const int first = columns_.first[x];
    const int count = columns_.count[x];
    if (count == 1) {
      out[x] = palette_[source[first] & 15];
      continue;
    }
    // Half of 256, so that the shift rounds to nearest: 0 and 255 at weight 128 each make 32640 +
    // 128, which shifts down to 128 and not 127.
    int r = 128, g = 128, b = 128;
    const std::uint16_t* weight = &columns_.weights[columns_.offset[x]];
    for (int k = 0; k < count; ++k) {
      const Rgb& colour = kPalette[source[first + k] & 15];
      r += weight[k] * colour.r;
      g += weight[k] * colour.g;
      b += weight[k] * colour.b;
    }
    out[x] = pack(r >> 8, g >> 8, b >> 8);
  }
  return out;
}

Rect Scaler::draw(const Page& page, const Rect& changed, std::uint32_t* pixels, int pitch) {
  int x0, x1, y0, y1;
  output_range(columns_, changed.x, changed.x + changed.width, x0, x1);
  output_range(rows_, changed.y, changed.y + changed.height, y0, y1);
  if (x0 >= x1 || y0 >= y1) return {};
  // The page may have changed since the last call.
  std::fill(cached_row_.begin(), cached_row_.end(), -1);
  const auto channel = [](std::uint32_t pixel, int shift) {
    return static_cast<int>(pixel >> shift & 0xFF);
  };
  for (int y = y0; y < y1; ++y) {
    std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    const int first = rows_.first[y];
    const int count = rows_.count[y];
    if (count == 1) {
      const std::uint32_t* row = scaled_row(page, first, x0, x1);
      std::memcpy(out + x0, row + x0, sizeof(std::uint32_t) * (x1 - x0));
      continue;
    }
    const std::uint16_t* weight = &rows_.weights[rows_.offset[y]];
    const std::uint32_t* taps[8];
    // Limits the rows to the size of `taps`.
    const int used = std::min(count, 8);
    // More than eight rows in one window row only happens below 1/8 scale: the rest of them
    // would change each colour by less than a step.
    for (int k = 0; k < used; ++k) taps[k] = scaled_row(page, first + k, x0, x1);
    // Dividing by the weights really used, not by 256, keeps the brightness right when rows were
    // left out. The sum cannot be zero, as make_axis() stores no zero weights.
    int weight_sum = 0;
    for (int k = 0; k < used; ++k) weight_sum += weight[k];
    for (int x = x0; x < x1; ++x) {
      int r = weight_sum / 2, g = weight_sum / 2, b = weight_sum / 2;
      for (int k = 0; k < used; ++k) {
        r += weight[k] * channel(taps[k][x], layout_.red_shift);
        g += weight[k] * channel(taps[k][x], layout_.green_shift);
        b += weight[k] * channel(taps[k][x], layout_.blue_shift);
      }
      out[x] = pack(r / weight_sum, g / weight_sum, b / weight_sum);
    }
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace nailfall
