/*
 * Divides the timer's rate by a tone's divisor for its pitch, and gives 0 once that reaches the
 * limit from highest_carried.
 */
#include "hosts/common/tone_pitch.h"

#include <algorithm>

#include "machine/tones.h"

namespace nailfall {

double highest_carried(int sample_rate) {
  // At 44100 samples a second the stream sets the limit, 19845; at 48000 hearing does, 20000.
  return std::min(kHighestAudible, 0.45 * sample_rate);
}

double heard_pitch(const ToneEvent& tone, int sample_rate) {
  if (tone.divisor <= 0) return 0;
  const double pitch = static_cast<double>(kTimerHz) / tone.divisor;
  return pitch < highest_carried(sample_rate) ? pitch : 0;
}

}  // namespace nailfall
