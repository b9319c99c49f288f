// Tells a game that polls for keys as part of its work from one that only waits for a key:
// polls again and again with no other call to the host between come to a key wait, and a
// host may then sleep until a key comes. Shared by the hosts that sleep at key waits, with
// the moving of the keys they buffered into the game's queue.
#pragma once

#include <deque>
#include <functional>

#include "machine/host.h"
#include "machine/keyboard.h"

namespace nailfall {

// What a take of keys comes to.
enum class Take {
  keys,   // keys came, or the game's queue still holds some: the game goes on
  quiet,  // an empty poll, one of the first of a run: the game goes on
  wait,   // the game waits for a key
};

class QuietPolls {
 public:
  // The game called the host for something besides taking keys.
  void busy() { count_ = 0; }
  // A take of keys, after the host moved what it had into the queue (`moved`: any).
  Take take(bool moved, const KeyQueue& queue, KeyWait wait);

 private:
  int count_ = 0;  // empty polls in a row with no other call between
};

// Moves a host's buffered keys into the queue, `beep` once if it dropped any; false: none.
bool move_keys(std::deque<Key>& buffered, KeyQueue& queue, const std::function<void()>& beep);

}  // namespace nailfall
