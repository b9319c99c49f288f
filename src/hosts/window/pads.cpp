/*
 * Turns controller buttons into keys and decides how often SDL looks at the controllers. Until
 * start() succeeds, next_read() has no time to give and read() does nothing. After that, read()
 * makes SDL queue its events, and the event loop passes them to handle(), which opens and closes
 * pads and returns the key for a pressed button. Whether a pad is open sets the time of the next
 * read.
 */
#include "hosts/window/pads.h"

#include <algorithm>

#include "hosts/common/calendar.h"
#include "hosts/common/pad_keys.h"

namespace nailfall {
namespace {

// How often open pads are read: a press waits at most this long, well under a frame of the
// game's falls.
constexpr Nanos kOpenInterval = 10'000'000;
// How often SDL looks for pads plugged in while none is open.
constexpr Nanos kLookInterval = 1'000'000'000;

PadButton button_of(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_A:
      return PadButton::a;
    case SDL_CONTROLLER_BUTTON_B:
      return PadButton::b;
    case SDL_CONTROLLER_BUTTON_X:
      return PadButton::x;
    case SDL_CONTROLLER_BUTTON_Y:
      return PadButton::y;
    case SDL_CONTROLLER_BUTTON_START:
      return PadButton::start;
    case SDL_CONTROLLER_BUTTON_BACK:
      return PadButton::back;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadButton::dpad_up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadButton::dpad_down;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadButton::dpad_left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadButton::dpad_right;
    default:
      return PadButton::other;
  }
}

}  // namespace

// The subsystem goes with SDL_Quit, once the sound's thread is gone.
Pads::~Pads() {
  // SDL must still be running here, so this object has to go before SDL_Quit.
  for (SDL_GameController* pad : open_) SDL_GameControllerClose(pad);
}

bool Pads::start() {
  if (started_) return true;
  // This only checks that the subsystem runs and does not start it. After a failure a later call
  // may still succeed.
  if (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0) return false;
  started_ = true;
  last_read_ = monotonic_now();
  return true;
}

std::optional<Key> Pads::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
      // `which` is a device index when a pad is added but an instance id when one is removed,
      // hence the search through the joysticks below. A pad that fails to open is left out.
      if (SDL_GameController* pad = SDL_GameControllerOpen(event.cdevice.which)) {
        open_.push_back(pad);
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED: {
      const auto gone = std::find_if(open_.begin(), open_.end(), [&](SDL_GameController* pad) {
        return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == event.cdevice.which;
      });
      if (gone != open_.end()) {
        SDL_GameControllerClose(*gone);
        open_.erase(gone);
      }
      break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
      return pad_key(button_of(event.cbutton.button));
    default:
      break;
  }
  return std::nullopt;
}

std::optional<Nanos> Pads::next_read() const {
  if (!started_) return std::nullopt;
  // Worked out afresh at each call, so a newly opened pad shortens the wait at once: after a read
  // at 5 s, the next is due at 5.01 s instead of 6 s.
  return last_read_ + (open_.empty() ? kLookInterval : kOpenInterval);
}

void Pads::read(Nanos now) {
  const std::optional<Nanos> due = next_read();
  if (!due || now < *due) return;
  last_read_ = now;
  SDL_GameControllerUpdate();
}

}  // namespace nailfall
