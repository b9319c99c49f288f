// Turns the window's key events into the keys of the PC keyboard. Characters come from the
// desktop's text input, so every layout types what its keys show; the keys that type no
// character (Enter, the arrows, F1, Ctrl with a letter) come from the key presses, with the
// codes and scan codes of the PC's keyboard. The window's own keys are taken out here.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"

namespace nailfall {

// A key press as the window reports it.
struct KeyPress {
  SDL_Keycode key = SDLK_UNKNOWN;                // the key as the layout names it
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;  // where it sits on the keyboard
  std::uint16_t modifiers = KMOD_NONE;
  bool repeat = false;  // the desktop's key repeat
};

// The window's own keys, which never reach the game.
enum class HostKey { none, fullscreen, screenshot, mute };

// What a key press does: a key for the game, a key of the window, or nothing.
struct KeyAction {
  std::optional<Key> key;
  HostKey host = HostKey::none;
  friend bool operator==(const KeyAction&, const KeyAction&) = default;
};

// The keys of a piece of typed text, and how many characters the screen cannot show.
struct TypedText {
  std::vector<Key> keys;
  int refused = 0;
};

class KeyMapper {
 public:
  // A key went down (or repeats).
  KeyAction key_down(const KeyPress& press);
  // Text typed by the key pressed last (UTF-8). The text of a key that key_down already
  // answered (Alt+M, Ctrl+A, Tab) is dropped, so no key counts twice.
  TypedText text(std::string_view utf8);

 private:
  bool drop_text_ = false;
};

}  // namespace nailfall
