// Line entry: the prompt "? ", the typed and edited line, and the field taken from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nailfall {

struct Machine;

// The line editor's limit on the characters of an entry.
inline constexpr std::size_t kLineLimit = 255;

// What a finished line gives: the field, or a refusal ("Redo from start").
struct Field {
  bool accepted = false;
  std::string text;
};

// Takes the field from a line: blanks skipped, a quoted text or the text up to a comma with
// trailing spaces removed; refused when anything but blanks follows it.
Field take_field(std::string_view line);

// Reads a line at the text cursor and returns its field, asking again after a refusal.
// `limit` caps the characters taken (at most kLineLimit); a further one is refused with a beep.
std::string read_line(Machine& machine, std::size_t limit = kLineLimit);

}  // namespace nailfall
