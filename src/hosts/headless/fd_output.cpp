#include "hosts/headless/fd_output.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hosts/headless/stop_signals.h"

namespace nailfall {

bool FdOutput::write_out() {
  if (error_ != 0) return false;
  const char* next = pbase();
  while (next < pptr()) {
    std::size_t size = static_cast<std::size_t>(pptr() - next);
    if (stop_signal() != 0) {
      // The program is ending on a signal: what a reader is not taking is dropped rather
      // than waited for, in pieces a pipe with room takes whole.
      pollfd out{fd_, POLLOUT, 0};
      if (poll(&out, 1, 0) != 1 || (out.revents & POLLOUT) == 0) {
        error_ = EINTR;
        return false;
      }
      size = std::min<std::size_t>(size, PIPE_BUF);
    }
    const ssize_t written = ::write(fd_, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      error_ = written < 0 ? errno : EIO;
      return false;
    }
    next += written;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

int FdOutput::overflow(int c) {
  if (!write_out()) return traits_type::eof();
  if (c != traits_type::eof()) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int FdOutput::sync() {
  return write_out() ? 0 : -1;
}

}  // namespace nailfall
