/*
 * Connects the machine's parts to one host, held by reference, which has to outlive the machine.
 */
#include "display/machine.h"

#include "display/stop.h"

namespace nailfall {

Machine::Machine(Host& h) : host(h), screen(h), keyboard(h), sound(h), clock(h) {}

void Machine::count_wait(int counts) {
  if (counts <= 0) return;
  host.wait_until(host.now() + counts * kCountedWaitCount);
}

}  // namespace nailfall
