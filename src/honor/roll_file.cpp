#include "honor/roll_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nailfall {
namespace {

constexpr std::uint32_t kNewFileMode = 0666;  // narrowed by the umask
// Links followed to the roll at most, as the system follows them in a path.
constexpr int kMostLinks = 40;
// Fresh scratch names tried when TEMP.DAT cannot be used.
constexpr int kMostScratchNames = 100;
// Times the roll is opened again because a newer one took its name during the wait.
constexpr int kMostReopenings = 1000;
constexpr std::uint32_t kOthersWrite = 0022;  // group and others may write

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

FileFault access_fault(const std::string& what) {
  return {"Path/File access error", what};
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
  // Closes it, with the result of the close.
  int close() {
    const int result = files_.close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  FileOps& files_;
  int fd_;
};

// Reads `size` bytes at `offset`; what lies beyond the end of the file reads as zeros.
std::optional<FileFault> read_at(FileOps& files, int fd, std::uint8_t* buffer, std::size_t size,
                                 std::int64_t offset) {
  std::fill(buffer, buffer + size, 0);
  std::size_t done = 0;
  while (done < size) {
    const long got =
        files.pread(fd, buffer + done, size - done, offset + static_cast<std::int64_t>(done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return fault(Step::transfer, errno, std::string("reading ") + kRollFile);
    }
    if (got == 0) break;  // the end of the file
    done += static_cast<std::size_t>(got);
  }
  return std::nullopt;
}

std::optional<FileFault> write_entries(FileOps& files, int fd, const std::string& scratch,
                                       const RollEntries& entries) {
  for (std::size_t k = 0; k < entries.size(); ++k) {
    const RollEntry& entry = entries[k];
    const long written = files.write(fd, entry.data(), entry.size());
    const std::string what = "writing entry " + std::to_string(k + 1) + " of " + scratch;
    if (written < 0) return fault(Step::write, errno, what);
    // A record only partly written means the disk has no room for the rest.
    if (static_cast<std::size_t>(written) != entry.size()) {
      return FileFault{"Disk full", what + ": only " + std::to_string(written) + " bytes written"};
    }
  }
  return std::nullopt;
}

// The roll itself: its folder and its name there, after every link to it.
struct RollPlace {
  explicit RollPlace(FileOps& files) : dir(files, -1) {}
  Descriptor dir;
  std::string name = kRollFile;
};

// Whether a link could only have been put there by the player or by someone the player
// trusts with the folder anyway: its owner is the player, or owns the folder, which no one
// else may write. The system's own rule for links in sticky folders does not apply to links
// the program follows itself, and is weaker.
bool trusted_link(FileOps& files, const FileInfo& link, const FileInfo& folder) {
  return link.owner == files.user() ||
         (link.owner == folder.owner && (folder.mode & kOthersWrite) == 0);
}

// Follows NAILFALL.DAT link by link to the file it names, so that the update replaces that
// file and a link stays a link.
std::optional<FileFault> find_roll(FileOps& files, int dir, RollPlace& place) {
  place.dir.reset(files.open(dir, ".", kOpenRead | kOpenFolder, 0));
  if (place.dir.get() < 0) return fault(Step::open, errno, "opening the roll's folder");
  const std::string what = std::string("following the link ") + kRollFile;
  for (int links = 0;; ++links) {
    FileInfo link;
    if (files.stat_at(place.dir.get(), place.name.c_str(), link) != 0) {
      if (errno == ENOENT) return std::nullopt;
      return fault(Step::open, errno, std::string("examining ") + kRollFile);
    }
    if (link.kind != FileKind::link) return std::nullopt;
    if (links == kMostLinks) return fault(Step::open, ELOOP, what);
    FileInfo folder;
    if (files.stat(place.dir.get(), folder) != 0) return fault(Step::open, errno, what);
    if (!trusted_link(files, link, folder)) {
      return access_fault(what + ": " + place.name + " belongs to user " +
                          std::to_string(link.owner) + ", in a folder others may write");
    }
    char target[4096];
    const long length = files.readlink(place.dir.get(), place.name.c_str(), target, sizeof target);
    if (length < 0) return fault(Step::open, errno, what);
    if (static_cast<std::size_t>(length) >= sizeof target) {
      return fault(Step::open, ENAMETOOLONG, what);
    }
    const std::string path(target, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (name.empty() || name == "." || name == "..") return fault(Step::open, EISDIR, what);
    if (slash != std::string::npos) {
      const std::string folder_path = slash == 0 ? "/" : path.substr(0, slash);
      const int next = files.open(path[0] == '/' ? kCurrentFolder : place.dir.get(),
                                  folder_path.c_str(), kOpenRead | kOpenFolder, 0);
      if (next < 0) return fault(Step::open, errno, what);
      place.dir.reset(next);
    }
    place.name = name;
  }
}

// Opens the roll for reading and writing. A missing one is made empty, and only then: an
// existing file is never opened to be created, which a sticky folder refuses for another
// user's file. When reading and writing are refused, write-only and then read-only are tried.
// A failure leaves the errno of the first refusal, not of a fallback.
int open_roll_to_show(FileOps& files, const RollPlace& place) {
  const int dir = place.dir.get();
  const char* name = place.name.c_str();
  int fd = files.open(dir, name, kOpenRead | kOpenWrite, 0);
  if (fd < 0 && errno == ENOENT) {
    fd = files.open(dir, name, kOpenRead | kOpenWrite | kOpenNew, kNewFileMode);
    if (fd < 0 && errno == EEXIST) fd = files.open(dir, name, kOpenRead | kOpenWrite, 0);
  }
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR)) {
    const int refusal = errno;
    fd = files.open(dir, name, kOpenWrite, 0);
    if (fd < 0) fd = files.open(dir, name, kOpenRead, 0);
    if (fd < 0) errno = refusal;
  }
  return fd;
}

std::optional<FileFault> plain_file(FileOps& files, int fd, FileInfo& info) {
  if (files.stat(fd, info) != 0) {
    return fault(Step::transfer, errno, std::string("examining ") + kRollFile);
  }
  if (info.kind != FileKind::plain)
    return access_fault(std::string(kRollFile) + " is no plain file");
  return std::nullopt;
}

// Tells the player of a long wait for the lock, and that it is over when it goes.
class LockWait {
 public:
  explicit LockWait(FileOps& files) : files_(files) {}
  ~LockWait() {
    if (told_) files_.waiting_for_lock(false);
  }
  LockWait(const LockWait&) = delete;
  LockWait& operator=(const LockWait&) = delete;
  // One more pause while another program holds the lock; false once the wait is too long.
  bool pause(const std::function<void()>& interrupted) {
    if (pauses_ == kLockPausesAtMost) return false;
    if (pauses_ == kLockPausesBeforeTelling && !told_) {
      files_.waiting_for_lock(true);
      told_ = true;
    }
    ++pauses_;
    if (files_.pause()) interrupted();
    return true;
  }

 private:
  FileOps& files_;
  int pauses_ = 0;
  bool told_ = false;
};

// Opens the roll for writing and takes its lock, the descriptor the one the name refers to
// once the lock is held: a program that held it may have renamed a newer roll over it.
std::optional<FileFault> lock_roll(FileOps& files, const RollPlace& place,
                                   const std::function<void()>& interrupted, Descriptor& roll,
                                   FileInfo& info) {
  const int dir = place.dir.get();
  const char* name = place.name.c_str();
  LockWait wait(files);
  for (int openings = 0; openings < kMostReopenings; ++openings) {
    // A roll removed since it was shown starts anew, made only if it is still missing.
    roll.reset(files.open(dir, name, kOpenRead | kOpenWrite, 0));
    if (roll.get() < 0 && errno == ENOENT) {
      roll.reset(files.open(dir, name, kOpenRead | kOpenWrite | kOpenNew, kNewFileMode));
      if (roll.get() < 0 && errno == EEXIST) continue;  // made by another program meanwhile
    }
    if (roll.get() < 0) {
      const bool refused = errno == EACCES || errno == EPERM || errno == EROFS;
      return fault(refused ? Step::write : Step::open, errno,
                   std::string("opening ") + kRollFile + " for writing");
    }
    if (auto failure = plain_file(files, roll.get(), info)) return failure;
    // Where the system has no locks the update still goes through, as one rename.
    while (files.try_lock(roll.get()) != 0 && errno == EAGAIN) {
      if (!wait.pause(interrupted)) {
        return FileFault{"Permission denied", std::string("waiting for the lock of ") + kRollFile +
                                                  ": another program has held it too long"};
      }
    }
    FileInfo named;
    if (files.stat_at(dir, name, named) != 0) {
      if (errno != ENOENT) return fault(Step::open, errno, std::string("examining ") + kRollFile);
    } else if (same_file(named, info)) {
      return std::nullopt;
    }
  }
  return access_fault(std::string(kRollFile) + " was replaced again and again while waiting");
}

// Keeps the stop signals waiting while it lives: they come once the rename is done or undone.
class StopsHeld {
 public:
  explicit StopsHeld(FileOps& files) : files_(files) { files_.hold_stops(true); }
  ~StopsHeld() { files_.hold_stops(false); }
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  FileOps& files_;
};

// The scratch file, made afresh and never opened through a link: TEMP.DAT when it can be
// used, else a fresh name of its own beside it (another user's TEMP.DAT in a sticky folder,
// or a folder of that name, cannot be removed).
std::optional<FileFault> create_scratch(FileOps& files, int dir, std::uint32_t mode,
                                        Descriptor& scratch, std::string& name) {
  // One left behind by a crash, or planted as a link or a pipe, is only a name to remove.
  name = kScratchFile;
  files.unlink(dir, kScratchFile);
  scratch.reset(files.open(dir, kScratchFile, kOpenWrite | kOpenNew, mode));
  if (scratch.get() >= 0) return std::nullopt;
  if (errno != EEXIST) return fault(Step::open, errno, std::string("creating ") + kScratchFile);
  for (int attempt = 0; attempt < kMostScratchNames; ++attempt) {
    char fresh[32];
    std::snprintf(fresh, sizeof fresh, "%s.%08x", kScratchFile, files.unique());
    name = fresh;
    scratch.reset(files.open(dir, fresh, kOpenWrite | kOpenNew, mode));
    if (scratch.get() >= 0) return std::nullopt;
    if (errno != EEXIST) return fault(Step::open, errno, "creating " + name);
  }
  FileInfo planted;
  const std::string owner = files.stat_at(dir, kScratchFile, planted) == 0
                                ? " (it belongs to user " + std::to_string(planted.owner) + ")"
                                : "";
  return access_fault(std::string("creating ") + kScratchFile + ": it cannot be removed" + owner +
                      " and no other scratch name is free");
}

enum class Named { mine, other, unknown };

// Whether `name` in `dir` is the very file `mine` (not a link, nor another file since).
Named names_file(FileOps& files, int dir, const std::string& name, const FileInfo& mine) {
  FileInfo named;
  if (files.stat_at(dir, name.c_str(), named) != 0) {
    return errno == ENOENT ? Named::other : Named::unknown;
  }
  return named.kind == FileKind::plain && same_file(named, mine) ? Named::mine : Named::other;
}

// Writes the new roll as a scratch file and renames it over the roll, in the roll's folder.
// `old_roll` is the old file, whose mode and owner the new one takes.
std::optional<FileFault> replace_roll(FileOps& files, const RollPlace& place,
                                      const FileInfo& old_roll, const RollEntries& entries) {
  const int dir = place.dir.get();
  const StopsHeld held(files);
  Descriptor scratch(files, -1);
  std::string name;
  if (auto failure = create_scratch(files, dir, 0600, scratch, name)) return failure;
  // What the name must still refer to at the rename.
  FileInfo mine;
  if (files.stat(scratch.get(), mine) != 0) {
    const int error = errno;
    scratch.reset(-1);
    files.unlink(dir, name.c_str());
    return fault(Step::transfer, error, "examining " + name);
  }
  // Locked like the roll until it has been seen in place: a program that opens the new roll
  // as soon as it is renamed waits, and cannot rename a roll of its own over it before then.
  // Without locks the update still goes through.
  files.try_lock(scratch.get());

  // The owner where the system allows it, else at least the group; the mode in any case.
  std::optional<FileFault> failure;
  if (files.chown(scratch.get(), old_roll.owner, old_roll.group) != 0) {
    files.chown(scratch.get(), static_cast<std::uint32_t>(-1), old_roll.group);
  }
  if (files.chmod(scratch.get(), old_roll.mode) != 0) {
    failure = fault(Step::write, errno, "setting the mode of " + name);
  }
  if (!failure) failure = write_entries(files, scratch.get(), name, entries);
  if (!failure && files.fsync(scratch.get()) != 0) {
    failure = fault(Step::write, errno, "flushing " + name);
  }
  // Another program may have swapped the name for a link or a file of its own meanwhile.
  const Named named = names_file(files, dir, name, mine);
  if (!failure && named == Named::unknown) {
    failure = fault(Step::transfer, errno, "examining " + name);
  } else if (!failure && named == Named::other) {
    failure = access_fault(name + " was replaced by another program while it was written");
  }
  if (!failure && files.rename(dir, name.c_str(), place.name.c_str()) != 0) {
    failure = fault(Step::other, errno, "renaming " + name + " to " + kRollFile);
  }
  if (failure) {
    scratch.reset(-1);
    // Only what is the game's own: a name another program took is left to it.
    if (named != Named::other) files.unlink(dir, name.c_str());
    return failure;
  }
  const Named placed = names_file(files, dir, place.name, mine);
  const int closed = scratch.close();
  const int close_error = errno;
  if (placed == Named::other) {
    return access_fault(std::string(kRollFile) +
                        " is not the roll written: another program replaced it in the rename");
  }
  if (closed != 0) return fault(Step::write, close_error, "closing " + name);
  return std::nullopt;
}

}  // namespace

std::optional<FileFault> read_shown_records(FileOps& files, int dir, ShownRecords& records) {
  RollPlace place(files);
  if (auto failure = find_roll(files, dir, place)) return failure;
  Descriptor roll(files, open_roll_to_show(files, place));
  if (roll.get() < 0) return fault(Step::open, errno, std::string("opening ") + kRollFile);
  FileInfo info;
  if (auto failure = plain_file(files, roll.get(), info)) return failure;
  std::array<std::uint8_t, kShownRecords * kRecordBytes> bytes{};
  if (auto failure = read_at(files, roll.get(), bytes.data(), bytes.size(), 0)) return failure;
  for (std::size_t r = 0; r < kShownRecords; ++r) {
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(r * kRecordBytes), kRecordBytes,
                records[r].begin());
  }
  return std::nullopt;
}

std::optional<FileFault> add_winner(FileOps& files, int dir, const RollEntry& winner,
                                    const std::function<void()>& interrupted,
                                    RollEntries& written) {
  RollPlace place(files);
  if (auto failure = find_roll(files, dir, place)) return failure;
  // The lock goes with the roll's descriptor, also when the program is killed.
  Descriptor roll(files, -1);
  FileInfo old_roll;
  if (auto failure = lock_roll(files, place, interrupted, roll, old_roll)) return failure;

  // The newest entries, read under the lock.
  RollEntries old_entries{};
  for (std::size_t k = 0; k < old_entries.size(); ++k) {
    if (auto failure = read_at(files, roll.get(), old_entries[k].data(), old_entries[k].size(),
                               static_cast<std::int64_t>(k * kEntryBytes))) {
      return failure;
    }
  }
  written = roll_with_winner(old_entries, winner);
  if (auto failure = replace_roll(files, place, old_roll, written)) return failure;
  // The rename is done; make it last across a power failure.
  if (files.fsync(place.dir.get()) != 0 && errno != EINVAL) {
    return fault(Step::write, errno, std::string("flushing the folder of ") + kRollFile);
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
