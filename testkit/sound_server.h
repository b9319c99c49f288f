// A private sound server for the tests and benchmarks that time sound: PulseAudio with one
// null sink, run from a scratch directory of its own so that runs side by side never share
// a server, and a recorder of what the sink plays (parec): what a loudspeaker would be given.
// The recorder's samples come through a pipe, each read noted with its time, so that a
// sample's place in the stream gives the time the sink played it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nailfall::testing {

class SoundServer {
 public:
  // The sink's rate; it takes and gives 32-bit floats, one channel.
  static constexpr int kRate = 48000;

  // Starts the server with its files in `scratch`, and waits a few seconds at most for it.
  explicit SoundServer(const std::filesystem::path& scratch);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Why the server is not running (pulseaudio missing, say), or "" when it is.
  const std::string& problem() const { return problem_; }
  // Sends this process's SDL sound to the server.
  void use() const;

  // Starts recording the sink; returns once samples arrive, false if none do.
  bool start_recording();
  // Waits until the recording holds `count` samples; false if it does not within `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit);
  // Ends the recording and returns its samples.
  std::vector<float> stop_recording();
  // When the sink played a sample of the recording, in nanoseconds of the monotonic clock,
  // from the stream's sample counter: a sample reaches the recorder once the sink has
  // played it, so of the reads that brought it or the samples a little after it, the one
  // that came soonest after its place in the stream bounds the time. (The sink takes its
  // samples a little ahead, at most its latency: a millisecond or two.)
  std::int64_t played_at(std::int64_t sample) const;

 private:
  std::vector<std::string> environment() const;
  void read_recording(int fd);

  std::filesystem::path scratch_;
  std::string problem_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  std::thread reader_;
  mutable std::mutex mutex_;  // guards what follows
  std::vector<float> samples_;
  struct Read {
    std::int64_t at;    // monotonic time of the read
    std::int64_t upto;  // samples recorded by then
  };
  std::vector<Read> reads_;
};

// A stretch of sound in a recording: [first sample that is not silent, one past the last).
struct SoundStretch {
  std::int64_t first, end;
};
// The stretches of sound in a recording, split where at least `gap` silent samples (exact
// zeros) come in a row: shorter silences are the wave crossing zero within a tone.
std::vector<SoundStretch> sound_stretches(const std::vector<float>& samples, std::size_t gap);

}  // namespace nailfall::testing
