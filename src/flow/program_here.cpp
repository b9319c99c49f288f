// Apart from the rest of the program, so that only a host that calls it links the system's
// file operations through it.
#include "flow/program.h"
#include "game/file_ops.h"

namespace nailfall {

int run_program(Host& host) {
  return run_program(host, DataFolder{&system_file_ops(), kCurrentFolder});
}

}  // namespace nailfall
