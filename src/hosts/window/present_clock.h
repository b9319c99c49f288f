// When the game's thread hands a changed picture to the window: at once for the first change
// after a quiet spell, then at most once a display refresh. It hands over when the game
// waits (a counted wait, a tone, a key), and in the middle of drawing only once the game has
// drawn for a whole refresh without waiting, so the ball is caught where it rests, not
// between being erased and put again.
#pragma once

#include <optional>

#include "machine/host.h"

namespace nailfall {

class PresentClock {
 public:
  // `interval`: one display refresh.
  explicit PresentClock(Nanos interval) : interval_(interval) {}

  // The picture changed at `now`; true when it should be handed over now.
  bool changed(Nanos now);
  // When the change not handed over yet is due (perhaps already), or none if there is none.
  std::optional<Nanos> due() const;
  // The picture was handed over at `now`.
  void handed_over(Nanos now);
  // A wait of the game ended at `now`: drawing starts afresh.
  void resumed(Nanos now) { drawing_since_ = now; }

  Nanos interval() const { return interval_; }  // one display refresh

 private:
  Nanos interval_;
  bool pending_ = false;
  Nanos next_ = 0;           // the earliest time of the next handover
  Nanos drawing_since_ = 0;  // when the game last came back from a wait
};

}  // namespace nailfall
