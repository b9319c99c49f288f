#include "machine/keyboard.h"

#include <cassert>

#include "machine/host.h"

namespace nailfall {

bool KeyQueue::push(Key key) {
  if (size_ == kCapacity) return false;
  keys_[(head_ + size_) % kCapacity] = key;
  ++size_;
  return true;
}

std::optional<Key> KeyQueue::pop() {
  if (size_ == 0) return std::nullopt;
  const Key key = keys_[head_];
  head_ = (head_ + 1) % kCapacity;
  --size_;
  return key;
}

Key KeyQueue::at(std::size_t i) const {
  assert(i < size_);
  return keys_[(head_ + i) % kCapacity];
}

std::string key_bytes(Key key) {
  if (key.extended()) return std::string{'\0', static_cast<char>(key.scan)};
  return std::string(1, static_cast<char>(key.code));
}

Keyboard::Keyboard(Host& host) : host_(host) {}

std::string Keyboard::poll_key() {
  // The scan code wait_key kept is only for the next wait_key: an extended key taken by
  // wait_key is taken whole as far as polling goes.
  pending_scan_.reset();
  ++reads_;
  host_.take_keys(queue_, KeyWait::poll);
  const std::optional<Key> key = queue_.pop();
  if (!key) return {};
  return key_bytes(*key);
}

std::string Keyboard::wait_key() {
  if (pending_scan_) {
    ++reads_;
    const std::uint8_t scan = *pending_scan_;
    pending_scan_.reset();
    return std::string(1, static_cast<char>(scan));
  }
  const Key key = next_key();
  if (key.extended()) pending_scan_ = key.scan;
  return std::string(1, static_cast<char>(key.code));
}

Key Keyboard::next_key() {
  // A scan code left behind by wait_key belongs to a key that has already been read.
  pending_scan_.reset();
  ++reads_;
  host_.take_keys(queue_, KeyWait::poll);
  while (queue_.empty()) host_.take_keys(queue_, KeyWait::block);
  return *queue_.pop();
}

}  // namespace nailfall
