/*
 * Checks how SDL key presses and typed text become the game's keys. Two tables cover key_down: PC
 * key codes in one, the window's own shortcuts in the other. A third covers text, from UTF-8 to
 * single-byte codes. The last test keeps one mapper through a run of keys, because key_down leaves
 * a state behind that decides whether the next text is dropped.
 */
#include "hosts/window/key_map.h"

#include <gtest/gtest.h>

#include <string>

#include "support/keys.h"

namespace nailfall {
namespace {

using testing::ch;
using testing::ext;

// The place of a key on a US keyboard, for the keys whose place matters.
SDL_Scancode place_of(SDL_Keycode key) {
  // Letters run in the same order in SDL's key codes and scancodes, so the distance from A carries
  // over: c is 2 after a, which gives SDL_SCANCODE_C.
  if (key >= SDLK_a && key <= SDLK_z)
    return static_cast<SDL_Scancode>(SDL_SCANCODE_A + key - SDLK_a);
  if (key >= SDLK_1 && key <= SDLK_9)
    return static_cast<SDL_Scancode>(SDL_SCANCODE_1 + key - SDLK_1);
  // Zero needs a line of its own: its key code comes just before that of 1, but its scancode comes
  // after that of 9.
  if (key == SDLK_0) return SDL_SCANCODE_0;
  // Arrows, function keys, Enter and even the bracket of Ctrl+[ arrive with no known place, so the
  // table expects the mapper to find them by key code alone.
  return SDL_SCANCODE_UNKNOWN;
}

KeyPress press(SDL_Keycode key, std::uint16_t mods = KMOD_NONE, bool repeat = false) {
  return key_press_of({key, place_of(key), mods, repeat});
}

// A key at a place of its own: another layout's letter, or a dead key.
KeyPress press_at(SDL_Keycode key, SDL_Scancode place, std::uint16_t mods) {
  return key_press_of({key, place, mods, false});
}

// An action left as {} means that the key gives neither a game key nor a window command.
struct KeyCase {
  const char* name;
  KeyPress press;
  KeyAction action;
};

TEST(KeyMapper, KeysThatTypeNoCharacterGiveThePcCodes) {
  // Ctrl with a letter gives its number in the alphabet, so C is 3 and Z is 26, with or without
  // Shift. F1 to F10 run from 59 to 68, but F11 and F12 are 133 and 134, outside that run, so they
  // have rows of their own. The keypad rows depend on Num Lock: 8 is Up (72) without it and is
  // left to its text with it. 0x0444 is a Cyrillic letter on the A key, where the place has to
  // supply the letter.
  const KeyCase cases[] = {
      {"Enter", press(SDLK_RETURN), {ch(13)}},
      {"keypad Enter", press(SDLK_KP_ENTER), {ch(13)}},
      {"Ctrl+Enter", press(SDLK_RETURN, KMOD_LCTRL), {ch(10)}},
      {"Backspace", press(SDLK_BACKSPACE), {ch(8)}},
      {"Ctrl+Backspace", press(SDLK_BACKSPACE, KMOD_RCTRL), {ch(127)}},
      {"Tab", press(SDLK_TAB), {ch(9)}},
      {"Shift+Tab", press(SDLK_TAB, KMOD_LSHIFT), {ext(15)}},
      {"Esc", press(SDLK_ESCAPE), {ch(27)}},
      {"Up", press(SDLK_UP), {ext(72)}},
      {"Down", press(SDLK_DOWN), {ext(80)}},
      {"Left", press(SDLK_LEFT), {ext(75)}},
      {"Right", press(SDLK_RIGHT), {ext(77)}},
      {"Home", press(SDLK_HOME), {ext(71)}},
      {"End", press(SDLK_END), {ext(79)}},
      {"PgUp", press(SDLK_PAGEUP), {ext(73)}},
      {"PgDn", press(SDLK_PAGEDOWN), {ext(81)}},
      {"Ins", press(SDLK_INSERT), {ext(82)}},
      {"Del", press(SDLK_DELETE), {ext(83)}},
      {"Shift+Left is Left", press(SDLK_LEFT, KMOD_RSHIFT), {ext(75)}},
      {"Ctrl+Left", press(SDLK_LEFT, KMOD_LCTRL), {ext(115)}},
      {"Ctrl+Right", press(SDLK_RIGHT, KMOD_RCTRL), {ext(116)}},
      {"Ctrl+End", press(SDLK_END, KMOD_LCTRL), {ext(117)}},
      {"Ctrl+Home", press(SDLK_HOME, KMOD_LCTRL), {ext(119)}},
      {"Ctrl+PgUp", press(SDLK_PAGEUP, KMOD_LCTRL), {ext(132)}},
      {"Ctrl+PgDn", press(SDLK_PAGEDOWN, KMOD_LCTRL), {ext(118)}},
      {"F1", press(SDLK_F1), {ext(59)}},
      {"F10", press(SDLK_F10), {ext(68)}},
      {"F11", press(SDLK_F11), {ext(133)}},
      {"F12", press(SDLK_F12), {ext(134)}},
      {"Shift+F1", press(SDLK_F1, KMOD_LSHIFT), {ext(84)}},
      {"Ctrl+F1", press(SDLK_F1, KMOD_LCTRL), {ext(94)}},
      {"Alt+F10", press(SDLK_F10, KMOD_LALT), {ext(113)}},
      {"Shift+F12", press(SDLK_F12, KMOD_LSHIFT), {ext(136)}},
      {"Alt+F11", press(SDLK_F11, KMOD_LALT), {ext(139)}},
      {"keypad 8, Num Lock off", press(SDLK_KP_8), {ext(72)}},
      {"keypad 1, Num Lock off", press(SDLK_KP_1), {ext(79)}},
      {"keypad ., Num Lock off", press(SDLK_KP_PERIOD), {ext(83)}},
      {"Ctrl+keypad 4, Num Lock off", press(SDLK_KP_4, KMOD_LCTRL), {ext(115)}},
      {"keypad 8, Num Lock on, types", press(SDLK_KP_8, KMOD_NUM), {}},
      {"Ctrl+A", press(SDLK_a, KMOD_LCTRL), {ch(1)}},
      {"Ctrl+C", press(SDLK_c, KMOD_RCTRL), {ch(3)}},
      {"Ctrl+Z", press(SDLK_z, KMOD_LCTRL | KMOD_LSHIFT), {ch(26)}},
      {"Ctrl+[", press(SDLK_LEFTBRACKET, KMOD_LCTRL), {ch(27)}},
      {"Ctrl+2", press(SDLK_2, KMOD_LCTRL), {ext(3)}},
      {"Ctrl+1 gives nothing", press(SDLK_1, KMOD_LCTRL), {}},
      {"Ctrl+A on a Cyrillic layout", press_at(0x0444, SDL_SCANCODE_A, KMOD_LCTRL), {ch(1)}},
      {"Alt+A", press(SDLK_a, KMOD_LALT), {ext(30)}},
      {"Alt+Q", press(SDLK_q, KMOD_LALT), {ext(16)}},
      {"Alt+1", press(SDLK_1, KMOD_LALT), {ext(120)}},
      {"Alt+0", press(SDLK_0, KMOD_LALT), {ext(129)}},
      {"a types", press(SDLK_a), {}},
      {"Shift+a types", press(SDLK_a, KMOD_LSHIFT), {}},
      {"AltGr+q types (the @ of some layouts)", press(SDLK_q, KMOD_RALT), {}},
      {"the desktop's Super+a", press(SDLK_a, KMOD_LGUI), {}},
  };
  for (const KeyCase& c : cases) {
    // A new mapper for each row keeps a pending drop from reaching the next one.
    KeyMapper mapper;
    EXPECT_EQ(mapper.key_down(c.press), c.action) << c.name;
  }
}

TEST(KeyMapper, TheWindowsOwnKeysNeverReachTheGame) {
  // Shortcuts act on the first press only; a held one gives no action, so fullscreen or mute does
  // not flip back and forth as the key repeats. Either Alt works with Enter, but M needs the left
  // one, since the right Alt is AltGr and types.
  const KeyCase cases[] = {
      {"Alt+Enter", press(SDLK_RETURN, KMOD_LALT), {std::nullopt, HostKey::fullscreen}},
      {"right Alt+Enter", press(SDLK_RETURN, KMOD_RALT), {std::nullopt, HostKey::fullscreen}},
      {"Alt+keypad Enter", press(SDLK_KP_ENTER, KMOD_LALT), {std::nullopt, HostKey::fullscreen}},
      {"Alt+Enter held", press(SDLK_RETURN, KMOD_LALT, true), {}},
      {"PrintScreen", press(SDLK_PRINTSCREEN), {std::nullopt, HostKey::screenshot}},
      {"Shift+PrintScreen",
       press(SDLK_PRINTSCREEN, KMOD_LSHIFT),
       {std::nullopt, HostKey::screenshot}},
      {"PrintScreen held", press(SDLK_PRINTSCREEN, KMOD_NONE, true), {}},
      {"Alt+M", press(SDLK_m, KMOD_LALT), {std::nullopt, HostKey::mute}},
      {"Alt+Shift+M", press(SDLK_m, KMOD_LALT | KMOD_LSHIFT), {std::nullopt, HostKey::mute}},
      {"Alt+M on a Cyrillic layout",
       press_at(0x044C, SDL_SCANCODE_M, KMOD_LALT),
       {std::nullopt, HostKey::mute}},
      {"Alt+M held", press(SDLK_m, KMOD_LALT, true), {}},
      {"AltGr+M types (the µ of some layouts)", press(SDLK_m, KMOD_RALT), {}},
  };
  for (const KeyCase& c : cases) {
    KeyMapper mapper;
    EXPECT_EQ(mapper.key_down(c.press), c.action) << c.name;
    // Whatever text the desktop sends for the key is dropped with it, unless it types.
    const bool types = c.action == KeyAction{} && !c.press.repeat;
    EXPECT_EQ(mapper.text("m").keys.size(), types ? 1u : 0u) << c.name;
  }
}

struct TextCase {
  const char* text;
  std::vector<Key> keys;
  int refused;
};

TEST(KeyMapper, TypedTextBecomesCodePage437) {
  // The last number counts refused characters, not bytes: the three bytes of € count once. A
  // broken byte costs only itself, so "x\xFFy" still gives x and y with one refused. Tab and
  // carriage return give no key and are not counted as refused either, since key_down has already
  // answered them.
  const TextCase cases[] = {
      {"a", {ch('a')}, 0},
      {"Q", {ch('Q')}, 0},
      {" ", {ch(' ')}, 0},
      {"\xC3\xA9", {ch(130)}, 0},         // é
      {"\xC3\x9F", {ch(225)}, 0},         // ß
      {"\xC2\xB5", {ch(230)}, 0},         // µ
      {"ab", {ch('a'), ch('b')}, 0},      // a piece of text from an input method
      {"\xE2\x82\xAC", {}, 1},            // € is not in the character set
      {"\xCE\xA9", {}, 1},                // Ω is, but the font lacks it
      {"\xE2\x94\x80", {}, 1},            // a box-drawing line, likewise
      {"\xF0\x9F\x98\x80", {}, 1},        // an emoji
      {"x\xFFy", {ch('x'), ch('y')}, 1},  // a broken byte
      {"\xC3", {}, 1},                    // cut short
      {"\t\r", {}, 0},                    // control characters come as keys
  };
  for (const TextCase& c : cases) {
    // No key_down comes first, so this also shows that text arriving without a key press is
    // accepted.
    KeyMapper mapper;
    const TypedText typed = mapper.text(c.text);
    EXPECT_EQ(typed.keys, c.keys) << c.text;
    EXPECT_EQ(typed.refused, c.refused) << c.text;
  }
}

TEST(KeyMapper, OnlyTheTextOfAnAnsweredKeyIsDropped) {
  // One mapper serves the whole sequence and the order of the steps matters: each text call is
  // judged by the key presses before it.
  KeyMapper mapper;
  // Alt+M's "m" is dropped; the next key types as usual.
  EXPECT_EQ(mapper.key_down(press(SDLK_m, KMOD_LALT)).host, HostKey::mute);
  EXPECT_TRUE(mapper.text("m").keys.empty());
  // The new key press has to end the drop that Alt+M began, or this x would be lost.
  EXPECT_EQ(mapper.key_down(press(SDLK_x)), KeyAction{});
  EXPECT_EQ(mapper.text("x").keys, std::vector<Key>{ch('x')});
  // An arrow sends no text; the text of the key after it is kept.
  EXPECT_EQ(mapper.key_down(press(SDLK_UP)), KeyAction{ext(72)});
  // Shift arrives as a key press of its own between the arrow and the letter. It gives no action
  // and must not disturb the text of the Y that follows.
  EXPECT_EQ(mapper.key_down(press(SDLK_LSHIFT, KMOD_LSHIFT)), KeyAction{});
  EXPECT_EQ(mapper.key_down(press(SDLK_y, KMOD_LSHIFT)), KeyAction{});
  EXPECT_EQ(mapper.text("Y").keys, std::vector<Key>{ch('Y')});
  // A dead key types nothing itself; the letter after it brings the accented character.
  EXPECT_EQ(mapper.key_down(press_at(SDLK_UNKNOWN, SDL_SCANCODE_LEFTBRACKET, KMOD_NONE)),
            KeyAction{});
  // The press of e looks like any other letter; only the text call shows that the accent was
  // joined to it, as one character and so one key.
  EXPECT_EQ(mapper.key_down(press(SDLK_e)), KeyAction{});
  EXPECT_EQ(mapper.text("\xC3\xAA").keys, std::vector<Key>{ch(136)});  // ê
  // Held keys repeat with their text.
  EXPECT_EQ(mapper.key_down(press(SDLK_e, KMOD_NONE, true)), KeyAction{});
  // Unlike a held Alt+M, a repeated plain letter keeps its text, so the mapper cannot drop text
  // just because the press is a repeat.
  EXPECT_EQ(mapper.text("e").keys, std::vector<Key>{ch('e')});
}

}  // namespace
}  // namespace nailfall
