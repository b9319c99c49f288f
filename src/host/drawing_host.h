// A host for drawing only, for pictures made away from the game (icons, font sheets): no time
// passes, no key comes, nothing is shown; a fatal stop is left to the caller's exception.
#pragma once

#include "host/host.h"

namespace nailfall {

class DrawingHost final : public Host {
 public:
  Nanos now() override { return 0; }
  LocalTime local_time() override { return {}; }
  void wait_until(Nanos) override {}
  void take_keys(KeyQueue&, KeyWait) override {}
  void display_changed(const Screen&) override {}
  void tone(const ToneEvent&) override {}
  void fatal_stop(std::string_view, std::string_view) override {}
};

}  // namespace nailfall
