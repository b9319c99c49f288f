#include "hosts/common/game_words.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <utility>

#include "game/section.h"
#include "machine/cp437.h"

namespace nailfall {
namespace {

// Texts on one row further apart than this many blank cells are phrases of their own (the
// board's two columns of texts share rows).
constexpr int kPhraseGap = 2;

bool blank(std::uint8_t byte) {
  return byte == ' ' || byte == 0xFF || cp437_to_unicode(byte) == 0xFFFD;
}

// The cells first to last as words: UTF-8, blanks run together, none at either end.
std::string words_of(const auto& row, int first, int last) {
  std::string out;
  bool space = false;
  for (int c = first; c <= last; ++c) {
    const std::uint8_t byte = row[static_cast<std::size_t>(c)];
    if (blank(byte)) {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    append_cp437_as_utf8(out, byte);
  }
  return out;
}

bool has_word(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  });
}

}  // namespace

void GameWords::text_written(int row, int column, std::string_view bytes) {
  if (hidden_ || bytes.empty()) return;
  assert(row >= 1 && row <= kScrollRows + 1 && column >= 1 &&
         column + static_cast<int>(bytes.size()) - 1 <= kTextColumns);
  Row& cells = shown_[static_cast<std::size_t>(row - 1)];
  std::copy(bytes.begin(), bytes.end(), cells.begin() + (column - 1));
  const bool inked = std::any_of(bytes.begin(), bytes.end(),
                                 [](char c) { return !blank(static_cast<std::uint8_t>(c)); });
  touched_.push_back({row - 1, column - 1, column - 2 + static_cast<int>(bytes.size()), inked});
}

void GameWords::scrolled() {
  // Rows 1 to 24 move up one; row 25 stays.
  for (Grid* grid : {&shown_, &said_}) {
    std::move(grid->begin() + 1, grid->begin() + kScrollRows, grid->begin());
    (*grid)[kScrollRows - 1].fill(' ');
  }
  std::erase_if(touched_, [](const Touch& t) { return t.row == 0; });
  for (Touch& t : touched_) {
    if (t.row < kScrollRows) --t.row;
  }
}

void GameWords::page_shown(int page) {
  // The game draws on page 0 while page 1 is shown only to clear it before showing it.
  if (page != 0) {
    hidden_ = true;
  } else if (hidden_) {
    hidden_ = false;
    clear();
  }
}

std::vector<std::string> GameWords::section_started(std::string_view name) {
  std::vector<std::string> words = take();
  // A new game starts on a cleared screen.
  if (name == section_name(Section::new_game)) clear();
  return words;
}

std::vector<std::string> GameWords::waiting() {
  return take();
}

void GameWords::clear() {
  for (Row& row : shown_) row.fill(' ');
  said_ = shown_;
  touched_.clear();
}

std::vector<std::string> GameWords::take() {
  // Each phrase that changed, by the first write that touched it.
  std::vector<std::pair<std::size_t, std::string>> phrases;
  for (int r = 0; r <= kScrollRows; ++r) {
    const Row& now = shown_[static_cast<std::size_t>(r)];
    const Row& before = said_[static_cast<std::size_t>(r)];
    for (int c = 0; c < kTextColumns;) {
      if (blank(now[static_cast<std::size_t>(c)])) {
        ++c;
        continue;
      }
      // The phrase from c to last: texts no more than kPhraseGap blanks apart.
      int last = c, gap = 0;
      for (int k = c + 1; k < kTextColumns && gap <= kPhraseGap; ++k) {
        if (blank(now[static_cast<std::size_t>(k)])) {
          ++gap;
        } else {
          last = k, gap = 0;
        }
      }
      const int first = c;
      c = last + 1;
      // Its place in the order: the first write that put text in it (a blanking before the
      // text counts not), else the first that touched it.
      const std::size_t none = touched_.size();
      std::size_t inked = none, touch = none;
      for (std::size_t t = 0; t < touched_.size() && inked == none; ++t) {
        const Touch& w = touched_[t];
        if (w.row != r || w.first > last || w.last < first) continue;
        if (touch == none) touch = t;
        if (w.inked) inked = t;
      }
      if (touch == none) continue;
      if (inked != none) touch = inked;
      const std::string text = words_of(now, first, last);
      const std::string old = words_of(before, first, last);
      if (text == old) continue;
      std::string said = text;
      if (!old.empty() && text.starts_with(old)) {
        said = text.substr(old.size());
        if (said.starts_with(' ')) said.erase(0, 1);
      }
      if (has_word(said)) phrases.emplace_back(touch, said);
    }
  }
  std::stable_sort(phrases.begin(), phrases.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  said_ = shown_;
  touched_.clear();
  std::vector<std::string> words;
  for (auto& phrase : phrases) words.push_back(std::move(phrase.second));
  return words;
}

std::string spoken_text(const std::vector<std::string>& phrases) {
  std::string text;
  for (const std::string& phrase : phrases) {
    if (!text.empty()) {
      const char end = text.back();
      if (end != '.' && end != '!' && end != '?') text += '.';
      text += ' ';
    }
    text += phrase;
  }
  return text;
}

}  // namespace nailfall
