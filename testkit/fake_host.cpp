/*
 * Plays a machine's host from memory, with `clock` as its one source of time. The machine drives
 * it: take_keys feeds the queue and wait_until jumps the clock. When input runs out, take_keys
 * throws ProgramEnd to unwind the program.
 */
#include "testkit/fake_host.h"

#include <algorithm>

#include "hosts/common/calendar.h"
#include "machine/program_end.h"

namespace nailfall::testing {

void FakeHost::type(std::string_view characters) {
  for (const char c : characters) script.push_back({static_cast<std::uint8_t>(c), 0});
}

void FakeHost::press_extended(std::uint8_t scan_code) {
  script.push_back({0, scan_code});
}

Nanos FakeHost::now() {
  if (drift) clock += drift();
  return clock;
}

LocalTime FakeHost::local_time() {
  if (drift) clock += drift();
  return local_time_after(start_time, clock);
}

void FakeHost::wait_until(Nanos deadline) {
  if (at_wait) at_wait();
  if (record) waits.push_back(deadline);
  if (deadline <= clock) return;
  // With a deadline of 150 and a lateness of 7, the clock ends at 157.
  clock = deadline + (lateness ? lateness(sleeps) : 0);
  ++sleeps;
}

void FakeHost::take_keys(KeyQueue& queue, KeyWait wait) {
  const auto type_due = [&] {
    while (!typed_at.empty() && typed_at.front().first <= clock) {
      queue.push(typed_at.front().second);
      typed_at.pop_front();
    }
  };
  type_due();
  if (!queue.empty()) return;
  // The script goes ahead of typed keys not yet due; once it is empty, the jump makes at least one
  // typed key due.
  if (script.empty() && !typed_at.empty()) {
    clock = std::max(clock, typed_at.front().first);
    type_due();
    return;
  }
  if (script.empty()) {
    // With polls_before_end at 2, two polls return empty and the third throws.
    if (wait == KeyWait::block || polls_without_key >= polls_before_end) throw ProgramEnd{0};
    ++polls_without_key;
    return;
  }
  if (before_key) before_key();
  queue.push(script.front());
  script.pop_front();
}

void FakeHost::tone(const ToneEvent& event) {
  if (record) tones.push_back(event);
}

void FakeHost::text_written(int row, int column, int colour, std::string_view bytes) {
  if (record) texts.push_back({row, column, colour, std::string(bytes)});
}

}  // namespace nailfall::testing
