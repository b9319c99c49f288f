// Runs the built program as a player would: command line, key script on standard input,
// transcript on standard output.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/version.h"
#include "support/game_driver.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // exit status, or -1 if the program did not exit normally
  std::string out, err;
  long peak_kb = 0;  // the most memory the program held
};

// Where the program's standard input comes from and its output goes, when not the usual files
// of the scratch directory.
struct Streams {
  std::string input;          // a path to read instead of the input given
  int input_fd = -1;          // a descriptor to read instead
  std::string output;         // a path to write the output to instead
  bool close_output = false;  // standard output closed
};

Streams output_to(std::string path) {
  Streams streams;
  streams.output = std::move(path);
  return streams;
}
Streams output_closed() {
  Streams streams;
  streams.close_output = true;
  return streams;
}
Streams input_from(std::string path) {
  Streams streams;
  streams.input = std::move(path);
  return streams;
}

// Each run happens in a fresh current directory, where the game may write its files.
class NailfallBinary : public ::testing::Test {
 protected:
  // Runs the program in the scratch directory with the arguments and the standard input.
  Outcome run(const std::vector<std::string>& arguments, const std::string& input = "",
              const Streams& streams = {}) {
    const std::string in = (dir_.path() / "in").string(), out = (dir_.path() / "out").string(),
                      err = (dir_.path() / "err").string();
    nailfall::testing::write_file(in, input);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.input_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, streams.input_fd, 0);
    } else {
      const std::string& from = streams.input.empty() ? in : streams.input;
      posix_spawn_file_actions_addopen(&actions, 0, from.c_str(), O_RDONLY, 0);
    }
    if (streams.close_output) {
      posix_spawn_file_actions_addclose(&actions, 1);
    } else {
      const std::string& to = streams.output.empty() ? out : streams.output;
      posix_spawn_file_actions_addopen(&actions, 1, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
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
    rusage usage{};
    wait4(pid, &wait_status, 0, &usage);
    if (WIFEXITED(wait_status)) result.status = WEXITSTATUS(wait_status);
    result.peak_kb = usage.ru_maxrss;
    result.out = nailfall::testing::read_file(out);
    result.err = nailfall::testing::read_file(err);
    return result;
  }

  nailfall::testing::TempDir dir_;
};

// The last line of a transcript.
std::string last_line(const std::string& transcript) {
  const std::size_t end = transcript.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  return transcript.substr(transcript.rfind('\n', end) + 1, end - transcript.rfind('\n', end));
}

TEST_F(NailfallBinary, HelpAndVersionGoToStandardOutput) {
  const Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const char* part : {"--headless", "--clock", "--real-time", "--version", "<Pause S>",
                           "<Shot FILE>", "<<", "Ctrl+Home", "Q quits", "Y plays again",
                           "--record FILE", "--replay FILE", "nailfall session 2", "F12"}) {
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
  // The run ends there, and its transcript says so.
  EXPECT_EQ(last_line(lost.out), "0.000 end 2");
}

TEST_F(NailfallBinary, OutputThatCannotBeWrittenIsSaidAndEndsWithStatus2) {
  struct Case {
    std::vector<std::string> arguments;
    Streams streams;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--headless"},
       output_to("/dev/full"),
       "nailfall: the transcript cannot be written: No space left on device\n"},
      {{"--headless"},
       output_closed(),
       "nailfall: the transcript cannot be written: standard output is closed\n"},
      {{"--help"},
       output_to("/dev/full"),
       "nailfall: standard output cannot be written: No space left on device\n"},
      {{"--version"},
       output_closed(),
       "nailfall: standard output cannot be written: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.arguments, "s\nq", c.streams);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
}

TEST_F(NailfallBinary, InputThatIsNoScriptIsRefusedAtOnceWithLittleMemory) {
  // What a run that stops at its first wait holds, beside runs that must stop there as well.
  const Outcome empty = run({"--headless"}, "");
  ASSERT_EQ(empty.status, 0);
  signal(SIGPIPE, SIG_IGN);
  struct Case {
    std::string title;
    Streams streams;
    std::string message;
    std::string write;  // written to a pipe on standard input, again and again
  };
  const std::vector<Case> cases = {
      {"a directory", input_from(dir_.path().string()),
       "nailfall: the key script cannot be read from standard input: Is a directory\n", ""},
      {"endless zeros", input_from("/dev/zero"),
       "nailfall: key script, line 1, column 1: a NUL byte is not a key\n", ""},
      {"an endless tag", {}, "longer than 8192 bytes", std::string(4096, 'x')},
  };
  for (const Case& c : cases) {
    Streams streams = c.streams;
    int fds[2] = {-1, -1};
    std::thread writer;
    if (!c.write.empty()) {
      ASSERT_EQ(pipe(fds), 0);
      streams.input_fd = fds[0];
      // Writes until the program has gone and the pipe breaks.
      writer = std::thread([&c, fd = fds[1]] {
        if (write(fd, "<", 1) != 1) return;
        while (write(fd, c.write.data(), c.write.size()) > 0) {
        }
      });
    }
    const Outcome r = run({"--headless"}, "", streams);
    if (fds[0] >= 0) close(fds[0]);
    if (writer.joinable()) writer.join();
    if (fds[1] >= 0) close(fds[1]);
    EXPECT_EQ(r.status, 2) << c.title;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.title << ": " << r.err;
    EXPECT_LT(r.peak_kb, empty.peak_kb + 16 * 1024) << c.title;
  }
}

TEST_F(NailfallBinary, AScriptGivesOneTranscriptFromAFileAPipeOrKeyByKey) {
  // One key each, with the pauses and shots that come before it: a character of two bytes,
  // named keys, a pause and a shot, a carriage return.
  const std::vector<std::string> keys = {
      "\xc3\xa9",           "<Left>", "<Del>", "f", "\n", "<Pause 0.25> ", "<Up>",
      "<Shot board.png>\t", "\r\n",   "<<",    "q"};
  std::string script;
  for (const std::string& key : keys) script += key;
  const std::vector<std::string> arguments = {"--headless", "--clock", "2026-12-22 15:00:00.00"};

  const Outcome from_file = run(arguments, script);
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(last_line(from_file.out).substr(last_line(from_file.out).find(' ')), " end 0");

  const auto transcript = [](const nailfall::testing::GameDriver& game) {
    std::string text;
    for (const std::string& line : game.lines()) text += line + "\n";
    return text;
  };
  // The whole script at once.
  nailfall::testing::GameDriver at_once(NAILFALL_BINARY, arguments);
  at_once.send_bytes(script);
  EXPECT_EQ(at_once.finish(), 0);
  EXPECT_EQ(transcript(at_once), from_file.out);

  // A key at each wait and no sooner, each of more than one byte in two writes with a pause
  // between, as a slow program answering the transcript would send them.
  nailfall::testing::GameDriver by_key(NAILFALL_BINARY, arguments);
  int answered = 0;
  for (const std::string& key : keys) {
    if (!by_key.next_wait()) break;
    const std::size_t half = key.size() / 2;
    if (half > 0) {
      by_key.send_bytes(key.substr(0, half));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    by_key.send_bytes(key.substr(half));
    ++answered;
  }
  EXPECT_EQ(answered, static_cast<int>(keys.size()));
  EXPECT_EQ(by_key.finish(), 0);
  EXPECT_EQ(transcript(by_key), from_file.out);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "board.png"));
}

TEST_F(NailfallBinary, ASessionReplaysToTheSameTranscriptAndADamagedOneStopsAtItsLine) {
  namespace fs = std::filesystem;
  using nailfall::testing::read_file;
  using nailfall::testing::write_file;
  // With the roll in a folder of its own, the files of the command line still start where
  // the program was started. The pause inside a key wait shows in the replay's time stamps.
  const std::string script = "F\n  <Pause 1.5> q";
  const Outcome recorded = run({"--headless", "--clock", "2026-12-22 12:00:00.00", "--data-dir",
                                "roll", "--record", "game.session"},
                               script);
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  EXPECT_EQ(recorded.err, "");
  const std::string session = read_file(dir_.path() / "game.session");
  ASSERT_TRUE(session.starts_with("nailfall session 2\nstart 0\n")) << session;
  ASSERT_NE(session.find("\nend 0 "), std::string::npos) << session;

  const Outcome replayed = run(
      {"--headless", "--data-dir", "roll", "--replay", "game.session", "--final-shot", "last.png"},
      "this input is not read");
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(replayed.err, "");
  EXPECT_EQ(replayed.out, recorded.out);
  EXPECT_EQ(read_file(dir_.path() / "last.png").substr(1, 3), "PNG");
  EXPECT_FALSE(fs::exists(dir_.path() / "roll" / "last.png"));

  // Damaged files, and a session the game no longer follows: one line, the status 3.
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < session.size();) {
    const std::size_t end = session.find('\n', at);
    lines.push_back(session.substr(at, end - at + 1));
    at = end + 1;
  }
  const auto joined = [](auto begin, auto end) {
    std::string text;
    for (auto i = begin; i != end; ++i) text += *i;
    return text;
  };
  std::size_t speed_key = 0;
  while (speed_key < lines.size() && lines[speed_key].find(" \"F\" ") == std::string::npos) {
    ++speed_key;
  }
  ASSERT_LT(speed_key, lines.size());
  std::string other_speed = session;
  other_speed.replace(other_speed.find(" \"F\" "), 5, " \"S\" ");
  write_file(dir_.path() / "cut.session", joined(lines.begin(), lines.begin() + 40));
  write_file(dir_.path() / "changed.session", other_speed);
  const Outcome cut = run({"--headless", "--replay", "cut.session"});
  EXPECT_EQ(cut.status, 3);
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(cut.err,
            "nailfall: cut.session, line 40: the file ends here without its end line: it was "
            "cut short\n");
  const Outcome changed = run({"--headless", "--replay", "changed.session"});
  EXPECT_EQ(changed.status, 3);
  EXPECT_TRUE(changed.err.starts_with("nailfall: changed.session, line " +
                                      std::to_string(speed_key + 2) +
                                      ": the picture differs from the recorded one (CRC "))
      << changed.err;
  EXPECT_EQ(std::count(changed.err.begin(), changed.err.end(), '\n'), 1) << changed.err;
  EXPECT_TRUE(last_line(changed.out).ends_with(" end 3")) << last_line(changed.out);

  // A file that cannot be read, or a session that could not be saved, stops the start.
  const Outcome missing = run({"--headless", "--replay", "missing.session"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "nailfall: cannot read missing.session: No such file or directory\n");
  const Outcome nowhere = run({"--headless", "--record", "nowhere/game.session"}, "q");
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_EQ(nowhere.err, "nailfall: no folder nowhere to save the session in\n");
}

#ifdef NAILFALL_NO_WINDOW_HOST
TEST_F(NailfallBinary, WithoutHeadlessSaysTheWindowHostIsMissing) {
  const Outcome r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
}
#endif

TEST_F(NailfallBinary, NamedFilesThatAreNotPlainAreRefusedWithAMessage) {
  const std::string fifo = (dir_.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir_.path() / "folder");
  struct Case {
    std::vector<std::string> arguments;
    std::string script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--headless", "--record", "/dev/full"},
       "q",
       "nailfall: cannot save the session: /dev/full: a device, not a plain file\n"},
      {{"--headless", "--record", fifo},
       "q",
       "nailfall: cannot save the session: " + fifo + ": a named pipe, not a plain file\n"},
      {{"--headless", "--record", "folder"},
       "q",
       "nailfall: cannot save the session: folder: a folder, not a plain file\n"},
      {{"--headless", "--replay", fifo},
       "",
       "nailfall: cannot read " + fifo + ": a named pipe, not a plain file\n"},
      {{"--headless"},
       "<Shot " + fifo + ">q",
       "nailfall: shot not written: " + fifo + ": a named pipe, not a plain file\n"},
      {{"--headless", "--final-shot", fifo},
       "q",
       "nailfall: final shot not written: " + fifo + ": a named pipe, not a plain file\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.arguments, c.script);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.err, c.message);
  }
  // Each is as it was.
  struct stat status {};
  ASSERT_EQ(stat("/dev/full", &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  ASSERT_EQ(stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path() / "folder"));
}

// A link another user put where the shot or the session goes is replaced by the file, never
// written through to what it points at.
TEST_F(NailfallBinary, APlantedLinkWhereAFileGoesIsReplacedNotWrittenThrough) {
  const std::filesystem::path precious = dir_.path() / "precious";
  nailfall::testing::write_file(precious, "keep me");
  for (const char* name : {"end.png", "game.session"}) {
    std::filesystem::create_symlink(precious, dir_.path() / name);
  }
  const Outcome r = run({"--headless", "--final-shot", (dir_.path() / "end.png").string(),
                         "--record", (dir_.path() / "game.session").string()},
                        "q");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nailfall::testing::read_file(precious), "keep me");
  for (const char* name : {"end.png", "game.session"}) {
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir_.path() / name)))
        << name;
  }
  EXPECT_TRUE(nailfall::testing::read_file(dir_.path() / "end.png").starts_with("\x89PNG"));
}

TEST_F(NailfallBinary, AReaderThatGoesAwayEndsTheRunLikeAFullDisk) {
  // The transcript's reader takes one line and closes the pipe; the game goes on for longer
  // than the pipe holds.
  nailfall::testing::write_file(dir_.path() / "keys", "S\n" + std::string(300, ' '));
  const std::string command = "set -o pipefail; '" + std::string(NAILFALL_BINARY) +
                              "' --headless --record s.session <keys 2>err | head -n 1 >/dev/null";
  const int status =
      std::system(("cd '" + dir_.path().string() + "' && bash -c \"" + command + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(nailfall::testing::read_file(dir_.path() / "err"),
            "nailfall: the transcript cannot be written: Broken pipe\n");
  // The session as far as it went.
  const std::string session = nailfall::testing::read_file(dir_.path() / "s.session");
  EXPECT_TRUE(session.starts_with("nailfall session 2\n")) << session;
  EXPECT_NE(session.find("\nend 2 "), std::string::npos) << session;
}

TEST_F(NailfallBinary, AKeyScriptFileIsHeldCompactlyAndBounded) {
#if defined(__SANITIZE_ADDRESS__)
  // What the program frees is not held back for the sanitizer's checks, or the peak is theirs.
  const char* before = std::getenv("ASAN_OPTIONS");
  const std::string options = before != nullptr ? before : "";
  setenv("ASAN_OPTIONS", (options + ":quarantine_size_mb=0").c_str(), 1);
  struct Restore {
    std::string options;
    ~Restore() { setenv("ASAN_OPTIONS", options.c_str(), 1); }
  } restore{options};
#endif
  const Outcome empty = run({"--headless"}, "");
  ASSERT_EQ(empty.status, 0);
  // 30 MB of keys: the game takes a few and quits, the rest is checked and never held.
  const std::string keys = (dir_.path() / "keys").string();
  {
    // Written piece by piece: the program's peak is measured with this process's own.
    std::FILE* file = std::fopen(keys.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("S\nq", file);
    const std::string spaces(1u << 20, ' ');
    for (int mb = 0; mb < 30; ++mb) std::fwrite(spaces.data(), 1, spaces.size(), file);
    std::fclose(file);
  }
  const Outcome big = run({"--headless"}, "", input_from(keys));
  EXPECT_EQ(big.status, 0) << big.err;
  ::testing::Test::RecordProperty("peak_kb_30mb_script", std::to_string(big.peak_kb));
  ::testing::Test::RecordProperty("peak_kb_empty_script", std::to_string(empty.peak_kb));
  EXPECT_LT(big.peak_kb, empty.peak_kb + 8 * 1024);
  // Beyond the bound, refused before the game without reading it: a sparse 4 GB file.
  const std::string sparse = (dir_.path() / "sparse").string();
  nailfall::testing::write_file(sparse, "");
  ASSERT_EQ(truncate(sparse.c_str(), off_t{4} << 30), 0);
  const Outcome huge = run({"--headless"}, "", input_from(sparse));
  EXPECT_EQ(huge.status, 2);
  EXPECT_EQ(huge.out, "");
  EXPECT_EQ(huge.err, "nailfall: the key script is larger than a script can be (64 MB)\n");
  EXPECT_LT(huge.peak_kb, empty.peak_kb + 8 * 1024);
}

TEST_F(NailfallBinary, AFolderThatCannotHoldTheRollStopsTheStart) {
  // A folder no one may write in: said before the first game, not at the winner's screen.
  const Outcome r = run({"--headless", "--data-dir", "/proc/1"}, "s\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("nailfall: cannot write the honor roll in the folder /proc/1: "))
      << r.err;
}

}  // namespace
