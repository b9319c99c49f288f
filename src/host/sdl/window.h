// The window host: the game in a window of its own, with its keys and the PC speaker.
#pragma once

#include <functional>

namespace nailfall {

class Host;

struct WindowOptions {
  bool fullscreen = false;  // start in desktop full screen
  int scale = 0;            // the window as N x (640 x 480); 0: the largest that fits
  bool mute = false;        // start with the sound off
};

// The program to run on the host; returns its exit status.
using Program = std::function<int(Host&)>;

// Opens the window and runs the program in it; returns the exit status: the program's, 0
// when the window is closed, 1 without a display or after a fatal stop.
int play_in_window(const WindowOptions& options, const Program& program);

}  // namespace nailfall
