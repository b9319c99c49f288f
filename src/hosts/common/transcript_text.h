// Pieces of transcript lines, written alike by every host that keeps a transcript.
#pragma once

#include <string>
#include <string_view>

#include "machine/host.h"

namespace nailfall {

// The bytes between double quotes, with \" and \\ escaped and bytes outside 0x20-0x7E as \xHH.
std::string quote_bytes(std::string_view bytes);
// A tone's duration in its shortest decimal form that reads back as the same number: 0.2, 1, 10.
std::string ticks_text(float duration);
// A time stamp of the transcript: seconds with three decimals and a space, "12.345 ".
std::string stamp_text(Nanos time);

}  // namespace nailfall
