#include "app/run_headless.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/places.h"
#include "flow/program.h"
#include "hosts/common/calendar.h"
#include "hosts/headless/fd_output.h"
#include "hosts/headless/headless_host.h"
#include "hosts/headless/script_input.h"
#include "hosts/headless/stop_signals.h"

namespace nailfall {
namespace {

constexpr int kUsageStatus = 2;

bool is_open(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

}  // namespace

int run_headless(const CommandLine& options, const Places& places) {
  // With standard output closed, the transcript would go to the first file the game opens.
  if (!is_open(STDOUT_FILENO)) {
    std::cerr << "nailfall: the transcript cannot be written: standard output is closed\n";
    return kUsageStatus;
  }
  // A script in a file is checked whole before the game starts; one on a pipe or a terminal is
  // read as the game asks for keys, so that a driver can answer each "wait".
  ScriptStart script = start_script(STDIN_FILENO);
  if (!script.error.empty()) {
    std::cerr << "nailfall: " << script.error << '\n';
    return kUsageStatus;
  }
  const std::optional<LocalTime> start = options.clock ? options.clock : current_local_time();
  if (!start) {
    std::cerr << "nailfall: the system clock gives no local date and time (--clock sets one)\n";
    return 1;
  }
  catch_stop_signals();
  FdOutput output(STDOUT_FILENO);
  std::ostream transcript(&output);
  HeadlessHost host(std::move(script.items), *start, options.real_time, transcript, std::cerr);
  // Shots are named from where the program started, whichever folder the roll is in.
  if (!places.data.empty()) host.set_shot_folder(places.start);
  ScriptStream stream(STDIN_FILENO);
  if (script.stream) host.read_more_with([&stream] { return stream.next(); });
  const int status = run_program(host);
  // An end line that could not be written leaves a run that did not do its job.
  if (host.transcript_lost() && status == 0) return kUsageStatus;
  return status;
}

}  // namespace nailfall
