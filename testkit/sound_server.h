// A private sound server for the tests and benchmarks that time sound: PulseAudio with one
// null sink, run from a scratch directory of its own so that runs side by side never share
// a server, and a recorder of what the sink plays (parec): what a loudspeaker would be given.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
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

  // Starts recording the sink into `file`; returns once samples arrive, false if none do.
  bool start_recording(const std::filesystem::path& file);
  // Ends the recording and returns its samples.
  std::vector<float> stop_recording();

 private:
  std::vector<std::string> environment() const;

  std::filesystem::path scratch_;
  std::string problem_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  std::filesystem::path recording_;
};

// A stretch of sound in a recording: [first sample that is not silent, one past the last).
struct SoundStretch {
  std::int64_t first, end;
};
// The stretches of sound in a recording, split where at least `gap` silent samples (exact
// zeros) come in a row: shorter silences are the wave crossing zero within a tone.
std::vector<SoundStretch> sound_stretches(const std::vector<float>& samples, std::size_t gap);

}  // namespace nailfall::testing
