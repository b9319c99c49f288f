#include "flow/program.h"

#include "display/machine.h"
#include "display/stop.h"
#include "host/host.h"

namespace nailfall {

int run_program(Host& host) {
  Machine machine(host);
  try {
    machine.screen.clear_screen();
    machine.screen.set_screen(0);
    machine.screen.set_text_colour(14);
    host.program_ended(0);
    return 0;
  } catch (const ProgramEnd& end) {
    host.program_ended(end.status);
    return end.status;
  } catch (const FatalStop& stop) {
    host.fatal_stop(stop.message(), stop.place());
    host.program_ended(1);
    return 1;
  }
}

}  // namespace nailfall
