// The line editor's cursor mark as the hosts draw it over the displayed page.
#pragma once

#include "machine/host.h"
#include "machine/screen.h"

namespace nailfall {

// Half a blink of the cursor mark.
inline constexpr Nanos kCursorBlink = 266'000'000;

// Draws the cursor mark into a page: a line under the cell, a taller block in insert mode.
void draw_cursor_mark(Page& page, const CursorMark& mark);

}  // namespace nailfall
