/*
 * Sends browser keydown events, written out by hand, through the key mapper and checks both things
 * a key can give: an action at once, or text afterwards. Each table row goes through key_press_of
 * into key_down, then through typed_text into text, with a new mapper for every row. Both results
 * are compared, so a row also fails when a key that was answered types as well.
 */
#include "hosts/web/dom_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "support/keys.h"

namespace nailfall {
namespace {

using namespace modifier;

using testing::ch;
using testing::ext;

struct DomCase {
  const char* name;
  DomKeyDown event;
  KeyAction action;
  std::string typed;  // what the key types when the table leaves it to its text
};

TEST(DomKeys, KeydownEventsGiveThePcKeysOfTheSharedTable) {
  // An event lists the key's place, the value the layout gives it, the modifiers and whether it
  // repeats. With Ctrl, a Latin letter in the value wins over the place: "q" at KeyA gives 17, q
  // being the 17th letter. A Cyrillic value has no control code of its own, so the place decides
  // and the same KeyA gives 1.
  const DomCase cases[] = {
      {"Enter", {"Enter", "Enter"}, {ch(13)}, ""},
      {"keypad Enter", {"NumpadEnter", "Enter"}, {ch(13)}, ""},
      {"Backspace", {"Backspace", "Backspace"}, {ch(8)}, ""},
      {"Shift+Tab", {"Tab", "Tab", kShift}, {ext(15)}, ""},
      {"Esc", {"Escape", "Escape"}, {ch(27)}, ""},
      {"Up", {"ArrowUp", "ArrowUp"}, {ext(72)}, ""},
      {"Ctrl+Left", {"ArrowLeft", "ArrowLeft", kCtrl}, {ext(115)}, ""},
      {"Ctrl+End", {"End", "End", kCtrl}, {ext(117)}, ""},
      {"Del", {"Delete", "Delete"}, {ext(83)}, ""},
      {"F1", {"F1", "F1"}, {ext(59)}, ""},
      {"Alt+F10", {"F10", "F10", kLeftAlt}, {ext(113)}, ""},
      {"F12", {"F12", "F12"}, {ext(134)}, ""},
      {"keypad 8, Num Lock off", {"Numpad8", "ArrowUp"}, {ext(72)}, ""},
      {"keypad 8, Num Lock on, types", {"Numpad8", "8", kNumLock}, {}, "8"},
      {"Ctrl+A", {"KeyA", "a", kCtrl}, {ch(1)}, ""},
      {"Ctrl+Shift+Z", {"KeyZ", "Z", kCtrl | kShift}, {ch(26)}, ""},
      {"Ctrl+[", {"BracketLeft", "[", kCtrl}, {ch(27)}, ""},
      {"Ctrl+2", {"Digit2", "2", kCtrl}, {ext(3)}, ""},
      {"Ctrl+A on a Cyrillic layout", {"KeyA", "\xD1\x84", kCtrl}, {ch(1)}, ""},
      {"Ctrl+Q on a French layout, at the place of A", {"KeyA", "q", kCtrl}, {ch(17)}, ""},
      {"Alt+Q", {"KeyQ", "q", kLeftAlt}, {ext(16)}, ""},
      {"Alt+1", {"Digit1", "1", kLeftAlt}, {ext(120)}, ""},
      {"Alt+0", {"Digit0", "0", kLeftAlt}, {ext(129)}, ""},
      {"Alt+-", {"Minus", "-", kLeftAlt}, {ext(130)}, ""},
      {"Alt+Enter", {"Enter", "Enter", kLeftAlt}, {std::nullopt, HostKey::fullscreen}, ""},
      {"Alt+M", {"KeyM", "m", kLeftAlt}, {std::nullopt, HostKey::mute}, ""},
      {"Alt+M held", {"KeyM", "m", kLeftAlt, true}, {}, ""},
      {"PrintScreen", {"PrintScreen", "PrintScreen"}, {std::nullopt, HostKey::screenshot}, ""},
      {"a", {"KeyA", "a"}, {}, "a"},
      {"Shift+q", {"KeyQ", "Q", kShift}, {}, "Q"},
      {"space", {"Space", " "}, {}, " "},
      {"AltGr+q types @", {"KeyQ", "@", kRightAlt}, {}, "@"},
      {"a dead key types nothing", {"BracketLeft", "Dead"}, {}, ""},
      {"the letter after it, composed", {"KeyE", "\xC3\xAA"}, {}, "\xC3\xAA"},
      {"Shift alone", {"ShiftLeft", "Shift", kShift}, {}, ""},
      {"the desktop's Super+a", {"KeyA", "a", kGui}, {}, ""},
  };
  for (const DomCase& c : cases) {
    KeyMapper mapper;
    // key_down must come before text, because the key pressed last decides whether the text that
    // follows is dropped.
    EXPECT_EQ(mapper.key_down(key_press_of(c.event)), c.action) << c.name;
    const TypedText typed = mapper.text(typed_text(c.event));
    std::string bytes;
    // A code above 127 becomes the same char value as the '\x88' expected below.
    for (const Key key : typed.keys) bytes += static_cast<char>(key.code);
    // The composed ê is code 136 of the screen's character set.
    const std::string expected = c.typed == "\xC3\xAA" ? std::string(1, '\x88') : c.typed;
    EXPECT_EQ(bytes, expected) << c.name;
  }
}

}  // namespace
}  // namespace nailfall
