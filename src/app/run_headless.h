// The headless run: the key script from standard input, the transcript to standard output.
#pragma once

#include <string_view>

namespace nailfall {

struct CommandLine;

// Plays headless as the command line asks, with the honor roll in the folder `data_dir` (a
// descriptor), or replays the session `replay` (checked whole) when it is given; returns the
// exit status.
int run_headless(const CommandLine& options, int data_dir, std::string_view replay);

}  // namespace nailfall
