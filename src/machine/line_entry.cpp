#include "machine/line_entry.h"

#include <algorithm>
#include <vector>

#include "machine/machine.h"

namespace nailfall {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t';
}

// The cells of one entry on the screen: it starts after the prompt and wraps to column 1 of
// further rows, which scroll the screen when they pass row 24.
class EntryCells {
 public:
  EntryCells(Screen& screen, int row, int column) : screen_(screen), column_(column) {
    rows_.push_back(row);
  }

  // The row and column of the entry's character `index`, adding rows as needed.
  std::pair<int, int> cell(std::size_t index) {
    const std::size_t first = static_cast<std::size_t>(kTextColumns + 1 - column_);
    if (index < first) return {rows_[0], column_ + static_cast<int>(index)};
    const std::size_t segment = (index - first) / kTextColumns + 1;
    while (rows_.size() <= segment) add_row();
    return {rows_[segment], static_cast<int>((index - first) % kTextColumns) + 1};
  }

  // Writes `text` over the cells from `from` to `to` (exclusive), spaces past its end.
  void draw(const std::string& text, std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
      const auto [row, column] = cell(i);
      const std::size_t run = std::min(to - i, static_cast<std::size_t>(kTextColumns + 1 - column));
      std::string cells;
      for (std::size_t k = i; k < i + run; ++k) cells.push_back(k < text.size() ? text[k] : ' ');
      // A row scrolled off the top is no longer on the screen.
      if (row >= 1) screen_.write_cells(row, column, cells);
      i += run;
    }
  }

  // The row holding the entry's last character.
  int last_row(std::size_t length) { return length == 0 ? rows_[0] : cell(length - 1).first; }

 private:
  void add_row() {
    const int last = rows_.back();
    if (last < kScrollRows) {
      rows_.push_back(last + 1);
      return;
    }
    // Ending a line on row 24 or 25 scrolls rows 1-24 and goes on at row 24.
    screen_.move_cursor(kScrollRows, 1);
    screen_.end_line();
    for (int& row : rows_) {
      if (row <= kScrollRows) --row;
    }
    rows_.push_back(kScrollRows);
  }

  Screen& screen_;
  int column_;
  std::vector<int> rows_;
};

std::size_t word_left(const std::string& text, std::size_t cursor) {
  while (cursor > 0 && text[cursor - 1] == ' ') --cursor;
  while (cursor > 0 && text[cursor - 1] != ' ') --cursor;
  return cursor;
}

std::size_t word_right(const std::string& text, std::size_t cursor) {
  while (cursor < text.size() && text[cursor] != ' ') ++cursor;
  while (cursor < text.size() && text[cursor] == ' ') ++cursor;
  return cursor;
}

// Collects one typed line at the text cursor, with its editing keys, up to Enter.
std::string edit_line(Machine& machine, std::size_t limit) {
  Screen& screen = machine.screen;
  if (screen.cursor_column() > kTextColumns) screen.end_line();
  EntryCells cells(screen, screen.cursor_row(), screen.cursor_column());
  std::string text;
  std::size_t cursor = 0;
  bool insert = false;

  for (;;) {
    const auto [row, column] = cells.cell(cursor);
    screen.set_cursor_mark({true, row, column, insert, screen.text_colour()});
    const Key key = machine.keyboard.next_key();
    const std::string before = text;

    if (key.extended()) {
      switch (key.scan) {
        case scan::kLeft:
          if (cursor > 0) --cursor;
          break;
        case scan::kRight:
          if (cursor < text.size()) ++cursor;
          break;
        case scan::kCtrlLeft:
          cursor = word_left(text, cursor);
          break;
        case scan::kCtrlRight:
          cursor = word_right(text, cursor);
          break;
        case scan::kHome:
          cursor = 0;
          break;
        case scan::kEnd:
          cursor = text.size();
          break;
        case scan::kCtrlEnd:
          text.erase(cursor);
          break;
        case scan::kDelete:
          if (cursor < text.size()) text.erase(cursor, 1);
          break;
        case scan::kInsert:
          insert = !insert;
          break;
        default:  // Up, Down, function keys and the rest change nothing
          break;
      }
    } else if (key.code == code::kEnter) {
      screen.set_cursor_mark({});
      screen.move_cursor(cells.last_row(text.size()), 1);
      screen.end_line();
      return text;
    } else if (key.code == code::kBackspace) {
      if (cursor > 0) text.erase(--cursor, 1);
    } else if (key.code == code::kEsc) {
      text.clear();
      cursor = 0;
    } else if (key.code == code::kTab) {
      const std::size_t spaces = 8 - cursor % 8;
      const std::size_t room = limit - std::min(limit, text.size());
      text.insert(cursor, std::min(spaces, room), ' ');
      cursor += std::min(spaces, room);
      if (room < spaces) machine.tones.beep();
    } else if (key.code >= 0x20) {
      const char c = static_cast<char>(key.code);
      if (!insert && cursor < text.size()) {
        text[cursor++] = c;
      } else if (text.size() < limit) {
        text.insert(cursor++, 1, c);
      } else {
        machine.tones.beep();
      }
    }
    // Other control characters are ignored.

    // Redraw from the first changed character to the end of the longer text.
    std::size_t first = 0;
    while (first < before.size() && first < text.size() && before[first] == text[first]) ++first;
    const std::size_t end = std::max(before.size(), text.size());
    if (first < end) cells.draw(text, first, end);
  }
}

}  // namespace

Field take_field(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && blank(line[i])) ++i;
  Field field;
  std::string_view rest;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == std::string_view::npos) {
      field.text = line.substr(i + 1);
    } else {
      field.text = line.substr(i + 1, close - i - 1);
      rest = line.substr(close + 1);
    }
  } else {
    const std::size_t comma = line.find(',', i);
    std::string_view text = line.substr(i, comma == std::string_view::npos ? line.npos : comma - i);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    field.text = text;
    if (comma != std::string_view::npos) rest = line.substr(comma);
  }
  field.accepted = std::all_of(rest.begin(), rest.end(), blank);
  return field;
}

std::string read_line(Machine& machine, std::size_t limit) {
  limit = std::min(limit, kLineLimit);
  for (;;) {
    machine.screen.print_text("? ");
    const Field field = take_field(edit_line(machine, limit));
    if (field.accepted) return field.text;
    machine.screen.print_line("Redo from start");
  }
}

}  // namespace nailfall
