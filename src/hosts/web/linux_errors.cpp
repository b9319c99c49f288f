/*
 * Wraps another FileOps and renumbers errno when one of its calls fails. Each method here runs the
 * inner call and hands its result to one shared template, which picks the direction set at
 * construction. Both directions search the same table, one from its left column and one from its
 * right.
 */
#include "hosts/web/linux_errors.h"

#include <array>
#include <cerrno>
#include <utility>

namespace nailfall {
namespace {

// Written as a number because EIO in this build is the local C library's value, which may differ.
constexpr int kLinuxEio = 5;

// The errors a file call of the honor roll can meet, with their Linux numbers.
constexpr std::array<std::pair<int, int>, 30> kErrors{{
    {EPERM, 1},         {ENOENT, 2},  {EINTR, 4},      {EIO, 5},     {ENXIO, 6},
    {EBADF, 9},         {EAGAIN, 11}, {ENOMEM, 12},    {EACCES, 13}, {EFAULT, 14},
    {EBUSY, 16},        {EEXIST, 17}, {EXDEV, 18},     {ENODEV, 19}, {ENOTDIR, 20},
    {EISDIR, 21},       {EINVAL, 22}, {ENFILE, 23},    {EMFILE, 24}, {ETXTBSY, 26},
    {EFBIG, 27},        {ENOSPC, 28}, {ESPIPE, 29},    {EROFS, 30},  {EMLINK, 31},
    {ENAMETOOLONG, 36}, {ENOSYS, 38}, {ENOTEMPTY, 39}, {ELOOP, 40},  {EOPNOTSUPP, 95},
}};

}  // namespace

// An error missing from the table becomes 5, and translating that back gives EIO, so the original
// error is lost.
int linux_errno(int error) {
  for (const auto& [local, linux] : kErrors) {
    if (local == error) return linux;
  }
  return kLinuxEio;
}

// The reverse search: 39 gives the local ENOTEMPTY, whatever its number is here.
int local_errno(int linux_error) {
  for (const auto& [local, linux] : kErrors) {
    if (linux == linux_error) return local;
  }
  return EIO;
}

// A template because the calls return int or long. The result passes through unchanged, and errno
// is touched only when it is negative, since a success leaves no meaningful errno.
template <typename Result>
Result ErrnoTranslation::translated(Result result) const {
  if (result < 0) errno = to_linux_ ? linux_errno(errno) : local_errno(errno);
  return result;
}

// The inner call is an argument, so it has finished before translated reads errno.
int ErrnoTranslation::open(int dir, const char* name, unsigned flags, std::uint32_t mode) {
  return translated(inner_.open(dir, name, flags, mode));
}
long ErrnoTranslation::pread(int fd, void* buffer, std::size_t size, std::int64_t offset) {
  return translated(inner_.pread(fd, buffer, size, offset));
}
long ErrnoTranslation::write(int fd, const void* buffer, std::size_t size) {
  return translated(inner_.write(fd, buffer, size));
}
int ErrnoTranslation::fsync(int fd) {
  return translated(inner_.fsync(fd));
}
int ErrnoTranslation::close(int fd) {
  return translated(inner_.close(fd));
}
int ErrnoTranslation::rename(int dir, const char* from, const char* to) {
  return translated(inner_.rename(dir, from, to));
}
int ErrnoTranslation::unlink(int dir, const char* name) {
  return translated(inner_.unlink(dir, name));
}
// A length of 0 or more is a success and leaves errno alone.
long ErrnoTranslation::readlink(int dir, const char* name, char* buffer, std::size_t size) {
  return translated(inner_.readlink(dir, name, buffer, size));
}
int ErrnoTranslation::stat(int fd, FileInfo& info) {
  return translated(inner_.stat(fd, info));
}
int ErrnoTranslation::stat_at(int dir, const char* name, FileInfo& info) {
  return translated(inner_.stat_at(dir, name, info));
}
int ErrnoTranslation::chown(int fd, std::uint32_t owner, std::uint32_t group) {
  return translated(inner_.chown(fd, owner, group));
}
int ErrnoTranslation::chmod(int fd, std::uint32_t mode) {
  return translated(inner_.chmod(fd, mode));
}
// A failure with EAGAIN leaves here as 11 towards Linux, and 11 comes back as the local EAGAIN.
int ErrnoTranslation::try_lock(int fd) {
  return translated(inner_.try_lock(fd));
}

}  // namespace nailfall
