#include "machine/machine.h"

namespace nailfall {

Machine::Machine(Host& h) : host(h), screen(h), keyboard(h), tones(h), clock(h) {}

void Machine::count_wait(int counts) {
  if (counts <= 0) return;
  const Stops stops{keyboard.reads(), tones.waited(), host.stops()};
  // The next deadline counts from the last one, so neither the work between the waits nor a
  // wake-up that came late adds up over a fall: the deadlines after it catch up. A tone that
  // had to be waited for puts the cadence back by the length of its wait (not by how late
  // that wait woke up). A key read or a stop of the host starts it afresh from now, so the
  // stop is not made up for by a rush of steps.
  Nanos from;
  if (!last_deadline_ || stops.key_reads != seen_.key_reads ||
      stops.host_stops != seen_.host_stops) {
    from = host.now();
  } else {
    from = *last_deadline_ + (stops.tone_waits - seen_.tone_waits);
  }
  seen_ = stops;
  last_deadline_ = from + counts * kCountLength;
  host.wait_until(*last_deadline_);
}

}  // namespace nailfall
