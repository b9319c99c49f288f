// The honor-roll data file "NAILFALL.DAT": six 24-byte entries, newest first, no header. It is
// replaced whole through the scratch file "TEMP.DAT" and an atomic rename, so a crash or a
// failing disk leaves either the old file or the new one, never a torn or missing file. The
// whole update runs under a lock on the roll's directory, so programs that win at the same
// moment in one directory are recorded one after another and none is lost.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nailfall {

inline constexpr const char* kRollFile = "NAILFALL.DAT";
inline constexpr const char* kScratchFile = "TEMP.DAT";
inline constexpr std::size_t kRollEntries = 6;
inline constexpr std::size_t kShownRecords = 10;  // five entries as name and date lines
inline constexpr std::size_t kRecordBytes = 12;

// One entry: a 12-byte name and a 12-byte date.
using RollEntry = std::array<std::uint8_t, 24>;

// A failed file operation: the message the player sees and the step that failed.
struct FileFault {
  std::string message;
  std::string place;
};

// The system calls the honor roll makes, behind one seam so that tests can make each fail.
// Names are taken relative to a directory descriptor (AT_FDCWD for the current directory).
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open(int dir, const char* name, int flags, mode_t mode) = 0;          // openat(2)
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;  // pread(2)
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;          // write(2)
  virtual int fsync(int fd) = 0;                                                    // fsync(2)
  virtual int close(int fd) = 0;                                                    // close(2)
  virtual int rename(int dir, const char* from, const char* to) = 0;  // renameat(2), one dir
  virtual int unlink(int dir, const char* name) = 0;                  // unlinkat(2)
  virtual ssize_t readlink(int dir, const char* name, char* buffer,
                           std::size_t size) = 0;           // readlinkat(2)
  virtual int lock(int fd) = 0;                             // flock(2), exclusive
  virtual int stat(int fd, struct stat& status) = 0;        // fstat(2)
  virtual int chown(int fd, uid_t owner, gid_t group) = 0;  // fchown(2)
  virtual int chmod(int fd, mode_t mode) = 0;               // fchmod(2)
};

// The real system calls.
FileOps& system_file_ops();

// The ten 12-byte records shown on the winner's screen (entries 1 to 5 as name and date).
using ShownRecords = std::array<std::array<std::uint8_t, kRecordBytes>, kShownRecords>;
// The entries of the file, as many as the roll keeps.
using RollEntries = std::array<RollEntry, kRollEntries>;

// Reads the records shown on the screen; bytes beyond the end of the file read as zeros.
// A missing data file is created empty.
std::optional<FileFault> read_shown_records(FileOps& files, ShownRecords& records);

// Records the winner as the newest entry. Under the lock of the roll's directory (the
// directory of the file a linked roll points to) it reads the newest entries, removes a
// scratch file left behind, writes the new roll to a new scratch file with the old file's
// mode and owner, flushes it to the disk, renames it over the data file and flushes the
// directory; SIGTERM, SIGINT and SIGHUP wait while the scratch file exists. On a failure
// before the rename the data file is as it was; after it (the directory could not be flushed)
// it is the new one. Either way the scratch file is removed (one that cannot be is removed by
// the next update, under the lock). A roll the player may not write is
// refused with "Permission denied". `interrupted` is called when a signal cuts the wait for
// the lock short; the wait goes on when it returns. `written` receives the new entries.
std::optional<FileFault> add_winner(FileOps& files, const RollEntry& winner,
                                    const std::function<void()>& interrupted, RollEntries& written);

// The new roll: the winner's entry, then the first five entries of the old one.
RollEntries roll_with_winner(const RollEntries& old_entries, const RollEntry& winner);

// An entry of the name (cut to 12 bytes or filled with spaces) and the date with two spaces.
RollEntry make_entry(const std::string& name, const std::string& date);

}  // namespace nailfall
