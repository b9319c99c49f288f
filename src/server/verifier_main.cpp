// nailfall-roll-verify: the roll server's replay of one posted session, in a process of its
// own. Started by the server as "nailfall-roll-verify CPU_SECONDS MEMORY_BYTES" with the
// session on standard input; writes the verdict to standard output.
#include <cstdlib>

#include "server/verify.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int cpu_seconds = std::atoi(argv[1]);
  const auto memory_bytes = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  if (cpu_seconds <= 0 || memory_bytes == 0) return 2;
  return nailfall::server::run_verifier(0, 1, cpu_seconds, memory_bytes);
}
