// The window host's sound on its way to the loudspeaker, measured on its real path: the game's
// own code plays through the window host (its Audio and speaker) into a sound server of its
// own (PulseAudio with a null sink), whose output is recorded (parec).
//
// The stream: the deal of ten balls and a penalty (sweep, buzz, five removals). The recorded
// samples are cut at the tones' boundaries, where sound starts or stops (the first and last
// samples that are not silent) and where the pitch changes between tones that follow each
// other (from the phase of the wave on each side, fitted to the samples); each piece between
// two boundaries is compared with the length the tone rules give it: n + floor(n / 2)
// periods of 2048 / 1193180 s at the stream's rate. Two tones of the same pitch back to back
// (the buzz and the first removal click) make one piece, since the samples show no boundary
// between them. The recording must hold every sample handed to the server, in order.
//
// The start: for each sound of the deal that follows silence, the time from the game's call
// for its tone to its first sample in the server's own stream, whose sample counter gives
// the time (SoundServer::played_at).
//
// The yardstick is a bare writer on the same server: an SDL device of the same block that
// starts a square tone at its next block when asked, at the deal's cadence for as long;
// its start (from the call to its first sample in the stream) and its dropouts are measured
// the same way, in the same run.
//
// Prints one line a figure: "<name> <value>", the game's figures first and the bare
// writer's as bare_<name>; lengths and differences in samples, times in milliseconds.
//
//   audio_bench [--runs N]
#include <SDL.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <numbers>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "board/sprites.h"
#include "game/game_state.h"
#include "hosts/common/calendar.h"
#include "hosts/common/tone_pitch.h"
#include "hosts/window/audio.h"
#include "hosts/window/window_host.h"
#include "machine/machine.h"
#include "machine/tones.h"
#include "play/flight.h"
#include "testkit/sound_server.h"
#include "tray/tray.h"

namespace nailfall {
namespace {

constexpr Nanos kSecond = 1'000'000'000;
// Pitches above this are beyond hearing, and their tones silence.
constexpr double kHighestHeard = 20000;
// Samples kept clear of a boundary when fitting the wave of a tone: the fade where sound
// starts or stops lasts a millisecond (48 samples at 48 kHz); a change of pitch is searched
// for this far on either side of where the tone generator puts it.
constexpr std::int64_t kEdgeMargin = 60;
constexpr std::int64_t kPitchMargin = 150;
// Runs of silent samples shorter than this inside a tone are the wave passing through zero.
constexpr std::int64_t kSilentRun = 8;

[[noreturn]] void fail(const std::string& why) {
  throw std::runtime_error(why);
}

void sleep_until(Nanos deadline) {
  timespec until{};
  until.tv_sec = static_cast<time_t>(deadline / kSecond);
  until.tv_nsec = static_cast<long>(deadline % kSecond);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
  }
}

// The device: keeps every block handed to the server with its time.
class Device final : public BlockObserver {
 public:
  struct Block {
    Nanos handed;
    std::size_t first;  // index of its first sample in the stream
    std::size_t size;
  };

  // Forgets what was handed so far.
  void reset() {
    std::lock_guard lock(mutex_);
    blocks_.clear();
    samples_.clear();
  }

  void handed(std::span<const float> block, int sample_rate, Nanos now) override {
    std::lock_guard lock(mutex_);
    blocks_.push_back({now, samples_.size(), block.size()});
    samples_.insert(samples_.end(), block.begin(), block.end());
    rate_ = sample_rate;
  }

  bool open() {
    std::lock_guard lock(mutex_);
    return !blocks_.empty();
  }
  std::vector<float> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  std::vector<Block> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  int rate() {
    std::lock_guard lock(mutex_);
    return rate_;
  }

 private:
  std::mutex mutex_;
  std::vector<Block> blocks_;
  std::vector<float> samples_;
  int rate_ = 0;
};

// The window host as the game meets it, keeping a copy of every tone it is given.
class RecordingHost final : public Host {
 public:
  explicit RecordingHost(Audio& audio) : inner_(&audio, kSecond / 60, [] { return true; }) {}

  Nanos now() override { return inner_.now(); }
  LocalTime local_time() override { return inner_.local_time(); }
  void wait_until(Nanos deadline) override { inner_.wait_until(deadline); }
  void take_keys(KeyQueue& queue, KeyWait wait) override { inner_.take_keys(queue, wait); }
  void display_changed(const Screen& screen) override { inner_.display_changed(screen); }
  void tone(const ToneEvent& tone) override {
    tones_.push_back(tone);
    called_.push_back(monotonic_now());
    inner_.tone(tone);
  }
  void fatal_stop(std::string_view message, std::string_view place) override {
    inner_.fatal_stop(message, place);
  }

  const std::vector<ToneEvent>& tones() const { return tones_; }
  // When the game called for each tone.
  const std::vector<Nanos>& called() const { return called_; }

 private:
  WindowHost inner_;
  std::vector<ToneEvent> tones_;
  std::vector<Nanos> called_;
};

// A machine on the window host with the images composed and a cleared page.
struct GameMachine {
  Machine machine;
  GameState state;
  explicit GameMachine(Host& host) : machine(host) {
    machine.screen.set_screen();
    machine.screen.set_text_colour(14);
    compose_images(machine, state.images);
    machine.screen.clear_screen();
    state.ball_count = 80;
    state.next_slot_y = 332;
    state.top_ball_y = 9;
  }
};

// The sound device of the window host, playing to the server, once its first block is handed.
struct OpenSound {
  Device device;
  std::unique_ptr<Audio> audio;
  OpenSound() {
    audio = std::make_unique<Audio>(false, std::cerr, &device);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!device.open()) {
      if (std::chrono::steady_clock::now() > give_up) fail("the sound device did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Settled: a device reopened with the larger buffer (no real-time priority) has opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    device.reset();
  }
};

// ---- Tones as the tone generator times them ---------------------------------------------

// Periods of the sound clock a tone of `duration` ticks lasts.
std::int64_t rule_periods(float duration) {
  const auto n = static_cast<std::int64_t>(std::min(std::nearbyint(duration * 22.0f), 65535.0f));
  return std::min<std::int64_t>(n + n / 2, 65535);
}

double rule_samples(std::int64_t periods, int rate) {
  return static_cast<double>(periods) * 2048.0 * rate / static_cast<double>(kTimerHz);
}

bool heard(int divisor) {
  return divisor > 0 && static_cast<double>(kTimerHz) / divisor <= kHighestHeard;
}

// A stretch of the stream in which one pitch sounds, or silence: tones back to back of one
// pitch (or all silent) make one.
struct Piece {
  bool audible;
  int divisor;
  double length;  // samples, as the generator times it
  double offset;  // samples from the start of its chain, as the generator times it
  Nanos called;   // when the game called for its first tone
};

// Tones that follow each other back to back.
using Chain = std::vector<Piece>;

std::vector<Chain> chains_of(const std::vector<ToneEvent>& all, const std::vector<Nanos>& called,
                             int rate) {
  std::vector<std::pair<ToneEvent, Nanos>> tones;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].silence && all[i].end > all[i].start) tones.emplace_back(all[i], called[i]);
  }
  std::sort(tones.begin(), tones.end(),
            [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  std::vector<Chain> chains;
  Nanos last_end = -1;
  for (const auto& [tone, call] : tones) {
    if (tone.start != last_end) chains.emplace_back();
    last_end = tone.end;
    Chain& chain = chains.back();
    const bool audible = heard(tone.divisor);
    const double length = rule_samples(rule_periods(tone.duration), rate);
    if (!chain.empty() && chain.back().audible == audible &&
        (!audible || chain.back().divisor == tone.divisor)) {
      chain.back().length += length;
      continue;
    }
    const double offset = chain.empty() ? 0 : chain.back().offset + chain.back().length;
    chain.push_back({audible, tone.divisor, length, offset, call});
  }
  return chains;
}

// ---- The wave in the samples ------------------------------------------------------------

double wrapped(double phase) {
  return phase - std::round(phase);
}

// A tone's wave fitted to samples: its odd harmonics by least squares, the fundamental's
// phase giving the wave's phase at each sample (in cycles).
struct Wave {
  double step = 0;  // cycles a sample
  std::int64_t origin = 0;
  std::vector<double> sines, cosines;  // by odd harmonic 1, 3, 5, ...

  double phase(std::int64_t n) const {
    return std::atan2(cosines[0], sines[0]) / (2 * std::numbers::pi) +
           step * static_cast<double>(n - origin);
  }
  double value(std::int64_t n) const {
    const double x = 2 * std::numbers::pi * step * static_cast<double>(n - origin);
    double v = 0;
    for (std::size_t h = 0; h < sines.size(); ++h) {
      const double k = static_cast<double>(2 * h + 1);
      v += sines[h] * std::sin(k * x) + cosines[h] * std::cos(k * x);
    }
    return v;
  }
};

Wave fit_wave(const std::vector<float>& x, std::int64_t from, std::int64_t to, int divisor,
              int rate) {
  if (to - from < 32) fail("a tone too short to fit its wave");
  Wave wave;
  wave.step = static_cast<double>(kTimerHz) / divisor / rate;
  wave.origin = from;
  int terms = 0;
  while (terms < 8 && (2 * terms + 1) * wave.step < 0.5) ++terms;
  const int m = 2 * terms;
  std::vector<double> a(static_cast<std::size_t>(m * (m + 1)), 0.0);  // augmented normal matrix
  std::vector<double> basis(static_cast<std::size_t>(m));
  for (std::int64_t n = from; n < to; ++n) {
    const double t = 2 * std::numbers::pi * wave.step * static_cast<double>(n - from);
    for (int h = 0; h < terms; ++h) {
      basis[2 * h] = std::sin((2 * h + 1) * t);
      basis[2 * h + 1] = std::cos((2 * h + 1) * t);
    }
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) a[i * (m + 1) + j] += basis[i] * basis[j];
      a[i * (m + 1) + m] += basis[i] * x[static_cast<std::size_t>(n)];
    }
  }
  for (int col = 0; col < m; ++col) {  // Gaussian elimination with partial pivoting
    int pivot = col;
    for (int r = col + 1; r < m; ++r) {
      if (std::abs(a[r * (m + 1) + col]) > std::abs(a[pivot * (m + 1) + col])) pivot = r;
    }
    for (int c = 0; c <= m; ++c) std::swap(a[col * (m + 1) + c], a[pivot * (m + 1) + c]);
    for (int r = 0; r < m; ++r) {
      if (r == col) continue;
      const double f = a[r * (m + 1) + col] / a[col * (m + 1) + col];
      for (int c = col; c <= m; ++c) a[r * (m + 1) + c] -= f * a[col * (m + 1) + c];
    }
  }
  for (int h = 0; h < terms; ++h) {
    wave.sines.push_back(a[(2 * h) * (m + 1) + m] / a[(2 * h) * (m + 1) + 2 * h]);
    wave.cosines.push_back(a[(2 * h + 1) * (m + 1) + m] / a[(2 * h + 1) * (m + 1) + 2 * h + 1]);
  }
  return wave;
}

// The first sample of the tone that comes after `before`, whose wave is `after`: the sample
// where the two phases meet, since the phase runs on from one tone to the next. Of the
// places where they meet, the one nearest to where the samples fit the first wave before it
// and the second from it on.
double pitch_boundary(const std::vector<float>& x, const Wave& before, const Wave& after,
                      std::int64_t from, std::int64_t to) {
  std::vector<double> error_before(static_cast<std::size_t>(to - from + 1), 0.0);
  std::vector<double> error_after(error_before.size(), 0.0);
  for (std::int64_t n = from; n < to; ++n) {
    const double v = x[static_cast<std::size_t>(n)];
    const auto i = static_cast<std::size_t>(n - from);
    error_before[i + 1] = error_before[i] + std::pow(v - before.value(n), 2);
  }
  for (std::int64_t n = to - 1; n >= from; --n) {
    const double v = x[static_cast<std::size_t>(n)];
    const auto i = static_cast<std::size_t>(n - from);
    error_after[i] = error_after[i + 1] + std::pow(v - after.value(n), 2);
  }
  std::int64_t best = from;
  for (std::int64_t b = from; b <= to; ++b) {
    const auto i = static_cast<std::size_t>(b - from);
    const auto j = static_cast<std::size_t>(best - from);
    if (error_before[i] + error_after[i] < error_before[j] + error_after[j]) best = b;
  }
  // before.phase(b) == after.phase(b) modulo whole cycles.
  const double gap = before.phase(best) - after.phase(best);
  const double slope = after.step - before.step;
  return static_cast<double>(best) + wrapped(gap) / slope;
}

// Stretches of sound: [first sample that is not silent, one past the last).
using Sounding = testing::SoundStretch;
std::vector<Sounding> soundings(const std::vector<float>& x) {
  return testing::sound_stretches(x, kSilentRun);
}

// Where a tone that starts after silence starts: its first sample that is not silent, or the
// one before it when the wave stands at phase 0 there (where it is exactly 0).
std::int64_t sound_start(const Sounding& s, const Wave& wave) {
  return std::abs(wrapped(wave.phase(s.first - 1))) < 1e-4 ? s.first - 1 : s.first;
}

// ---- The stream -------------------------------------------------------------------------

struct StreamResult {
  double length_error = 0, position_error = 0;  // the largest, in samples
  double length_floor = 0, position_floor = 0;  // the same for boundaries rounded to samples
  int pieces = 0;
  // Where each stretch of sound starts: its first sample, and when its first tone was called.
  std::vector<std::pair<std::int64_t, Nanos>> starts;
};

// Cuts the stream at its tones' boundaries and compares them with the generator's times.
StreamResult compare_stream(const std::vector<float>& x, const std::vector<Chain>& chains,
                            int rate) {
  // The stretches of sound the chains should make, in order: runs of audible pieces.
  struct Expected {
    std::size_t chain, first, last;  // pieces [first, last] of the chain
  };
  std::vector<Expected> expected;
  for (std::size_t c = 0; c < chains.size(); ++c) {
    for (std::size_t p = 0; p < chains[c].size(); ++p) {
      if (!chains[c][p].audible) continue;
      if (p > 0 && chains[c][p - 1].audible) {
        expected.back().last = p;
      } else {
        expected.push_back({c, p, p});
      }
    }
  }
  const std::vector<Sounding> sound = soundings(x);
  if (sound.size() != expected.size()) {
    fail("the stream has " + std::to_string(sound.size()) + " stretches of sound, the tones " +
         std::to_string(expected.size()));
  }
  // Each chain's boundaries seen in the samples: (measured sample, offset from the
  // generator's times).
  std::vector<std::vector<std::pair<double, double>>> seen(chains.size());
  std::vector<std::pair<std::int64_t, Nanos>> starts;
  for (std::size_t e = 0; e < expected.size(); ++e) {
    const Chain& chain = chains[expected[e].chain];
    const Sounding& s = sound[e];
    std::vector<Wave> waves;
    const double base = chain[expected[e].first].offset;
    for (std::size_t p = expected[e].first; p <= expected[e].last; ++p) {
      const double from = static_cast<double>(s.first) + chain[p].offset - base;
      const double to = from + chain[p].length;
      const std::int64_t lo =
          static_cast<std::int64_t>(from) + (p == expected[e].first ? kEdgeMargin : kPitchMargin);
      const std::int64_t hi =
          static_cast<std::int64_t>(to) - (p == expected[e].last ? kEdgeMargin : kPitchMargin);
      waves.push_back(fit_wave(x, lo, std::min<std::int64_t>(hi, s.end), chain[p].divisor, rate));
    }
    auto& marks = seen[expected[e].chain];
    marks.emplace_back(static_cast<double>(sound_start(s, waves.front())), base);
    starts.emplace_back(sound_start(s, waves.front()), chain[expected[e].first].called);
    for (std::size_t p = expected[e].first + 1; p <= expected[e].last; ++p) {
      const std::size_t w = p - expected[e].first;
      const double at = static_cast<double>(s.first) + chain[p].offset - base;
      const double b =
          pitch_boundary(x, waves[w - 1], waves[w], static_cast<std::int64_t>(at) - kPitchMargin,
                         static_cast<std::int64_t>(at) + kPitchMargin);
      if (std::abs(b - std::round(b)) > 0.25) {
        fail("a change of pitch between samples: " + std::to_string(b));
      }
      marks.emplace_back(std::round(b), chain[p].offset);
    }
    const Piece& last = chain[expected[e].last];
    marks.emplace_back(static_cast<double>(s.end), last.offset + last.length);
  }
  StreamResult result;
  for (const auto& marks : seen) {
    if (marks.empty()) continue;
    const auto [first, first_rule] = marks.front();
    for (std::size_t i = 0; i < marks.size(); ++i) {
      const double rule = marks[i].second - first_rule;
      result.position_error =
          std::max(result.position_error, std::abs(marks[i].first - first - rule));
      result.position_floor = std::max(result.position_floor, std::abs(std::round(rule) - rule));
      if (i == 0) continue;
      const double length = marks[i].first - marks[i - 1].first;
      const double rule_length = marks[i].second - marks[i - 1].second;
      result.length_error = std::max(result.length_error, std::abs(length - rule_length));
      const double rounded = std::round(rule) - std::round(marks[i - 1].second - first_rule);
      result.length_floor = std::max(result.length_floor, std::abs(rounded - rule_length));
      ++result.pieces;
    }
  }
  result.starts = std::move(starts);
  return result;
}

struct Run {
  StreamResult stream;
  std::vector<double> start_ms;  // each sound's call to its first sample in the stream
  std::size_t lost = 0;          // samples handed to the server but missing from its output
  double block_ms = 0;           // the device's block, as its blocks show it
  Nanos span = 0;                // of the stream handed
  bool dropouts = false;         // whether the server ran dry: handed samples missing
  std::string broken;            // why the stream's tones differ from the generator's, if so
};

// The samples handed to the server that are not in its output, lined up at the first sound
// of each (the recording begins with the sink's silence); `delay` is where the handed
// samples begin in the recording.
std::size_t lost_samples(const std::vector<float>& handed, const std::vector<float>& recorded,
                         std::ptrdiff_t& delay) {
  const auto sounding = [](const std::vector<float>& x) {
    return std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) - x.begin();
  };
  if (sounding(handed) == static_cast<std::ptrdiff_t>(handed.size())) fail("nothing sounded");
  delay = sounding(recorded) - sounding(handed);
  std::size_t lost = 0;
  for (std::size_t i = 0; i < handed.size(); ++i) {
    const std::ptrdiff_t r = static_cast<std::ptrdiff_t>(i) + delay;
    if (r < 0 || r >= static_cast<std::ptrdiff_t>(recorded.size()) ||
        recorded[static_cast<std::size_t>(r)] != handed[i]) {
      ++lost;
    }
  }
  return lost;
}

// Ends a recording once it holds the stream up to 400 ms after `count` handed samples
// (after the sink's silence before them).
std::vector<float> recording_until(testing::SoundServer& server, std::size_t count) {
  const std::size_t more = testing::SoundServer::kRate * 2 / 5;
  if (!server.wait_for(count + more, std::chrono::seconds(5))) fail("the recording fell behind");
  // Past the sound: the sink's silence, some of which the recorder may not have yet.
  return server.stop_recording();
}

// The time in the server's stream of a recording's sample.
double stream_time(const testing::SoundServer& server, std::int64_t sample) {
  return static_cast<double>(server.played_at(sample));
}

// The deal and a penalty through the window host into the server, recorded from its sink.
Run stream_run(testing::SoundServer& server) {
  std::vector<ToneEvent> tones;
  std::vector<Nanos> called;
  std::vector<float> handed;
  std::vector<Device::Block> blocks;
  Nanos penalty_from = 0;
  int rate = 0;
  if (!server.start_recording()) fail("the recorder of the sound server did not start");
  {
    OpenSound sound;
    RecordingHost host(*sound.audio);
    {
      const auto m = std::make_unique<GameMachine>(host);
      m->state.ball_count = 0;
      add_balls(m->machine, m->state, 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    penalty_from = host.now();
    {
      // The ball drops straight into a penalty pocket.
      const auto m = std::make_unique<GameMachine>(host);
      m->machine.screen.put_image(313, 40, m->state.images.pocket5_lightred_image);
      m->state.drop_delay = 0;
      fly_ball(m->machine, m->state);
    }
    tones = host.tones();
    called = host.called();
    // Until the last tone has played, and a few blocks more.
    sleep_until(tones.back().end + 100'000'000);
    handed = sound.device.samples();
    blocks = sound.device.blocks();
    rate = sound.device.rate();
  }
  const std::vector<float> recorded = recording_until(server, handed.size());
  if (rate != testing::SoundServer::kRate) fail("the device opened at another rate");

  Run run;
  run.block_ms = 1000.0 * static_cast<double>(blocks.front().size) / rate;
  run.span = blocks.back().handed - blocks.front().handed;
  std::ptrdiff_t delay = 0;
  run.lost = lost_samples(handed, recorded, delay);
  run.dropouts = run.lost > 0;
  // A run in which the server ran dry has its tones moved or broken: it counts as a dropout
  // and is not judged further.
  if (run.dropouts) return run;
  try {
    run.stream = compare_stream(recorded, chains_of(tones, called, rate), rate);
  } catch (const std::runtime_error& error) {
    // The server played every sample handed: the speaker's stream itself is wrong.
    run.broken = error.what();
    return run;
  }
  for (const auto& [first, call] : run.stream.starts) {
    if (call >= penalty_from) break;
    run.start_ms.push_back((stream_time(server, first) - static_cast<double>(call)) / 1e6);
  }
  return run;
}

// ---- The yardstick ----------------------------------------------------------------------

// A bare writer: an SDL device of the game's rate and block whose callback starts a square
// tone at the first sample of its next block once asked, with nothing else in the way.
class BareWriter {
 public:
  BareWriter(Device& device, int block) : device_(device) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) fail(SDL_GetError());
    SDL_AudioSpec want{};
    want.freq = testing::SoundServer::kRate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = static_cast<Uint16>(block);
    want.callback = &BareWriter::fill;
    want.userdata = this;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id_ == 0) fail(SDL_GetError());
    SDL_PauseAudioDevice(id_, 0);
  }
  ~BareWriter() {
    SDL_CloseAudioDevice(id_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  BareWriter(const BareWriter&) = delete;
  BareWriter& operator=(const BareWriter&) = delete;

  // Asks for a tone of `samples`; the time of the call.
  Nanos play(int samples) {
    const Nanos now = monotonic_now();
    asked_.store(samples);
    return now;
  }

 private:
  static void fill(void* self, Uint8* stream, int bytes) {
    auto& writer = *static_cast<BareWriter*>(self);
    const std::span<float> out(reinterpret_cast<float*>(stream),
                               static_cast<std::size_t>(bytes) / sizeof(float));
    if (const int asked = writer.asked_.exchange(0); asked > 0) {
      writer.left_ = asked;
      writer.phase_ = 0;
    }
    // 1000 Hz: 24 samples a half wave at 48 kHz.
    for (float& v : out) {
      v = writer.left_ > 0 ? (writer.phase_++ / 24 % 2 == 0 ? kToneVolume : -kToneVolume) : 0.0f;
      if (writer.left_ > 0) --writer.left_;
    }
    writer.device_.handed(out, testing::SoundServer::kRate, monotonic_now());
  }

  Device& device_;
  SDL_AudioDeviceID id_ = 0;
  std::atomic<int> asked_{0};
  int left_ = 0;
  int phase_ = 0;
};

// Tones at the deal's cadence (33 periods of the sound clock), each half as long, through
// the bare writer, for as long as the game's stream lasted (`span`).
Run bare_run(testing::SoundServer& server, int block, Nanos span) {
  if (!server.start_recording()) fail("the recorder of the sound server did not start");
  Device device;
  std::vector<Nanos> calls;
  {
    BareWriter writer(device, block);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!device.open()) {
      if (std::chrono::steady_clock::now() > give_up) fail("the bare device did not start");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const Nanos cadence = 33 * 2048 * kSecond / static_cast<Nanos>(kTimerHz);
    const Nanos first = monotonic_now() + 50'000'000;
    const auto sounds = static_cast<int>(span / cadence);
    for (int k = 0; k < sounds; ++k) {
      sleep_until(first + k * cadence);
      calls.push_back(
          writer.play(static_cast<int>(cadence * testing::SoundServer::kRate / kSecond / 2)));
    }
    sleep_until(first + sounds * cadence + 100'000'000);
  }
  const std::vector<Device::Block> blocks = device.blocks();
  const std::vector<float> handed = device.samples();
  const std::vector<float> recorded = recording_until(server, handed.size());
  Run run;
  run.block_ms = 1000.0 * static_cast<double>(blocks.front().size) / testing::SoundServer::kRate;
  std::ptrdiff_t delay = 0;
  run.lost = lost_samples(handed, recorded, delay);
  run.dropouts = run.lost > 0;
  const std::vector<Sounding> sound = soundings(recorded);
  if (run.dropouts || sound.size() != calls.size()) return run;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    run.start_ms.push_back((stream_time(server, sound[k].first) - static_cast<double>(calls[k])) /
                           1e6);
  }
  return run;
}

void print_run(const char* prefix, const Run& run) {
  std::printf("%sstream_lost_samples %zu\n", prefix, run.lost);
  std::printf("%sblock_ms %.4f\n", prefix, run.block_ms);
  std::printf("%sstream_dropouts %d\n", prefix, run.dropouts ? 1 : 0);
  for (const double ms : run.start_ms) std::printf("%stone_start_ms %.4f\n", prefix, ms);
}

}  // namespace
}  // namespace nailfall

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--runs" && i + 1 < argc) {
      runs = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: audio_bench [--runs N]\n");
      return 2;
    }
  }
  std::filesystem::path scratch;
  try {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "nailfall-audio-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
    scratch = pattern;
    nailfall::testing::SoundServer server(scratch);
    if (!server.problem().empty()) throw std::runtime_error(server.problem());
    server.use();
    for (int run = 0; run < runs; ++run) {
      const nailfall::Run result = nailfall::stream_run(server);
      nailfall::print_run("", result);
      if (!result.dropouts) std::printf("stream_broken %d\n", result.broken.empty() ? 0 : 1);
      if (!result.broken.empty()) std::fprintf(stderr, "audio_bench: %s\n", result.broken.c_str());
      if (!result.dropouts && result.broken.empty()) {
        std::printf("stream_length_error %.4f\n", result.stream.length_error);
        std::printf("stream_position_error %.4f\n", result.stream.position_error);
        std::printf("stream_length_floor %.4f\n", result.stream.length_floor);
        std::printf("stream_position_floor %.4f\n", result.stream.position_floor);
        std::printf("stream_pieces %d\n", result.stream.pieces);
      }
      // The bare writer with the game's block, as long as the game's stream.
      const int block = static_cast<int>(std::lround(result.block_ms * 48));
      nailfall::print_run("bare_", nailfall::bare_run(server, block, result.span));
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "audio_bench: %s\n", error.what());
    if (!scratch.empty()) std::filesystem::remove_all(scratch);
    return 1;
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
