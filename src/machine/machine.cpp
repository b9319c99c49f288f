#include "machine/machine.h"

namespace nailfall {

Machine::Machine(Host& h) : host(h), screen(h), keyboard(h), tones(h), clock(h) {}

void Machine::count_wait(int counts) {
  if (counts <= 0) return;
  const Nanos length = counts * kCountLength;
  const Nanos now = host.now();
  // Waits that follow one another keep to one cadence: the next deadline counts from the last
  // one, so the work between them and a late wake-up do not add up over a fall. After a
  // longer stop (a tone that had to be waited for) the cadence starts afresh from now rather
  // than rushing to make up for it.
  const bool in_step = last_deadline_ && *last_deadline_ <= now && now - *last_deadline_ < length;
  last_deadline_ = (in_step ? *last_deadline_ : now) + length;
  host.wait_until(*last_deadline_);
}

}  // namespace nailfall
