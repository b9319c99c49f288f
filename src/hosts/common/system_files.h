// The game's file operations on the system's calls, and the data folder a host hands the
// game as a descriptor, so that no code changes the process's directory.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>

#include "game/file_ops.h"

namespace nailfall {

// The system's calls. `tell` receives what the player is to be told while the roll waits for
// another program's lock (and an empty text once it no longer waits); by default nothing.
class SystemFileOps : public FileOps {
 public:
  using Tell = std::function<void(std::string_view)>;
  explicit SystemFileOps(Tell tell = {});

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
  bool pause() override;
  void waiting_for_lock(bool waiting) override;
  std::uint32_t user() override;
  std::uint32_t unique() override;
  void hold_stops(bool hold) override;

 private:
  Tell tell_;
  int held_ = 0;       // nested holds of the stop signals
  sigset_t before_{};  // the signal mask before the outermost hold
  std::uint32_t counter_ = 0;
};

// One SystemFileOps that tells nothing, for the tests and tools.
FileOps& system_file_ops();

// What the roll's message says while it waits for another program's lock.
inline constexpr std::string_view kLockWaitNotice =
    "waiting for another player's update of the honor roll";

// A data folder opened as a descriptor (closed when it goes), checked before the first game
// when asked: it exists, is a folder, the player may write in it and the roll's lock can be
// taken there.
class OpenedFolder {
 public:
  OpenedFolder() = default;
  ~OpenedFolder();
  OpenedFolder(OpenedFolder&& other) noexcept;
  OpenedFolder& operator=(OpenedFolder&& other) noexcept;

  // The folder, or kCurrentFolder when none was opened.
  int dir() const { return fd_; }
  const std::string& error() const { return error_; }  // empty when usable

  // Opens `path` (empty: the current directory) and, with `check`, checks it.
  static OpenedFolder open(const std::string& path, bool check = true);
  // None, for this reason.
  static OpenedFolder refused(std::string error);

 private:
  int fd_ = kCurrentFolder;
  std::string error_;
};

}  // namespace nailfall
