// The window host: the game in a window of its own, with its keys and the PC speaker.
#pragma once

#include <functional>
#include <string_view>

#include "hosts/window/options.h"

namespace nailfall {

class Host;

// The program to run on the host; returns its exit status.
using Program = std::function<int(Host&)>;

// Opens the window and runs the program in it; returns the exit status: the program's, 0
// when the window is closed, 1 without a display or after a fatal stop.
int play_in_window(const WindowOptions& options, const Program& program);
// Shows a notice in the window's title until the next one (empty: none), from any thread.
void tell_in_title(std::string_view notice);

}  // namespace nailfall
