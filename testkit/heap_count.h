// What a program holds on the heap through operator new, counted by replacing the global
// operator new and delete in the programs that link the nailfall_heap_count library.
#pragma once

namespace nailfall::testing {

// Bytes allocated with operator new and not yet deleted.
long long live_heap_bytes();
// Blocks allocated with operator new and not yet deleted.
long long live_heap_blocks();

}  // namespace nailfall::testing
