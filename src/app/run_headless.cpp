#include "app/run_headless.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "app/standard_streams.h"
#include "flow/program.h"
#include "hosts/common/calendar.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#include "hosts/common/system_files.h"
#include "hosts/headless/fd_output.h"
#include "hosts/headless/headless_host.h"
#include "hosts/headless/script_input.h"
#include "hosts/headless/stop_signals.h"

namespace nailfall {

int run_headless(const CommandLine& options, int data_dir, std::string_view replay) {
  // With standard output closed, the transcript would go to the first file the game opens.
  if (!is_open(STDOUT_FILENO)) {
    std::cerr << "nailfall: the transcript cannot be written: standard output is closed\n";
    return kUsageStatus;
  }
  const bool replaying = !options.replay.empty();
  // A script in a file is checked whole before the game starts; every script is read as the
  // game asks for keys, so that a driver on a pipe can answer each "wait". A replay reads none.
  ScriptStart script = replaying ? ScriptStart{} : start_script(STDIN_FILENO);
  if (!script.error.empty()) {
    std::cerr << "nailfall: " << script.error << '\n';
    return kUsageStatus;
  }
  // A replay's local times come from its session; the host's own clock is never read.
  const std::optional<LocalTime> start = replaying       ? LocalTime{}
                                         : options.clock ? options.clock
                                                         : current_local_time();
  if (!start) {
    std::cerr << "nailfall: the system clock gives no local date and time (--clock sets one)\n";
    return 1;
  }
  catch_stop_signals();
  // A reader that goes away is a transcript that cannot be written, said and ended with 2.
  signal(SIGPIPE, SIG_IGN);
  FdOutput output(STDOUT_FILENO);
  std::ostream transcript(&output);
  HeadlessHost host({}, *start, options.real_time, transcript, std::cerr);
  if (!options.final_shot.empty()) host.set_final_shot(options.final_shot);
  ScriptStream stream(STDIN_FILENO);
  if (script.stream) host.read_more_with([&stream] { return stream.next(); });

  // A win that waits for another program's update says so.
  SystemFileOps files([](std::string_view notice) {
    if (!notice.empty()) std::cerr << "nailfall: " << notice << '\n';
  });
  const DataFolder data{&files, data_dir};
  int status = 0;
  if (replaying) {
    SessionReplayer replayer(host, replay, 1, [&host] { host.write_wait(); });
    status = run_program(replayer, replayer.folder(data));
    if (!replayer.fault().empty()) {
      std::cerr << "nailfall: " << options.replay << ", " << replayer.fault() << '\n';
      status = kReplayFault;
    }
  } else if (!options.record.empty()) {
    SessionLog log(host.now());
    SessionRecorder recorder(
        host, log, [&host] { return host.now(); }, data);
    status = run_program(recorder, recorder.folder());
    const std::string problem = save_session_file(options.record, log.text());
    if (!problem.empty()) {
      std::cerr << "nailfall: the session is not saved: " << problem << '\n';
      if (status == 0) status = kUsageStatus;
    }
  } else {
    status = run_program(host, data);
  }
  // An end line or a last picture that could not be written leaves a run that did not do its
  // job.
  if ((host.transcript_lost() || host.final_shot_failed()) && status == 0) return kUsageStatus;
  return status;
}

}  // namespace nailfall
