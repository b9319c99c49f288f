// The headless run: the key script from standard input, the transcript to standard output.
#pragma once

namespace nailfall {

struct CommandLine;
struct Places;

// Plays headless as the command line asks, with the program's files in `places`; returns the
// exit status.
int run_headless(const CommandLine& options, const Places& places);

}  // namespace nailfall
