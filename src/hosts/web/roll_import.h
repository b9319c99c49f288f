// An honor-roll file brought into the page from outside: what it may hold before it replaces
// the stored roll.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace nailfall {

// Why the bytes cannot be a roll of the game, or the empty text when they can: six 24-byte
// entries or fewer, each all zeros (an empty place) or a name of characters the screen shows
// and a real date as the game writes it, MM-DD-YYYY and two spaces.
std::string roll_import_problem(std::span<const std::uint8_t> bytes);

}  // namespace nailfall
