// The machine the game runs on: screen, keyboard, tone generator, clock and random numbers,
// all talking to one host.
#pragma once

#include <optional>

#include "display/clock.h"
#include "display/keyboard.h"
#include "display/random.h"
#include "display/screen.h"
#include "display/sound.h"

namespace nailfall {

class Host;

// One count of a counted busy-wait lasts this long on the host's clock.
inline constexpr Nanos kCountedWaitCount = 100'000;  // 0.1 ms

struct Machine {
  explicit Machine(Host& host);

  // A counted busy-wait: `counts` x 0.1 ms on the host's clock from the end of the wait before
  // it when they follow one another, slept to its deadline.
  void count_wait(int counts);

  Host& host;         // where time, keys, pictures and tones go
  Screen screen;      // the two pages and the text grid
  Keyboard keyboard;  // the type-ahead queue
  Sound sound;        // the tone generator
  Clock clock;        // the time of day and the date
  Random random;      // the generator of the deflections

 private:
  std::optional<Nanos> last_deadline_;  // where the last counted wait ended
};

}  // namespace nailfall
