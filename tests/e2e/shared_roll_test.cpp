// Several programs sharing one honor roll, and signals that land during the update: the built
// program played headless through its pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/first_games.h"
#include "support/game_driver.h"
#include "support/roll_bytes.h"
#include "support/temp_dir.h"

namespace nailfall {
namespace {

namespace fs = std::filesystem;
using testing::GameDriver;
using testing::roll_entry;

// A start-up clock and the turn keys after which its game is won.
struct Win {
  std::string clock;
  int turns = 0;
};

// The first won game, found once in the test process.
Win find_win() {
  const testing::FirstGames& first = testing::first_games(NAILFALL_BINARY);
  return {first.won_clock, first.won_turns};
}

// Starts programs in the directories given (the current one if none) and plays each game, side
// by side, up to the winner's name prompt.
std::vector<std::unique_ptr<GameDriver>> winners_at_prompt(
    const Win& win, int count, const std::vector<fs::path>& directories = {}) {
  std::vector<std::unique_ptr<GameDriver>> games;
  const fs::path here = fs::current_path();
  for (int i = 0; i < count; ++i) {
    if (!directories.empty()) fs::current_path(directories[static_cast<std::size_t>(i)]);
    games.push_back(std::make_unique<GameDriver>(
        NAILFALL_BINARY, std::vector<std::string>{"--headless", "--clock", win.clock}));
    games.back()->send_bytes("F\n" + std::string(static_cast<std::size_t>(win.turns), '\n'));
  }
  fs::current_path(here);
  std::vector<int> reached(games.size(), 0);
  std::vector<std::thread> players;
  for (std::size_t i = 0; i < games.size(); ++i) {
    players.emplace_back([&game = *games[i], &reached = reached[i]] {
      while (game.next_wait()) {
        if (game.saw_text("  the Honor Roll")) {
          reached = 1;
          return;
        }
      }
    });
  }
  for (std::thread& player : players) player.join();
  for (std::size_t i = 0; i < games.size(); ++i) {
    EXPECT_TRUE(reached[i]) << "game " << i << " did not reach the name prompt";
  }
  return games;
}

// An entry's 24 bytes as the transcript quotes its two records: zero bytes as \x00.
std::string transcript_bytes(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) out += c == '\0' ? std::string("\\x00") : std::string(1, c);
  return out;
}

// The five entries the winner's screen showed last (rows 3 to 12 at column 13), as quoted
// name and date records joined.
std::vector<std::string> shown_last(const std::vector<std::string>& lines) {
  std::vector<std::string> records;
  for (const std::string& line : lines) {
    for (int row = 3; row <= 12; ++row) {
      const std::string event = " text " + std::to_string(row) + " 13 14 \"";
      const std::size_t at = line.find(event);
      if (at != std::string::npos && line.back() == '"') {
        records.push_back(line.substr(at + event.size(), line.size() - at - event.size() - 1));
      }
    }
  }
  std::vector<std::string> entries;
  if (records.size() < 10) return entries;
  for (std::size_t k = records.size() - 10; k + 1 < records.size(); k += 2) {
    entries.push_back(records[k] + records[k + 1]);
  }
  return entries;
}

TEST(SharedRoll, ProgramsThatWinAtTheSameMomentAreAllRecordedNewestFirst) {
  constexpr int kPrograms = 5;
  constexpr int kRounds = 20;
  const Win win = find_win();
  ASSERT_GT(win.turns, 0);
  testing::TempDir dir;
  // Every entry recorded so far, newest first, as the test expects the roll to hold them.
  std::vector<std::string> history;
  int expected = 0;
  int found = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<GameDriver>> games = winners_at_prompt(win, kPrograms);
    std::vector<std::string> names;
    for (int p = 0; p < kPrograms; ++p) {
      names.push_back("R" + std::to_string(round) + "P" + std::to_string(p));
      games[static_cast<std::size_t>(p)]->send_bytes(names.back());
    }
    // Every winner presses Enter at the same moment, then N.
    for (auto& game : games) game->send_bytes("\nN");
    for (auto& game : games) EXPECT_EQ(game->finish(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status("TEMP.DAT")));

    const std::string roll = testing::read_file("NAILFALL.DAT");
    ASSERT_EQ(roll.size(), 144u);
    std::vector<std::string> now;
    for (int k = 0; k < 5; ++k) now.push_back(roll.substr(static_cast<std::size_t>(k) * 24, 24));
    expected += kPrograms;
    for (const std::string& name : names) {
      found += static_cast<int>(std::count(now.begin(), now.end(), roll_entry(name)));
    }
    // The roll is this round's winners, in the order of their updates, over the older ones.
    std::vector<std::string> all = now;
    all.insert(all.end(), history.begin(), history.end());
    EXPECT_EQ(roll.substr(120, 24), history.empty() ? std::string(24, '\0') : history.front());
    for (int p = 0; p < kPrograms; ++p) {
      const auto at = std::find(now.begin(), now.end(), roll_entry(names[p]));
      ASSERT_NE(at, now.end()) << names[p] << " is missing";
      // Each winner saw the roll as its own update left it: itself on top, then those before.
      std::vector<std::string> seen;
      for (auto e = all.begin() + (at - now.begin()); e != all.end() && seen.size() < 5; ++e) {
        seen.push_back(transcript_bytes(*e));
      }
      while (seen.size() < 5) seen.push_back(transcript_bytes(std::string(24, '\0')));
      EXPECT_EQ(shown_last(games[p]->lines()), seen) << names[p];
    }
    history = all;
  }
  RecordProperty("entries_expected", expected);
  RecordProperty("entries_found", found);
  EXPECT_EQ(found, expected);
}

TEST(SharedRoll, AStopSignalDuringTheUpdateWaitsForItAndEndsWithItsEndLine) {
  const Win win = find_win();
  ASSERT_GT(win.turns, 0);
  const std::string old_roll = testing::old_roll();
  const std::string new_roll = testing::roll_after_win("NEW", old_roll);
  std::mt19937 random(2026);
  constexpr int kRunsPerSignal = 20;
  constexpr int kBatch = 6;
  int runs = 0, olds = 0, news = 0, during = 0, leftovers = 0, end_lines = 0;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    for (int batch = 0; batch < kRunsPerSignal / kBatch + 1; ++batch) {
      // Programs side by side, each in a directory of its own with the same old roll.
      testing::TempDir dir;
      std::vector<fs::path> dirs;
      for (int i = 0; i < kBatch && batch * kBatch + i < kRunsPerSignal; ++i) {
        dirs.push_back(dir.path() / std::to_string(i));
        fs::create_directory(dirs.back());
        testing::write_file(dirs.back() / "NAILFALL.DAT", old_roll);
      }
      std::vector<std::unique_ptr<GameDriver>> games =
          winners_at_prompt(win, static_cast<int>(dirs.size()), dirs);
      // Enter, then the signal a random moment later: before, during or after the update.
      for (std::size_t i = 0; i < games.size(); ++i) {
        games[i]->send_bytes("NEW\n");
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
        games[i]->signal(signal);
      }
      for (std::size_t i = 0; i < games.size(); ++i) {
        SCOPED_TRACE(std::string(strsignal(signal)) + " run " + std::to_string(runs));
        EXPECT_EQ(games[i]->finish(), 128 + signal);
        EXPECT_TRUE(games[i]->exited());
        const std::vector<std::string>& lines = games[i]->lines();
        const bool end_line =
            !lines.empty() && lines.back().ends_with(" end " + std::to_string(128 + signal));
        EXPECT_TRUE(end_line) << (lines.empty() ? "" : lines.back());
        end_lines += end_line;
        const std::string roll = testing::read_file(dirs[i] / "NAILFALL.DAT");
        EXPECT_TRUE(roll == old_roll || roll == new_roll);
        olds += roll == old_roll;
        news += roll == new_roll;
        // A signal in the update (or just after it) ends the program before it asks again.
        during += roll == new_roll && !games[i]->saw_text("Play again? (Y/N)");
        const bool left = fs::exists(fs::symlink_status(dirs[i] / "TEMP.DAT"));
        EXPECT_FALSE(left);
        leftovers += left;
        ++runs;
      }
    }
  }
  RecordProperty("signal_runs", runs);
  RecordProperty("old_rolls", olds);
  RecordProperty("new_rolls", news);
  RecordProperty("ended_in_the_update", during);
  RecordProperty("end_lines", end_lines);
  RecordProperty("scratch_files_left", leftovers);
  EXPECT_EQ(runs, 3 * kRunsPerSignal);
  // The runs must have met the update itself, or they tested only its edges.
  EXPECT_GT(during, 0) << "no signal came during an update";
}

// The system call a process is blocked in, or -1 (from /proc/PID/syscall).
long blocked_in(pid_t pid) {
  const std::string text = testing::read_file("/proc/" + std::to_string(pid) + "/syscall");
  if (text.empty() || text[0] < '0' || text[0] > '9') return -1;
  return std::stol(text);
}

TEST(SharedRoll, AStopSignalEndsAWaitForAnotherWinnersUpdateAtOnceAndTheFirstDecides) {
  const Win win = find_win();
  ASSERT_GT(win.turns, 0);
  // One signal, or two in a row: the first one sent is the one the run ends with.
  const std::vector<std::vector<int>> cases = {{SIGTERM}, {SIGHUP, SIGTERM}, {SIGTERM, SIGHUP}};
  for (const std::vector<int>& signals : cases) {
    SCOPED_TRACE(strsignal(signals.front()));
    testing::TempDir dir;
    const std::string old_roll = roll_entry("OLD ONE") + std::string(5 * 24, '\0');
    testing::write_file("NAILFALL.DAT", old_roll);
    std::vector<std::unique_ptr<GameDriver>> games = winners_at_prompt(win, 1);
    GameDriver& game = *games.front();
    // Another winner's update holds the roll's lock for as long as the test likes.
    const int held = open("NAILFALL.DAT", O_RDWR);
    ASSERT_GE(held, 0);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
    game.send_bytes("NEW\n");
    // The wait for the lock sleeps in short steps.
    const auto waiting = [&game] {
      const long call = blocked_in(game.pid());
      return call == SYS_clock_nanosleep || call == SYS_nanosleep;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!waiting() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(waiting()) << "the program does not wait for the lock";
    for (const int signal : signals) {
      game.signal(signal);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const int status = 128 + signals.front();
    EXPECT_EQ(game.finish(), status);
    EXPECT_TRUE(game.exited());
    ASSERT_FALSE(game.lines().empty());
    EXPECT_TRUE(game.lines().back().ends_with(" end " + std::to_string(status)))
        << game.lines().back();
    close(held);
    EXPECT_EQ(testing::read_file("NAILFALL.DAT"), old_roll);
    EXPECT_FALSE(fs::exists(fs::symlink_status("TEMP.DAT")));
  }
}

}  // namespace
}  // namespace nailfall
