/*
 * Runs PulseAudio as a child process and records its sink through a second child, parec, whose
 * output comes down a pipe. A thread drains the pipe and, under one mutex, appends the samples and
 * notes the time and running total of each read; wait_for, stop_recording and played_at look at
 * the same data under that mutex. A caller constructs the server, checks problem(), starts a
 * recording, plays, stops it, and may then ask played_at about indexes into the samples.
 * sound_stretches needs no server: it turns samples into the ranges where something sounds.
 */
#include "testkit/sound_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>

#include "hosts/common/calendar.h"
#include "testkit/process.h"

namespace nailfall::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 5s;

// Signals the process and waits for it to end: killed if it has not ended in a while.
void end(pid_t& pid, int signal) {
  // No child is marked by -1, and kill() with 0 or a negative pid would signal a whole group of
  // processes, so this test must come first.
  if (pid <= 0) return;
  kill(pid, signal);
  wait_exit(pid, kPatience);
  // The pid may be reused once the child is reaped. Forgetting it also makes a second call
  // harmless, as when the destructor follows stop_recording.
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
    // An early exit is noticed here at once instead of after the full five seconds. This call also
    // reaps the child, hence the reset of server_ below.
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
  // The recorder ends first: that closes the last write end of the pipe, so the reader sees its
  // end and the join returns. The folder goes last because the server keeps its socket there.
  end(recorder_, SIGINT);
  if (reader_.joinable()) reader_.join();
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

bool SoundServer::start_recording() {
  if (!problem_.empty() || recorder_ > 0) return false;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  {
    // Cleared before the new reader exists, so sample 0 is the first of this recording and no read
    // of an earlier one is left to mislead played_at.
    std::lock_guard lock(mutex_);
    samples_.clear();
    reads_.clear();
  }
  recorder_ = spawn({"parec", "--device=nailfall.monitor", "--raw", "--format=float32le",
                     "--rate=48000", "--channels=1", "--latency-msec=10"},
                    environment(), {.out_fd = fds[1], .err = "/dev/null"});
  // The child has its own copy. With this one left open, read() would never report the end of the
  // pipe and joining the reader would hang.
  close(fds[1]);
  if (recorder_ <= 0) {
    close(fds[0]);
    return false;
  }
  // From here the thread owns the read end, and read_recording closes it.
  reader_ = std::thread([this, fd = fds[0]] { read_recording(fd); });
  // The sink plays silence while nothing sounds, so samples come as soon as parec listens:
  // ten milliseconds of them.
  return wait_for(kRate / 100, kPatience);
}

void SoundServer::read_recording(int fd) {
  // A read may end inside a float, leaving up to 3 bytes over. The extra room still allows at
  // least 4100 - 3 = 4097 bytes in the next read.
  char bytes[4096 + sizeof(float)];
  std::size_t kept = 0;  // of a sample split between reads
  for (;;) {
    const ssize_t got = read(fd, bytes + kept, sizeof bytes - kept);
    if (got <= 0) break;
    // Taken before the lock, so that waiting for the mutex does not make the samples look later
    // than they came.
    const std::int64_t at = monotonic_now();
    const std::size_t have = kept + static_cast<std::size_t>(got);
    const std::size_t whole = have / sizeof(float);
    std::lock_guard lock(mutex_);
    const std::size_t first = samples_.size();
    samples_.resize(first + whole);
    std::memcpy(samples_.data() + first, bytes, whole * sizeof(float));
    // With 10 bytes in hand, 2 whole samples are stored and 2 bytes move to the front, where the
    // next read continues the third.
    kept = have - whole * sizeof(float);
    std::memmove(bytes, bytes + whole * sizeof(float), kept);
    // The total includes the samples just added and never falls, which is the order the binary
    // search in played_at needs.
    reads_.push_back({at, static_cast<std::int64_t>(samples_.size())});
  }
  close(fd);
}

bool SoundServer::wait_for(std::size_t count, std::chrono::milliseconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Tested before the deadline and the recorder, so samples already there count even with a
      // limit of zero. The lock is dropped before the sleep to let the reader append.
      if (samples_.size() >= count) return true;
    }
    if (recorder_ <= 0 || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
}

std::vector<float> SoundServer::stop_recording() {
  end(recorder_, SIGINT);
  // Joined before the mutex is taken: the reader needs it to store its last samples, and would
  // otherwise deadlock with this thread. The data stays for played_at until the next start.
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  return samples_;
}

std::int64_t SoundServer::played_at(std::int64_t sample) const {
  // Reads up to 100 ms of the stream after the sample: the stream's clock may jump where the
  // sink was held up, so only its neighbourhood tells.
  constexpr std::int64_t kNear = kRate / 10;
  std::lock_guard lock(mutex_);
  // Sample n has arrived once the total is at least n + 1, so this finds the read that brought it.
  const auto first = std::lower_bound(reads_.begin(), reads_.end(), sample + 1,
                                      [](const Read& r, std::int64_t n) { return r.upto < n; });
  // Returned unchanged when no read within kNear samples holds the sample, so callers must expect
  // this value.
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (auto r = first; r != reads_.end() && r->upto - sample <= kNear; ++r) {
    // For sample 1000, a read that brought the total to 1480 is 480 samples on, so 10 ms come off
    // its time. Late reads only give later estimates, and the smallest is kept. Multiplying first
    // keeps the fraction, and 4800 times a billion fits easily in 64 bits.
    best = std::min(best, r->at - (r->upto - sample) * 1'000'000'000 / kRate);
  }
  return best;
}

std::vector<SoundStretch> sound_stretches(const std::vector<float>& samples, std::size_t gap) {
  std::vector<SoundStretch> found;
  for (std::size_t n = 0; n < samples.size(); ++n) {
    if (samples[n] == 0.0f) continue;
    const auto at = static_cast<std::int64_t>(n);
    // With a gap of 3 and sound at 0, 3 and 7, sample 3 follows 2 silent ones and joins the first
    // stretch, while 7 follows 3 and opens another: [0, 4) and [7, 8).
    if (found.empty() || at - found.back().end >= static_cast<std::int64_t>(gap)) {
      found.push_back({at, at});
    }
    found.back().end = at + 1;
  }
  return found;
}

}  // namespace nailfall::testing
