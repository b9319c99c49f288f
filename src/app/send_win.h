// Sending a won game to a shared roll server, which replays it before it lists it.
#pragma once

#include <filesystem>
#include <string>

namespace nailfall {

// Posts the session file to the roll server at `url` and prints the entry it listed, or why
// it was refused; returns the exit status (0 listed, 1 refused or not reached, 2 unreadable).
// The HTTP side lives in a module of its own (nailfall-send.so), loaded here.
int send_win(const std::filesystem::path& session, const std::string& url);

}  // namespace nailfall
