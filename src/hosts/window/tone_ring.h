// Tones on their way from the game to the sound device's thread without a lock: that thread
// runs at real-time priority and must never wait for one held by a thread that the machine's
// load has put aside. One thread takes; those that put hold a lock among themselves.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "machine/host.h"

namespace nailfall {

class ToneRing {
 public:
  static constexpr std::size_t kCapacity = 256;

  // Adds a tone; false, and the tone dropped, when the ring is full.
  bool put(const ToneEvent& tone) {
    const std::size_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) == kCapacity) return false;
    tones_[head % kCapacity] = tone;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  // Hands every tone put so far to `take`, oldest first, and forgets them.
  template <typename Take>
  void take_all(Take&& take) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t head = head_.load(std::memory_order_acquire);
    for (; tail != head; ++tail) take(tones_[tail % kCapacity]);
    tail_.store(tail, std::memory_order_release);
  }
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  std::array<ToneEvent, kCapacity> tones_{};
  std::atomic<std::size_t> head_{0};  // written by the putters
  std::atomic<std::size_t> tail_{0};  // written by the taker
};

}  // namespace nailfall
