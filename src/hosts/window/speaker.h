// The PC speaker as a stream of samples: the machine's tones, placed on the sample clock at
// the times the machine gave them, played as band-limited square waves.
#pragma once

#include <cstdint>
#include <deque>
#include <span>

#include "machine/host.h"

namespace nailfall {

class Speaker {
 public:
  // Pitches above this are not heard: their tones play as silence of their length.
  static constexpr double kHighestAudible = 20000.0;
  // The wave's peak, as a fraction of full scale.
  static constexpr float kVolume = 0.25f;

  // The samples of a render call sound what the machine did `lag` before the call: by then
  // every tone that follows another back to back has been queued.
  Speaker(int sample_rate, Nanos lag);

  // Queues a tone of the machine's generator (its times on the monotonic clock).
  void add(const ToneEvent& tone);
  // Writes the next samples; `now` is the monotonic time of the call.
  void render(std::span<float> out, Nanos now);
  // Whether no tone is sounding or waiting.
  bool idle() const { return tones_.empty() && pending_.empty(); }
  // Starts a new stream at this rate (a reopened device); tones not placed yet are kept.
  void restart(int sample_rate, Nanos lag);

  int sample_rate() const { return rate_; }  // samples per second

 private:
  // A tone on the sample clock: samples [start, end) of the stream.
  struct Span {
    std::int64_t start, end;
    double step;    // the wave's cycles per sample; 0 for silence
    int harmonics;  // odd harmonics below the highest frequency the stream carries
  };
  void follow_clock(Nanos now);
  void place(const ToneEvent& tone);
  std::int64_t sample_at(Nanos time) const;
  std::int64_t run_position(Nanos time) const;
  double wave(const Span& span) const;

  int rate_;
  Nanos lag_;
  int ramp_;                       // samples over which the sound fades in and out
  std::deque<ToneEvent> pending_;  // added, not yet placed
  std::deque<Span> tones_;         // placed, not yet played to their end
  std::int64_t next_ = 0;          // the stream's next sample
  // The stream's clock: sample `ref_sample_` plays at `ref_time_`.
  bool clock_set_ = false;
  std::int64_t ref_sample_ = 0;
  Nanos ref_time_ = 0;
  // The run of tones being placed: positions come from its start, so that back-to-back tones
  // keep their exact lengths together.
  bool run_ = false;
  Nanos run_time_ = 0;
  std::int64_t run_sample_ = 0;
  Nanos last_end_time_ = 0;
  std::int64_t last_end_sample_ = 0;
  double phase_ = 0;  // kept from tone to tone, so a change of pitch makes no click
  double gain_ = 0;   // the fade: 0 silent, 1 full
};

}  // namespace nailfall
