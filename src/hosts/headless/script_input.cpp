#include "hosts/headless/script_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hosts/headless/stop_signals.h"

namespace nailfall {
namespace {

constexpr std::size_t kChunk = 4096;

std::string read_failure(int error) {
  return std::string("the key script cannot be read from standard input: ") + std::strerror(error);
}

// Waits until the descriptor has bytes (or its end) to read, or a stop signal is caught. A
// signal that came with the bytes comes first: it was sent before them.
void wait_readable(int fd) {
  for (;;) {
    end_if_stopped();
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_signal_fd(), POLLIN, 0}};
    const int ready = poll(fds, stop_signal_fd() >= 0 ? 2 : 1, -1);
    end_if_stopped();
    if (ready < 0 && errno != EINTR) return;  // the read that follows reports it
    if (ready > 0 && fds[0].revents != 0) return;
  }
}

std::string too_large() {
  return "the key script is larger than a script can be (" + std::to_string(kLargestScript >> 20) +
         " MB)";
}

}  // namespace

ScriptStart start_script(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {false, read_failure(errno)};
  if (S_ISDIR(status.st_mode)) return {false, read_failure(EISDIR)};
  if (!S_ISREG(status.st_mode)) return {true, {}};
  const off_t start = lseek(fd, 0, SEEK_CUR);
  if (start < 0) return {false, read_failure(errno)};
  if (status.st_size - start > static_cast<off_t>(kLargestScript)) {
    return {false, too_large()};
  }
  // Checked whole before the game, keeping nothing, then read again as the game asks for keys.
  KeyScriptReader check;
  char buffer[65536];
  for (std::size_t read_so_far = 0;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {false, read_failure(errno)};
    if (got == 0) break;
    read_so_far += static_cast<std::size_t>(got);
    // A file that grows while it is read is held to the bound as well.
    if (read_so_far > kLargestScript) {
      return {false, too_large()};
    }
    if (!check.feed(std::string_view(buffer, static_cast<std::size_t>(got)))) break;
    check.take_items();
  }
  if (check.error().empty()) check.finish();
  if (!check.error().empty()) return {false, check.error()};
  if (lseek(fd, start, SEEK_SET) < 0) return {false, read_failure(errno)};
  return {true, {}};
}

std::optional<KeyScript> ScriptStream::next() {
  for (;;) {
    std::vector<ScriptItem> items = reader_.take_items();
    if (!items.empty()) return KeyScript{std::move(items), {}};
    if (!reader_.error().empty()) return KeyScript{{}, reader_.error()};
    if (ended_) return std::nullopt;
    wait_readable(fd_);
    char buffer[kChunk];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) {
      ended_ = true;
      return KeyScript{{}, read_failure(errno)};
    }
    if (got == 0) {
      ended_ = true;
      reader_.finish();
    } else {
      reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
  }
}

}  // namespace nailfall
