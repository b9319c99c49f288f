// The headless run: the key script from standard input, the transcript to standard output.
#pragma once

#include <string_view>

namespace nailfall {

struct CommandLine;
struct Places;

// Plays headless as the command line asks, with the program's files in `places`, or replays
// the session `replay` (checked whole) when it is given; returns the exit status.
int run_headless(const CommandLine& options, const Places& places, std::string_view replay);

}  // namespace nailfall
