// Finds and loads the window host's module, and plays the game in a window through it.
#pragma once

namespace nailfall {

struct WindowOptions;

// Plays in a window; returns the exit status, or 1 with a message on standard error when the
// window host cannot be loaded.
int play_in_window_module(const WindowOptions& options);

}  // namespace nailfall
