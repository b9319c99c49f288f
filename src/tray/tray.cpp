#include "tray/tray.h"

#include "game/game_state.h"
#include "machine/machine.h"

namespace nailfall {
namespace {

constexpr std::int16_t kBottomSlot = 332;
constexpr std::int16_t kSlotHeight = 17;

}  // namespace

void falling_sweep(ToneGenerator& tones) {
  for (int frequency = 10000; frequency >= 500; frequency -= 500) tones.sound_tone(frequency, 0.2f);
}

std::int16_t tray_column(float n) {
  // Eight tests, each on its own, as the columns fill from the left tray to the right one.
  std::int16_t x = 0;
  if (n < 21) x = 0;
  if (n > 20 && n < 41) x = 20;
  if (n > 40 && n < 61) x = 40;
  if (n > 60 && n < 81) x = 60;
  if (n > 80 && n < 101) x = 542;
  if (n > 100 && n < 121) x = 562;
  if (n > 120 && n < 141) x = 582;
  if (n > 140 && n < 161) x = 602;
  return x;
}

std::optional<Section> add_balls(Machine& machine, GameState& state, float balls_to_add) {
  if (state.ball_count > 0) falling_sweep(machine.tones);
  for (float i = 1; i <= balls_to_add; ++i) {
    state.ball_count += 1;
    const std::int16_t tray_x = tray_column(state.ball_count);
    if (state.next_slot_y < 0) state.next_slot_y = kBottomSlot;
    machine.screen.put_image(tray_x, state.next_slot_y, state.images.ball_image);
    machine.tones.sound_tone(1200, 1);
    machine.tones.sound_tone(27000, 1);
    if (state.ball_count >= balls_to_win) return Section::winner_screen;
    state.next_slot_y = static_cast<std::int16_t>(state.next_slot_y - kSlotHeight);
  }
  state.top_ball_y = static_cast<float>(state.next_slot_y + kSlotHeight);
  return std::nullopt;
}

std::optional<Section> remove_balls(Machine& machine, GameState& state, float balls_to_remove) {
  for (float i = 1; i <= balls_to_remove; ++i) {
    const std::int16_t tray_x = tray_column(state.ball_count);
    if (state.ball_count > 0) {
      machine.screen.put_image(tray_x, state.top_ball_y, state.images.ball_image);
    }
    machine.tones.sound_tone(90, 1);
    machine.tones.sound_tone(27000, 1);
    state.top_ball_y += kSlotHeight;
    // Asked for a ball while the tray was already empty: the game is over.
    if (state.ball_count <= 0) return Section::game_over;
    // The bottom ball of a column went: the top ball is now the top of the previous column.
    if (state.top_ball_y == 349) state.top_ball_y = 9;
    state.ball_count -= 1;
  }
  state.next_slot_y = static_cast<std::int16_t>(state.top_ball_y - kSlotHeight);
  return std::nullopt;
}

}  // namespace nailfall
