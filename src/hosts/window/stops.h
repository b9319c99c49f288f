// Ends of the window program that come from outside it: a hang-up, and a stop signal while
// the error box of a fatal stop shows.
#pragma once

#include <SDL.h>

#include <string>

namespace nailfall {

// SIGHUP (the terminal gone) ends the program as SIGTERM does, through SDL's handler of it;
// a hang-up ignored when the program started (nohup) stays ignored. Call after SDL_Init.
void end_on_hang_up();
// Shows the error box and returns when the player closes it. SDL shows it from a child
// process; while it shows, that child dies with the program, and SIGTERM, SIGINT or SIGHUP
// end the program with status 1.
void show_error_box(const char* title, const std::string& message, SDL_Window* window);

}  // namespace nailfall
