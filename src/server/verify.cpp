#include "server/verify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "flow/program.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#include "machine/cp437.h"
#include "machine/keyboard.h"

// The sanitizers' shadow memory takes more address space than any bound would allow.
#if defined(__SANITIZE_ADDRESS__)
#define NAILFALL_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NAILFALL_SHADOW_MEMORY 1
#endif
#endif

namespace nailfall::server {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr std::size_t kNameBytes = 12;

// A host on a virtual clock that keeps only the text on the screen: what a win shows of its
// speed and play clock.
class CheckHost final : public Host {
 public:
  CheckHost() {
    for (auto& row : text_) row.fill(' ');
  }

  Nanos now() override { return clock_; }
  LocalTime local_time() override { return {}; }
  void wait_until(Nanos deadline) override {
    if (deadline > clock_) clock_ = deadline;
  }
  // The replayer queues the recorded keys itself.
  void take_keys(KeyQueue&, KeyWait) override {}
  void display_changed(const Screen&) override {}
  void tone(const ToneEvent&) override {}

  void text_written(int row, int column, int, std::string_view bytes) override {
    if (row < 1 || row > kRows) return;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const int at = column - 1 + static_cast<int>(i);
      if (at >= 0 && at < kColumns) text_[row - 1][static_cast<std::size_t>(at)] = bytes[i];
    }
    // The speed's prompt is blanked once the answer is taken: the answer stands on row 5.
    if (section_ == "new_game" && row == 3 && column == 15 && bytes == std::string(18, ' ')) {
      std::string answer = cells(5, 17, 12);
      while (!answer.empty() && answer.back() == ' ') answer.pop_back();
      if (answer.size() == 1) {
        const char letter = static_cast<char>(answer[0] & ~0x20);
        if (letter == 'S' || letter == 'M' || letter == 'F') speed_ = std::string(1, letter);
      }
    }
  }
  void scrolled() override {
    for (int row = 0; row + 1 < kRows - 1; ++row) text_[row] = text_[row + 1];
    text_[kRows - 2].fill(' ');
  }
  void section_started(std::string_view name) override {
    section_ = name;
    // The winner's screen blanks the turn's status: the play clock is read as it starts.
    if (name == "winner_screen") minutes_ = shown_minutes();
  }
  void fatal_stop(std::string_view message, std::string_view) override { fatal_ = message; }

  // The cells of a row from a column (both from 1).
  std::string cells(int row, int column, int count) const {
    const auto& line = text_[static_cast<std::size_t>(row - 1)];
    return std::string(line.begin() + column - 1, line.begin() + column - 1 + count);
  }
  // The play clock at the last win.
  int minutes() const { return minutes_; }
  const std::string& speed() const { return speed_; }
  const std::string& fatal() const { return fatal_; }

 private:
  // The play clock as the turn's status shows it: "Minutes passed = N".
  int shown_minutes() const {
    const std::string shown = cells(4, 30, 6);
    int value = 0;
    std::sscanf(shown.c_str(), "%d", &value);
    return value;
  }

  Nanos clock_ = 0;
  int minutes_ = 0;
  std::array<std::array<char, kColumns>, kRows> text_{};
  std::string section_;
  std::string speed_;
  std::string fatal_;
};

// A name of code page 437 as UTF-8, its trailing spaces trimmed.
std::string name_text(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  std::string text;
  for (const char byte : bytes) append_cp437_as_utf8(text, static_cast<std::uint8_t>(byte));
  return text;
}

std::string trimmed(std::string_view bytes) {
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
  return std::string(bytes);
}

// A verdict as the child writes it to its parent: "W" and the fields, or "E" and the error,
// separated by NUL bytes.
std::string encoded(const Verdict& verdict) {
  if (!verdict.win) return "E" + verdict.error;
  const Win& win = *verdict.win;
  std::string text = "W" + win.name;
  for (const std::string& field : {win.date, std::to_string(win.minutes), win.speed}) {
    text += '\0';
    text += field;
  }
  return text;
}

Verdict decoded(const std::string& text) {
  Verdict verdict;
  if (text.starts_with('E') && text.size() > 1) {
    verdict.error = text.substr(1);
    return verdict;
  }
  std::array<std::string, 4> fields;
  std::size_t field = 0;
  for (std::size_t i = 1; i < text.size() && text[0] == 'W'; ++i) {
    if (text[i] == '\0') {
      if (++field == fields.size()) break;
    } else {
      fields[field] += text[i];
    }
  }
  if (text.empty() || text[0] != 'W' || field != 3) {
    verdict.error = "the replay gave no verdict";
    return verdict;
  }
  Win win{fields[0], fields[1], std::atoi(fields[2].c_str()), fields[3]};
  verdict.win = std::move(win);
  return verdict;
}

#if !defined(NAILFALL_SHADOW_MEMORY)
// The address space the process has mapped, in bytes.
std::size_t mapped_bytes() {
  std::FILE* file = std::fopen("/proc/self/statm", "r");
  if (file == nullptr) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(file, "%lu", &pages);
  std::fclose(file);
  return read == 1 ? pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

void write_whole(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

}  // namespace

Verdict verify_session(std::string_view text) {
  Verdict verdict;
  if (text.starts_with(std::string(kOldSessionVersion) + "\n")) {
    verdict.error =
        "line 1: a session of the version before holds no honor roll it read; "
        "the roll takes \"" +
        std::string(kSessionVersion) + "\"";
    return verdict;
  }
  if (const std::string fault = check_session(text); !fault.empty()) {
    verdict.error = fault;
    return verdict;
  }
  CheckHost host;
  SessionReplayer replayer(host, text, 1);
  std::optional<Win> last;
  replayer.on_roll_written([&](const std::string& roll) {
    if (roll.size() < 2 * kNameBytes) return;
    last = Win{name_text(std::string_view(roll).substr(0, kNameBytes)),
               trimmed(std::string_view(roll).substr(kNameBytes, kNameBytes)), host.minutes(),
               host.speed()};
  });
  run_program(replayer, replayer.folder());
  if (!replayer.fault().empty()) {
    verdict.error = replayer.fault();
  } else if (!last) {
    verdict.error = host.fatal().empty()
                        ? "the session ends without a win signed on the honor roll"
                        : "the session ends with the game's stop (" + host.fatal() +
                              "), without a win signed on the honor roll";
  } else {
    verdict.win = std::move(last);
  }
  return verdict;
}

int run_verifier(int in, int out, int cpu_seconds, std::size_t memory_bytes) {
  // Bounded before anything is read: processor time, no files, no core, and the address
  // space (where no sanitizer maps its shadow memory).
  const rlimit cpu{static_cast<rlim_t>(cpu_seconds), static_cast<rlim_t>(cpu_seconds + 1)};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit none{0, 0};
  setrlimit(RLIMIT_FSIZE, &none);
  setrlimit(RLIMIT_CORE, &none);
#if !defined(NAILFALL_SHADOW_MEMORY)
  const rlim_t memory = mapped_bytes() + memory_bytes;
  const rlimit address_space{memory, memory};
  setrlimit(RLIMIT_AS, &address_space);
#else
  (void)memory_bytes;
#endif
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 1;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  std::string result;
  try {
    result = encoded(verify_session(text));
  } catch (const std::bad_alloc&) {
    result = "Ethe replay ran out of memory";
  }
  write_whole(out, result);
  return 0;
}

Verdict verify_in_child(std::string_view text, const ReplayLimits& limits) {
  Verdict verdict;
  const auto unavailable = [&](const std::string& why) {
    verdict.error = "the server cannot replay now: " + why;
    verdict.unavailable = true;
    return verdict;
  };
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0) return unavailable(std::strerror(errno));
  if (pipe2(from_child, O_CLOEXEC) != 0) {
    close(to_child[0]);
    close(to_child[1]);
    return unavailable(std::strerror(errno));
  }
  // A program of its own, started afresh: nothing of the server's memory, descriptors or
  // locks goes with it. It keeps the stop signals held, so that a stop lets it finish.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  const std::string cpu = std::to_string(limits.cpu_seconds);
  const std::string memory = std::to_string(limits.memory_bytes);
  std::vector<char*> argv = {const_cast<char*>(limits.verifier.c_str()),
                             const_cast<char*>(cpu.c_str()), const_cast<char*>(memory.c_str()),
                             nullptr};
  char* no_environment[] = {nullptr};
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, limits.verifier.c_str(), &actions, nullptr, argv.data(), no_environment);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  if (spawned != 0) {
    close(to_child[1]);
    close(from_child[0]);
    return unavailable("cannot start " + limits.verifier + ": " + std::strerror(spawned));
  }

  // The session goes in while the verdict is read, both within the time on the clock.
  fcntl(to_child[1], F_SETFL, O_NONBLOCK);
  std::size_t sent = 0;
  int input = to_child[1];
  std::string result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(limits.wall_seconds);
  bool timed_out = false;
  for (;;) {
    if (input >= 0 && sent == text.size()) {
      close(input);
      input = -1;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd ready[2] = {{from_child[0], POLLIN, 0}, {input, POLLOUT, 0}};
    const int polled = poll(ready, input >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0) break;
    if (input >= 0 && (ready[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(input, text.data() + sent, text.size() - sent);
      if (put > 0) sent += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) sent = text.size();  // it went
    }
    if (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[4096];
      const ssize_t got = read(from_child[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      result.append(buffer, static_cast<std::size_t>(got));
    }
  }
  if (input >= 0) close(input);
  close(from_child[0]);
  if (timed_out) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) {
    verdict.error = "the replay took longer than " + std::to_string(limits.wall_seconds) + " s";
  } else if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) {
    verdict.error =
        "the replay took more than " + std::to_string(limits.cpu_seconds) + " s of processor time";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    verdict.error = "the replay failed (it ran out of memory or crashed)";
  } else {
    verdict = decoded(result);
  }
  return verdict;
}

}  // namespace nailfall::server
