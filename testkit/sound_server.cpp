#include "testkit/sound_server.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "testkit/process.h"

namespace nailfall::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 5s;

// Signals the process and waits for it to end: killed if it has not ended in a while.
void end(pid_t& pid, int signal) {
  if (pid <= 0) return;
  kill(pid, signal);
  wait_exit(pid, kPatience);
  pid = -1;
}

}  // namespace

SoundServer::SoundServer(const std::filesystem::path& scratch) : scratch_(scratch / "sound") {
  for (const char* program : {"pulseaudio", "parec"}) {
    if (!on_path(program)) {
      problem_ = std::string(program) + " is not installed (Debian: pulseaudio, pulseaudio-utils)";
      return;
    }
  }
  std::filesystem::create_directories(scratch_);
  const std::string socket = (scratch_ / "native").string();
  // No default script, no autospawned helpers: the sink and the socket, nothing else.
  server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                   "--disable-shm=no", "--log-target=stderr", "-L",
                   "module-null-sink sink_name=nailfall format=float32le rate=48000 channels=1",
                   "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                  environment(), {.err = "/dev/null"});
  if (server_ <= 0) {
    problem_ = "pulseaudio did not start";
    return;
  }
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(socket)) {
    int status = 0;
    if (waitpid(server_, &status, WNOHANG) == server_) {
      server_ = -1;
      problem_ = "pulseaudio ended at its start";
      return;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      end(server_, SIGTERM);
      problem_ = "pulseaudio did not open its socket";
      return;
    }
    std::this_thread::sleep_for(5ms);
  }
}

SoundServer::~SoundServer() {
  end(recorder_, SIGINT);
  end(server_, SIGTERM);
  std::error_code ignored;
  std::filesystem::remove_all(scratch_, ignored);
}

std::vector<std::string> SoundServer::environment() const {
  const std::string dir = scratch_.string();
  return environment_with({"HOME=" + dir, "XDG_RUNTIME_DIR=" + dir, "PULSE_RUNTIME_PATH=" + dir,
                           "PULSE_STATE_PATH=" + dir, "PULSE_SERVER=unix:" + dir + "/native"},
                          {"PULSE_*"});
}

void SoundServer::use() const {
  setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  setenv("PULSE_SERVER", ("unix:" + (scratch_ / "native").string()).c_str(), 1);
}

bool SoundServer::start_recording(const std::filesystem::path& file) {
  if (!problem_.empty() || recorder_ > 0) return false;
  recording_ = file;
  recorder_ = spawn({"parec", "--device=nailfall.monitor", "--raw", "--format=float32le",
                     "--rate=48000", "--channels=1", "--latency-msec=10"},
                    environment(), {.out = file.string(), .err = "/dev/null"});
  if (recorder_ <= 0) return false;
  // The sink plays silence while nothing sounds, so samples come as soon as parec listens:
  // ten milliseconds of them.
  constexpr std::uintmax_t kListening = sizeof(float) * kRate / 100;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  std::error_code error;
  while (std::filesystem::file_size(file, error) < kListening || error) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<float> SoundServer::stop_recording() {
  end(recorder_, SIGINT);
  std::ifstream in(recording_, std::ios::binary);
  std::vector<float> samples;
  float v;
  while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
  return samples;
}

std::vector<SoundStretch> sound_stretches(const std::vector<float>& samples, std::size_t gap) {
  std::vector<SoundStretch> found;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (samples[n] == 0.0f) continue;
    const auto at = static_cast<std::int64_t>(n);
    if (found.empty() || at - found.back().end >= static_cast<std::int64_t>(gap)) {
      found.push_back({at, at});
    }
    found.back().end = at + 1;
  }
  return found;
}

}  // namespace nailfall::testing
