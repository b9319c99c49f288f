// The game's words for a player who hears them: the texts it writes on the shown page, taken
// from the transcript's events and handed out when the player takes them in (the game waits
// for a key, or a new section starts), each phrase once and in the order the game wrote them.
// A text written again as it was ("Minutes passed = 0" on every turn) is not said again; a
// line that grew (a typed answer) says only what it gained.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "machine/screen.h"

namespace nailfall {

class GameWords {
 public:
  // The transcript's events, as the host gets them.
  void text_written(int row, int column, std::string_view bytes);
  void scrolled();
  void page_shown(int page);
  // A section starts: the words written before it.
  std::vector<std::string> section_started(std::string_view name);
  // The game waits for a key: the words written since the last ones.
  std::vector<std::string> waiting();

 private:
  using Row = std::array<std::uint8_t, kTextColumns>;
  using Grid = std::array<Row, kScrollRows + 1>;
  struct Touch {
    int row, first, last;  // 0-based row and columns
    bool inked;            // whether it wrote more than blanks
  };
  std::vector<std::string> take();
  void clear();

  Grid shown_{};  // the text on the drawing page
  Grid said_{};   // the text as it stood when words were last handed out
  std::vector<Touch> touched_;
  bool hidden_ = false;  // another page is shown: what is written is not seen
};

// Phrases as one utterance: "You have 9 balls. 151 more to win." (UTF-8).
std::string spoken_text(const std::vector<std::string>& phrases);

}  // namespace nailfall
