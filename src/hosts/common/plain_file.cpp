#include "hosts/common/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  if (how == PlainOpen::write) flags |= O_WRONLY | O_CREAT;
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
  if ((how == PlainOpen::write && ::ftruncate(fd, 0) != 0) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    problem = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace nailfall
