// The program's standard streams: output written in full or the failure said, and no file of
// the game ever taking the number of a closed standard error.
#pragma once

#include <string_view>

namespace nailfall {

// Whether the file descriptor is open.
bool is_open(int fd);
// Opens /dev/null as standard error if it is closed, so that no file the game opens later
// takes descriptor 2 and receives the program's messages.
void keep_standard_error_open();
// Writes the text to standard output; returns 0, or 2 after saying on standard error why the
// text could not be written.
int print_to_standard_output(std::string_view text);

}  // namespace nailfall
