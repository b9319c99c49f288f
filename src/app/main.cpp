// The command line: chooses the host, sets it up and runs the program on it.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/places.h"
#include "app/run_headless.h"
#include "app/send_win.h"
#include "app/standard_streams.h"
#include "app/version.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#ifdef NAILFALL_HAVE_WINDOW
#include "app/window_module.h"
#include "hosts/window/options.h"
#endif

namespace {

// Copies the options field by field into the window's own structure, so a new window option has no
// effect until it is added here. `replay` is the session's text, already read and checked;
// options.replay is only its file name. In a build without the window the parameters go unused,
// and the casts to void keep the compiler quiet about it.
int run_window(const nailfall::CommandLine& options, const nailfall::Places& places, int data_dir,
               std::string replay) {
#ifdef NAILFALL_HAVE_WINDOW
  nailfall::WindowOptions window;
  window.fullscreen = options.fullscreen;
  window.scale = options.scale;
  window.mute = options.mute;
  window.speak = options.speak;
  window.screenshot_dir = places.pictures.string();
  window.data_dir = data_dir;
  window.record = options.record;
  window.replay = std::move(replay);
  window.replay_name = options.replay;
  window.replay_speed = options.replay_speed;
  return nailfall::play_in_window_module(window);
#else
  (void)options;
  (void)places;
  (void)data_dir;
  (void)replay;
  std::cerr << "nailfall: this build has no window; --headless plays without a display "
               "(see --help)\n";
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything is opened or printed. A newly opened file takes the lowest free
  // descriptor, so with standard error closed it could become descriptor 2 and receive the error
  // messages.
  nailfall::keep_standard_error_open();
  // Leaves out the program's name. argc can be 0, and then both ends are argv and the list is
  // empty.
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const nailfall::CommandLine options = nailfall::parse_command_line(arguments);
  if (!options.error.empty()) {
    std::cerr << "nailfall: " << options.error << "\nTry 'nailfall --help'.\n";
    return nailfall::kUsageStatus;
  }
  // Everything but `play` returns from here, so asking for help or sending a win neither makes nor
  // opens the honor roll's folder.
  switch (options.action) {
    case nailfall::CommandLine::Action::help:
      return nailfall::print_to_standard_output(nailfall::usage_text());
    case nailfall::CommandLine::Action::version:
      return nailfall::print_to_standard_output("nailfall " NAILFALL_VERSION "\n");
    case nailfall::CommandLine::Action::send_win:
      return nailfall::send_win(options.send_win, options.to);
    case nailfall::CommandLine::Action::play:
      break;
  }
  const nailfall::Places places = nailfall::choose_places(
      options.desktop, options.data_dir, [](const char* name) { return std::getenv(name); });
  if (!places.error.empty()) {
    std::cerr << "nailfall: " << places.error << '\n';
    return 1;
  }
  // The roll's folder is checked before the first game, not found unusable at a win.
  const nailfall::OpenedFolder data = nailfall::open_data_folder(places);
  if (!data.error().empty()) {
    std::cerr << "nailfall: " << data.error() << '\n';
    return 1;
  }
  // A session to replay is read and checked whole, and the folder of one to record is looked
  // at, before the game starts.
  nailfall::SessionText replay;
  // The two failures differ in status: a file that cannot be read ends with kUsageStatus, one that
  // reads but holds a bad session with kReplayFault.
  if (!options.replay.empty()) {
    replay = nailfall::read_session_file(options.replay);
    if (!replay.error.empty()) {
      std::cerr << "nailfall: " << replay.error << '\n';
      return nailfall::kUsageStatus;
    }
    if (const std::string fault = nailfall::check_session(replay.text); !fault.empty()) {
      std::cerr << "nailfall: " << options.replay << ", " << fault << '\n';
      return nailfall::kReplayFault;
    }
  }
  // Looked at now because the session is written only as the program ends, when a bad path would
  // cost the whole recording.
  if (!options.record.empty()) {
    const std::string problem = nailfall::session_file_problem(options.record);
    if (!problem.empty()) {
      std::cerr << "nailfall: " << problem << '\n';
      return nailfall::kUsageStatus;
    }
  }
  // `data` lives until main() returns, so the folder it holds outlasts the run that uses
  // data.dir(). Without --replay the text is empty, which means play. Only the chosen branch is
  // evaluated, so the text is moved from only for the window.
  return options.headless ? nailfall::run_headless(options, data.dir(), replay.text)
                          : run_window(options, places, data.dir(), std::move(replay.text));
}
