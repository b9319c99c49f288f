// The key script from a file descriptor. A file is checked whole before the game starts, then
// read again as the game asks for keys, so that only a little of it is held at a time; a pipe
// or a terminal is read as the program asks for keys, and each key is taken the
// moment its bytes arrive, so that another program can answer each "wait" with one key.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "hosts/headless/key_script.h"

namespace nailfall {

// How the script starts.
struct ScriptStart {
  bool stream = false;  // whether the script comes from the descriptor as it is asked for
  std::string error;    // why the script cannot be played; empty when it can
};

// The largest key script file played: like a session file, days of play.
inline constexpr std::size_t kLargestScript = std::size_t{64} << 20;

// Checks a regular file whole (at most kLargestScript bytes from where it stands) and goes back
// to its start; it is then a stream, as is anything else but a directory.
ScriptStart start_script(int fd);

// A script read from a pipe or terminal as it is asked for.
class ScriptStream {
 public:
  explicit ScriptStream(int fd) : fd_(fd) {}

  // Waits for the next items: some items, or nothing at the end of the script, or an error
  // (after the items read before it). Reads no more than it needs, so what it holds stays
  // small however much waits in the pipe. A caught stop signal ends the program (ProgramEnd).
  std::optional<KeyScript> next();

 private:
  int fd_;
  KeyScriptReader reader_;
  bool ended_ = false;
};

}  // namespace nailfall
