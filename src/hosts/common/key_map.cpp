#include "hosts/common/key_map.h"

#include "machine/cp437.h"
#include "machine/font.h"

namespace nailfall {
namespace {

using modifier::kCtrl;
using modifier::kGui;
using modifier::kLeftAlt;
using modifier::kShift;
constexpr std::uint16_t kAnyAlt = modifier::kLeftAlt | modifier::kRightAlt;

Key extended(std::uint8_t scan) {
  return Key{0, scan};
}
Key character(std::uint8_t code) {
  return Key{code, 0};
}

// PC scan codes of the letters A to Z, for Alt with a letter.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The letter a key stands for: its name in the layout, or its place for layouts without Latin
// letters.
std::optional<int> letter_of(const KeyPress& press) {
  if (press.symbol >= U'a' && press.symbol <= U'z') return static_cast<int>(press.symbol - U'a');
  if (press.symbol >= 0x80 && press.letter_place >= 0 && press.letter_place < 26) {
    return press.letter_place;
  }
  return std::nullopt;
}

// The digit keys 1 to 9 and 0 of the top row, by place.
std::optional<int> top_row_digit(const KeyPress& press) {
  if (press.digit_place >= 0 && press.digit_place < 10) return press.digit_place;
  return std::nullopt;
}

// The cursor keys and the keys above them; the keypad's with Num Lock off.
struct Navigation {
  NamedKey key, keypad;
  std::uint8_t plain, ctrl;
};
constexpr Navigation kNavigation[] = {
    {NamedKey::home, NamedKey::keypad_7, scan::kHome, scan::kCtrlHome},
    {NamedKey::up, NamedKey::keypad_8, scan::kUp, 141},
    {NamedKey::page_up, NamedKey::keypad_9, scan::kPageUp, 132},
    {NamedKey::left, NamedKey::keypad_4, scan::kLeft, scan::kCtrlLeft},
    {NamedKey::right, NamedKey::keypad_6, scan::kRight, scan::kCtrlRight},
    {NamedKey::end, NamedKey::keypad_1, scan::kEnd, scan::kCtrlEnd},
    {NamedKey::down, NamedKey::keypad_2, scan::kDown, 145},
    {NamedKey::page_down, NamedKey::keypad_3, scan::kPageDown, 118},
    {NamedKey::insert, NamedKey::keypad_0, scan::kInsert, 146},
    {NamedKey::del, NamedKey::keypad_period, scan::kDelete, 147},
};
std::optional<Navigation> navigation(const KeyPress& press) {
  const bool num_lock = (press.modifiers & modifier::kNumLock) != 0;
  for (const Navigation& nav : kNavigation) {
    if (press.named == nav.key || (!num_lock && press.named == nav.keypad)) return nav;
  }
  return std::nullopt;
}

// F1 to F12 alone and with Shift, Ctrl or Alt.
std::optional<Key> function_key(const KeyPress& press) {
  if (press.named < NamedKey::f1 || press.named > NamedKey::f12) return std::nullopt;
  const int n = static_cast<int>(press.named) - static_cast<int>(NamedKey::f1);
  // F1-F10 from 59, 84, 94, 104; F11 and F12 from 133, 135, 137, 139.
  int row = 0;
  if (press.modifiers & kShift) row = 1;
  if (press.modifiers & kCtrl) row = 2;
  if (press.modifiers & kAnyAlt) row = 3;
  if (n < 10) {
    constexpr int kBase[4] = {59, 84, 94, 104};
    return extended(static_cast<std::uint8_t>(kBase[row] + n));
  }
  return extended(static_cast<std::uint8_t>(133 + 2 * row + (n - 10)));
}

// Ctrl with a key other than a letter, where the PC gives a code for it.
std::optional<Key> control_key(const KeyPress& press) {
  switch (press.symbol) {
    case U'[':
      return character(27);
    case U'\\':
      return character(28);
    case U']':
      return character(29);
    case U'6':
      return character(30);
    case U'-':
      return character(31);
    case U'2':
      return extended(3);  // the PC's Ctrl+2 is the character 0, read as a key of its own
    default:
      return std::nullopt;
  }
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at++);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t value = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 1, value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 2, value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 3, value = lead & 0x07;
  } else {
    return 0xFFFD;
  }
  for (int k = 0; k < length; ++k) {
    if (at >= text.size() || (byte(at) & 0xC0) != 0x80) return 0xFFFD;
    value = value << 6 | (byte(at++) & 0x3F);
  }
  return value;
}

KeyAction KeyMapper::key_down(const KeyPress& press) {
  // Whatever this key does, any text it types is its own: the flag is set anew for each key.
  drop_text_ = true;
  const std::uint16_t mods = press.modifiers;
  const bool ctrl = (mods & kCtrl) != 0;
  const bool left_alt = (mods & kLeftAlt) != 0;
  const bool enter = press.named == NamedKey::enter || press.named == NamedKey::keypad_enter;

  // The window's keys; a held one acts once.
  if (enter && (mods & kAnyAlt)) {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::fullscreen};
  }
  if (press.named == NamedKey::print_screen) {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::screenshot};
  }
  const std::optional<int> letter = letter_of(press);
  if (left_alt && !ctrl && letter == 'm' - 'a') {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::mute};
  }
  if (mods & kGui) return {};  // the desktop's shortcuts

  if (enter) return {character(ctrl ? 10 : code::kEnter)};
  switch (press.named) {
    case NamedKey::backspace:
      return {character(ctrl ? 127 : code::kBackspace)};
    case NamedKey::tab:
      return {(mods & kShift) ? extended(15) : character(code::kTab)};
    case NamedKey::escape:
      return {character(code::kEsc)};
    default:
      break;
  }
  if (const std::optional<Navigation> nav = navigation(press)) {
    return {extended(ctrl ? nav->ctrl : nav->plain)};
  }
  if (const std::optional<Key> key = function_key(press)) return {*key};

  if (ctrl && left_alt) return {};
  if (ctrl) {
    if (letter) return {character(static_cast<std::uint8_t>(*letter + 1))};
    if (const std::optional<Key> key = control_key(press)) return {*key};
    return {};
  }
  if (left_alt) {
    if (letter) return {extended(kLetterScan[*letter])};
    if (const std::optional<int> digit = top_row_digit(press)) {
      return {extended(static_cast<std::uint8_t>(120 + *digit))};
    }
    if (press.symbol == U'-') return {extended(130)};
    if (press.symbol == U'=') return {extended(131)};
    return {};
  }
  // A key that types: its character comes as text.
  drop_text_ = false;
  return {};
}

TypedText KeyMapper::text(std::string_view utf8) {
  TypedText typed;
  if (drop_text_) {
    drop_text_ = false;
    return typed;
  }
  std::size_t at = 0;
  while (at < utf8.size()) {
    const char32_t code_point = next_code_point(utf8, at);
    // Control characters come from the key presses, never from text.
    if (code_point < 0x20 || code_point == 0x7F) continue;
    const std::optional<std::uint8_t> byte = cp437_from_unicode(code_point);
    if (!byte || *byte == 0 || !has_glyph(*byte)) {
      ++typed.refused;
      continue;
    }
    typed.keys.push_back(character(*byte));
  }
  return typed;
}

}  // namespace nailfall
