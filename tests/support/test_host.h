// A host for tests: a virtual clock that moves only when the machine waits, keys pressed from
// a list whenever the machine asks for one and none is queued, and a record of what happened.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "display/keyboard.h"
#include "host/host.h"

namespace nailfall::testing {

struct TextRecord {
  int row, column, colour;
  std::string bytes;
  friend bool operator==(const TextRecord&, const TextRecord&) = default;
};

class TestHost : public Host {
 public:
  // Keys pressed one at a time when the machine waits for a key and none is queued.
  std::deque<Key> script;
  // Time of day at virtual time 0.
  LocalTime start_time{2026, 12, 22, 12, 0, 0, 0};

  Nanos clock = 0;                // virtual monotonic time
  std::vector<ToneEvent> tones;   // every tone call, in order
  std::vector<TextRecord> texts;  // every text written, in order
  std::vector<Nanos> waits;       // the deadline of every wait
  int scrolls = 0;                // scrolls of the drawing page
  int display_changes = 0;        // notifications of a changed picture
  int polls_without_key = 0;      // empty polls answered from an empty script
  std::vector<int> pages_shown;   // every change of the displayed page, in order
  // Called just before a key of the script is handed over, i.e. while the machine waits for
  // a key with an empty queue (tests look at the screen there, e.g. at the cursor mark).
  std::function<void()> before_key;

  // Queues ordinary characters as key presses.
  void type(std::string_view characters);
  // Queues an extended key.
  void press_extended(std::uint8_t scan_code);

  Nanos now() override { return clock; }
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen&) override { ++display_changes; }
  void tone(const ToneEvent& event) override { tones.push_back(event); }
  void text_written(int row, int column, int colour, std::string_view bytes) override {
    texts.push_back({row, column, colour, std::string(bytes)});
  }
  void scrolled() override { ++scrolls; }
  void page_shown(int page) override { pages_shown.push_back(page); }
  void fatal_stop(std::string_view, std::string_view) override {}
};

}  // namespace nailfall::testing
