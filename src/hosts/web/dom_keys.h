// The page's keydown events in the terms of the shared key table (hosts/common/key_map.h):
// KeyboardEvent.code names the key by its place, KeyboardEvent.key by what the layout types.
#pragma once

#include <cstdint>
#include <string_view>

#include "hosts/common/key_map.h"

namespace nailfall {

// A keydown event as the page reports it.
struct DomKeyDown {
  std::string_view code;        // KeyboardEvent.code: "KeyA", "Digit1", "ArrowUp", "Numpad8"
  std::string_view key;         // KeyboardEvent.key: "a", "A", "é", "Enter", "Dead" (UTF-8)
  std::uint16_t modifiers = 0;  // the page's modifier state as modifier:: bits
  bool repeat = false;          // KeyboardEvent.repeat
};

// The same press for the key table.
KeyPress key_press_of(const DomKeyDown& event);
// The text a keydown types: its key when that is one character, else nothing.
std::string_view typed_text(const DomKeyDown& event);

}  // namespace nailfall
