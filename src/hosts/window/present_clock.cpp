/*
 * Keeps a change pending from changed() until handed_over(), so one refused in the middle of
 * drawing still shows in due().
 */
#include "hosts/window/present_clock.h"

namespace nailfall {

bool PresentClock::changed(Nanos now) {
  pending_ = true;
  return now >= next_ && now - drawing_since_ >= interval_;
}

std::optional<Nanos> PresentClock::due() const {
  if (!pending_) return std::nullopt;
  return next_;
}

void PresentClock::handed_over(Nanos now) {
  pending_ = false;
  next_ = now + interval_;
}

}  // namespace nailfall
