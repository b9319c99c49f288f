#include "flow/program.h"

#include <memory>

#include "flow/game_flow.h"
#include "game/file_ops.h"
#include "game/game_state.h"
#include "machine/machine.h"

namespace nailfall {

int run_program(Host& host, const DataFolder& data) {
  // Both live on the heap: the machine's two pages alone take 448 KB.
  auto machine = std::make_unique<Machine>(host);
  auto state = std::make_unique<GameState>();
  state->data = data;
  return run_sections(Section::start_up, *machine, *state);
}

}  // namespace nailfall
