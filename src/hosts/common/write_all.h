// Writing a whole text to a file descriptor, however many pieces the system takes it in.
#pragma once

#include <string_view>

namespace nailfall {

// Writes all of the text, retrying when a signal interrupts; 0, or the errno that stopped it
// (EIO when nothing more is taken).
int write_all(int fd, std::string_view text);

}  // namespace nailfall
