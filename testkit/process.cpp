/*
 * Finds, starts and reaps child processes through POSIX calls. A caller can look for a program
 * with on_path, build its variables with environment_with, start it with spawn and hand the pid to
 * wait_exit. No state is kept between calls, so an ended child stays a zombie until it is waited
 * for.
 */
#include "testkit/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace nailfall::testing {

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The <= admits one last empty entry: for "/a:" the loop runs again at 3, the size, and the
  // candidate becomes the bare program name, taken from the current directory.
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path candidate =
        std::filesystem::path(dirs.substr(at, end - at)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

std::vector<std::string> environment_with(const std::vector<std::string>& set,
                                          const std::vector<std::string>& removed) {
  const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  const auto is_removed = [&](const std::string& name) {
    return std::any_of(removed.begin(), removed.end(), [&](const std::string& r) {
      // "LC_*" gives the prefix "LC_", which matches LC_ALL; a lone "*" matches every name.
      return r.ends_with('*') ? name.starts_with(r.substr(0, r.size() - 1)) : name == r;
    });
  };
  std::vector<std::string> result;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = name_of(entry);
    const bool replaced = std::any_of(set.begin(), set.end(),
                                      [&](const std::string& s) { return name_of(s) == name; });
    if (!replaced && !is_removed(name)) result.push_back(entry);
  }
  // Added after the filtering, so a name in both lists ends up set.
  result.insert(result.end(), set.begin(), set.end());
  return result;
}

pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& env,
            const Streams& streams) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (streams.out_fd >= 0) {
    // The copy on descriptor 1 stays open across the exec even when out_fd itself is marked
    // close-on-exec.
    posix_spawn_file_actions_adddup2(&actions, streams.out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  if (!streams.err.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (streams.default_signals) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    // Ignored signals stay ignored across an exec, so they are reset here; the set has no effect
    // without the flag below.
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  }
  // These arrays borrow the strings of words and env, and each must end in a null pointer. words
  // needs at least the program's name, as argv[0] is what gets looked up.
  std::vector<char*> argv, envp;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // A failed spawn leaves pid unspecified, hence the reset to -1.
  if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

int wait_exit(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait collects the child instead of leaving a
      // zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nailfall::testing
