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

bool move_keys(std::deque<Key>& buffered, KeyQueue& queue, const std::function<void()>& beep) {
  if (buffered.empty()) return false;
  bool dropped = false;
  for (const Key key : buffered) dropped |= !queue.push(key);
  buffered.clear();
  // The keyboard beeps at a key its full buffer cannot take.
  if (dropped) beep();
  return true;
}

}  // namespace nailfall
