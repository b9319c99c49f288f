#include "honor/roll_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nailfall {
namespace {

class SystemFileOps final : public FileOps {
 public:
  int open(const char* path, int flags, mode_t mode) override {
    return ::open(path, flags | O_CLOEXEC, mode);
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(const char* from, const char* to) override { return ::rename(from, to); }
  int unlink(const char* path) override { return ::unlink(path); }
};

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask

enum class Step { open, transfer, write, other };

// The player's message for a failed step with this errno.
std::string message_for(Step step, int error) {
  if (error == EMFILE || error == ENFILE) return "Too many files";
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return step == Step::open ? "Too many files" : "Disk full";
  }
  if (step != Step::open && (error == EACCES || error == EPERM || error == EROFS ||
                             error == EAGAIN || error == EWOULDBLOCK)) {
    return "Permission denied";
  }
  return "Path/File access error";
}

FileFault fault(Step step, int error, const std::string& what) {
  return {message_for(step, error), what + ": " + std::strerror(error)};
}

// Opens a record file for reading and writing, creating it empty if it is missing; when
// reading and writing are refused, write-only and then read-only are tried.
int open_record_file(FileOps& files, const char* path) {
  int fd = files.open(path, O_RDWR | O_CREAT, kNewFileMode);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR)) {
    fd = files.open(path, O_WRONLY | O_CREAT, kNewFileMode);
    if (fd < 0) fd = files.open(path, O_RDONLY, 0);
  }
  return fd;
}

// Reads `size` bytes at `offset`; what lies beyond the end of the file reads as zeros.
std::optional<FileFault> read_at(FileOps& files, int fd, const char* path, std::uint8_t* buffer,
                                 std::size_t size, off_t offset) {
  std::fill(buffer, buffer + size, 0);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        files.pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fault(Step::transfer, errno, std::string("reading ") + path);
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

// Closes a descriptor; a failure is reported only where the caller asks for it.
std::optional<FileFault> close_file(FileOps& files, int fd, const char* path) {
  if (files.close(fd) != 0) return fault(Step::write, errno, std::string("closing ") + path);
  return std::nullopt;
}

std::optional<FileFault> write_entries(FileOps& files, int fd, const RollEntries& entries) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const RollEntry& entry = entries[k];
    const ssize_t written = files.write(fd, entry.data(), entry.size());
    const std::string what = "writing entry " + std::to_string(k + 1) + " of " + kScratchFile;
    if (written < 0) return fault(Step::write, errno, what);
    // A record only partly written means the disk has no room for the rest.
    if (static_cast<std::size_t>(written) != entry.size()) {
      return FileFault{"Disk full", what + ": only " + std::to_string(written) + " bytes written"};
    }
  }
  return std::nullopt;
}

std::optional<FileFault> sync_directory(FileOps& files) {
  const int dir = files.open(".", O_RDONLY | O_DIRECTORY, 0);
  if (dir < 0) return fault(Step::open, errno, "opening the current directory");
  std::optional<FileFault> failure;
  if (files.fsync(dir) != 0 && errno != EINVAL) {
    failure = fault(Step::write, errno, "flushing the current directory");
  }
  files.close(dir);
  return failure;
}

}  // namespace

FileOps& system_file_ops() {
  static SystemFileOps ops;
  return ops;
}

std::optional<FileFault> read_shown_records(FileOps& files, ShownRecords& records) {
  const int fd = open_record_file(files, kRollFile);
  if (fd < 0) return fault(Step::open, errno, std::string("opening ") + kRollFile);
  std::array<std::uint8_t, kShownRecords * kRecordBytes> bytes{};
  std::optional<FileFault> failure = read_at(files, fd, kRollFile, bytes.data(), bytes.size(), 0);
  files.close(fd);
  if (failure) return failure;
  for (std::size_t r = 0; r < kShownRecords; ++r) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(r * kRecordBytes), kRecordBytes,
                records[r].begin());
  }
  return std::nullopt;
}

std::optional<FileFault> read_entries(FileOps& files, RollEntries& entries) {
  const int fd = open_record_file(files, kRollFile);
  if (fd < 0) return fault(Step::open, errno, std::string("opening ") + kRollFile);
  std::optional<FileFault> failure;
  for (std::size_t k = 0; k < entries.size() && !failure; ++k) {
    failure = read_at(files, fd, kRollFile, entries[k].data(), entries[k].size(),
                      static_cast<off_t>(k * entries[k].size()));
  }
  files.close(fd);
  return failure;
}

std::optional<FileFault> replace_roll(FileOps& files, const RollEntries& entries) {
  // A scratch file left behind by an earlier crash is simply overwritten.
  const int fd = files.open(kScratchFile, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
  if (fd < 0) {
    const FileFault failure = fault(Step::open, errno, std::string("creating ") + kScratchFile);
    files.unlink(kScratchFile);
    return failure;
  }

  std::optional<FileFault> failure = write_entries(files, fd, entries);
  if (!failure && files.fsync(fd) != 0) {
    failure = fault(Step::write, errno, std::string("flushing ") + kScratchFile);
  }
  if (const auto closed = close_file(files, fd, kScratchFile); closed && !failure) {
    failure = closed;
  }
  if (!failure && files.rename(kScratchFile, kRollFile) != 0) {
    failure =
        fault(Step::other, errno, std::string("renaming ") + kScratchFile + " to " + kRollFile);
  }
  if (failure) {
    files.unlink(kScratchFile);
    return failure;
  }
  // The rename is done; make it last across a power failure.
  return sync_directory(files);
}

RollEntries roll_with_winner(const RollEntries& old_entries, const RollEntry& winner) {
  RollEntries entries{};
  entries[0] = winner;
  std::copy_n(old_entries.begin(), kRollEntries - 1, entries.begin() + 1);
  return entries;
}

RollEntry make_entry(const std::string& name, const std::string& date) {
  RollEntry entry;
  entry.fill(' ');
  std::copy_n(name.begin(), std::min(name.size(), kRecordBytes), entry.begin());
  std::copy_n(date.begin(), std::min(date.size(), kRecordBytes),
              entry.begin() + static_cast<std::ptrdiff_t>(kRecordBytes));
  return entry;
}

}  // namespace nailfall
