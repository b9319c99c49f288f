// The key script of the headless host: the keys a player would press, with pauses and
// screenshots between them, read from plain text.
#pragma once

#include <cstddef>
#include <cstdint>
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
// The longest tag "<...>", in bytes: room for a shot's file name of the longest path.
inline constexpr std::size_t kLongestTag = 8192;

// Reads a key script as its bytes arrive. Every complete key, pause or shot is read at once;
// one not complete yet (a tag before its ">", a character cut short) waits for more bytes,
// which are all it keeps. A bad byte is an error as soon as it comes.
class KeyScriptReader {
 public:
  // Adds bytes and reads every item they complete; false once there is an error.
  bool feed(std::string_view bytes);
  // The end of the script; false if it ends inside an item or there is an error.
  bool finish();
  // The items read and not taken yet; the items before an error are still read.
  std::vector<ScriptItem> take_items();
  // The first error, with its line and column; empty while there is none.
  const std::string& error() const { return error_; }
  // How many bytes are kept for an item that is not complete yet (under kLongestTag).
  std::size_t held() const { return pending_.size(); }

 private:
  enum class Step { read, more, failed };
  bool read(bool at_end);
  Step step(bool at_end);
  Step press(std::uint8_t character, std::size_t bytes);
  Step tag(bool at_end);
  bool tag_item(std::string_view whole, std::string_view inside);
  Step fail(const std::string& message);

  std::string pending_;          // bytes not read yet
  std::size_t pos_ = 0;          // where reading goes on in pending_
  std::size_t tag_scanned_ = 0;  // bytes of an open tag already looked at
  int line_ = 1;
  int column_ = 1;
  std::vector<ScriptItem> items_;
  std::string error_;
};

// Reads a whole key script. Never throws on bad input: the error comes back in the result.
KeyScript read_key_script(std::string_view text);

}  // namespace nailfall
