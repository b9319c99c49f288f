// How the window starts, as the command line asks; no SDL here, so the program's command line
// can fill it in without the window host's headers.
#pragma once

#include <string>

namespace nailfall {

struct WindowOptions {
  bool fullscreen = false;     // start in desktop full screen
  int scale = 0;               // the window as N x (640 x 480); 0: the largest that fits
  bool mute = false;           // start with the sound off
  std::string screenshot_dir;  // the folder PrintScreen saves in; empty: the current directory
};

}  // namespace nailfall
