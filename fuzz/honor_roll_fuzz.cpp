// The honor roll fed arbitrary data-file bytes: the display shows what the file holds, and the
// update always writes six well-formed entries.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fuzz/finding.h"
#include "game/game_state.h"
#include "honor/honor.h"
#include "hosts/common/system_files.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "testkit/fake_host.h"

using namespace nailfall;

namespace {

// The fuzzer runs in a directory of its own, where the data file is written for every input;
// the directory goes when the run ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nailfall-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path path_;
};

void enter_scratch_directory() {
  static ScratchDirectory directory;
}

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RecordingHost : public testing::FakeHost {
 public:
  std::string list;  // the honor-roll records as the screen shows them, both times
  void text_written(int row, int column, int, std::string_view bytes) override {
    if (row >= 3 && row <= 12 && column == 13 && bytes.size() == 12) list.append(bytes);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  enter_scratch_directory();
  const std::string old_file(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out("NAILFALL.DAT", std::ios::binary | std::ios::trunc);
    out.write(old_file.data(), static_cast<std::streamsize>(old_file.size()));
  }
  const Key keys[] = {{'F', 0}, {'U', 0}, {'Z', 0}, {'Z', 0}, {code::kEnter, 0}, {'N', 0}};
  RecordingHost host;
  host.script.assign(std::begin(keys), std::end(keys));
  host.polls_before_end = 0;
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  state->data = DataFolder{&system_file_ops(), kCurrentFolder};
  machine->screen.set_screen();
  try {
    if (winner_screen(*machine, *state) != Section::quit_program) fuzz::finding("N did not quit");
  } catch (const FatalStop& stop) {
    fuzz::finding(stop.message().c_str());
  }

  std::string shown_before = old_file.substr(0, 120);
  shown_before.resize(120, '\0');
  const std::string winner = std::string("FUZZ        ") + "12-22-2026  ";
  const std::string expected = winner + shown_before;
  if (read_all("NAILFALL.DAT") != expected) fuzz::finding("the new file is not the six entries");
  if (std::filesystem::exists("TEMP.DAT")) fuzz::finding("the scratch file was left behind");
  if (host.list != shown_before + expected.substr(0, 120)) {
    fuzz::finding("the list does not show the file's records");
  }
  return 0;
}
