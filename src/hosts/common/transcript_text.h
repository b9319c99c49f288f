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

// The events of a transcript line, after its time stamp and without its line end.
std::string tone_event(const ToneEvent& tone);                                    // tone F T
std::string text_event(int row, int column, int colour, std::string_view bytes);  // text ...
std::string page_event(int page);                                                 // page P
std::string section_event(std::string_view name);                                 // section N
std::string end_event(int status);                                                // end S
std::string error_event(std::string_view message, std::string_view place);        // error ..
inline constexpr std::string_view kWaitEvent = "wait";      // a key wait with no key queued
inline constexpr std::string_view kScrollEvent = "scroll";  // the drawing page scrolled

}  // namespace nailfall
