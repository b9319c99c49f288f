#include "hosts/window/audio.h"

#include <SDL.h>
#include <SDL_system.h>
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "hosts/common/calendar.h"
#include "machine/tones.h"

namespace nailfall {
namespace {

constexpr int kWantedRate = 48000;
// A sound server asks for the next buffer when the one before has played, so the buffer is
// all it holds. 5.3 ms keeps it fed when the device's thread runs at real-time priority; at
// an ordinary priority it ran dry under load, with gaps inside tones, and 10.7 ms is used.
constexpr int kRealTimeBufferSamples = 256;
constexpr int kBufferSamples = 512;
// Beyond one buffer, how long the speaker waits for a tone that follows another back to back.
// The game queues such a tone one period of the sound clock (1.7 ms) before it starts, and
// its wake-up for that can come late on a busy machine: a shorter wait left gaps there.
constexpr Nanos kMargin = 2'000'000;
// The device is closed after this much silence.
constexpr int kQuietSeconds = 2;

// The sound library of the system writes its own complaints to standard error when there is
// no sound card; the one line of ours says it all.
extern "C" void ignore_sound_library_error(const char*, int, const char*, int, const char*, ...) {}

void quieten_sound_library() {
  if (std::string_view(SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "") != "alsa") {
    return;
  }
  void* library = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (void* set = dlsym(library, "snd_lib_error_set_handler")) {
    reinterpret_cast<SetHandler>(set)(&ignore_sound_library_error);
  }
  dlclose(library);
}

// Puts the calling thread at the lowest real-time priority: above every ordinary process,
// below the sound server's own. Directly where RLIMIT_RTPRIO (or the right to) allows it,
// else through the desktop's real-time broker over D-Bus; whether the thread now runs so.
bool make_realtime() {
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) {
    SDL_LinuxSetThreadPriorityAndPolicy(static_cast<Sint64>(gettid()), SDL_THREAD_PRIORITY_LOW,
                                        SCHED_RR);
  }
  int policy = SCHED_OTHER;
  return pthread_getschedparam(pthread_self(), &policy, &param) == 0 &&
         (policy == SCHED_RR || policy == SCHED_FIFO);
}

Nanos lag_for(int rate, int samples) {
  return static_cast<Nanos>(samples) * 1'000'000'000 / rate + kMargin;
}

}  // namespace

Audio::Audio(bool muted, std::ostream& errors, BlockObserver* observer)
    : errors_(errors),
      muted_(muted),
      observer_(observer),
      buffer_samples_(kRealTimeBufferSamples),
      speaker_(kWantedRate, lag_for(kWantedRate, kRealTimeBufferSamples)),
      beeper_(kWantedRate, lag_for(kWantedRate, kRealTimeBufferSamples)) {
  if (!keeper_.start("nailfall-sound", [this] { keep_device(); })) {
    errors_ << "nailfall: no sound (" << SDL_GetError() << "); playing silent\n";
    no_device_ = true;
  }
}

Audio::~Audio() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  keeper_.join();
}

void Audio::tone(const ToneEvent& tone) {
  std::lock_guard lock(mutex_);
  if (no_device_ || (device_ == 0 && muted_)) return;
  inbox_.put(tone);
  if (device_ == 0 && !want_open_) {
    want_open_ = true;
    changed_.notify_all();
  }
}

void Audio::beep() {
  std::lock_guard lock(mutex_);
  if (no_device_ || muted_) return;
  beep_asked_ = true;
  if (device_ == 0 && !want_open_) {
    want_open_ = true;
    changed_.notify_all();
  }
}

void Audio::toggle_mute() {
  muted_ = !muted_.load();
}

void Audio::wake() {
  std::lock_guard lock(mutex_);
  if (no_device_ || muted_ || device_ != 0 || want_open_) return;
  want_open_ = true;
  changed_.notify_all();
}

void Audio::fill(void* self, Uint8* stream, int bytes) {
  static_cast<Audio*>(self)->render(reinterpret_cast<float*>(stream),
                                    bytes / static_cast<int>(sizeof(float)));
}

void Audio::render(float* out, int samples) {
  if (!priority_asked_) {
    // The device's thread is the sound library's: asked once for each device opened.
    priority_asked_ = true;
    if (!make_realtime() && buffer_samples_ < kBufferSamples) {
      std::lock_guard lock(mutex_);
      want_reopen_ = true;
      changed_.notify_all();
    }
  }
  const bool beep = beep_asked_.exchange(false);
  const Nanos now = monotonic_now();
  inbox_.take_all([this](const ToneEvent& tone) { speaker_.add(tone); });
  if (beep && beeper_.idle()) {
    ToneEvent event;
    event.frequency = kBeepHz;
    event.divisor = static_cast<int>(kTimerHz / kBeepHz);
    event.start = now - lag_for(speaker_.sample_rate(), samples);
    event.end = event.start + kBeepLength;
    beeper_.add(event);
  }

  const std::span<float> span(out, static_cast<std::size_t>(samples));
  speaker_.render(span, now);
  beep_samples_.resize(span.size());
  beeper_.render(beep_samples_, now);
  const bool silent = muted_;
  for (std::size_t i = 0; i < span.size(); ++i) {
    span[i] = silent ? 0.0f : std::clamp(span[i] + beep_samples_[i], -1.0f, 1.0f);
  }
  if (observer_ != nullptr) observer_->handed(span, speaker_.sample_rate(), monotonic_now());

  if (!speaker_.idle() || !beeper_.idle()) {
    quiet_samples_ = 0;
    return;
  }
  quiet_samples_ += samples;
  if (quiet_samples_ >= close_after_) {
    quiet_samples_ = 0;
    std::lock_guard lock(mutex_);
    if (inbox_.empty() && !beep_asked_) {
      want_close_ = true;
      changed_.notify_all();
    }
  }
}

void Audio::keep_device() {
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (started) quieten_sound_library();
  std::unique_lock lock(mutex_);
  if (!started) {
    errors_ << "nailfall: no sound (" << SDL_GetError() << "); playing silent\n";
    no_device_ = true;
    inbox_.take_all([](const ToneEvent&) {});
  }
  while (!stopping_) {
    if (!no_device_ && want_open_ && device_ == 0) {
      want_open_ = false;
      lock.unlock();
      SDL_AudioSpec want{};
      want.freq = kWantedRate;
      want.format = AUDIO_F32SYS;
      want.channels = 1;
      want.samples = static_cast<Uint16>(buffer_samples_);
      want.callback = &Audio::fill;
      want.userdata = this;
      SDL_AudioSpec have{};
      const SDL_AudioDeviceID device =
          SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
      if (device != 0) {
        // The callback does not run before the device is unpaused.
        speaker_.restart(have.freq, lag_for(have.freq, have.samples));
        beeper_.restart(have.freq, lag_for(have.freq, have.samples));
        quiet_samples_ = 0;
        close_after_ = static_cast<std::int64_t>(have.freq) * kQuietSeconds;
        priority_asked_ = false;
        SDL_PauseAudioDevice(device, 0);
      }
      lock.lock();
      if (device == 0) {
        errors_ << "nailfall: no sound (" << SDL_GetError() << "); playing silent\n";
        no_device_ = true;
        inbox_.take_all([](const ToneEvent&) {});
      }
      device_ = device;
      // Tones that asked for the device while it opened are in the inbox already.
      if (device != 0) want_open_ = false;
      continue;
    }
    if (want_reopen_ && device_ != 0) {
      // Without real-time priority the small buffer runs dry: the larger one from now on.
      want_reopen_ = false;
      const SDL_AudioDeviceID device = device_;
      lock.unlock();
      SDL_CloseAudioDevice(device);
      lock.lock();
      device_ = 0;
      buffer_samples_ = kBufferSamples;
      want_open_ = true;
      errors_ << "nailfall: no real-time priority for the sound; playing with "
              << (kBufferSamples * 10000 + kWantedRate / 2) / kWantedRate / 10.0 << " ms buffers\n";
      continue;
    }
    if (want_close_ && device_ != 0) {
      want_close_ = false;
      const SDL_AudioDeviceID device = device_;
      // Closing waits for the callback, which takes the lock.
      lock.unlock();
      SDL_CloseAudioDevice(device);
      lock.lock();
      device_ = 0;
      // What came in while the device closed still wants to be heard.
      if (!inbox_.empty() || beep_asked_) want_open_ = true;
      continue;
    }
    changed_.wait(lock);
  }
  const SDL_AudioDeviceID device = device_;
  device_ = 0;
  lock.unlock();
  if (device != 0) SDL_CloseAudioDevice(device);
  if (started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace nailfall
