// Runs the built program as a player would: command line, key script on standard input,
// transcript on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/version.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // exit status, or -1 if the program did not exit normally
  std::string out, err;
};

// Each run happens in a fresh current directory, where the game may write its files.
class NailfallBinary : public ::testing::Test {
 protected:
  // Runs the program in the scratch directory with the arguments and the standard input.
  Outcome run(const std::vector<std::string>& arguments, const std::string& input = "") {
    const std::string in = (dir_.path() / "in").string(), out = (dir_.path() / "out").string(),
                      err = (dir_.path() / "err").string();
    nailfall::testing::write_file(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words = {NAILFALL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    Outcome result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, NAILFALL_BINARY, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << NAILFALL_BINARY;
    if (spawned != 0) return result;
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.out = nailfall::testing::read_file(out);
    result.err = nailfall::testing::read_file(err);
    return result;
  }

  nailfall::testing::TempDir dir_;
};

TEST_F(NailfallBinary, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"--headless", "--clock", "--real-time", "--version", "<Pause S>",
                           "<Shot FILE>", "<<", "Ctrl+Home", "Q quits", "Y plays again"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "nailfall " NAILFALL_VERSION "\n");
}

TEST_F(NailfallBinary, UsageErrorsAreOneLineAndAPointerToTheHelpWithStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--headless", "--clock"}, "--clock needs a date and time, \"YYYY-MM-DD HH:MM:SS.CC\""},
      {{"--headless", "--clock", "2026-02-30 12:00:00.00"},
       "--clock \"2026-02-30 12:00:00.00\" is not a date and time of the form "
       "\"YYYY-MM-DD HH:MM:SS.CC\""},
      {{"--version", "--bogus"}, "unknown option --bogus"},
      {{"--help", "--bogus"}, "unknown option --bogus"},
      {{"--bogus", "--version"}, "unknown option --bogus"},
      {{"--data-dir"}, "--data-dir needs a folder"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.arguments);
    EXPECT_EQ(r.status, 2) << c.arguments.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nailfall: " + c.error + "\nTry 'nailfall --help'.\n");
  }
}

TEST_F(NailfallBinary, TheDataFolderIsMadePrivateAndShotsStayWhereTheProgramStarted) {
  // A relative folder, two levels of it missing; the shot's name is relative too.
  const Outcome r = run({"--headless", "--data-dir", "rolls/nailfall"}, "<Shot prompt.png>q\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nailfall::testing::read_file(dir_.path() / "prompt.png").substr(1, 3), "PNG");
  for (const char* made : {"rolls", "rolls/nailfall"}) {
    const auto status = std::filesystem::status(dir_.path() / made);
    EXPECT_TRUE(std::filesystem::is_directory(status)) << made;
    EXPECT_EQ(status.permissions(), std::filesystem::perms::owner_all) << made;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "rolls/nailfall"));
}

TEST_F(NailfallBinary, ADataFolderThatCannotBeMadeStopsTheStartInOneLine) {
  nailfall::testing::write_file(dir_.path() / "file", "not a folder");
  for (const std::string folder : {"file", "file/rolls"}) {
    const Outcome r = run({"--headless", "--data-dir", folder}, "q\n");
    EXPECT_EQ(r.status, 1) << folder;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nailfall: cannot make the folder " + (dir_.path() / "file").string() +
                         ": it is not a folder\n");
  }
}

TEST_F(NailfallBinary, AScriptErrorStopsBeforeTheProgramStarts) {
  const Outcome r = run({"--headless"}, "s\n\n  <Pasue 2>");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nailfall: key script, line 3, column 3: unknown key name \"<Pasue 2>\"\n");
}

TEST_F(NailfallBinary, PlaysAScriptAndEndsWhenItIsUsedUp) {
  const Outcome r = run({"--headless", "--clock", "2026-12-22 12:00:00.00"}, "s\n");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.substr(0, 6), "0.000 ");
  // Every line is a time stamp with three decimals and an event; the last one is the end.
  std::istringstream lines(r.out);
  std::string line, last;
  while (std::getline(lines, line)) {
    const std::size_t point = line.find('.');
    ASSERT_NE(point, std::string::npos) << line;
    ASSERT_GT(line.size(), point + 5) << line;
    EXPECT_EQ(line[point + 4], ' ') << line;
    last = line;
  }
  EXPECT_EQ(last.substr(last.find(' ')), " end 0");
  EXPECT_EQ(r.err, "");
}

TEST_F(NailfallBinary, WritesShotsAndFailsTheRunWhenOneIsLost) {
  const Outcome good = run({"--headless"}, "<Shot prompt.png>q\n");
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(nailfall::testing::read_file(dir_.path() / "prompt.png").substr(1, 3), "PNG");

  const Outcome lost = run({"--headless"}, "<Shot no_such_dir/prompt.png>q\n");
  EXPECT_EQ(lost.status, 2);
  EXPECT_NE(lost.err.find("shot not written: no_such_dir/prompt.png"), std::string::npos)
      << lost.err;
}

#ifdef NAILFALL_NO_WINDOW_HOST
TEST_F(NailfallBinary, WithoutHeadlessSaysTheWindowHostIsMissing) {
  const Outcome r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}
#endif

}  // namespace
