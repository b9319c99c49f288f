// The program's command line: which host plays, how it is set up and where its files go.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "machine/host.h"

namespace nailfall {

// The exit status of a bad command line, or of a file the run needs that it cannot read or write.
inline constexpr int kUsageStatus = 2;

// What the command line asks for, or why it cannot be followed.
struct CommandLine {
  enum class Action { play, help, version, send_win };
  Action action = Action::play;
  bool headless = false;           // play from a key script, without a display
  bool fullscreen = false;         // the window starts in desktop full screen
  int scale = 0;                   // the window as N x (640 x 480); 0: the largest that fits
  bool mute = false;               // the window starts with the sound off
  bool speak = false;              // the window speaks the game's words
  bool real_time = false;          // the headless clock follows the real one
  std::optional<LocalTime> clock;  // local time at the start; none: the system's
  bool desktop = false;            // started from the desktop: files where the desktop keeps them
  std::string data_dir;            // the honor roll's folder; empty: as `desktop` decides
  std::string record;              // the session file the run is recorded in; empty: none
  std::string replay;              // the session file replayed; empty: play
  double replay_speed = 1;         // how many times as fast as recorded a window replays
  std::string final_shot;          // headless: the PNG file of the last picture; empty: none
  std::string send_win;            // the session file sent to a roll server; empty: none
  std::string to;                  // the roll server's address, http(s)://HOST[:PORT][/PATH]
  std::string error;               // empty when the command line is good
};

// Reads the arguments after the program name. Every argument is checked, so a bad one is an
// error even beside --help or --version; of those two, the first one given acts.
CommandLine parse_command_line(std::span<const std::string_view> arguments);
// The usage: options, files, the keys of the game and of the window, key-script syntax.
std::string usage_text();

}  // namespace nailfall
