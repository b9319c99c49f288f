// The window host: the game in a window of its own, with its keys and the PC speaker.
#pragma once

#include <functional>
#include <string_view>

#include "game/file_ops.h"
#include "hosts/window/options.h"

namespace nailfall {

class Host;

// The program to run on the host, with the honor roll's data folder; returns its exit status.
using Program = std::function<int(Host&, const DataFolder&)>;
// The same for a program that opens no files.
using PlainProgram = std::function<int(Host&)>;

// Opens the window and runs the program in it with `data`, which a session records or a
// replay stands in for; returns the exit status: the program's, 0 when the window is closed,
// 1 without a display or after a fatal stop.
int play_in_window(const WindowOptions& options, const DataFolder& data, const Program& program);
int play_in_window(const WindowOptions& options, const PlainProgram& program);
// Shows a notice in the window's title until the next one (empty: none), from any thread.
void tell_in_title(std::string_view notice);

}  // namespace nailfall
