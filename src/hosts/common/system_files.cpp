#include "hosts/common/system_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "game/roll_format.h"

namespace nailfall {
namespace {

static_assert(kCurrentFolder == AT_FDCWD);

int system_flags(unsigned flags) {
  int result = O_CLOEXEC | O_NONBLOCK;
  const bool read = (flags & kOpenRead) != 0;
  const bool write = (flags & kOpenWrite) != 0;
  result |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if ((flags & kOpenNew) != 0) result |= O_CREAT | O_EXCL;
  // A folder's path may hold links (the player's own arrangement); a file's last part not.
  result |= (flags & kOpenFolder) != 0 ? O_DIRECTORY : O_NOFOLLOW;
  return result;
}

FileInfo info_of(const struct stat& status) {
  FileInfo info;
  info.device = status.st_dev;
  info.inode = status.st_ino;
  info.owner = status.st_uid;
  info.group = status.st_gid;
  info.mode = status.st_mode & 07777;
  info.kind = S_ISREG(status.st_mode)   ? FileKind::plain
              : S_ISDIR(status.st_mode) ? FileKind::folder
              : S_ISLNK(status.st_mode) ? FileKind::link
                                        : FileKind::other;
  return info;
}

// A lock of the whole file on its open file description: released when the last descriptor
// of it closes, also when the program is killed, and held apart from the process's others.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return lock;
}

}  // namespace

SystemFileOps::SystemFileOps(Tell tell) : tell_(std::move(tell)) {}

int SystemFileOps::open(int dir, const char* name, unsigned flags, std::uint32_t mode) {
  return ::openat(dir, name, system_flags(flags), static_cast<mode_t>(mode));
}

long SystemFileOps::pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

long SystemFileOps::write(int fd, const void* buffer, std::size_t size) {
  return ::write(fd, buffer, size);
}

int SystemFileOps::fsync(int fd) {
  return ::fsync(fd);
}

int SystemFileOps::close(int fd) {
  return ::close(fd);
}

int SystemFileOps::rename(int dir, const char* from, const char* to) {
  return ::renameat(dir, from, dir, to);
}

int SystemFileOps::unlink(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}

long SystemFileOps::readlink(int dir, const char* name, char* buffer, std::size_t size) {
  return ::readlinkat(dir, name, buffer, size);
}

int SystemFileOps::stat(int fd, FileInfo& info) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return -1;
  info = info_of(status);
  return 0;
}

int SystemFileOps::stat_at(int dir, const char* name, FileInfo& info) {
  struct stat status {};
  if (::fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  info = info_of(status);
  return 0;
}

int SystemFileOps::chown(int fd, std::uint32_t owner, std::uint32_t group) {
  return ::fchown(fd, owner, group);
}

int SystemFileOps::chmod(int fd, std::uint32_t mode) {
  return ::fchmod(fd, static_cast<mode_t>(mode));
}

int SystemFileOps::try_lock(int fd) {
  struct flock lock = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EACCES && errno != EAGAIN) return -1;
  // Updates take only write locks; a read lock is anyone's who may read the roll, and must
  // not hold a winner up: the update goes on as where the system has no locks.
  struct flock holder = whole_file(F_WRLCK);
  if (::fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type == F_RDLCK) {
    errno = ENOLCK;
    return -1;
  }
  errno = EAGAIN;
  return -1;
}

bool SystemFileOps::pause() {
  const timespec pause{0, 10'000'000};
  return ::nanosleep(&pause, nullptr) != 0 && errno == EINTR;
}

void SystemFileOps::waiting_for_lock(bool waiting) {
  if (tell_) tell_(waiting ? kLockWaitNotice : std::string_view());
}

std::uint32_t SystemFileOps::user() {
  return ::geteuid();
}

std::uint32_t SystemFileOps::unique() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  ++counter_;
  return static_cast<std::uint32_t>(::getpid()) * 2654435761u ^
         static_cast<std::uint32_t>(now.tv_nsec) ^ (counter_ << 20);
}

void SystemFileOps::hold_stops(bool hold) {
  if (hold && held_++ == 0) {
    // Only what would end the process at once: a caught signal merely notes itself, and
    // holding it would lose which came first.
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      struct sigaction action {};
      if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
        sigaddset(&stops, signal);
      }
    }
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  } else if (!hold && held_ > 0 && --held_ == 0) {
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
}

FileOps& system_file_ops() {
  static SystemFileOps ops;
  return ops;
}

OpenedFolder::~OpenedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

OpenedFolder::OpenedFolder(OpenedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, kCurrentFolder)), error_(std::move(other.error_)) {}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, kCurrentFolder);
    error_ = std::move(other.error_);
  }
  return *this;
}

OpenedFolder OpenedFolder::refused(std::string error) {
  OpenedFolder folder;
  folder.error_ = std::move(error);
  return folder;
}

OpenedFolder OpenedFolder::open(const std::string& path, bool check) {
  OpenedFolder folder;
  const std::string shown = path.empty() ? "the current directory" : "the folder " + path;
  const auto fail = [&](const std::string& what, int error) {
    folder.error_ = what + ": " + std::strerror(error);
    return std::move(folder);
  };
  const int fd =
      ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail("cannot open " + shown + " for the honor roll", errno);
  // Never in place of a closed standard stream, which the hosts look at themselves.
  folder.fd_ = fd > STDERR_FILENO ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (fd <= STDERR_FILENO) ::close(fd);
  if (folder.fd_ < 0) return fail("cannot open " + shown + " for the honor roll", errno);
  if (!check) return folder;
  if (::faccessat(folder.fd_, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    return fail("cannot write the honor roll in " + shown, errno);
  }
  // An existing roll must take the lock a win takes: it is opened for writing, as then.
  const int roll = ::openat(folder.fd_, kRollFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (roll < 0 && errno != ENOENT && errno != ELOOP) {
    return fail(std::string("cannot write the honor roll ") + kRollFile + " in " + shown, errno);
  }
  if (roll >= 0) {
    struct flock lock = whole_file(F_WRLCK);
    const bool lockable = ::fcntl(roll, F_OFD_GETLK, &lock) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(roll);
    if (!lockable) return fail(std::string("cannot lock ") + kRollFile + " in " + shown, error);
  }
  return folder;
}

}  // namespace nailfall
