#include "hosts/common/quiet_polls.h"

namespace nailfall {
namespace {

// Empty polls in a row, with nothing else between, after which the game is taken to wait
// for a key.
constexpr int kQuietPolls = 3;

}  // namespace

Take QuietPolls::take(bool moved, const KeyQueue& queue, KeyWait wait) {
  // A key the game has yet to read makes a poll a busy one, not a quiet one.
  if (moved || !queue.empty()) {
    count_ = 0;
    return Take::keys;
  }
  if (wait == KeyWait::poll && ++count_ < kQuietPolls) return Take::quiet;
  count_ = 0;
  return Take::wait;
}

}  // namespace nailfall
