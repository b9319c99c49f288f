#include "play/flight.h"

#include <cmath>

#include "game/game_state.h"
#include "machine/machine.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

// The colours the probe reads (board colour xor the ball's body colour 1).
constexpr int kProbePenalty = 13;  // light-red fill of a penalty pocket
constexpr int kProbePays5 = 4;     // magenta fill
constexpr int kProbePays7 = 2;     // cyan fill
constexpr int kProbePays15 = 11;   // light-green fill
constexpr int kProbePin = 15;      // a pin's yellow ring

// The ball's starting column and the step counts of a fall.
constexpr float kLaunchX = 313;
constexpr float kLastStep = 330;

Section pay_out(Machine& machine, GameState& state, float balls) {
  Screen& screen = machine.screen;
  screen.put_image(state.ball_x, state.ball_y - 1, state.images.ball_image);
  if (const auto next = add_balls(machine, state, balls)) return *next;
  screen.move_cursor(6, 13);
  screen.set_text_colour(10);
  screen.print_number(balls);
  screen.print_line("balls added");
  screen.set_text_colour(14);
  return Section::next_turn;
}

Section penalty(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  screen.put_image(state.ball_x, state.ball_y - 1, state.images.ball_image);
  falling_sweep(machine.tones);
  screen.move_cursor(6, 13);
  screen.set_text_colour(12);
  screen.print_line("Five ball penalty !");
  screen.set_text_colour(14);
  machine.tones.sound_tone(90, 10);
  if (const auto next = remove_balls(machine, state, 5)) return *next;
  return Section::next_turn;
}

// The ball struck a pin: a short tick, then a jump of 20 pixels to a random side.
void deflect(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  machine.tones.sound_tone(8200, 0.1f);
  screen.put_image(state.ball_x, state.ball_y - 1, state.images.ball_image);
  machine.generator.reseed_random(machine.clock.seconds_since_midnight());
  // A roll of 1-10: five ways to the right, five to the left.
  const float roll = std::floor(machine.generator.random_unit() * 10) + 1;
  if (roll < 6) state.ball_x += 20;
  if (roll > 5) state.ball_x -= 20;
  screen.put_image(state.ball_x, state.ball_y - 1, state.images.ball_image);
}

}  // namespace

Section fly_ball(Machine& machine, GameState& state) {
  Screen& screen = machine.screen;
  const auto& ball = state.images.ball_image;
  state.ball_x = kLaunchX;
  screen.put_image(state.ball_x, 0, ball);

  for (state.ball_y = 1; state.ball_y <= kLastStep; state.ball_y += 1) {
    // The probe: column 9, row 13 of the ball as it stands, inside its blue body.
    const int colour = screen.read_pixel(state.ball_x + 9, state.ball_y + 12);
    if (colour == kProbePenalty) return penalty(machine, state);
    if (colour == kProbePays5) return pay_out(machine, state, 5);
    if (colour == kProbePays7) return pay_out(machine, state, 7);
    if (colour == kProbePays15) return pay_out(machine, state, 15);
    if (colour == kProbePin) deflect(machine, state);

    screen.put_image(state.ball_x, state.ball_y - 1, ball);
    screen.put_image(state.ball_x, state.ball_y, ball);
    machine.count_wait(state.drop_delay);
  }

  // Through the bottom without a pocket: the ball is simply lost.
  screen.put_image(state.ball_x, kLastStep, ball);
  return Section::next_turn;
}

}  // namespace nailfall
