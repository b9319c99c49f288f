// Two real users sharing a folder: a player whose wins are recorded, and another user who
// plants links and files and holds locks there. Needs root to make the users.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <functional>
#include <string>

#include "game/file_ops.h"
#include "honor/roll_file.h"
#include "hosts/common/system_files.h"
#include "support/roll_bytes.h"
#include "support/temp_dir.h"

namespace nailfall {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A user made for the test and removed after it.
class TestUser {
 public:
  explicit TestUser(std::string name) : name_(std::move(name)) {
    std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str());
    if (std::system(("useradd --no-create-home " + name_ + " >/dev/null 2>&1").c_str()) != 0) {
      return;
    }
    if (const passwd* entry = getpwnam(name_.c_str())) {
      uid = entry->pw_uid;
      gid = entry->pw_gid;
    }
  }
  ~TestUser() { std::system(("userdel " + name_ + " >/dev/null 2>&1").c_str()); }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;
  uid_t uid = 0;
  gid_t gid = 0;

 private:
  std::string name_;
};

// Runs `body` in a child process as the user; its exit status.
pid_t start_as(const TestUser& user, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(99);
    _exit(body());
  }
  return child;
}

int finish(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int run_as(const TestUser& user, const std::function<int()>& body) {
  return finish(start_as(user, body));
}

// One win of `name` as the user does it: shown, then added; 0 written, 1 refused with a
// message, 2 reported written while the roll does not hold it.
int win(
    const std::string& name, const std::function<void()>& meanwhile = [] {}) {
  ShownRecords shown;
  RollEntries written{};
  RollEntry winner{};
  const std::string bytes = testing::roll_entry(name);
  std::copy(bytes.begin(), bytes.end(), winner.begin());
  if (read_shown_records(system_file_ops(), kCurrentFolder, shown)) return 1;
  meanwhile();  // the winner types the name
  if (add_winner(
          system_file_ops(), kCurrentFolder, winner, [] {}, written))
    return 1;
  return read_file("NAILFALL.DAT").starts_with(bytes) ? 0 : 2;
}

class SharedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "two users are made with useradd, which needs root";
    if (player.uid == 0 || other.uid == 0) GTEST_SKIP() << "useradd made no users here";
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    // The player's own file elsewhere, which nothing may touch.
    fs::create_directory("home");
    ASSERT_EQ(chown("home", player.uid, player.gid), 0);
    write_file("home/precious", precious);
    ASSERT_EQ(chmod("home/precious", 0600), 0);
    ASSERT_EQ(chown("home/precious", player.uid, player.gid), 0);
    fs::create_directory("shared");
    fs::current_path("shared");
  }
  void shared_mode(mode_t mode) { ASSERT_EQ(chmod(".", mode), 0); }
  std::string precious_now() const { return read_file(dir.path() / "home/precious"); }

  testing::TempDir dir;
  TestUser player{"nfp" + std::to_string(getpid())};
  TestUser other{"nfo" + std::to_string(getpid())};
  const std::string precious = std::string(1120, 'p');
};

TEST_F(SharedFolder, ALinkAnotherUserPlantsIsNotFollowed) {
  shared_mode(01777);
  const std::string target = (dir.path() / "home/precious").string();
  const auto plant = [&] {
    run_as(other, [&] {
      unlink("NAILFALL.DAT");
      return symlink(target.c_str(), "NAILFALL.DAT") == 0 ? 0 : 1;
    });
  };
  // Planted before the game, and while the winner types the name (the other user's roll).
  plant();
  EXPECT_EQ(run_as(player, [] { return win("FIRST"); }), 1);
  EXPECT_EQ(precious_now(), precious);
  unlink("NAILFALL.DAT");
  ASSERT_EQ(run_as(other, [] { return std::system("touch NAILFALL.DAT"); }), 0);
  EXPECT_EQ(run_as(player, [&] { return win("SECOND", plant); }), 1);
  EXPECT_EQ(precious_now(), precious);
  // The player's own link is followed.
  unlink("NAILFALL.DAT");
  ASSERT_EQ(run_as(player, [&] { return symlink(target.c_str(), "NAILFALL.DAT") == 0 ? 0 : 1; }),
            0);
  EXPECT_EQ(run_as(player, [] { return win("OWN"); }), 0);
  EXPECT_TRUE(precious_now().starts_with(testing::roll_entry("OWN")));
}

TEST_F(SharedFolder, ASwappedScratchFileNeverBecomesTheRoll) {
  shared_mode(0777);
  const std::string target = (dir.path() / "home/precious").string();
  const pid_t swapper = start_as(other, [&] {
    for (;;) {
      unlink("TEMP.DAT");
      symlink(target.c_str(), "TEMP.DAT");
    }
    return 0;
  });
  int written = 0;
  int refused = 0;
  for (int round = 0; round < 30; ++round) {
    const int result = run_as(player, [round] { return win("W" + std::to_string(round)); });
    EXPECT_NE(result, 2) << "a win reported written that is not";
    written += result == 0;
    refused += result == 1;
  }
  kill(swapper, SIGKILL);
  finish(swapper);
  RecordProperty("written", written);
  RecordProperty("refused", refused);
  EXPECT_EQ(written + refused, 30);
  EXPECT_GT(written, 0);
  EXPECT_EQ(precious_now(), precious);
  EXPECT_FALSE(fs::is_symlink("NAILFALL.DAT"));
}

TEST_F(SharedFolder, AnotherUsersScratchFileOrLockBlocksNoWin) {
  shared_mode(01777);
  write_file("NAILFALL.DAT", testing::old_roll());
  ASSERT_EQ(chmod("NAILFALL.DAT", 0644), 0);
  ASSERT_EQ(chown("NAILFALL.DAT", player.uid, player.gid), 0);
  ASSERT_EQ(run_as(other, [] { return std::system("echo x > TEMP.DAT") == 0 ? 0 : 1; }), 0);
  // The other user holds what it can: the folder's and the roll's flock, and a read lock.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = start_as(other, [&] {
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    const int roll = open("NAILFALL.DAT", O_RDONLY);
    const int reading = open("NAILFALL.DAT", O_RDONLY);
    struct flock shared {};
    shared.l_type = F_RDLCK;
    shared.l_whence = SEEK_SET;
    if (flock(folder, LOCK_EX) != 0 || flock(roll, LOCK_EX) != 0 ||
        fcntl(reading, F_OFD_SETLK, &shared) != 0) {
      return 1;
    }
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) return 1;
    pause();
    return 0;
  });
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(run_as(player, [] { return win("NEW"); }), 0);
  kill(holder, SIGKILL);
  finish(holder);
  EXPECT_EQ(read_file("NAILFALL.DAT"), testing::roll_after_win("NEW", testing::old_roll()));
  EXPECT_EQ(read_file("TEMP.DAT"), "x\n");  // the other user's file, untouched
  EXPECT_EQ(precious_now(), precious);
}

}  // namespace
}  // namespace nailfall
