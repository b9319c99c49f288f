// The one fake host of the tests, fuzzers, benchmarks, the soak and the tools: a virtual clock
// that moves only when the machine waits, keys pressed from a list whenever the machine asks
// for one and none is queued, and a record of what happened.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/host.h"
#include "machine/keyboard.h"

namespace nailfall::testing {

struct TextRecord {
  int row, column, colour;
  std::string bytes;
  friend bool operator==(const TextRecord&, const TextRecord&) = default;
};

class FakeHost : public Host {
 public:
  // Keys pressed one at a time when the machine waits for a key and none is queued.
  std::deque<Key> script;
  // Time of day at virtual time 0.
  LocalTime start_time{2026, 12, 22, 12, 0, 0, 0};
  // Empty polls answered from a used-up script before the program is ended (a poll loop that
  // would never end); 0 ends it at the first, as a blocking wait always does.
  int polls_before_end = 100000;
  // Whether tones, texts and waits are kept (benchmarks keep none).
  bool record = true;
  // How late a wake-up comes: given the number of the sleep (from 0; a wait whose deadline
  // has passed does not sleep), the time past its deadline at which the clock then stands.
  // None when unset.
  std::function<Nanos(int)> lateness;
  // Stops of the game from outside, as the host tells the machine (a stopped process).
  std::uint64_t stop_count = 0;

  Nanos clock = 0;                // virtual monotonic time
  std::vector<ToneEvent> tones;   // every tone call, in order
  std::vector<TextRecord> texts;  // every text written, in order
  std::vector<Nanos> waits;       // the deadline of every wait
  int sleeps = 0;                 // waits whose deadline lay ahead
  int scrolls = 0;                // scrolls of the drawing page
  int display_changes = 0;        // notifications of a changed picture
  int polls_without_key = 0;      // empty polls answered from an empty script
  std::vector<int> pages_shown;   // every change of the displayed page, in order
  std::string fatal_message;      // the last fatal stop's message, if any
  // Called just before a key of the script is handed over, i.e. while the machine waits for
  // a key with an empty queue (tests look at the screen there, e.g. at the cursor mark).
  std::function<void()> before_key;
  // How far the clock moves on at each reading (now, local_time), as a real clock does while
  // the program computes; unset: it stands still between waits.
  std::function<Nanos()> drift;
  // Keys typed at moments of the clock, earliest first, as on a keyboard that types ahead:
  // each is moved into the queue by the first take of keys at or after its moment, however
  // many are queued (one that finds the queue full is lost). A take that finds the queue
  // empty and the script used up lets the clock run on to the next one.
  std::deque<std::pair<Nanos, Key>> typed_at;
  // Called at each wait before the clock moves; a test may end the program there
  // (ProgramEnd), as a closed window does.
  std::function<void()> at_wait;

  // Queues ordinary characters as key presses.
  void type(std::string_view characters);
  // Queues an extended key.
  void press_extended(std::uint8_t scan_code);

  Nanos now() override;
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen&) override { ++display_changes; }
  void tone(const ToneEvent& event) override;
  std::uint64_t stops() override { return stop_count; }
  void text_written(int row, int column, int colour, std::string_view bytes) override;
  void scrolled() override { ++scrolls; }
  void page_shown(int page) override { pages_shown.push_back(page); }
  void fatal_stop(std::string_view message, std::string_view) override { fatal_message = message; }
};

}  // namespace nailfall::testing
