// Proving a win: a posted session replayed to its end on a virtual clock, and the entry it
// signed taken from the honor roll the replay wrote (in memory).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nailfall::server {

// The entry a session's last win signed, as the roll server lists it.
struct Win {
  std::string name;   // UTF-8, trailing spaces trimmed
  std::string date;   // MM-DD-YYYY, as the game wrote it
  int minutes = 0;    // the play clock the game showed at the win
  std::string speed;  // "S", "M" or "F"; empty when no speed was ever chosen
};

// A win, or why the session proves none (one line).
struct Verdict {
  std::optional<Win> win;
  std::string error;
  bool unavailable = false;  // the server could not replay it now (no process to spare)
};

// Replays the session in this process.
Verdict verify_session(std::string_view text);

// What a replay in a child process may take.
struct ReplayLimits {
  std::string verifier;  // the program that replays (nailfall-roll-verify)
  int cpu_seconds = 10;  // processor time
  std::size_t memory_bytes = std::size_t{256} << 20;  // address space beyond the program's own
  int wall_seconds = 30;                              // time on the clock
};

// Replays the session in a process of its own under the limits, so that no session can take
// the server's time, memory or state.
Verdict verify_in_child(std::string_view text, const ReplayLimits& limits);

// The verifier's side: bounds its own process, reads a session from `in` to its end and
// writes the verdict to `out` for verify_in_child; returns the exit status.
int run_verifier(int in, int out, int cpu_seconds, std::size_t memory_bytes);

}  // namespace nailfall::server
