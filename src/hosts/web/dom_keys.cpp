/*
 * Turns one keydown event into a press for the key table and, separately, into the text it types.
 * The press is built in order: a lookup of the code among the named keys, then a symbol from the
 * layout for a key not found there, then the letter or digit place. Both functions judge what the
 * layout types by the same helper, which accepts exactly one code point.
 */
#include "hosts/web/dom_keys.h"

#include <array>
#include <utility>

namespace nailfall {
namespace {

// The keys named by their place whatever the layout.
constexpr std::array<std::pair<std::string_view, NamedKey>, 39> kNamedCodes = {{
    {"Enter", NamedKey::enter},
    {"NumpadEnter", NamedKey::keypad_enter},
    {"Backspace", NamedKey::backspace},
    {"Tab", NamedKey::tab},
    {"Escape", NamedKey::escape},
    {"Home", NamedKey::home},
    {"ArrowUp", NamedKey::up},
    {"PageUp", NamedKey::page_up},
    {"ArrowLeft", NamedKey::left},
    {"ArrowRight", NamedKey::right},
    {"End", NamedKey::end},
    {"ArrowDown", NamedKey::down},
    {"PageDown", NamedKey::page_down},
    {"Insert", NamedKey::insert},
    {"Delete", NamedKey::del},
    {"Numpad0", NamedKey::keypad_0},
    {"Numpad1", NamedKey::keypad_1},
    {"Numpad2", NamedKey::keypad_2},
    {"Numpad3", NamedKey::keypad_3},
    {"Numpad4", NamedKey::keypad_4},
    {"Numpad5", NamedKey::keypad_5},
    {"Numpad6", NamedKey::keypad_6},
    {"Numpad7", NamedKey::keypad_7},
    {"Numpad8", NamedKey::keypad_8},
    {"Numpad9", NamedKey::keypad_9},
    {"NumpadDecimal", NamedKey::keypad_period},
    {"F1", NamedKey::f1},
    {"F2", NamedKey::f2},
    {"F3", NamedKey::f3},
    {"F4", NamedKey::f4},
    {"F5", NamedKey::f5},
    {"F6", NamedKey::f6},
    {"F7", NamedKey::f7},
    {"F8", NamedKey::f8},
    {"F9", NamedKey::f9},
    {"F10", NamedKey::f10},
    {"F11", NamedKey::f11},
    {"F12", NamedKey::f12},
    {"PrintScreen", NamedKey::print_screen},
}};

// The one code point of `text` (UTF-8), or 0 when it holds none or more than one.
char32_t single_code_point(std::string_view text) {
  // For "Enter" the first code point ends at byte 1 of 5, so the result is 0. U+FFFD, the
  // replacement character, also counts as no character.
  if (text.empty()) return 0;
  std::size_t at = 0;
  const char32_t value = next_code_point(text, at);
  return at == text.size() && value != 0xFFFD ? value : 0;
}

}  // namespace

KeyPress key_press_of(const DomKeyDown& event) {
  KeyPress out;
  for (const auto& [code, named] : kNamedCodes) {
    if (event.code == code) out.named = named;
  }
  // A keypad key found in the table gets no symbol, although its key text may be a single digit.
  if (out.named == NamedKey::other) {
    char32_t symbol = single_code_point(event.key);
    // Only ASCII capitals are folded: "A" (65) becomes "a" (97), while "É" stays as it is.
    if (symbol >= U'A' && symbol <= U'Z') symbol += U'a' - U'A';
    if (symbol >= 0x20 && symbol != 0x7F) out.symbol = symbol;
  }
  // The length is tested first, so index 3 exists when it is read; "KeyC" gives place 2.
  if (event.code.size() == 4 && event.code.starts_with("Key") && event.code[3] >= 'A' &&
      event.code[3] <= 'Z') {
    out.letter_place = event.code[3] - 'A';
  }
  if (event.code.size() == 6 && event.code.starts_with("Digit") && event.code[5] >= '0' &&
      event.code[5] <= '9') {
    out.digit_place = (event.code[5] - '0' + 9) % 10;  // 0 for "1", ..., 9 for "0"
  }
  out.modifiers = event.modifiers;
  out.repeat = event.repeat;
  return out;
}

std::string_view typed_text(const DomKeyDown& event) {
  // Named keys ("Enter", "Shift", "Dead") have names of several characters.
  return single_code_point(event.key) >= 0x20 ? event.key : std::string_view{};
}

}  // namespace nailfall
