// The machine's primitives and the game's drawing, timed with Google Benchmark.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_host.h"
#include "board/board.h"
#include "board/images.h"
#include "display/machine.h"
#include "flow/game_state.h"
#include "play/flight.h"

namespace nailfall {
namespace {

// A machine in the graphics mode with the images composed and the board drawn.
struct Board {
  bench::VirtualHost host;
  std::unique_ptr<Machine> machine = std::make_unique<Machine>(host);
  std::unique_ptr<GameState> state = std::make_unique<GameState>();
  Board() {
    machine->screen.set_screen();
    machine->screen.set_text_colour(14);
    compose_images(*machine, state->images);
    machine->screen.clear_screen();
    draw_board(*machine, state->images);
  }
};

void put_image_of_the_ball(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    board.machine->screen.put_image(313, 100, board.state->images.ball_image);
  }
}
BENCHMARK(put_image_of_the_ball);

void read_pixel(benchmark::State& run) {
  Board board;
  float y = 0;
  for (auto _ : run) {
    benchmark::DoNotOptimize(board.machine->screen.read_pixel(322, y));
    y = y >= 340 ? 0 : y + 1;
  }
}
BENCHMARK(read_pixel);

void flood_fill_of_a_pocket(benchmark::State& run) {
  Board board;
  Screen& screen = board.machine->screen;
  for (auto _ : run) {
    run.PauseTiming();
    screen.clear_screen();
    screen.draw_circle(35, 20, 11, 8);
    run.ResumeTiming();
    screen.flood_fill(30, 16, 12, 8);
  }
}
BENCHMARK(flood_fill_of_a_pocket);

void compose_images(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    board.machine->screen.clear_screen();
    compose_images(*board.machine, board.state->images);
  }
}
BENCHMARK(compose_images);

void draw_board(benchmark::State& run) {
  Board board;
  for (auto _ : run) {
    run.PauseTiming();
    board.machine->screen.clear_screen();
    run.ResumeTiming();
    draw_board(*board.machine, board.state->images);
  }
}
BENCHMARK(draw_board);

// One flight at the slow speed, from the launch to its outcome, on the virtual clock.
void flight_on_the_virtual_clock(benchmark::State& run) {
  Board board;
  GameState& state = *board.state;
  state.drop_delay = 100;
  for (auto _ : run) {
    run.PauseTiming();
    board.machine->screen.clear_screen();
    draw_board(*board.machine, state.images);
    // A full tray, so that a payout or a penalty never ends the game.
    state.ball_count = 80;
    state.next_slot_y = 332;
    state.top_ball_y = 9;
    run.ResumeTiming();
    benchmark::DoNotOptimize(fly_ball(*board.machine, state));
  }
}
BENCHMARK(flight_on_the_virtual_clock)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nailfall

BENCHMARK_MAIN();
