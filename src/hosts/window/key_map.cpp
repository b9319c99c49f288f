#include "hosts/window/key_map.h"

#include "machine/cp437.h"
#include "machine/font.h"

namespace nailfall {
namespace {

constexpr std::uint16_t kCtrl = KMOD_CTRL;
constexpr std::uint16_t kShift = KMOD_SHIFT;
// Only the left Alt: the right one is AltGr on many layouts, which types characters.
constexpr std::uint16_t kLeftAlt = KMOD_LALT;
constexpr std::uint16_t kAnyAlt = KMOD_ALT;
constexpr std::uint16_t kGui = KMOD_GUI;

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
  if (press.key >= SDLK_a && press.key <= SDLK_z) return press.key - SDLK_a;
  if (press.key >= 0x80 && press.scancode >= SDL_SCANCODE_A && press.scancode <= SDL_SCANCODE_Z) {
    return press.scancode - SDL_SCANCODE_A;
  }
  return std::nullopt;
}

// The digit keys 1 to 9 and 0 of the top row, by place.
std::optional<int> top_row_digit(const KeyPress& press) {
  if (press.scancode >= SDL_SCANCODE_1 && press.scancode <= SDL_SCANCODE_0) {
    return press.scancode - SDL_SCANCODE_1;  // 0 for "1", ..., 9 for "0"
  }
  return std::nullopt;
}

// The cursor keys and the keys above them; the keypad's with Num Lock off.
struct Navigation {
  std::uint8_t plain, ctrl;
};
std::optional<Navigation> navigation(const KeyPress& press) {
  const bool num_lock = (press.modifiers & KMOD_NUM) != 0;
  switch (press.key) {
    case SDLK_HOME:
      return Navigation{scan::kHome, scan::kCtrlHome};
    case SDLK_UP:
      return Navigation{scan::kUp, 141};
    case SDLK_PAGEUP:
      return Navigation{scan::kPageUp, 132};
    case SDLK_LEFT:
      return Navigation{scan::kLeft, scan::kCtrlLeft};
    case SDLK_RIGHT:
      return Navigation{scan::kRight, scan::kCtrlRight};
    case SDLK_END:
      return Navigation{scan::kEnd, scan::kCtrlEnd};
    case SDLK_DOWN:
      return Navigation{scan::kDown, 145};
    case SDLK_PAGEDOWN:
      return Navigation{scan::kPageDown, 118};
    case SDLK_INSERT:
      return Navigation{scan::kInsert, 146};
    case SDLK_DELETE:
      return Navigation{scan::kDelete, 147};
    default:
      break;
  }
  if (num_lock) return std::nullopt;
  switch (press.key) {
    case SDLK_KP_7:
      return Navigation{scan::kHome, scan::kCtrlHome};
    case SDLK_KP_8:
      return Navigation{scan::kUp, 141};
    case SDLK_KP_9:
      return Navigation{scan::kPageUp, 132};
    case SDLK_KP_4:
      return Navigation{scan::kLeft, scan::kCtrlLeft};
    case SDLK_KP_6:
      return Navigation{scan::kRight, scan::kCtrlRight};
    case SDLK_KP_1:
      return Navigation{scan::kEnd, scan::kCtrlEnd};
    case SDLK_KP_2:
      return Navigation{scan::kDown, 145};
    case SDLK_KP_3:
      return Navigation{scan::kPageDown, 118};
    case SDLK_KP_0:
      return Navigation{scan::kInsert, 146};
    case SDLK_KP_PERIOD:
      return Navigation{scan::kDelete, 147};
    default:
      return std::nullopt;
  }
}

// F1 to F12 alone and with Shift, Ctrl or Alt.
std::optional<Key> function_key(const KeyPress& press) {
  int n = -1;
  if (press.key >= SDLK_F1 && press.key <= SDLK_F10) n = press.key - SDLK_F1;
  if (press.key == SDLK_F11) n = 10;
  if (press.key == SDLK_F12) n = 11;
  if (n < 0) return std::nullopt;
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
  switch (press.key) {
    case SDLK_LEFTBRACKET:
      return character(27);
    case SDLK_BACKSLASH:
      return character(28);
    case SDLK_RIGHTBRACKET:
      return character(29);
    case SDLK_6:
      return character(30);
    case SDLK_MINUS:
      return character(31);
    case SDLK_2:
      return extended(3);  // the PC's Ctrl+2 is the character 0, read as a key of its own
    default:
      return std::nullopt;
  }
}

// Decodes one UTF-8 sequence at `at`; an ill-formed one reads as U+FFFD.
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

}  // namespace

KeyAction KeyMapper::key_down(const KeyPress& press) {
  // Whatever this key does, any text it types is its own: the flag is set anew for each key.
  drop_text_ = true;
  const std::uint16_t mods = press.modifiers;
  const bool ctrl = (mods & kCtrl) != 0;
  const bool left_alt = (mods & kLeftAlt) != 0;
  const bool enter = press.key == SDLK_RETURN || press.key == SDLK_KP_ENTER;

  // The window's keys; a held one acts once.
  if (enter && (mods & kAnyAlt)) {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::fullscreen};
  }
  if (press.key == SDLK_PRINTSCREEN) {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::screenshot};
  }
  const std::optional<int> letter = letter_of(press);
  if (left_alt && !ctrl && letter == 'm' - 'a') {
    return {std::nullopt, press.repeat ? HostKey::none : HostKey::mute};
  }
  if (mods & kGui) return {};  // the desktop's shortcuts

  if (enter) return {character(ctrl ? 10 : code::kEnter)};
  switch (press.key) {
    case SDLK_BACKSPACE:
    case SDLK_KP_BACKSPACE:
      return {character(ctrl ? 127 : code::kBackspace)};
    case SDLK_TAB:
    case SDLK_KP_TAB:
      return {(mods & kShift) ? extended(15) : character(code::kTab)};
    case SDLK_ESCAPE:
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
    if (press.key == SDLK_MINUS) return {extended(130)};
    if (press.key == SDLK_EQUALS) return {extended(131)};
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
