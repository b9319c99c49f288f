/*
 * Tests and repairs the standard descriptors and writes text to them.
 */
#include "app/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "hosts/common/write_all.h"

namespace nailfall {

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

void keep_standard_error_open() {
  if (is_open(STDERR_FILENO)) return;
  const int fd = open("/dev/null", O_WRONLY);
  // open takes the lowest free number, which is already 2 when 0 and 1 are in use; otherwise the
  // descriptor is copied to 2 and the spare closed.
  if (fd >= 0 && fd != STDERR_FILENO) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}

int print_to_standard_output(std::string_view text) {
  const int error = write_all(STDOUT_FILENO, text);
  if (error == 0) return 0;
  std::cerr << "nailfall: standard output cannot be written: " << std::strerror(error) << '\n';
  return 2;
}

}  // namespace nailfall
