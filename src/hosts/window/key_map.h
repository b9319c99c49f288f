// The window's key events in the terms of the shared key table (hosts/common/key_map.h).
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>

#include "hosts/common/key_map.h"

namespace nailfall {

// A key press as SDL reports it.
struct SdlKeyPress {
  SDL_Keycode key = SDLK_UNKNOWN;                // the key as the layout names it
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;  // where it sits on the keyboard
  std::uint16_t modifiers = KMOD_NONE;
  bool repeat = false;  // the desktop's key repeat
};

// The same press for the key table.
KeyPress key_press_of(const SdlKeyPress& press);

}  // namespace nailfall
