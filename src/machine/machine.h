// The machine the game runs on: screen, keyboard, tone generator, clock and random numbers,
// all talking to one host.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/clock.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/random.h"
#include "machine/screen.h"
#include "machine/tones.h"

namespace nailfall {

// How long one count of a counted busy-wait lasts on the host's clock: 0.1 ms.
inline constexpr Nanos kCountLength = 100'000;

struct Machine {
  explicit Machine(Host& host);

  // A counted busy-wait: `counts` x 0.1 ms on the host's clock, slept to its deadline. Waits
  // that follow one another keep one cadence of deadlines; a tone's wait puts it back by the
  // wait's length, and it starts afresh only after a key read or a stop of the host.
  void count_wait(int counts);

  Host& host;                 // where time, keys, pictures and tones go
  Screen screen;              // the two pages and the text grid
  Keyboard keyboard;          // the type-ahead queue
  ToneGenerator tones;        // the one-voice tone generator
  Clock clock;                // the time of day and the date
  RandomGenerator generator;  // the random numbers of the deflections

 private:
  // What has held the game up so far, besides counted waits.
  struct Stops {
    std::uint64_t key_reads = 0;
    Nanos tone_waits = 0;  // their length in all
    std::uint64_t host_stops = 0;
  };

  std::optional<Nanos> last_deadline_;  // where the last counted wait ended
  Stops seen_;                          // the stops as that wait saw them
};

}  // namespace nailfall
