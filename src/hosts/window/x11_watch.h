// The window's X11 connection watched, where the window runs on X11: a lost connection (the
// server gone, the client killed) ends the program with its own message rather than Xlib's,
// and the window destroyed by another program ends it like a close, rather than with the raw
// error of the next request that names the window.
#pragma once

#include <SDL.h>

namespace nailfall {

// What to do when the connection is lost; called on the thread that found it so, and it must
// not return.
using ConnectionLost = void (*)();

// Before SDL starts: takes Xlib's error handlers, if Xlib is there, so that SDL's own handler
// passes errors on to them and SDL puts them back when it closes the display.
void prepare_x11(ConnectionLost lost);
// Watches the window (nothing on another video driver); the window's thread then also receives
// the X events, as SDL_SYSWMEVENT.
void watch_x11(SDL_Window* window);
// Whether the window has been destroyed by another program: the event says so, or an error
// of an earlier request on it did.
bool x11_window_destroyed(const SDL_Event& event);
// Whether an error of a request on the window said it is gone.
bool x11_window_destroyed();

}  // namespace nailfall
