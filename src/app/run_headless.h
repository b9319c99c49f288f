// The headless run: the key script from standard input, the transcript to standard output.
#pragma once

namespace nailfall {

struct CommandLine;

// Plays headless as the command line asks; returns the exit status.
int run_headless(const CommandLine& options);

}  // namespace nailfall
