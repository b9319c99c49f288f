// What the game asks the player for, as it tells its host (Host::prompt) before it waits.
#pragma once

#include <string_view>

namespace nailfall::prompt {

inline constexpr std::string_view kSpeed = "speed";      // "Set balldrop speed": a line
inline constexpr std::string_view kTurn = "turn";        // "Press a key (Q to Quit)"
inline constexpr std::string_view kAnother = "another";  // "Another (Y/N)": a key, dropped
inline constexpr std::string_view kAnswer = "answer";    // the key after it: Y or N
inline constexpr std::string_view kName = "name";        // the winner's name: a line
inline constexpr std::string_view kAgain = "again";      // "Play again? (Y/N)": Y or N

}  // namespace nailfall::prompt
