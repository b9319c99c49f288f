// Turns a host's key presses into the keys of the PC keyboard, one table for every host.
// Characters come from the host's text (or the key's own character), so every layout types
// what its keys show; the keys that type no character (Enter, the arrows, F1, Ctrl with a
// letter) come from the key presses, with the codes and scan codes of the PC's keyboard. The
// host's own keys (full screen, screenshot, sound) are taken out here. Each host describes
// its key events in the terms below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "machine/keyboard.h"

namespace nailfall {

// The keys that type no character by themselves, by what they do; any other key is `other`.
enum class NamedKey : std::uint8_t {
  other,
  enter,
  keypad_enter,
  backspace,
  tab,
  escape,
  home,
  up,
  page_up,
  left,
  right,
  end,
  down,
  page_down,
  insert,
  del,
  keypad_0,  // keypad_0 ... keypad_9 follow each other
  keypad_1,
  keypad_2,
  keypad_3,
  keypad_4,
  keypad_5,
  keypad_6,
  keypad_7,
  keypad_8,
  keypad_9,
  keypad_period,
  f1,  // f1 ... f12 follow each other
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  print_screen,
};

// Modifier bits of a key press.
namespace modifier {
inline constexpr std::uint16_t kShift = 1, kCtrl = 2;
// The left Alt; the right one is AltGr on many layouts, which types characters.
inline constexpr std::uint16_t kLeftAlt = 4, kRightAlt = 8;
inline constexpr std::uint16_t kGui = 16, kNumLock = 32;
}  // namespace modifier

// A key press as a host reports it.
struct KeyPress {
  NamedKey named = NamedKey::other;
  // What the layout calls a key that types (its character without Shift, letters in lower
  // case: 'a', '[', '6', a Cyrillic letter), or 0.
  char32_t symbol = 0;
  int letter_place = -1;  // 0-25: the letter A-Z at the key's place on a US keyboard, or -1
  int digit_place = -1;   // 0-9: the top-row key "1" ... "9", "0" at the key's place, or -1
  std::uint16_t modifiers = 0;
  bool repeat = false;  // the system's key repeat
};

// The host's own keys, which never reach the game.
enum class HostKey { none, fullscreen, screenshot, mute };

// What a key press does: a key for the game, a key of the host, or nothing.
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

// Decodes the UTF-8 sequence at `at` and moves `at` past it; an ill-formed one reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at);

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
