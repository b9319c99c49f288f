// How the window starts, as the command line asks; no SDL here, so the program's command line
// can fill it in without the window host's headers.
#pragma once

#include <string>

#include "game/file_ops.h"

namespace nailfall {

struct WindowOptions {
  bool fullscreen = false;  // start in desktop full screen
  int scale = 0;            // the window as N x (640 x 480); 0: the largest that fits
  bool mute = false;        // start with the sound off
  bool speak = false;       // speak the game's words through the desktop's speech service
  std::string
      screenshot_dir;  // the folder PrintScreen and F12 save in; empty: the current directory
  int data_dir = kCurrentFolder;  // the honor roll's folder, a descriptor
  std::string record;             // the session file saved as the program ends; empty: none
  std::string replay;             // the text of a session to replay (checked whole); empty: play
  std::string replay_name;        // the replayed session's file, for messages
  double replay_speed = 1;        // how many times as fast as recorded the replay goes
};

}  // namespace nailfall
