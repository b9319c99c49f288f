// The line editor fed arbitrary keys: it stays on the screen, takes at most its limit of
// characters, and the field it returns obeys the field rules.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/finding.h"
#include "machine/line_entry.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "testkit/fake_host.h"

using namespace nailfall;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  // Where the entry starts and how long it may be, then the keys: 0 and a scan code for an
  // extended key, any other byte for an ordinary one.
  const int row = 1 + data[0] % 25;
  const int column = 1 + data[1] % 80;
  const std::size_t limit = 1 + data[2] % kLineLimit;
  std::vector<Key> keys;
  for (std::size_t i = 3; i < size; ++i) {
    if (data[i] == 0 && i + 1 < size) {
      keys.push_back({0, data[++i]});
    } else {
      keys.push_back({data[i], 0});
    }
  }
  keys.push_back({code::kEnter, 0});

  testing::FakeHost host;
  host.script.assign(keys.begin(), keys.end());
  host.polls_before_end = 0;
  host.record = false;
  auto machine = std::make_unique<Machine>(host);
  machine->screen.set_screen();
  machine->screen.move_cursor(row, column);
  try {
    // Every entry ends with Enter, but a refused one asks again until the keys run out.
    const std::string field = read_line(*machine, limit);
    if (field.size() > limit) fuzz::finding("the field is longer than the limit");
    if (!field.empty() && (field.front() == ' ' || field.front() == '\t')) {
      // Only a quoted field may keep leading blanks.
      const bool quoted =
          std::any_of(keys.begin(), keys.end(), [](Key k) { return k.code == '"'; });
      if (!quoted) fuzz::finding("an unquoted field starts with a blank");
    }
    const int cursor_row = machine->screen.cursor_row();
    if (cursor_row < 1 || cursor_row > kScrollRows || machine->screen.cursor_column() != 1) {
      fuzz::finding("the cursor is not at the start of a row after the entry");
    }
  } catch (const ProgramEnd&) {
    // The keys ran out in an entry that was refused.
  } catch (const FatalStop& stop) {
    fuzz::finding(stop.place().c_str());
  }

  // The field rules on the bytes as one typed line.
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const Field field = take_field(line);
  if (field.text.size() > line.size()) fuzz::finding("a field longer than its line");
  if (field.accepted && field.text.find('"') != std::string::npos &&
      line.find_first_not_of(" \t") != std::string_view::npos &&
      line[line.find_first_not_of(" \t")] == '"') {
    fuzz::finding("a quoted field holds a quote");
  }
  if (field.accepted && line.find_first_not_of(" \t") != std::string_view::npos &&
      line[line.find_first_not_of(" \t")] != '"' && field.text.find(',') != std::string::npos) {
    fuzz::finding("an unquoted field holds a comma");
  }
  return 0;
}
