// The honor-roll data file "NAILFALL.DAT": six 24-byte entries, newest first, no header. It is
// replaced whole through the scratch file "TEMP.DAT" and an atomic rename, so a crash or a
// failing disk leaves either the old file or the new one, never a torn or missing file (as
// long as one program at a time updates the roll in a directory).
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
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
class FileOps {
 public:
  virtual ~FileOps() = default;
  virtual int open(const char* path, int flags, mode_t mode) = 0;                   // open(2)
  virtual ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) = 0;  // pread(2)
  virtual ssize_t write(int fd, const void* buffer, std::size_t size) = 0;          // write(2)
  virtual int fsync(int fd) = 0;                                                    // fsync(2)
  virtual int close(int fd) = 0;                                                    // close(2)
  virtual int rename(const char* from, const char* to) = 0;                         // rename(2)
  virtual int unlink(const char* path) = 0;                                         // unlink(2)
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

// Reads the file's first entries; entries beyond its end are empty (24 zero bytes).
std::optional<FileFault> read_entries(FileOps& files, RollEntries& entries);

// Writes the entries to the scratch file, flushes it to the disk and renames it over the data
// file, then flushes the directory. On a failure before the rename the data file is as it was;
// after it (the directory could not be flushed) it is the new one, which may not survive a
// power failure. Either way the scratch file is gone.
std::optional<FileFault> replace_roll(FileOps& files, const RollEntries& entries);

// The new roll: the winner's entry, then the first five entries of the old one.
RollEntries roll_with_winner(const RollEntries& old_entries, const RollEntry& winner);

// An entry of the name (cut to 12 bytes or filled with spaces) and the date with two spaces.
RollEntry make_entry(const std::string& name, const std::string& date);

}  // namespace nailfall
