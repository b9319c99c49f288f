/*
 * Two lookups that work in turn: standard_pad_button makes a PadButton of a layout's number, and
 * pad_key makes a Key of that, or nothing.
 */
#include "hosts/common/pad_keys.h"

namespace nailfall {

std::optional<Key> pad_key(PadButton button) {
  // A key that types a character carries it as its code, with scan code 0.
  constexpr auto character = [](char c) { return Key{static_cast<std::uint8_t>(c), 0}; };
  switch (button) {
    case PadButton::a:
    case PadButton::start:
      return Key{code::kEnter, 0};
    case PadButton::b:
      return character('Q');
    case PadButton::dpad_left:
      return character('S');
    case PadButton::dpad_up:
      return character('M');
    case PadButton::dpad_right:
      return character('F');
    case PadButton::y:
      return character('Y');
    case PadButton::x:
      return character('N');
    // Listed one by one without a default, so that a compiler can warn of a new button left out.
    case PadButton::back:
    case PadButton::dpad_down:
    case PadButton::other:
      break;
  }
  return std::nullopt;
}

PadButton standard_pad_button(int index) {
  switch (index) {
    case 0:
      return PadButton::a;
    case 1:
      return PadButton::b;
    case 2:
      return PadButton::x;
    case 3:
      return PadButton::y;
    case 8:
      return PadButton::back;
    case 9:
      return PadButton::start;
    case 12:
      return PadButton::dpad_up;
    case 13:
      return PadButton::dpad_down;
    case 14:
      return PadButton::dpad_left;
    case 15:
      return PadButton::dpad_right;
    // Negative numbers come here too; pad_key then gives no key.
    default:
      return PadButton::other;
  }
}

}  // namespace nailfall
