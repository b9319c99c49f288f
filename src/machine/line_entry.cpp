#include "machine/line_entry.h"

#include <algorithm>
#include <vector>

#include "machine/machine.h"

namespace nailfall {
namespace {

// Blanks before and after a field.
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

// Ctrl+Left: back past the spaces before the cursor to the start of the word before them.
std::size_t word_left(const std::string& text, std::size_t cursor) {
  while (cursor > 0 && text[cursor - 1] == ' ') --cursor;
  while (cursor > 0 && text[cursor - 1] != ' ') --cursor;
  return cursor;
}

// Ctrl+Right: on past the rest of the word and the spaces after it.
std::size_t word_right(const std::string& text, std::size_t cursor) {
  while (cursor < text.size() && text[cursor] != ' ') ++cursor;
  while (cursor < text.size() && text[cursor] == ' ') ++cursor;
  return cursor;
}

// The line being typed: its text, the cursor's place in it and whether keys insert.
struct Entry {
  std::string text;
  std::size_t cursor = 0;
  bool insert = false;
};

// An extended key: the cursor keys, Ctrl+End, Delete and Insert; the rest change nothing.
void extended_key(Entry& entry, std::uint8_t key) {
  std::string& text = entry.text;
  std::size_t& cursor = entry.cursor;
  switch (key) {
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
      entry.insert = !entry.insert;
      break;
    default:  // Up, Down, function keys and the rest
      break;
  }
}

// Tab: spaces up to the next multiple of eight, as many as `limit` leaves room for.
void tab(Machine& machine, Entry& entry, std::size_t limit) {
  const std::size_t spaces = 8 - entry.cursor % 8;
  const std::size_t room = limit - std::min(limit, entry.text.size());
  entry.text.insert(entry.cursor, std::min(spaces, room), ' ');
  entry.cursor += std::min(spaces, room);
  if (room < spaces) machine.tones.beep();
}

// A printable character, over the one at the cursor or inserted while there is room.
void character(Machine& machine, Entry& entry, char c, std::size_t limit) {
  if (!entry.insert && entry.cursor < entry.text.size()) {
    entry.text[entry.cursor++] = c;
  } else if (entry.text.size() < limit) {
    entry.text.insert(entry.cursor++, 1, c);
  } else {
    machine.tones.beep();
  }
}

// A key with a character code other than Enter; control characters without an edit of
// their own are ignored.
void typed_key(Machine& machine, Entry& entry, std::uint8_t key, std::size_t limit) {
  if (key == code::kBackspace) {
    if (entry.cursor > 0) entry.text.erase(--entry.cursor, 1);
  } else if (key == code::kEsc) {
    entry.text.clear();
    entry.cursor = 0;
  } else if (key == code::kTab) {
    tab(machine, entry, limit);
  } else if (key >= 0x20) {
    character(machine, entry, static_cast<char>(key), limit);
  }
}

// Redraws from the first changed character to the end of the longer text.
void redraw(EntryCells& cells, const std::string& before, const std::string& after) {
  std::size_t first = 0;
  while (first < before.size() && first < after.size() && before[first] == after[first]) ++first;
  const std::size_t end = std::max(before.size(), after.size());
  if (first < end) cells.draw(after, first, end);
}

// Collects one typed line at the text cursor, with its editing keys, up to Enter.
std::string edit_line(Machine& machine, std::size_t limit) {
  Screen& screen = machine.screen;
  if (screen.cursor_column() > kTextColumns) screen.end_line();
  EntryCells cells(screen, screen.cursor_row(), screen.cursor_column());
  Entry entry;
  for (;;) {
    const auto [row, column] = cells.cell(entry.cursor);
    screen.set_cursor_mark({true, row, column, entry.insert, screen.text_colour()});
    const Key key = machine.keyboard.next_key();
    if (key.code == code::kEnter) break;
    const std::string before = entry.text;
    if (key.extended()) {
      extended_key(entry, key.scan);
    } else {
      typed_key(machine, entry, key.code, limit);
    }
    redraw(cells, before, entry.text);
  }
  screen.set_cursor_mark({});
  screen.move_cursor(cells.last_row(entry.text.size()), 1);
  screen.end_line();
  return entry.text;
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
