#include "honor/roll_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace nailfall {
namespace {

class SystemFileOps final : public FileOps {
 public:
  int open(int dir, const char* name, int flags, mode_t mode) override {
    return ::openat(dir, name, flags | O_CLOEXEC, mode);
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    return ::pread(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    return ::write(fd, buffer, size);
  }
  int fsync(int fd) override { return ::fsync(fd); }
  int close(int fd) override { return ::close(fd); }
  int rename(int dir, const char* from, const char* to) override {
    return ::renameat(dir, from, dir, to);
  }
  int unlink(int dir, const char* name) override { return ::unlinkat(dir, name, 0); }
  ssize_t readlink(int dir, const char* name, char* buffer, std::size_t size) override {
    return ::readlinkat(dir, name, buffer, size);
  }
  int lock(int fd) override { return ::flock(fd, LOCK_EX); }
  int stat(int fd, struct stat& status) override { return ::fstat(fd, &status); }
  int chown(int fd, uid_t owner, gid_t group) override { return ::fchown(fd, owner, group); }
  int chmod(int fd, mode_t mode) override { return ::fchmod(fd, mode); }
};

constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask
// Links followed to the roll at most, as the system follows them in a path.
constexpr int kMostLinks = 40;

enum class Step { open, transfer, write, other };

// The player's message for a failed step with this errno.
std::string message_for(Step step, int error) {
  if (error == EMFILE || error == ENFILE) return "Too many files";
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    return step == Step::open ? "Too many files" : "Disk full";
  }
  if (step != Step::open && (error == EACCES || error == EPERM || error == EROFS ||
                             error == EAGAIN || error == EWOULDBLOCK || error == ETXTBSY)) {
    return "Permission denied";
  }
  return "Path/File access error";
}

FileFault fault(Step step, int error, const std::string& what) {
  return {message_for(step, error), what + ": " + std::strerror(error)};
}

// Opens a record file for reading and writing, creating it empty if it is missing; when
// reading and writing are refused, write-only and then read-only are tried. A failure
// leaves the errno of the first refusal, not of a fallback.
int open_record_file(FileOps& files, const char* path) {
  int fd = files.open(AT_FDCWD, path, O_RDWR | O_CREAT, kNewFileMode);
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR)) {
    const int refusal = errno;
    fd = files.open(AT_FDCWD, path, O_WRONLY | O_CREAT, kNewFileMode);
    if (fd < 0) fd = files.open(AT_FDCWD, path, O_RDONLY, 0);
    if (fd < 0) errno = refusal;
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

// A descriptor closed when it goes; a failure to close what was only read is harmless.
class Descriptor {
 public:
  Descriptor(FileOps& files, int fd) : files_(files), fd_(fd) {}
  ~Descriptor() { reset(-1); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) files_.close(fd_);
    fd_ = fd;
  }

 private:
  FileOps& files_;
  int fd_;
};

// The data file itself: its directory and its name there, after every link to it.
struct RollPlace {
  explicit RollPlace(FileOps& files) : dir(files, -1) {}
  Descriptor dir;
  std::string name = kRollFile;
};

// Follows NAILFALL.DAT link by link to the file it names, so that the update replaces that
// file and a link stays a link.
std::optional<FileFault> find_roll(FileOps& files, RollPlace& place) {
  place.dir.reset(files.open(AT_FDCWD, ".", O_RDONLY | O_DIRECTORY, 0));
  if (place.dir.get() < 0) return fault(Step::open, errno, "opening the current directory");
  for (int links = 0;; ++links) {
    char target[PATH_MAX];
    const ssize_t length =
        files.readlink(place.dir.get(), place.name.c_str(), target, sizeof target);
    if (length < 0 && (errno == EINVAL || errno == ENOENT)) return std::nullopt;  // no link
    const std::string what = std::string("following the link ") + kRollFile;
    if (length < 0) return fault(Step::open, errno, what);
    if (links == kMostLinks) return fault(Step::open, ELOOP, what);
    if (static_cast<std::size_t>(length) >= sizeof target) {
      return fault(Step::open, ENAMETOOLONG, what);
    }
    const std::string path(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") return fault(Step::open, EISDIR, what);
    if (slash != std::string::npos) {
      const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
      const int dir = files.open(path[0] == '/' ? AT_FDCWD : place.dir.get(), folder.c_str(),
                                 O_RDONLY | O_DIRECTORY, 0);
      if (dir < 0) return fault(Step::open, errno, what);
      place.dir.reset(dir);
    }
    place.name = name;
  }
}

// Keeps SIGTERM, SIGINT and SIGHUP waiting while it lives: they come once the rename is done
// or undone.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
    pthread_sigmask(SIG_BLOCK, &stops, &before_);
  }
  ~StopSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t before_{};
};

// Writes the new roll as the scratch file and renames it over the data file, in the
// directory `dir`. `old_roll` is the old file, whose mode and owner the new one takes.
std::optional<FileFault> replace_roll(FileOps& files, int dir, const std::string& name,
                                      const std::optional<struct stat>& old_roll,
                                      const RollEntries& entries) {
  const StopSignalsHeld held;
  const int fd = files.open(dir, kScratchFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                            old_roll ? 0600 : kNewFileMode);
  if (fd < 0) return fault(Step::open, errno, std::string("creating ") + kScratchFile);

  std::optional<FileFault> failure;
  if (old_roll) {
    // The owner where the system allows it, else at least the group; the mode in any case.
    if (files.chown(fd, old_roll->st_uid, old_roll->st_gid) != 0) {
      files.chown(fd, static_cast<uid_t>(-1), old_roll->st_gid);
    }
    if (files.chmod(fd, old_roll->st_mode & 07777) != 0) {
      failure = fault(Step::write, errno, std::string("setting the mode of ") + kScratchFile);
    }
  }
  if (!failure) failure = write_entries(files, fd, entries);
  if (!failure && files.fsync(fd) != 0) {
    failure = fault(Step::write, errno, std::string("flushing ") + kScratchFile);
  }
  if (files.close(fd) != 0 && !failure) {
    failure = fault(Step::write, errno, std::string("closing ") + kScratchFile);
  }
  if (!failure && files.rename(dir, kScratchFile, name.c_str()) != 0) {
    failure =
        fault(Step::other, errno, std::string("renaming ") + kScratchFile + " to " + kRollFile);
  }
  if (failure) files.unlink(dir, kScratchFile);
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

std::optional<FileFault> add_winner(FileOps& files, const RollEntry& winner,
                                    const std::function<void()>& interrupted,
                                    RollEntries& written) {
  RollPlace place(files);
  if (auto failure = find_roll(files, place)) return failure;
  const int dir = place.dir.get();
  // The lock goes with the directory's descriptor, also when the program is killed. Where the
  // system has no locks the update still goes through, as one rename.
  while (files.lock(dir) != 0 && errno == EINTR) interrupted();

  // The newest entries, read under the lock. A roll removed since it was shown starts anew.
  RollEntries old_entries{};
  std::optional<struct stat> old_roll;
  {
    Descriptor roll(files,
                    files.open(dir, place.name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0));
    if (roll.get() < 0 && errno != ENOENT) {
      const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
      return fault(refused ? Step::write : Step::open, errno,
                   std::string("opening ") + kRollFile + " for writing");
    }
    if (roll.get() >= 0) {
      struct stat status {};
      if (files.stat(roll.get(), status) != 0) {
        return fault(Step::transfer, errno, std::string("examining ") + kRollFile);
      }
      if (!S_ISREG(status.st_mode)) {
        return FileFault{"Path/File access error", std::string(kRollFile) + " is no plain file"};
      }
      old_roll = status;
      for (std::size_t k = 0; k < old_entries.size(); ++k) {
        if (auto failure =
                read_at(files, roll.get(), kRollFile, old_entries[k].data(), old_entries[k].size(),
                        static_cast<off_t>(k * old_entries[k].size()))) {
          return failure;
        }
      }
    }
  }

  // A scratch file left behind by a crash, or planted as a link or a pipe, is only a name to
  // remove; the new one is created afresh and never opened through a link.
  files.unlink(dir, kScratchFile);
  written = roll_with_winner(old_entries, winner);
  if (auto failure = replace_roll(files, dir, place.name, old_roll, written)) return failure;
  // The rename is done; make it last across a power failure.
  if (files.fsync(dir) != 0 && errno != EINVAL) {
    return fault(Step::write, errno, std::string("flushing the directory of ") + kRollFile);
  }
  return std::nullopt;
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
