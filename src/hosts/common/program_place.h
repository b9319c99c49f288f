// Where the program's companion files (its modules, the roll server's verifier) are looked for.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nailfall {

// The places of `name` beside the program's own file (a build tree) and in the folder
// `installed`, relative to it (where installing puts it); none when the system cannot tell
// where the program's file is, since a name taken from the current folder could be a file
// another user put there.
std::vector<std::filesystem::path> beside_program(const std::string& name,
                                                  const std::string& installed);

}  // namespace nailfall
