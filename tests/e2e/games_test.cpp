// Whole games through the program's headless command line, driven through its pipes the way
// a player answers each prompt.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/first_games.h"
#include "support/game_driver.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace nailfall {
namespace {

using testing::GameDriver;

enum class Ending { lost, won };

struct Played {
  Ending ending = Ending::lost;
  int status = -1;
  int turns = 0;
  std::vector<std::string> lines;
};

// Plays one game from the start-up clock `clock`: fast speed, Enter launches every ball, a
// shot of the board at the first turn; a lost game is answered Enter (discarded) then Q, a
// won one with the name TESTER and N. `command` is the program and its first arguments.
Played play(const std::string& clock, std::vector<std::string> command) {
  const std::string program = command.front();
  command.erase(command.begin());
  command.insert(command.end(), {"--headless", "--clock", clock});
  GameDriver game(program, command);
  Played played;
  std::size_t seen = 0;
  bool speed_given = false;
  bool over = false;
  bool discarded = false;
  bool named = false;
  while (game.next_wait()) {
    const bool new_game_over = !over && game.saw_text("Game over!", seen);
    const bool winner = !named && game.saw_text("     WINNER !", seen);
    seen = game.lines().size();
    if (!speed_given) {
      game.send_line("F");
      speed_given = true;
    } else if (winner) {
      played.ending = Ending::won;
      game.send_line("TESTER");
      named = true;
    } else if (named) {
      game.send_line("N");
    } else if (new_game_over || over) {
      over = true;
      game.send_line(discarded ? "Q" : "");
      discarded = true;
    } else {
      game.send_line(played.turns++ == 0 ? "<Shot board.png>" : "");
    }
  }
  played.status = game.finish();
  played.lines = game.lines();
  return played;
}

// Plays the game from the first start-up clock whose game ends the way wanted: the command's
// options must not change how it ends.
Played play_until(Ending wanted, const std::vector<std::string>& command = {NAILFALL_BINARY}) {
  const testing::FirstGames& first = testing::first_games(NAILFALL_BINARY);
  const std::string& clock = wanted == Ending::won ? first.won_clock : first.lost_clock;
  if (clock.empty()) {
    ADD_FAILURE() << "no game of sixty ended that way";
    return {};
  }
  Played played = play(clock, command);
  EXPECT_EQ(played.ending, wanted) << "the game from " << clock << " ended otherwise";
  return played;
}

bool has_line(const Played& played, const std::string& event) {
  for (const std::string& line : played.lines) {
    if (line.size() > event.size() &&
        line.compare(line.find(' ') + 1, std::string::npos, event) == 0) {
      return true;
    }
  }
  return false;
}

TEST(Games, ALostGameEndsOnQ) {
  testing::TempDir dir;
  const Played played = play_until(Ending::lost);
  EXPECT_EQ(played.status, 0);
  EXPECT_GT(played.turns, 0);
  ASSERT_FALSE(played.lines.empty());
  EXPECT_EQ(played.lines.back().substr(played.lines.back().find(' ')), " end 0");
  for (const char* event :
       {"section new_game", "text 3 15 14 \"Set balldrop speed\"",
        "text 4 15 14 \"(S)low (M)ed (F)ast\"", "text 5 15 14 \"? \"", "section play_turn",
        "text 2 13 14 \"Press a key (Q to Quit)\"", "section fly_ball", "tone 8200 0.1",
        "text 6 50 14 \"Game over!\"", "text 7 50 14 \"Another (Y/N)\"", "section game_over",
        "section quit_program"}) {
    EXPECT_TRUE(has_line(played, event)) << event;
  }
  EXPECT_FALSE(has_line(played, "section winner_screen"));

  // The board as the first turn shows it.
  const auto shot = testing::read_png("board.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 640);
  ASSERT_EQ(shot->height, 350);
  struct Pixel {
    int x, y, colour;
  };
  const Pixel pixels[] = {
      {80, 0, 6},     {540, 0, 6},   {80, 349, 6},   {540, 349, 6},  // outer frame corners
      {83, 2, 6},     {537, 2, 6},   {83, 347, 6},   {537, 347, 6},  // inner frame corners
      {306, 0, 6},    {307, 0, 0},   {337, 0, 0},    {338, 0, 6},    // the gap, outer edge
      {306, 2, 6},    {307, 2, 0},   {337, 2, 0},    {338, 2, 6},    // and inner edge
      {323, 31, 14},  {323, 33, 6},  {123, 331, 14}, {123, 333, 6},  // pin rings and bodies
      {523, 331, 14}, {343, 61, 14}, {343, 63, 6},   {235, 130, 12},
      {255, 130, 12}, {313, 193, 5}, {333, 193, 5},  // fills at the flat sides
      {195, 193, 3},  {215, 193, 3}, {133, 337, 10}, {153, 337, 10},
      {1, 340, 1},    {1, 187, 1},   {9, 170, 0},  // ten balls in the tray
  };
  for (const Pixel& p : pixels) {
    EXPECT_TRUE(shot->has(p.x, p.y, p.colour)) << p.x << ", " << p.y << " should be " << p.colour;
  }
}

TEST(Games, AWonGameSignsTheHonorRoll) {
  testing::TempDir dir;
  const Played played = play_until(Ending::won);
  EXPECT_EQ(played.status, 0);
  for (const char* event :
       {"section winner_screen", "text 1 14 14 \"HONOR ROLL\"", "text 2 49 14 \"     WINNER !\"",
        "text 3 49 14 \"Type your name for\"", "text 4 49 14 \"  the Honor Roll\"",
        "text 5 49 14 \"? \"", "text 3 13 14 \"TESTER      \"", "text 4 13 14 \"12-22-2026  \"",
        "text 7 49 14 \"Play again? (Y/N)\"", "section quit_program"}) {
    EXPECT_TRUE(has_line(played, event)) << event;
  }
  const std::string roll = testing::read_file("NAILFALL.DAT");
  EXPECT_EQ(roll, std::string("TESTER      12-22-2026  ") + std::string(5 * 24, '\0'));
}

TEST(Games, AWonGameRecordedReplaysToTheSameTranscriptAndHonorRoll) {
  testing::TempDir dir;
  const Played played = play_until(Ending::won, {NAILFALL_BINARY, "--record", "won.session"});
  ASSERT_EQ(played.status, 0);
  const std::string roll = testing::read_file("NAILFALL.DAT");
  ASSERT_EQ(roll.substr(0, 12), "TESTER      ");
  // The replay reads the roll from the session and writes none: another player's entry in its
  // folder stays as it is.
  const std::string other = std::string("OTHER       12-23-2026  ") + std::string(5 * 24, '\0');
  testing::write_file("NAILFALL.DAT", other);

  GameDriver replay(NAILFALL_BINARY, {"--headless", "--replay", "won.session"});
  EXPECT_EQ(replay.finish(), 0);
  EXPECT_EQ(replay.lines(), played.lines);
  EXPECT_EQ(testing::read_file("NAILFALL.DAT"), other);
  RecordProperty("session_bytes", static_cast<int>(std::filesystem::file_size("won.session")));
  RecordProperty("transcript_lines", static_cast<int>(played.lines.size()));
}

// The desktop entry's command, with the built program in place of the installed one.
std::vector<std::string> menu_command() {
  std::istringstream entry(testing::read_file(NAILFALL_DESKTOP_ENTRY));
  std::string line;
  while (std::getline(entry, line) && !line.starts_with("Exec=")) {
  }
  std::istringstream words(line.substr(5));
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  EXPECT_FALSE(command.empty()) << "no Exec line";
  if (!command.empty()) command.front() = NAILFALL_BINARY;
  return command;
}

// The desktop's variables for the program, put back afterwards.
class DesktopEnvironment {
 public:
  explicit DesktopEnvironment(const std::filesystem::path& home) {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
      unsetenv(name);
    }
    setenv("HOME", home.c_str(), 1);
  }
  ~DesktopEnvironment() {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) unsetenv(name);
    for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
  }
  DesktopEnvironment(const DesktopEnvironment&) = delete;
  DesktopEnvironment& operator=(const DesktopEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::set<std::string> names_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(Games, AWinFromTheMenuKeepsTheRollInTheDesktopsDataFolder) {
  // Started as the menu starts it: in the home folder, with the entry's command.
  testing::TempDir home;
  DesktopEnvironment desktop(home.path());
  const std::vector<std::string> command = menu_command();
  ASSERT_GT(command.size(), 1u) << "the entry passes no option";
  const Played played = play_until(Ending::won, command);
  EXPECT_EQ(played.status, 0);

  const std::filesystem::path data = home.path() / ".local/share/nailfall";
  EXPECT_EQ(testing::read_file(data / "NAILFALL.DAT"),
            std::string("TESTER      12-22-2026  ") + std::string(5 * 24, '\0'));
  EXPECT_EQ(names_in(data), std::set<std::string>{"NAILFALL.DAT"});
  EXPECT_EQ(std::filesystem::status(data).permissions(), std::filesystem::perms::owner_all);
  // The home folder holds the data folder and the shot the key script asked for by a
  // relative name, nothing else.
  EXPECT_EQ(names_in(home.path()), (std::set<std::string>{".local", "board.png"}));
}

TEST(Games, TheAppStreamScreenshotIsWhatTheGameShows) {
  testing::TempDir dir;
  const std::filesystem::path kept = NAILFALL_SCREENSHOTS "/board.png";
  GameDriver game(NAILFALL_BINARY, {"--headless", "--clock", "2026-12-22 15:03:00.00"});
  game.send_line(testing::read_file(NAILFALL_SCREENSHOTS "/board.keys"));
  EXPECT_EQ(game.finish(), 0);
  const auto made_picture = testing::read_png("board.png");
  const auto kept_picture = testing::read_png(kept);
  ASSERT_TRUE(made_picture);
  ASSERT_TRUE(kept_picture);
  EXPECT_TRUE(made_picture->rgb == kept_picture->rgb)
      << "the board has changed: copy this run's board.png over " << kept;
  // The metadata names that file, at its size.
  const std::string metadata = testing::read_file(NAILFALL_METAINFO);
  const std::string image = "<image type=\"source\" width=\"" +
                            std::to_string(kept_picture->width) + "\" height=\"" +
                            std::to_string(kept_picture->height) + "\">";
  const std::size_t at = metadata.find(image);
  ASSERT_NE(at, std::string::npos) << image;
  const std::size_t end = metadata.find("</image>", at);
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(metadata.substr(0, end).ends_with("/data/screenshots/board.png"))
      << metadata.substr(at, end - at);
}

}  // namespace
}  // namespace nailfall
