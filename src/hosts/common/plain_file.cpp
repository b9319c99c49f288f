#include "hosts/common/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "hosts/common/write_all.h"

namespace nailfall {
namespace {

// What a file that is not plain is, in words.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a file";
}

std::string not_plain(const std::string& path, mode_t mode) {
  return path + ": " + kind_of(mode) + ", not a plain file";
}

}  // namespace

std::string plain_file_problem(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "";  // nothing there, or the open will tell
  return S_ISREG(status.st_mode) ? "" : not_plain(path, status.st_mode);
}

int open_plain_file(const std::string& path, PlainOpen how, std::string& problem) {
  problem = plain_file_problem(path);
  if (!problem.empty()) return -1;
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (how == PlainOpen::read) flags |= O_RDONLY;
  if (how == PlainOpen::create_new) flags |= O_WRONLY | O_CREAT | O_EXCL;
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    problem = path + ": " + std::strerror(errno);
    return -1;
  }
  // What the name referred to may have changed since it was looked at.
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    problem = not_plain(path, status.st_mode);
    ::close(fd);
    return -1;
  }
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    problem = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string save_plain_file(const std::string& name, std::string_view bytes) {
  const std::filesystem::path path(name);
  const std::filesystem::path folder =
      path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  const auto problem = [&](const char* step = nullptr) {
    return name + ": " + (step != nullptr ? std::string(step) + ": " : "") + std::strerror(errno);
  };
  // A scratch name of its own beside the file, made only if nothing has that name, so that no
  // link planted there is followed and no other program's scratch file is touched.
  // A device or pipe of that name would be replaced by the rename.
  if (std::string not_plain = plain_file_problem(name); !not_plain.empty()) {
    return not_plain;
  }
  std::random_device entropy;
  std::filesystem::path scratch;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    scratch = folder / ("." + path.filename().string() + "." + std::to_string(getpid()) + "-" +
                        std::to_string(entropy()) + ".tmp");
    fd = open(scratch.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return problem();
  }
  if (fd < 0) return problem();
  std::string failure;
  if (const int error = write_all(fd, bytes); error != 0) {
    errno = error;
    failure = problem();
  }
  if (failure.empty() && fsync(fd) != 0) failure = problem();
  if (close(fd) != 0 && failure.empty()) failure = problem();
  if (failure.empty() && rename(scratch.c_str(), path.c_str()) != 0) {
    failure = problem();
  }
  if (!failure.empty()) {
    unlink(scratch.c_str());
    return failure;
  }
  // The rename is done; make it last across a power failure.
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    const bool flushed = fsync(dir) == 0 || errno == EINVAL;
    close(dir);
    if (!flushed) return problem("flushing its folder");
  }
  return "";
}

}  // namespace nailfall
