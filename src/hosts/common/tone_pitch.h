// What the hosts' speakers sound for a tone of the machine's generator: the pitch heard, or
// silence for the pitches above hearing (the program's 27000 Hz) and those beyond what the
// sound stream can carry, which must not come out as an audible alias.
#pragma once

#include "machine/host.h"

namespace nailfall {

// Pitches above this are not heard: their tones play as silence of their length.
inline constexpr double kHighestAudible = 20000.0;
// The square wave's peak, as a fraction of full scale.
inline constexpr float kToneVolume = 0.25f;

// The highest frequency a stream of this many samples a second carries cleanly.
double highest_carried(int sample_rate);
// The pitch of the tone in hertz, or 0 when it plays as silence in a stream of this rate.
double heard_pitch(const ToneEvent& tone, int sample_rate);

}  // namespace nailfall
