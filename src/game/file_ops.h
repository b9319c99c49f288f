// The file operations the game makes (the honor roll), behind one seam: a host implements
// them with the system's calls (hosts/common/system_files.h), tests make each fail. Names are
// taken relative to a folder's descriptor; a name's last part is never followed as a link.
// Failures return -1 and leave the errno.
#pragma once

#include <cstddef>
#include <cstdint>

namespace nailfall {

// How a file is opened: any of these, or'ed.
enum OpenFlags : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenNew = 1u << 3,     // made, and only if nothing has the name
  kOpenFolder = 1u << 4,  // a folder, for names relative to it; links in its path are followed
};

enum class FileKind { plain, folder, link, other };

// What fstat tells of a file.
struct FileInfo {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t owner = 0;
  std::uint32_t group = 0;
  std::uint32_t mode = 0;  // the permission bits
  FileKind kind = FileKind::other;
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

// Whether two infos are of the very same file.
inline bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The descriptor that stands for the process's current directory.
inline constexpr int kCurrentFolder = -100;

class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open(int dir, const char* name, unsigned flags, std::uint32_t mode) = 0;
  virtual long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) = 0;
  virtual long write(int fd, const void* buffer, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  virtual int close(int fd) = 0;
  virtual int rename(int dir, const char* from, const char* to) = 0;  // within one folder
  virtual int unlink(int dir, const char* name) = 0;
  virtual long readlink(int dir, const char* name, char* buffer, std::size_t size) = 0;
  virtual int stat(int fd, FileInfo& info) = 0;
  virtual int stat_at(int dir, const char* name, FileInfo& info) = 0;  // a link itself
  virtual int chown(int fd, std::uint32_t owner, std::uint32_t group) = 0;
  virtual int chmod(int fd, std::uint32_t mode) = 0;
  // A write lock on the whole file, which only a descriptor open for writing can take; fails
  // with EAGAIN while another program holds it.
  virtual int try_lock(int fd) = 0;
  // Lets a lock's holder work for about 10 ms; true when a signal cut the wait short.
  virtual bool pause() = 0;
  // Tells the player that the update waits for another program's lock, or no longer does.
  virtual void waiting_for_lock(bool waiting) = 0;
  virtual std::uint32_t user() = 0;    // the player's user id
  virtual std::uint32_t unique() = 0;  // a number for a fresh name, unlikely to repeat
  // Keeps the stop signals from ending the process while true, so no scratch file is left.
  virtual void hold_stops(bool hold) = 0;
};

// The data folder a host hands the game: its file operations and the folder's descriptor.
struct DataFolder {
  FileOps* files = nullptr;
  int dir = kCurrentFolder;
};

}  // namespace nailfall
