// A host for the fuzz targets: a virtual clock, keys from the fuzzer's bytes, and a fatal stop
// that counts as a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "display/keyboard.h"
#include "display/stop.h"
#include "host/host.h"

namespace nailfall::fuzz {

class FuzzHost : public Host {
 public:
  // Keys are pressed one at a time from `keys` when the program waits; when they run out the
  // program ends.
  explicit FuzzHost(std::span<const Key> keys) : keys_(keys) {}

  Nanos now() override { return clock_; }
  LocalTime local_time() override { return {2026, 12, 22, 12, 0, 0, 0}; }
  void wait_until(Nanos deadline) override {
    if (deadline > clock_) clock_ = deadline;
  }
  void take_keys(KeyQueue& queue, KeyWait) override {
    if (!queue.empty()) return;
    if (next_ == keys_.size()) throw ProgramEnd{0};
    queue.push(keys_[next_++]);
  }
  void display_changed(const Screen&) override {}
  void tone(const ToneEvent&) override {}
  void fatal_stop(std::string_view, std::string_view) override {}

 private:
  std::span<const Key> keys_;
  std::size_t next_ = 0;
  Nanos clock_ = 0;
};

// Stops the run as a finding: the fuzzer reports the input that led here.
[[noreturn]] inline void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace nailfall::fuzz
