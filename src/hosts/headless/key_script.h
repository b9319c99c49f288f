// The key script of the headless host: the keys a player would press, with pauses and
// screenshots between them, read from plain text.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "machine/host.h"
#include "machine/keyboard.h"

namespace nailfall {

// Time that passes on the clock before the next key of the script.
struct ScriptPause {
  Nanos duration = 0;
  friend bool operator==(const ScriptPause&, const ScriptPause&) = default;
};

// The displayed page, written as a PNG file at this point of the script.
struct ScriptShot {
  std::string file;
  friend bool operator==(const ScriptShot&, const ScriptShot&) = default;
};

using ScriptItem = std::variant<Key, ScriptPause, ScriptShot>;

// A read script: its items in order, or the first error (with its line and column).
struct KeyScript {
  std::vector<ScriptItem> items;
  std::string error;  // empty when the whole script was read
};

// The longest pause a script may ask for, in whole seconds.
inline constexpr long long kMaxPauseSeconds = 999'999'999;

// Reads a key script, or a piece of one that starts at line `first_line`. Never throws on bad
// input: the error comes back in the result.
KeyScript read_key_script(std::string_view text, int first_line = 1);

}  // namespace nailfall
