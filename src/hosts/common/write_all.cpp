/*
 * Calls write in a loop, dropping the bytes taken each time, until none are left or an error stops
 * it.
 */
#include "hosts/common/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace nailfall {

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Retrying after a zero could loop forever, as the text would not shrink.
    if (written == 0) return EIO;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace nailfall
