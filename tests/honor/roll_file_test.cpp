#include "honor/roll_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>

#include "game/game_state.h"
#include "honor/honor.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/temp_dir.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

std::string entry(std::string name, const std::string& date = "12-22-2026") {
  name.resize(12, ' ');
  return name + date + "  ";
}

const std::string kOldRoll = entry("OLD ONE") + entry("OLD TWO") + std::string(4 * 24, '\0');
const std::string kNewRoll = entry("WINNER") + kOldRoll.substr(0, 5 * 24);

// Every system call the honor roll makes, so that each can be made to fail.
enum class Op { open, pread, write, fsync, close, rename };
constexpr std::array kOps = {Op::open, Op::pread, Op::write, Op::fsync, Op::close, Op::rename};

const char* op_name(Op op) {
  switch (op) {
    case Op::open:
      return "open";
    case Op::pread:
      return "pread";
    case Op::write:
      return "write";
    case Op::fsync:
      return "fsync";
    case Op::close:
      return "close";
    case Op::rename:
      return "rename";
  }
  return "?";
}

constexpr int kShortWrite = -1;  // not an errno: the write stores only half of the record

// Passes every call to the real system, except the n-th call of one operation (or, with
// `from_then_on`, that call and every later one), which fails with `error`.
class FaultyOps : public FileOps {
 public:
  FaultyOps(Op op, int nth, int error, bool from_then_on)
      : op_(op), nth_(nth), error_(error), from_then_on_(from_then_on) {}

  std::map<Op, int> calls;  // calls made, by operation
  bool hit = false;         // whether a failure was injected
  std::string failed_path;  // the file of the first failing call

  int open(const char* path, int flags, mode_t mode) override {
    if (fails(Op::open, path)) return refuse<int>();
    const int fd = real_.open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    if (fails(Op::pread, paths_[fd])) return refuse<ssize_t>();
    return real_.pread(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const void* buffer, std::size_t size) override {
    if (fails(Op::write, paths_[fd])) {
      if (error_ == kShortWrite) return real_.write(fd, buffer, size / 2);
      return refuse<ssize_t>();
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
  int rename(const char* from, const char* to) override {
    if (fails(Op::rename, from)) return refuse<int>();
    return real_.rename(from, to);
  }
  int unlink(const char* path) override { return real_.unlink(path); }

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

// The message the player must see when this operation fails with this error.
std::string expected_message(Op op, int error) {
  if (error == kShortWrite) return "Disk full";
  if (error == EIO) return "Path/File access error";
  if (error == ENOSPC) return op == Op::open ? "Too many files" : "Disk full";
  return op == Op::open ? "Path/File access error" : "Permission denied";  // EACCES
}

struct Outcome {
  bool stopped = false;
  std::string message;
};

// A whole winner's screen on the given file operations, with the name WINNER.
Outcome run_winner(FileOps& files) {
  testing::FakeHost host;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  machine->screen.set_screen();
  host.type("WINNER\rN");
  try {
    winner_screen(*machine, *state, files);
  } catch (const FatalStop& stop) {
    return {true, stop.message()};
  }
  return {};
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
  int stops = 0;
  for (const Op op : kOps) {
    std::vector<int> errors = {EACCES, ENOSPC, EIO};
    if (op == Op::write) errors.push_back(kShortWrite);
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
          EXPECT_FALSE(fs::exists("TEMP.DAT"));
          EXPECT_EQ(testing::open_descriptors(), descriptors);
          ASSERT_TRUE(faulty.hit);
          // Only the closing of what was just read or flushed may fail unnoticed.
          const bool harmless = op == Op::close && faulty.failed_path != kScratchFile;
          if (!harmless) {
            EXPECT_TRUE(outcome.stopped);
            EXPECT_EQ(outcome.message, expected_message(op, error));
          }
          if (!outcome.stopped) {
            EXPECT_EQ(after, kNewRoll);
          }
          stops += outcome.stopped;
        }
      }
    }
  }
  EXPECT_GT(stops, 50);
}

// Runs `body` in a child process as a user who is not root (when the test runs as root) and
// returns the message of the stop it reached, or "" when it finished.
std::string in_child_as_user(const std::function<std::optional<FileFault>()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const std::optional<FileFault> fault = body();
    const std::string message = fault ? fault->message : "";
    const ssize_t written = write(channel[1], message.data(), message.size());
    _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 4);
  }
  close(channel[1]);
  std::string message;
  char buffer[256];
  for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
    message.append(buffer, static_cast<std::size_t>(got));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed";
  return message;
}

// What a winner's file work does: show, read, replace, show again.
std::optional<FileFault> update_roll(const std::string& name) {
  ShownRecords shown;
  if (auto fault = read_shown_records(system_file_ops(), shown)) return fault;
  RollEntries old_entries{};
  if (auto fault = read_entries(system_file_ops(), old_entries)) return fault;
  RollEntry winner{};
  const std::string bytes = entry(name);
  std::copy(bytes.begin(), bytes.end(), winner.begin());
  if (auto fault = replace_roll(system_file_ops(), roll_with_winner(old_entries, winner))) {
    return fault;
  }
  return read_shown_records(system_file_ops(), shown);
}

struct BadFile {
  const char* title;
  std::function<void()> prepare;  // run in the directory, as the user of the test
  std::string message;            // "" when the update goes through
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
  const std::string message = in_child_as_user([] { return update_roll("NEW"); });
  EXPECT_EQ(message, GetParam().message);
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
  if (message.empty()) {
    // The new roll: the winner and the first five entries of the old file, zeros beyond it.
    std::string old = before;
    old.resize(5 * 24, '\0');
    EXPECT_EQ(read_file("NAILFALL.DAT"), entry("NEW") + old);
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
                              "Path/File access error"},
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
  const std::string message = in_child_as_user([] {
    // A file-size limit of 100 bytes: the fifth record of the scratch file does not fit.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    return update_roll("NEW");
  });
  EXPECT_EQ(message, "Disk full");
  EXPECT_EQ(read_file("NAILFALL.DAT"), kOldRoll);
  EXPECT_FALSE(fs::exists("TEMP.DAT"));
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
    if (e != entry("W" + std::to_string(number))) return false;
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
  EXPECT_GT(wins, 0);
  EXPECT_GT(during_rewrite, 0);
}

}  // namespace
}  // namespace nailfall
