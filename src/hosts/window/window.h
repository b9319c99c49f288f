// The window host: the game in a window of its own, with its keys and the PC speaker.
#pragma once

#include <functional>

#include "hosts/window/options.h"

namespace nailfall {

class Host;
class FileOps;

// The program to run on the host, with the honor roll's files; returns its exit status.
using Program = std::function<int(Host&, FileOps&)>;
// The same for a program that opens no files.
using PlainProgram = std::function<int(Host&)>;

// Opens the window and runs the program in it; returns the exit status: the program's, 0
// when the window is closed, 1 without a display or after a fatal stop.
int play_in_window(const WindowOptions& options, const Program& program);
int play_in_window(const WindowOptions& options, const PlainProgram& program);

}  // namespace nailfall
