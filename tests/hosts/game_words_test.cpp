// The game's words as a player hears them: from the real game's texts, in the order written,
// each once, and from hand-made events for the screens a short game does not reach.
#include "hosts/common/game_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow/program.h"
#include "game/file_ops.h"
#include "hosts/common/system_files.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

// The fake host with the words heard at each key wait and section.
class HearingHost : public testing::FakeHost {
 public:
  HearingHost() {
    before_key = [this] { hear(words.waiting()); };
  }
  void text_written(int row, int column, int colour, std::string_view bytes) override {
    FakeHost::text_written(row, column, colour, bytes);
    words.text_written(row, column, bytes);
  }
  void scrolled() override { words.scrolled(); }
  void page_shown(int page) override { words.page_shown(page); }
  void section_started(std::string_view name) override { hear(words.section_started(name)); }

  GameWords words;
  std::vector<std::string> heard;  // one utterance each time there were words

 private:
  void hear(const std::vector<std::string>& phrases) {
    if (!phrases.empty()) heard.push_back(spoken_text(phrases));
  }
};

TEST(GameWords, AGameIsHeardPromptByPromptAndWhatStaysTheSameIsNotRepeated) {
  HearingHost host;
  host.type("S\r");
  for (int turn = 0; turn < 6; ++turn) host.type(" ");
  host.type("Q");
  run_program(host, DataFolder{&system_file_ops(), kCurrentFolder});
  const std::vector<std::string>& heard = host.heard;
  ASSERT_GE(heard.size(), 8u);
  // The speed prompt without its lone "?", then only the typed answer.
  EXPECT_EQ(heard[0], "Set balldrop speed. (S)low (M)ed (F)ast");
  EXPECT_EQ(heard[1], "S");
  EXPECT_EQ(heard[2],
            "You have 10 balls. 150 more to win. Minutes passed = 0. Press a key (Q to Quit)");
  // The drop takes a ball at once.
  EXPECT_EQ(heard[3], "You have 9 balls. 151 more to win");
  int prompts = 0, minutes = 0, results = 0;
  for (const std::string& text : heard) {
    prompts += text.find("Press a key (Q to Quit)") != std::string::npos;
    minutes += text.find("Minutes passed") != std::string::npos;
    results += text.find("balls added") != std::string::npos ||
               text.find("Five ball penalty !") != std::string::npos;
  }
  // The prompt comes back with every turn; the unchanged minutes are said once.
  EXPECT_EQ(prompts, 7);
  EXPECT_EQ(minutes, 1);
  EXPECT_GT(results, 0);
  // A pocket's result is heard before the next turn's count and prompt.
  const auto result = std::find_if(heard.begin(), heard.end(), [](const std::string& text) {
    return text.find("balls added") != std::string::npos ||
           text.find("penalty") != std::string::npos;
  });
  ASSERT_NE(result, heard.end());
  ASSERT_NE(result + 1, heard.end());
  EXPECT_NE((result + 1)->find("Press a key"), std::string::npos) << *(result + 1);
}

TEST(GameWords, PhrasesOfOneRowAreApartAndAnEmptyOrHiddenTextSaysNothing) {
  GameWords words;
  // Written on page 0 while page 1 is shown, then cleared before it is shown: never heard.
  words.page_shown(1);
  words.text_written(2, 4, "15");
  words.page_shown(0);
  EXPECT_TRUE(words.waiting().empty());

  words.text_written(2, 13, "Press a key (Q to Quit)");
  words.text_written(2, 50, "You have");
  words.text_written(2, 58, " 9 ");
  words.text_written(2, 61, "balls");
  EXPECT_EQ(words.waiting(),
            (std::vector<std::string>{"Press a key (Q to Quit)", "You have 9 balls"}));
  // Blanked and written again as it was: nothing new; blanked only: nothing to say.
  words.text_written(2, 13, std::string(23, ' '));
  words.text_written(2, 13, "Press a key (Q to Quit)");
  words.text_written(2, 50, std::string(18, ' '));
  EXPECT_TRUE(words.waiting().empty());
  EXPECT_TRUE(words.section_started("fly_ball").empty());
}

TEST(GameWords, TheWinnersScreenIsHeardWithTheRollAndTheTypedNameLetterByLetter) {
  GameWords words;
  // The winner's screen blanks the turn's texts first; that puts nothing ahead of its own.
  words.text_written(2, 50, std::string(18, ' '));
  // A roll entry: a name in code page 437 (0x89 is e with diaeresis) padded with zero bytes.
  words.text_written(3, 13, std::string("Zo\x89l\0\0\0\0\0\0\0\0", 12));
  words.text_written(4, 13, "12-24-2026  ");
  words.text_written(1, 14, "HONOR ROLL");
  words.text_written(2, 49, "     WINNER !");
  words.text_written(5, 49, "? ");
  EXPECT_EQ(spoken_text(words.waiting()), "Zo\xC3\xABl. 12-24-2026. HONOR ROLL. WINNER !");
  words.text_written(5, 51, "A");
  EXPECT_EQ(words.waiting(), std::vector<std::string>{"A"});
  words.text_written(5, 52, "l");
  EXPECT_EQ(words.waiting(), std::vector<std::string>{"l"});
  // A new game starts on a cleared screen: its prompt is heard whole, nothing of before.
  EXPECT_TRUE(words.section_started("new_game").empty());
  words.text_written(3, 15, "Set balldrop speed");
  EXPECT_EQ(words.waiting(), std::vector<std::string>{"Set balldrop speed"});
}

TEST(GameWords, AScrolledLineIsNotHeardAgain) {
  GameWords words;
  words.text_written(24, 1, "Game over!");
  EXPECT_EQ(words.waiting(), std::vector<std::string>{"Game over!"});
  words.scrolled();
  words.text_written(24, 1, "Another (Y/N)");
  EXPECT_EQ(words.waiting(), std::vector<std::string>{"Another (Y/N)"});
}

}  // namespace
}  // namespace nailfall
