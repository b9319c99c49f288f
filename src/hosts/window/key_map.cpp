/*
 * Translates one SDL key press into the form the key table reads, keeping no state between
 * presses. The keycode gives a named key or, failing that, a typed symbol, while the scancode
 * separately gives the place of a letter or digit. One press can therefore carry both: on a French
 * layout the key right of Tab has the symbol "a" and letter place 16, that of Q.
 */
#include "hosts/window/key_map.h"

namespace nailfall {
namespace {

NamedKey named_of(SDL_Keycode key) {
  switch (key) {
    case SDLK_RETURN:
      return NamedKey::enter;
    case SDLK_KP_ENTER:
      return NamedKey::keypad_enter;
    case SDLK_BACKSPACE:
    case SDLK_KP_BACKSPACE:
      return NamedKey::backspace;
    case SDLK_TAB:
    case SDLK_KP_TAB:
      return NamedKey::tab;
    case SDLK_ESCAPE:
      return NamedKey::escape;
    case SDLK_HOME:
      return NamedKey::home;
    case SDLK_UP:
      return NamedKey::up;
    case SDLK_PAGEUP:
      return NamedKey::page_up;
    case SDLK_LEFT:
      return NamedKey::left;
    case SDLK_RIGHT:
      return NamedKey::right;
    case SDLK_END:
      return NamedKey::end;
    case SDLK_DOWN:
      return NamedKey::down;
    case SDLK_PAGEDOWN:
      return NamedKey::page_down;
    case SDLK_INSERT:
      return NamedKey::insert;
    case SDLK_DELETE:
      return NamedKey::del;
    case SDLK_KP_PERIOD:
      return NamedKey::keypad_period;
    case SDLK_PRINTSCREEN:
      return NamedKey::print_screen;
    case SDLK_F11:
      return NamedKey::f11;
    case SDLK_F12:
      return NamedKey::f12;
    default:
      break;
  }
  // The arithmetic needs keypad_1 to keypad_9 to stand in SDL's order in NamedKey: keypad 5
  // becomes keypad_1 + 4. SDL numbers keypad 0 after 9, so it is matched by itself below.
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::keypad_1) + (key - SDLK_KP_1));
  }
  if (key == SDLK_KP_0) return NamedKey::keypad_0;
  // f1 to f10 must likewise be consecutive in NamedKey; F10 becomes f1 + 9.
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + (key - SDLK_F1));
  }
  return NamedKey::other;
}

// SDL's shift, control and GUI masks each cover the left and the right key, so either one sets the
// flag. The two Alt keys stay apart.
std::uint16_t modifiers_of(std::uint16_t mods) {
  std::uint16_t out = 0;
  if (mods & KMOD_SHIFT) out |= modifier::kShift;
  if (mods & KMOD_CTRL) out |= modifier::kCtrl;
  if (mods & KMOD_LALT) out |= modifier::kLeftAlt;
  if (mods & KMOD_RALT) out |= modifier::kRightAlt;
  if (mods & KMOD_GUI) out |= modifier::kGui;
  if (mods & KMOD_NUM) out |= modifier::kNumLock;
  return out;
}

}  // namespace

KeyPress key_press_of(const SdlKeyPress& press) {
  KeyPress out;
  out.named = named_of(press.key);
  // The keys that type have their character as their code; the others carry a mask bit.
  if (out.named == NamedKey::other && press.key >= 0x20 && press.key != 0x7F &&
      (press.key & SDLK_SCANCODE_MASK) == 0) {
    out.symbol = static_cast<char32_t>(press.key);
  }
  if (press.scancode >= SDL_SCANCODE_A && press.scancode <= SDL_SCANCODE_Z) {
    out.letter_place = press.scancode - SDL_SCANCODE_A;
  }
  // SDL numbers the digit row 1 to 9 and then 0, so this range runs forward.
  if (press.scancode >= SDL_SCANCODE_1 && press.scancode <= SDL_SCANCODE_0) {
    out.digit_place = press.scancode - SDL_SCANCODE_1;  // 0 for "1", ..., 9 for "0"
  }
  out.modifiers = modifiers_of(press.modifiers);
  out.repeat = press.repeat;
  return out;
}

}  // namespace nailfall
