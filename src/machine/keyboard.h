// The keyboard: a type-ahead queue of keys and the two ways the program reads single keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace nailfall {

class Host;

// One key press: an ordinary character, or an extended key (code 0) with its PC scan code.
struct Key {
  std::uint8_t code = 0;
  std::uint8_t scan = 0;
  bool extended() const { return code == 0; }
  friend bool operator==(const Key&, const Key&) = default;
};

// A key as poll_key gives it: its character, or 0 and its scan code.
std::string key_bytes(Key key);

// Scan codes of the extended keys the program and its line editor know.
namespace scan {
inline constexpr std::uint8_t kF1 = 59, kF10 = 68, kF11 = 133, kF12 = 134;
inline constexpr std::uint8_t kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77;
inline constexpr std::uint8_t kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83;
inline constexpr std::uint8_t kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlHome = 119;
}  // namespace scan

// Character codes of the keys that produce control characters.
namespace code {
inline constexpr std::uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27;
}  // namespace code

// The type-ahead queue: keys in the order they were pressed; a key pressed while it is full
// is dropped.
class KeyQueue {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Adds a key; false (and the key is dropped) when the queue is full.
  bool push(Key key);
  // Takes the oldest key.
  std::optional<Key> pop();
  bool empty() const { return size_ == 0; }   // whether no key is waiting
  std::size_t size() const { return size_; }  // keys waiting
  // The waiting key `i` places after the oldest (i < size()), left in the queue.
  Key at(std::size_t i) const;

 private:
  std::array<Key, kCapacity> keys_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class Keyboard {
 public:
  explicit Keyboard(Host& host);

  // Never waits: the empty text, or the oldest key as one character (two for an extended key).
  std::string poll_key();
  // The oldest key as one character, waiting for a press if none is queued; an extended key
  // gives 0 and leaves its scan code for the next wait_key (any other read drops it).
  std::string wait_key();
  // The next whole key, waiting for a press if none is queued (the line editor reads so).
  Key next_key();

  KeyQueue& queue() { return queue_; }            // the type-ahead queue, for hosts and tests
  std::uint64_t reads() const { return reads_; }  // key reads so far; each may wait for a key

 private:
  Host& host_;
  KeyQueue queue_;
  std::optional<std::uint8_t> pending_scan_;  // left by wait_key after an extended key
  std::uint64_t reads_ = 0;
};

}  // namespace nailfall
