// Session files hold the errno of a failed file call as Linux numbers it, so that a session
// recorded in the page replays on a native host (and the reverse); the browser's C library
// numbers errors otherwise. Two FileOps around the recorder or the replayer translate.
#pragma once

#include "game/file_ops.h"

namespace nailfall {

// Passes every call on to `inner`; a failure's errno is the browser's, and `to_linux`
// says which way it is translated on the way back.
class ErrnoTranslation final : public FileOps {
 public:
  ErrnoTranslation(FileOps& inner, bool to_linux) : inner_(inner), to_linux_(to_linux) {}

  int open(int dir, const char* name, unsigned flags, std::uint32_t mode) override;
  long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
  long write(int fd, const void* buffer, std::size_t size) override;
  int fsync(int fd) override;
  int close(int fd) override;
  int rename(int dir, const char* from, const char* to) override;
  int unlink(int dir, const char* name) override;
  long readlink(int dir, const char* name, char* buffer, std::size_t size) override;
  int stat(int fd, FileInfo& info) override;
  int stat_at(int dir, const char* name, FileInfo& info) override;
  int chown(int fd, std::uint32_t owner, std::uint32_t group) override;
  int chmod(int fd, std::uint32_t mode) override;
  int try_lock(int fd) override;
  // The calls that cannot fail pass on as they are.
  bool pause() override { return inner_.pause(); }
  void waiting_for_lock(bool waiting) override { inner_.waiting_for_lock(waiting); }
  std::uint32_t user() override { return inner_.user(); }
  std::uint32_t unique() override { return inner_.unique(); }
  void hold_stops(bool hold) override { inner_.hold_stops(hold); }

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
