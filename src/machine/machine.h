// The machine the game runs on: screen, keyboard, tone generator, clock and random numbers,
// all talking to one host.
#pragma once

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

  // A counted busy-wait: `counts` x 0.1 ms on the host's clock from the end of the wait before
  // it when they follow one another, slept to its deadline.
  void count_wait(int counts);

  Host& host;                 // where time, keys, pictures and tones go
  Screen screen;              // the two pages and the text grid
  Keyboard keyboard;          // the type-ahead queue
  ToneGenerator tones;        // the one-voice tone generator
  Clock clock;                // the time of day and the date
  RandomGenerator generator;  // the random numbers of the deflections

 private:
  std::optional<Nanos> last_deadline_;  // where the last counted wait ended
};

}  // namespace nailfall
