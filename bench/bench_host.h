// A host for benchmarks: a virtual clock, no keys, nothing recorded.
#pragma once

#include "display/stop.h"
#include "host/calendar.h"
#include "host/host.h"

namespace nailfall::bench {

// Time moves only through wait_until, so waits cost no real time and runs repeat exactly.
class VirtualHost : public Host {
 public:
  Nanos now() override { return clock_; }
  LocalTime local_time() override { return local_time_after({2026, 12, 22, 12, 0, 0, 0}, clock_); }
  void wait_until(Nanos deadline) override {
    // A deadline already past leaves the clock alone, so time never runs backwards.
    if (deadline > clock_) clock_ = deadline;
  }
  // Throws instead of returning, so a caller that asks for keys must expect ProgramEnd.
  void take_keys(KeyQueue&, KeyWait) override { throw ProgramEnd{0}; }
  void display_changed(const Screen&) override {}
  void tone(const ToneEvent&) override {}
  void fatal_stop(std::string_view, std::string_view) override {}

 private:
  Nanos clock_ = 0;
};

}  // namespace nailfall::bench
