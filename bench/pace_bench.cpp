// The game's pace in real time: full falls at each speed, the deal's tones and the penalty's
// tones, measured on the headless host's real clock against the lengths the rules give.
// Prints one line a figure: "<name> <measured seconds> <nominal seconds>".
//
//   pace_bench [--runs N] [--busy]   (--busy: every core kept busy meanwhile)
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "board/sprites.h"
#include "game/game_state.h"
#include "hosts/headless/headless_host.h"
#include "machine/machine.h"
#include "machine/tones.h"
#include "play/flight.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

NullBuffer null_buffer;
std::ostream null_stream(&null_buffer);

double seconds(Nanos duration) {
  return static_cast<double>(duration) / 1e9;
}

// A machine on the real clock with the images composed and a cleared page.
struct RealMachine {
  HeadlessHost host{{}, {2026, 12, 22, 12, 0, 0, 0}, true, null_stream, null_stream};
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
  RealMachine() {
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
    compose_images(*machine, state->images);
    machine->screen.clear_screen();
    state->ball_count = 80;
    state->next_slot_y = 332;
    state->top_ball_y = 9;
  }
};

// A full fall: 330 steps through eleven rows of pins with no pocket to end it.
void full_fall(const char* speed, std::int16_t counts, int runs) {
  for (int run = 0; run < runs; ++run) {
    RealMachine m;
    int row_x = 120;
    for (int pins = 11, y = 330; pins >= 1; --pins, y -= 30, row_x += 20) {
      for (int pin = 0; pin < pins; ++pin) {
        m.machine->screen.put_image(static_cast<float>(row_x + 40 * pin), static_cast<float>(y),
                                    m.state->images.pin_image);
      }
    }
    m.state->drop_delay = counts;
    const Nanos start = m.host.now();
    fly_ball(*m.machine, *m.state);
    const Nanos took = m.host.now() - start;
    std::printf("fall_%s %.6f %.6f\n", speed, seconds(took), 330 * counts * 1e-4);
  }
}

// The deal of a new game: ten balls, each a click and a silent tick.
void deal(int runs) {
  // Twenty tones of 33 periods; the last call returns one period before the 19th ends.
  const double nominal = seconds(sound_periods(19 * 33 - 1));
  for (int run = 0; run < runs; ++run) {
    RealMachine m;
    m.state->ball_count = 0;
    const Nanos start = m.host.now();
    add_balls(*m.machine, *m.state, 10);
    std::printf("deal %.6f %.6f\n", seconds(m.host.now() - start), nominal);
  }
}

// A penalty: the ball drops straight into a penalty pocket; the sweep, the buzz and the five
// removals follow.
void penalty(int runs) {
  // 20 sweep tones of 6 periods, the buzz of 330, then ten removal tones of 33 of which the
  // last returns one period before the ninth ends.
  const double nominal = seconds(sound_periods(20 * 6 + 330 + 9 * 33 - 1));
  for (int run = 0; run < runs; ++run) {
    RealMachine m;
    m.machine->screen.put_image(313, 40, m.state->images.pocket5_lightred_image);
    m.state->drop_delay = 0;
    const Nanos start = m.host.now();
    fly_ball(*m.machine, *m.state);
    std::printf("penalty %.6f %.6f\n", seconds(m.host.now() - start), nominal);
  }
}

}  // namespace
}  // namespace nailfall

int main(int argc, char** argv) {
  int runs = 5;
  bool busy = false;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else if (option == "--busy") {
      busy = true;
    } else {
      std::fprintf(stderr, "usage: pace_bench [--runs N] [--busy]\n");
      return 2;
    }
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (busy) {
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i) {
      load.emplace_back([&stop] {
        volatile unsigned long spin = 0;
        while (!stop.load(std::memory_order_relaxed)) spin = spin + 1;
      });
    }
  }
  nailfall::full_fall("slow", 100, runs);
  nailfall::full_fall("medium", 50, runs);
  nailfall::full_fall("fast", 10, runs);
  nailfall::deal(runs);
  nailfall::penalty(runs);
  stop = true;
  for (std::thread& thread : load) thread.join();
  return 0;
}
