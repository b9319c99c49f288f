// The one interface between the machine (screen, keyboard, tones, clock) and whatever
// shows it: the window host, the web host or the headless host. The machine reads no clock of its
// own and never touches a device; everything that takes time or leaves the process goes through
// here, but for the honor roll's files, which go through the file operations and the data
// folder the host hands the game (game/file_ops.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace nailfall {

class KeyQueue;
class Screen;

// Nanoseconds on the host's monotonic clock.
using Nanos = std::int64_t;

// Calendar date and time of day, as a wall clock shows it.
struct LocalTime {
  int year = 2000;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int hundredths = 0;
  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// One `sound_tone` call, as the tone generator queued it.
struct ToneEvent {
  int frequency = 0;     // hertz, as the program asked
  float duration = 0;    // clock ticks, as the program asked
  int divisor = 0;       // 1193180 / frequency, the pitch the speaker plays
  Nanos start = 0;       // when the tone begins to sound
  Nanos end = 0;         // when it stops; equal to start when the call sounds nothing
  bool silence = false;  // duration 0: every tone stops at `start`
};

// How the keyboard asks for keys.
enum class KeyWait {
  poll,   // the program looks for a key and carries on if there is none
  block,  // the program cannot go on without a key: return only once one is queued
};

// A host may end the program from wait_until, take_keys or display_changed by throwing
// ProgramEnd (machine/program_end.h); the section loop reports it and returns its status.
class Host {
 public:
  virtual ~Host() = default;

  // Monotonic time.
  virtual Nanos now() = 0;
  // The local date and time of day, to the hundredth of a second.
  virtual LocalTime local_time() = 0;
  // Lets time pass until the deadline (on the monotonic clock); returns at once if it has passed.
  virtual void wait_until(Nanos deadline) = 0;
  // Moves keys pressed since the last call into the queue; with `block`, waits for one.
  virtual void take_keys(KeyQueue& queue, KeyWait wait) = 0;
  // The displayed picture changed (pixels, the page shown or the line editor's cursor mark).
  virtual void display_changed(const Screen& screen) = 0;
  // A tone was queued on the tone generator.
  virtual void tone(const ToneEvent& tone) = 0;
  // How many times the game has been held up from outside so far (its process stopped and
  // continued, its window hidden where the host stops the game meanwhile). Counted waits
  // start their cadence afresh after each stop instead of catching up on it.
  virtual std::uint64_t stops() { return 0; }

  // Events for a transcript; a host that shows a window ignores them.
  virtual void text_written(int row, int column, int colour, std::string_view bytes) {
    (void)row, (void)column, (void)colour, (void)bytes;
  }
  // The drawing page scrolled up by one text row.
  virtual void scrolled() {}
  // The displayed page became `page`.
  virtual void page_shown(int page) { (void)page; }
  // A section of the game starts.
  virtual void section_started(std::string_view name) { (void)name; }
  // The game asks the player for something and waits for it (a name of game/prompt.h).
  virtual void prompt(std::string_view name) { (void)name; }

  // The program ends with this exit status.
  virtual void program_ended(int status) { (void)status; }
  // A fatal stop: the message and the place of the failing step.
  virtual void fatal_stop(std::string_view message, std::string_view place) = 0;
};

}  // namespace nailfall
