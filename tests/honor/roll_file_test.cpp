#include "honor/roll_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/game_state.h"
#include "honor/honor.h"
#include "hosts/common/system_files.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/roll_bytes.h"
#include "support/temp_dir.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::roll_entry;
using testing::write_file;

const std::string kOldRoll = testing::old_roll();
const std::string kNewRoll = testing::roll_after_win("WINNER", kOldRoll);

// Every file operation of the honor roll that can fail.
enum class Op {
  open,
  pread,
  write,
  fsync,
  close,
  rename,
  unlink,
  readlink,
  stat,
  stat_at,
  chown,
  chmod,
  lock
};
constexpr std::array kOps = {Op::open,   Op::pread,  Op::write,    Op::fsync, Op::close,
                             Op::rename, Op::unlink, Op::readlink, Op::stat,  Op::stat_at,
                             Op::chown,  Op::chmod,  Op::lock};

const char* op_name(Op op) {
  constexpr std::array names = {"open",   "pread",  "write",    "fsync", "close",
                                "rename", "unlink", "readlink", "stat",  "stat_at",
                                "chown",  "chmod",  "lock"};
  return names[static_cast<std::size_t>(op)];
}

constexpr int kShortWrite = -1;  // not an errno: the write stores only half of the record

// Passes every call to the real system, except the n-th call of one operation (or, with
// `from_then_on`, that call and every later one), which fails with `error`. Pauses for the
// lock take no time.
class FaultyOps : public FileOps {
 public:
  FaultyOps(Op op, int nth, int error, bool from_then_on)
      : op_(op), nth_(nth), error_(error), from_then_on_(from_then_on) {}

  std::map<Op, int> calls;  // calls made, by operation
  bool hit = false;         // whether a failure was injected
  std::string failed_path;  // the file of the first failing call
  int pauses = 0;
  std::vector<bool> told;  // what waiting_for_lock was told, in order

  int open(int dir, const char* name, unsigned flags, std::uint32_t mode) override {
    if (fails(Op::open, name)) return refuse<int>();
    const int fd = real_.open(dir, name, flags, mode);
    if (fd >= 0) paths_[fd] = name;
    return fd;
  }
  long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) override {
    if (fails(Op::pread, paths_[fd])) return refuse<long>();
    return real_.pread(fd, buffer, size, offset);
  }
  long write(int fd, const void* buffer, std::size_t size) override {
    if (fails(Op::write, paths_[fd])) {
      if (error_ == kShortWrite) return real_.write(fd, buffer, size / 2);
      return refuse<long>();
    }
    return real_.write(fd, buffer, size);
  }
  int fsync(int fd) override {
    if (fails(Op::fsync, paths_[fd])) return refuse<int>();
    return real_.fsync(fd);
  }
  int close(int fd) override {
    const std::string path = paths_[fd];
    paths_.erase(fd);
    // A failing close still releases the descriptor.
    const int result = real_.close(fd);
    if (fails(Op::close, path)) return refuse<int>();
    return result;
  }
  int rename(int dir, const char* from, const char* to) override {
    if (fails(Op::rename, from)) return refuse<int>();
    return real_.rename(dir, from, to);
  }
  int unlink(int dir, const char* name) override {
    if (fails(Op::unlink, name)) return refuse<int>();
    return real_.unlink(dir, name);
  }
  long readlink(int dir, const char* name, char* buffer, std::size_t size) override {
    if (fails(Op::readlink, name)) return refuse<long>();
    return real_.readlink(dir, name, buffer, size);
  }
  int stat(int fd, FileInfo& info) override {
    if (fails(Op::stat, paths_[fd])) return refuse<int>();
    return real_.stat(fd, info);
  }
  int stat_at(int dir, const char* name, FileInfo& info) override {
    if (fails(Op::stat_at, name)) return refuse<int>();
    return real_.stat_at(dir, name, info);
  }
  int chown(int fd, std::uint32_t owner, std::uint32_t group) override {
    if (fails(Op::chown, paths_[fd])) return refuse<int>();
    return real_.chown(fd, owner, group);
  }
  int chmod(int fd, std::uint32_t mode) override {
    if (fails(Op::chmod, paths_[fd])) return refuse<int>();
    return real_.chmod(fd, mode);
  }
  int try_lock(int fd) override {
    if (fails(Op::lock, paths_[fd])) return refuse<int>();
    return real_.try_lock(fd);
  }
  bool pause() override {
    ++pauses;
    return false;
  }
  void waiting_for_lock(bool waiting) override { told.push_back(waiting); }
  std::uint32_t user() override { return real_.user(); }
  std::uint32_t unique() override { return real_.unique(); }
  void hold_stops(bool hold) override { real_.hold_stops(hold); }

 private:
  bool fails(Op op, const std::string& path) {
    const int n = ++calls[op];
    const bool fail = op == op_ && (from_then_on_ ? n >= nth_ : n == nth_);
    if (fail && !hit) {
      hit = true;
      failed_path = path;
    }
    return fail;
  }
  template <typename T>
  T refuse() {
    errno = error_ == kShortWrite ? EIO : error_;
    return -1;
  }

  FileOps& real_ = system_file_ops();
  Op op_;
  int nth_;
  int error_;
  bool from_then_on_;
  std::map<int, std::string> paths_;
};

struct Outcome {
  bool stopped = false;
  std::string message;
};

// A whole winner's screen on the given file operations, with the name WINNER.
Outcome run_winner(FileOps& files) {
  testing::FakeHost host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  state->data = DataFolder{&files, kCurrentFolder};
  machine->screen.set_screen();
  host.type("WINNER\rN");
  try {
    winner_screen(*machine, *state);
  } catch (const FatalStop& stop) {
    return {true, stop.message()};
  }
  return {};
}

// The names in the current directory.
std::vector<std::string> names_here() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RollFile, EveryFailureLeavesTheOldOrNewFileAndNoScratchFile) {
  // How often each operation runs in an update without failures.
  std::map<Op, int> calls;
  {
    testing::TempDir dir;
    write_file("NAILFALL.DAT", kOldRoll);
    FaultyOps counting(Op::open, 1 << 30, EIO, false);
    ASSERT_FALSE(run_winner(counting).stopped);
    ASSERT_EQ(read_file("NAILFALL.DAT"), kNewRoll);
    calls = counting.calls;
  }
  const std::set<std::string> messages = {"Path/File access error", "Permission denied",
                                          "Disk full", "Too many files"};
  int stops = 0;
  for (const Op op : kOps) {
    std::vector<int> errors = {EACCES, ENOSPC, EIO};
    if (op == Op::write) errors.push_back(kShortWrite);
    if (op != Op::readlink) {
      EXPECT_GT(calls[op], 0) << op_name(op);  // readlink: no link here
    }
    for (const int error : errors) {
      for (const bool from_then_on : {false, true}) {
        for (int nth = 1; nth <= calls[op]; ++nth) {
          SCOPED_TRACE(std::string(op_name(op)) + " #" + std::to_string(nth) + " errno " +
                       std::to_string(error) + (from_then_on ? " from then on" : " once"));
          testing::TempDir dir;
          write_file("NAILFALL.DAT", kOldRoll);
          const int descriptors = testing::open_descriptors();
          FaultyOps faulty(op, nth, error, from_then_on);
          const Outcome outcome = run_winner(faulty);

          const std::string after = read_file("NAILFALL.DAT");
          EXPECT_TRUE(after == kOldRoll || after == kNewRoll);
          EXPECT_EQ(names_here(), std::vector<std::string>{"NAILFALL.DAT"});
          EXPECT_EQ(testing::open_descriptors(), descriptors);
          ASSERT_TRUE(faulty.hit);
          if (outcome.stopped) {
            EXPECT_TRUE(messages.contains(outcome.message)) << outcome.message;
          } else {
            // A win is never reported written when it is not.
            EXPECT_EQ(after, kNewRoll);
          }
          stops += outcome.stopped;
        }
      }
    }
  }
  EXPECT_GT(stops, 50);
}

// The message of the steps whose failure the player must be told of, as the player reads it.
TEST(RollFile, AFailingStepStopsWithItsMessage) {
  struct Case {
    Op op;
    int nth;
    int error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Op::write, 1, ENOSPC, "Disk full"},           {Op::write, 3, kShortWrite, "Disk full"},
      {Op::fsync, 1, EIO, "Path/File access error"},  // the scratch file
      {Op::fsync, 2, ENOSPC, "Disk full"},            // the folder, after the rename
      {Op::rename, 1, EACCES, "Permission denied"},  {Op::chmod, 1, EPERM, "Permission denied"},
      {Op::pread, 2, EIO, "Path/File access error"},  // the old entries, under the lock
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(op_name(c.op)) + " #" + std::to_string(c.nth));
    testing::TempDir dir;
    write_file("NAILFALL.DAT", kOldRoll);
    FaultyOps faulty(c.op, c.nth, c.error, false);
    const Outcome outcome = run_winner(faulty);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(outcome.message, c.message);
  }
}

// Passes every call on and notes, in order, which file each flush, rename and creation hit.
class WatchingOps : public FaultyOps {
 public:
  WatchingOps() : FaultyOps(Op::open, 1 << 30, EIO, false) {}
  struct Event {
    std::string what;  // "fsync", "rename", "create"
    FileInfo file;     // fsync: the file flushed; rename, create: the folder's
    std::string name;  // rename, create: the name
    unsigned flags = 0;
  };
  std::vector<Event> events;

  int open(int dir, const char* name, unsigned flags, std::uint32_t mode) override {
    const int fd = FaultyOps::open(dir, name, flags, mode);
    if ((flags & kOpenWrite) != 0 && (flags & kOpenNew) != 0 && fd >= 0) {
      events.push_back({"create", info(dir), name, flags});
    }
    return fd;
  }
  int fsync(int fd) override {
    events.push_back({"fsync", info(fd), "", 0});
    return FaultyOps::fsync(fd);
  }
  int rename(int dir, const char* from, const char* to) override {
    events.push_back({"rename", info(dir), from, 0});
    FileInfo moved;
    system_file_ops().stat_at(dir, from, moved);
    renamed = moved;
    return FaultyOps::rename(dir, from, to);
  }
  FileInfo renamed;  // the file the rename moved

 private:
  static FileInfo info(int fd) {
    FileInfo result;
    if (fd != kCurrentFolder) {
      system_file_ops().stat(fd, result);
      return result;
    }
    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    system_file_ops().stat(here, result);
    ::close(here);
    return result;
  }
};

TEST(RollFile, TheScratchFileIsNewAndFlushedBeforeTheRenameAndItsFolderAfter) {
  // The roll here, and through a link in a folder of its own: the folder flushed is the roll's.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "here");
    testing::TempDir dir;
    fs::create_directory("store");
    const fs::path roll = linked ? "store/roll.dat" : "NAILFALL.DAT";
    write_file(roll, kOldRoll);
    if (linked) fs::create_symlink("store/roll.dat", "NAILFALL.DAT");
    struct stat folder {};
    ASSERT_EQ(::stat(roll.parent_path().empty() ? "." : roll.parent_path().c_str(), &folder), 0);

    WatchingOps watching;
    ASSERT_FALSE(run_winner(watching).stopped);
    EXPECT_EQ(read_file(roll), kNewRoll);

    const auto& events = watching.events;
    const auto rename = std::find_if(events.begin(), events.end(),
                                     [](const auto& e) { return e.what == "rename"; });
    ASSERT_NE(rename, events.end());
    EXPECT_EQ(rename->file.inode, folder.st_ino);
    // The scratch file was made by this update alone, in the roll's folder.
    const auto created = std::find_if(events.begin(), rename, [&](const auto& e) {
      return e.what == "create" && e.name == rename->name;
    });
    ASSERT_NE(created, rename);
    EXPECT_NE(created->flags & kOpenNew, 0u);
    EXPECT_EQ(created->file.inode, folder.st_ino);
    // The very file renamed was flushed before the rename; the folder after it.
    EXPECT_TRUE(std::any_of(created, rename, [&](const auto& e) {
      return e.what == "fsync" && same_file(e.file, watching.renamed);
    }));
    EXPECT_TRUE(std::any_of(rename, events.end(), [&](const auto& e) {
      return e.what == "fsync" && e.file.inode == folder.st_ino && e.file.device == folder.st_dev;
    }));
  }
}

// Another program's update that opens the roll the moment this one renamed it into place.
class RacedOps : public FaultyOps {
 public:
  RacedOps() : FaultyOps(Op::open, 1 << 30, EIO, false) {}
  int rename(int dir, const char* from, const char* to) override {
    const int result = FaultyOps::rename(dir, from, to);
    const int other = ::open(to, O_RDWR | O_CLOEXEC);
    if (other >= 0) {
      other_locked = system_file_ops().try_lock(other) == 0;
      ::close(other);
    }
    return result;
  }
  bool other_locked = true;
};

// Were the new roll free the moment it is in place, the other program could rename its own
// over it before this one has seen it there, and this win would be reported lost.
TEST(RollFile, TheNewRollIsLockedUntilItHasBeenSeenInPlace) {
  testing::TempDir dir;
  write_file("NAILFALL.DAT", kOldRoll);
  RacedOps raced;
  ASSERT_FALSE(run_winner(raced).stopped);
  EXPECT_EQ(read_file("NAILFALL.DAT"), kNewRoll);
  EXPECT_FALSE(raced.other_locked);
  // Once the update is over, the next program takes the lock.
  const int next = ::open("NAILFALL.DAT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(next, 0);
  EXPECT_EQ(system_file_ops().try_lock(next), 0);
  ::close(next);
}

// Runs `body` in a child process as a user who is not root (when the test runs as root) and
// returns the stop it reached: its message and place, or an empty message when it finished.
FileFault in_child_as_user(const std::function<std::optional<FileFault>()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return {"pipe failed", ""};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::optional<FileFault> fault = body();
    const std::string reply = fault ? fault->message + '\n' + fault->place : "";
    const ssize_t written = write(channel[1], reply.data(), reply.size());
    _exit(written == static_cast<ssize_t>(reply.size()) ? 0 : 4);
  }
  close(channel[1]);
  std::string reply;
  char buffer[256];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    reply.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed", ""};
  const std::size_t newline = reply.find('\n');
  if (newline == std::string::npos) return {reply, ""};
  return {reply.substr(0, newline), reply.substr(newline + 1)};
}

// What a winner's file work does: show the roll, then add the winner.
std::optional<FileFault> update_roll(const std::string& name) {
  ShownRecords shown;
  if (auto fault = read_shown_records(system_file_ops(), kCurrentFolder, shown)) return fault;
  RollEntry winner{};
  const std::string bytes = roll_entry(name);
  std::copy(bytes.begin(), bytes.end(), winner.begin());
  RollEntries written{};
  return add_winner(
      system_file_ops(), kCurrentFolder, winner, [] {}, written);
}

struct BadFile {
  const char* title;
  std::function<void()> prepare;  // run in the directory, as the user of the test
  std::string message;            // "" when the update goes through
  std::string place = "";         // what the place of the stop ends with, if it matters
};

// Test names show the case's title, not its bytes.
void PrintTo(const BadFile& c, std::ostream* out) {
  *out << c.title;
}

// Reads a file even when its permissions forbid it, and leaves the permissions as they were.
std::string read_anyway(const fs::path& path) {
  const fs::perms perms = fs::status(path).permissions();
  fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
  const std::string bytes = read_file(path);
  fs::permissions(path, perms);
  return bytes;
}

class BadFiles : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadFiles, ShowOrStopAndLoseNothing) {
  testing::TempDir dir;
  // The directory must be usable by the unprivileged user the child becomes.
  fs::permissions(dir.path(), fs::perms::all);
  GetParam().prepare();
  const bool existed = fs::exists("NAILFALL.DAT");
  const bool regular = fs::is_regular_file("NAILFALL.DAT");
  const std::string before = regular ? read_anyway("NAILFALL.DAT") : "";
  const FileFault stop = in_child_as_user([] { return update_roll("NEW"); });
  const std::string& message = stop.message;
  EXPECT_EQ(message, GetParam().message) << stop.place;
  EXPECT_TRUE(stop.place.ends_with(GetParam().place)) << stop.place;
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
  if (message.empty()) {
    // The new roll: the winner and the first five entries of the old file, zeros beyond it.
    std::string old = before;
    old.resize(5 * 24, '\0');
    EXPECT_EQ(read_file("NAILFALL.DAT"), roll_entry("NEW") + old);
  } else if (regular) {
    EXPECT_EQ(read_anyway("NAILFALL.DAT"), before);
  } else {
    EXPECT_EQ(fs::exists("NAILFALL.DAT"), existed);
  }
}

void file_of(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 26);
  write_file("NAILFALL.DAT", bytes);
  // Owned by the user the child becomes, so that only the named condition stands in its way.
  if (geteuid() == 0 && chown("NAILFALL.DAT", 65534, 65534) != 0) FAIL() << "chown";
}

void hand_directory_to_user() {
  if (geteuid() == 0 && chown(".", 65534, 65534) != 0) FAIL() << "chown";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Values(BadFile{"Empty",
                              [] {
                                file_of(0);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"OneByte",
                              [] {
                                file_of(1);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"AlmostOneEntry",
                              [] {
                                file_of(23);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"AlmostSixEntries",
                              [] {
                                file_of(143);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"OneByteMore",
                              [] {
                                file_of(145);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"OneMebibyte",
                              [] {
                                file_of(1 << 20);
                                hand_directory_to_user();
                              },
                              ""},
                      BadFile{"DirectoryInItsPlace",
                              [] {
                                fs::create_directory("NAILFALL.DAT");
                                hand_directory_to_user();
                              },
                              "Path/File access error"},
                      BadFile{"Unreadable",
                              [] {
                                file_of(48);
                                fs::permissions("NAILFALL.DAT", fs::perms::owner_write);
                                hand_directory_to_user();
                              },
                              "Path/File access error"},
                      BadFile{"ReadOnlyDirectoryWithoutFile",
                              [] {
                                hand_directory_to_user();
                                fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec |
                                                         fs::perms::others_read |
                                                         fs::perms::others_exec);
                              },
                              // The refusal to create the file, not a fallback's "no such file".
                              "Path/File access error", "opening NAILFALL.DAT: Permission denied"},
                      BadFile{"ReadOnlyFile",
                              [] {
                                file_of(48);
                                fs::permissions("NAILFALL.DAT", fs::perms::owner_read |
                                                                    fs::perms::group_read |
                                                                    fs::perms::others_read);
                                hand_directory_to_user();
                              },
                              "Permission denied", "Permission denied"},
                      BadFile{"ReadOnlyDirectoryWithFile",
                              [] {
                                file_of(48);
                                hand_directory_to_user();
                                fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec |
                                                         fs::perms::others_read |
                                                         fs::perms::others_exec);
                              },
                              "Path/File access error"}),
    [](const auto& info) { return std::string(info.param.title); });

TEST(RollFile, FullDiskStopsWithDiskFullAndKeepsTheOldFile) {
  testing::TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);
  write_file("NAILFALL.DAT", kOldRoll);
  // The user's own roll: only the disk stands in the way.
  if (geteuid() == 0) {
    ASSERT_EQ(chown("NAILFALL.DAT", 65534, 65534), 0);
  }
  const FileFault stop = in_child_as_user([] {
    // A file-size limit of 100 bytes: the fifth record of the scratch file does not fit.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    return update_roll("NEW");
  });
  EXPECT_EQ(stop.message, "Disk full");
  EXPECT_EQ(read_file("NAILFALL.DAT"), kOldRoll);
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
}

struct PlantedScratch {
  const char* title;
  std::function<void()> plant;  // puts something named TEMP.DAT beside the roll
  std::string message;          // "" when the update goes through
};

TEST(RollFile, APlantedScratchFileIsNeverWrittenThrough) {
  const std::string victim = "the victim's own words\n";
  const std::vector<PlantedScratch> cases = {
      {"a link to another file", [] { fs::create_symlink("../victim.txt", "TEMP.DAT"); }, ""},
      {"a link to nowhere", [] { fs::create_symlink("../nowhere.txt", "TEMP.DAT"); }, ""},
      {"a hard link", [] { fs::create_hard_link("../victim.txt", "TEMP.DAT"); }, ""},
      {"a named pipe", [] { ASSERT_EQ(mkfifo("TEMP.DAT", 0644), 0); }, ""},
      {"a file left behind", [] { write_file("TEMP.DAT", std::string(500, 'x')); }, ""},
      // Not the game's to remove: the update takes a scratch name of its own.
      {"a directory", [] { fs::create_directory("TEMP.DAT"); }, ""},
  };
  for (const PlantedScratch& c : cases) {
    SCOPED_TRACE(c.title);
    testing::TempDir dir;
    write_file("victim.txt", victim);
    fs::create_directory("game");
    fs::current_path("game");
    write_file("NAILFALL.DAT", kOldRoll);
    c.plant();
    const std::optional<FileFault> fault = update_roll("WINNER");
    EXPECT_EQ(fault ? fault->message : "", c.message);
    EXPECT_EQ(read_file("NAILFALL.DAT"), c.message.empty() ? kNewRoll : kOldRoll);
    EXPECT_EQ(names_here().size(), fs::is_directory("TEMP.DAT") ? 2u : 1u);
    EXPECT_EQ(read_file("../victim.txt"), victim);
    EXPECT_FALSE(fs::exists("../nowhere.txt"));
    // What was planted is gone, but for a directory, which is not the game's to remove.
    EXPECT_EQ(fs::exists(fs::symlink_status("TEMP.DAT")), fs::is_directory("TEMP.DAT"));
    fs::current_path(dir.path());
  }
}

struct LinkedRoll {
  const char* title;
  std::function<void()> link;  // makes NAILFALL.DAT a link to store/roll.dat, somehow
};

TEST(RollFile, ALinkedRollIsUpdatedThroughItsLinkWithItsModeAndOwner) {
  const std::vector<LinkedRoll> cases = {
      {"relative", [] { fs::create_symlink("store/roll.dat", "NAILFALL.DAT"); }},
      {"absolute", [] { fs::create_symlink(fs::absolute("store/roll.dat"), "NAILFALL.DAT"); }},
      {"two links",
       [] {
         fs::create_symlink("roll.dat", "store/latest");
         fs::create_symlink("store/latest", "NAILFALL.DAT");
       }},
      {"through a linked folder",
       [] {
         fs::create_directory_symlink("store", "shared");
         fs::create_symlink("shared/roll.dat", "NAILFALL.DAT");
       }},
  };
  for (const LinkedRoll& c : cases) {
    SCOPED_TRACE(c.title);
    testing::TempDir dir;
    fs::create_directory("store");
    write_file("store/roll.dat", kOldRoll);
    ASSERT_EQ(chmod("store/roll.dat", 0640), 0);
    // Owned by another user, when the test may give it one: the update keeps the owner.
    const bool root = geteuid() == 0;
    if (root) {
      ASSERT_EQ(chown("store/roll.dat", 65534, 65534), 0);
    }
    c.link();
    const fs::path link_target = fs::read_symlink("NAILFALL.DAT");
    ASSERT_FALSE(update_roll("WINNER"));
    EXPECT_TRUE(fs::is_symlink("NAILFALL.DAT"));
    EXPECT_EQ(fs::read_symlink("NAILFALL.DAT"), link_target);
    EXPECT_EQ(read_file("store/roll.dat"), kNewRoll);
    struct stat status {};
    ASSERT_EQ(::stat("store/roll.dat", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
      EXPECT_EQ(status.st_uid, 65534u);
      EXPECT_EQ(status.st_gid, 65534u);
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("TEMP.DAT")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("store/TEMP.DAT")));
  }
}

TEST(RollFile, ALoopingLinkStopsWithTheMessageAndLosesNothing) {
  testing::TempDir dir;
  fs::create_symlink("LOOP.DAT", "NAILFALL.DAT");
  fs::create_symlink("NAILFALL.DAT", "LOOP.DAT");
  const std::optional<FileFault> fault = update_roll("WINNER");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->message, "Path/File access error");
  EXPECT_EQ(fs::read_symlink("NAILFALL.DAT"), "LOOP.DAT");
  EXPECT_EQ(fs::read_symlink("LOOP.DAT"), "NAILFALL.DAT");
  EXPECT_FALSE(fs::exists(fs::symlink_status("TEMP.DAT")));
}

TEST(RollFile, TheNewRollKeepsTheModeOfTheOld) {
  for (const mode_t mode : {0600, 0644, 0660, 0604}) {
    testing::TempDir dir;
    write_file("NAILFALL.DAT", kOldRoll);
    ASSERT_EQ(chmod("NAILFALL.DAT", mode), 0);
    ASSERT_FALSE(update_roll("WINNER"));
    struct stat status {};
    ASSERT_EQ(::stat("NAILFALL.DAT", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode);
    EXPECT_EQ(read_file("NAILFALL.DAT"), kNewRoll);
  }
}

// Whether the bytes are a complete roll written by the kill test's child: six entries whose
// names count down from the newest win, then empty entries.
bool complete_roll(const std::string& bytes) {
  if (bytes.size() != 144) return false;
  int newest = -1;
  for (int k = 0; k < 6; ++k) {
    const std::string e = bytes.substr(static_cast<std::size_t>(k) * 24, 24);
    if (e == std::string(24, '\0')) {
      if (newest - k >= 0) return false;  // an older win should still be listed here
      continue;
    }
    if (e[0] != 'W' || e[1] < '0' || e[1] > '9') return false;
    const int number = std::stoi(e.substr(1, 11));
    if (e != roll_entry("W" + std::to_string(number))) return false;
    if (k == 0) newest = number;
    if (number != newest - k) return false;
  }
  return newest >= 0;
}

TEST(RollFile, KilledAtAnyMomentLeavesACompleteRoll) {
  testing::TempDir dir;
  ASSERT_FALSE(update_roll("W0"));
  std::mt19937 random(12345);
  int wins = 0;
  int during_rewrite = 0;
  for (int round = 0; round < 150; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      // Win after win, each numbered one above the newest entry on the roll.
      for (;;) {
        const std::string roll = read_file("NAILFALL.DAT");
        const int newest = std::stoi(roll.substr(1, 11));
        if (update_roll("W" + std::to_string(newest + 1))) _exit(1);
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string roll = read_file("NAILFALL.DAT");
    ASSERT_TRUE(complete_roll(roll)) << "after kill " << round;
    wins = std::stoi(roll.substr(1, 11));
    // A scratch file left behind shows the kill fell in the middle of a rewrite; the next win
    // overwrites it.
    during_rewrite += fs::remove("TEMP.DAT");
  }
  RecordProperty("wins", wins);
  RecordProperty("kills_during_rewrite", during_rewrite);
  EXPECT_GT(wins, 0);
  EXPECT_GT(during_rewrite, 0);
}

}  // namespace
}  // namespace nailfall
