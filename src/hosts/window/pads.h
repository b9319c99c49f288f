// Game controllers through SDL's game controller API: opened as they are plugged in, closed as
// they go, their buttons the keys of the shared table (hosts/common/pad_keys.h). SDL's own
// reading of joysticks is off, since it would wake the window every millisecond while one is
// plugged in; the window reads them at its own pace instead.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "machine/host.h"
#include "machine/keyboard.h"

namespace nailfall {

class Pads {
 public:
  Pads() = default;
  Pads(const Pads&) = delete;
  Pads& operator=(const Pads&) = delete;
  ~Pads();

  // Starts reading the game controllers SDL started; false without them (the game plays on).
  bool start();
  // A pad plugged in or out, or a button pressed: the key it types, if any.
  std::optional<Key> handle(const SDL_Event& event);
  // When the pads are read next (none before start): soon while one is open, now and then
  // for one plugged in.
  std::optional<Nanos> next_read() const;
  // Reads the pads when due; their events come through the event queue.
  void read(Nanos now);

 private:
  bool started_ = false;
  Nanos last_read_ = 0;
  std::vector<SDL_GameController*> open_;
};

}  // namespace nailfall
