#include "app/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace nailfall {

void keep_standard_error_open() {
  if (fcntl(STDERR_FILENO, F_GETFD) != -1) return;
  const int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0 && fd != STDERR_FILENO) {
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
}

int print_to_standard_output(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      std::cerr << "nailfall: standard output cannot be written: "
                << std::strerror(written < 0 ? errno : EIO) << '\n';
      return 2;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace nailfall
