// The program's modules (the window host, the roll server's client), loaded only by the runs
// that need them.
#pragma once

#include <string>

namespace nailfall {

// Loads the module `name` from beside the program or from where installing puts it, and returns
// its entry point `entry`; nullptr, with the reason in `problem`, when neither has it.
void* module_entry(const char* name, const char* entry, std::string& problem);

}  // namespace nailfall
