// Files the player names (sessions, shots): plain files only, opened without ever blocking, so
// that a device, a named pipe, a socket or a folder in their place is refused with a message
// instead of being written over, replaced or waited on.
#pragma once

#include <string>
#include <string_view>

namespace nailfall {

enum class PlainOpen {
  read,        // an existing file
  create_new,  // created, and only if nothing has the name (so no link is followed)
};

// A descriptor of the plain file (blocking again once open), or -1 with the problem in words
// ("PATH: what is wrong").
int open_plain_file(const std::string& path, PlainOpen how, std::string& problem);
// Empty when nothing has the name or it is a plain file (links followed); else why not.
std::string plain_file_problem(const std::string& path);
// Writes `bytes` as the plain file `path`: a new scratch file beside it, flushed to the disk
// and renamed over it, the folder flushed; so a link or a file another user put at the name
// is replaced, never written through. Empty, or what went wrong.
std::string save_plain_file(const std::string& path, std::string_view bytes);

}  // namespace nailfall
