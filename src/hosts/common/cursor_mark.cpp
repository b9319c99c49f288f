#include "hosts/common/cursor_mark.h"

#include <algorithm>

namespace nailfall {
namespace {

// Cell rows the mark covers: the line of the PC's text cursor, or the lower half.
constexpr int kLineTop = 11, kBlockTop = 6, kMarkBottom = 12;

}  // namespace

void draw_cursor_mark(Page& page, const CursorMark& mark) {
  if (!mark.visible || mark.row < 1 || mark.row > kTextRows || mark.column < 1 ||
      mark.column > kTextColumns) {
    return;
  }
  const int x0 = (mark.column - 1) * kCellWidth;
  const int top = (mark.row - 1) * kCellHeight;
  const auto colour = static_cast<std::uint8_t>(std::clamp(mark.colour, 0, 15));
  for (int y = top + (mark.insert ? kBlockTop : kLineTop); y <= top + kMarkBottom; ++y) {
    std::fill_n(&page[y * kScreenWidth + x0], kCellWidth, colour);
  }
}

}  // namespace nailfall
