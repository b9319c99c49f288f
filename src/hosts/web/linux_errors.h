// Session files hold the errno of a failed file call as Linux numbers it, so that a session
// recorded in the page replays on a native host (and the reverse); the browser's C library
// numbers errors otherwise. Two FileOps around the recorder or the replayer translate.
#pragma once

#include "honor/roll_file.h"

namespace nailfall {

// Passes every call on to `inner`; a failure's errno is the browser's, and `to_linux`
// says which way it is translated on the way back.
class ErrnoTranslation final : public FileOps {
 public:
  ErrnoTranslation(FileOps& inner, bool to_linux) : inner_(inner), to_linux_(to_linux) {}

  int open(int dir, const char* name, int flags, mode_t mode) override;
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, std::size_t size) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(int dir, const char* from, const char* to) override;
  int unlink(int dir, const char* name) override;
  ssize_t readlink(int dir, const char* name, char* buffer, std::size_t size) override;
  int lock(int fd) override;
  int stat(int fd, struct stat& status) override;
  int chown(int fd, uid_t owner, gid_t group) override;
  int chmod(int fd, mode_t mode) override;

 private:
  template <typename Result>
  Result translated(Result result) const;  // errno translated when the call failed

  FileOps& inner_;
  bool to_linux_;
};

// An errno of the browser's C library as Linux numbers it, and back; one without a Linux
// number here becomes EIO.
int linux_errno(int error);
int local_errno(int linux_error);

}  // namespace nailfall
