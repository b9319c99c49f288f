// The sound device: plays the PC speaker and the window's own beep through SDL's audio.
// The device is opened on a thread of its own, closed after a few seconds of silence (an
// open device wakes the process every buffer), and opened again when sound may follow.
#pragma once

#include <SDL_audio.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <span>
#include <vector>

#include "hosts/window/speaker.h"
#include "hosts/window/thread.h"
#include "hosts/window/tone_ring.h"
#include "machine/host.h"

namespace nailfall {

// Sees each block of samples as it goes to the device; for benchmarks, none in the game.
class BlockObserver {
 public:
  virtual ~BlockObserver() = default;
  // On the device's thread: the block just filled, the stream's rate and the monotonic time
  // at which the block is handed to the device.
  virtual void handed(std::span<const float> block, int sample_rate, Nanos now) = 0;
};

class Audio {
 public:
  // Starts opening the default output; without one, `errors` gets one line and all is silent.
  Audio(bool muted, std::ostream& errors, BlockObserver* observer = nullptr);
  ~Audio();
  Audio(const Audio&) = delete;
  Audio& operator=(const Audio&) = delete;

  // Plays a tone of the machine's generator (from any thread).
  void tone(const ToneEvent& tone);
  // The window's own short beep, for a key it refuses.
  void beep();
  // Switches the sound off or on again.
  void toggle_mute();
  // Whether the sound is off.
  bool muted() const { return muted_; }
  // The game goes on after waiting: sound may follow, so a closed device is opened again.
  void wake();

 private:
  static void fill(void* self, Uint8* stream, int bytes);
  void keep_device();
  void render(float* out, int samples);

  std::ostream& errors_;
  std::atomic<bool> muted_;
  BlockObserver* const observer_;

  // Not yet handed to the speakers; put under the lock, taken without it.
  ToneRing inbox_;
  std::atomic<bool> beep_asked_ = false;

  std::mutex mutex_;  // guards what follows, up to the speakers; the device's callback
                      // takes it only to ask for the device to be closed or reopened
  std::condition_variable changed_;
  SDL_AudioDeviceID device_ = 0;
  bool want_open_ = true;
  bool want_close_ = false;
  bool want_reopen_ = false;  // with the larger buffer, the device's thread not real-time
  int buffer_samples_;        // asked of the device
  bool no_device_ = false;
  bool stopping_ = false;

  // Used by the device's callback while it is open, by the keeper's thread while it is not.
  Speaker speaker_;  // the machine's tone generator
  Speaker beeper_;   // the window's beep
  std::vector<float> beep_samples_;
  std::int64_t quiet_samples_ = 0;  // samples of silence played in a row
  std::int64_t close_after_ = 0;
  bool priority_asked_ = false;  // for the device open now

  SdlThread keeper_;
};

}  // namespace nailfall
