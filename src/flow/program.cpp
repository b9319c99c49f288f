#include "flow/program.h"

#include <memory>

#include "flow/game_flow.h"
#include "game/game_state.h"
#include "honor/roll_file.h"
#include "machine/machine.h"

namespace nailfall {

int run_program(Host& host) {
  return run_program(host, system_file_ops());
}

int run_program(Host& host, FileOps& files) {
  // Both live on the heap: the machine's two pages alone take 448 KB.
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  return run_sections(Section::start_up, *machine, *state, files);
}

}  // namespace nailfall
