// The command line: chooses the host, sets it up and runs the program on it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/places.h"
#include "app/version.h"
#include "flow/program.h"
#include "hosts/headless/headless_host.h"
#include "hosts/headless/key_script.h"
#ifdef NAILFALL_HAVE_WINDOW
#include "app/window_module.h"
#include "hosts/window/options.h"
#endif

namespace {

constexpr int kUsageStatus = 2;

// Whether standard input is a file, which can be read whole before the game starts.
bool input_is_file() {
  struct stat status {};
  return fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode);
}

std::string read_standard_input() {
  std::string text;
  char buffer[65536];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text.append(buffer, got);
  return text;
}

// The next line of standard input, with its newline, parsed as a piece of the key script.
std::optional<nailfall::KeyScript> read_script_line(int& line_number) {
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return std::nullopt;
  nailfall::KeyScript piece = nailfall::read_key_script(line, line_number);
  ++line_number;
  return piece;
}

int run_headless(const nailfall::CommandLine& options, const nailfall::Places& places) {
  // A script in a file is checked whole before the game starts; one on a pipe or a terminal is
  // read line by line as the game asks for keys, so that a driver can answer each "wait".
  nailfall::KeyScript script;
  const bool from_file = input_is_file();
  if (from_file) {
    script = nailfall::read_key_script(read_standard_input());
    if (!script.error.empty()) {
      std::cerr << "nailfall: " << script.error << '\n';
      return kUsageStatus;
    }
  }
  const nailfall::LocalTime start = options.clock ? *options.clock : nailfall::current_local_time();
  nailfall::HeadlessHost host(std::move(script.items), start, options.real_time, std::cout,
                              std::cerr);
  // Shots are named from where the program started, whichever folder the roll is in.
  if (!places.data.empty()) host.set_shot_folder(places.start);
  int line_number = 1;
  if (!from_file) host.read_more_with([&line_number] { return read_script_line(line_number); });
  const int status = nailfall::run_program(host);
  std::cout.flush();
  // A run that lost some of the shots it was asked for did not do its job.
  if (status == 0 && host.failed_shots() > 0) return kUsageStatus;
  return status;
}

int run_window(const nailfall::CommandLine& options, const nailfall::Places& places) {
#ifdef NAILFALL_HAVE_WINDOW
  nailfall::WindowOptions window;
  window.fullscreen = options.fullscreen;
  window.scale = options.scale;
  window.mute = options.mute;
  window.screenshot_dir = places.pictures.string();
  return nailfall::play_in_window_module(window);
#else
  (void)options;
  (void)places;
  std::cerr << "nailfall: this build has no window; --headless plays without a display "
               "(see --help)\n";
  return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const nailfall::CommandLine options = nailfall::parse_command_line(arguments);
  if (!options.error.empty()) {
    std::cerr << "nailfall: " << options.error << "\nTry 'nailfall --help'.\n";
    return kUsageStatus;
  }
  switch (options.action) {
    case nailfall::CommandLine::Action::help:
      std::cout << nailfall::usage_text();
      return 0;
    case nailfall::CommandLine::Action::version:
      std::cout << "nailfall " NAILFALL_VERSION "\n";
      return 0;
    case nailfall::CommandLine::Action::play:
      break;
  }
  const nailfall::Places places = nailfall::choose_places(
      options.desktop, options.data_dir, [](const char* name) { return std::getenv(name); });
  const std::string problem =
      places.error.empty() ? nailfall::enter_data_folder(places) : places.error;
  if (!problem.empty()) {
    std::cerr << "nailfall: " << problem << '\n';
    return 1;
  }
  return options.headless ? run_headless(options, places) : run_window(options, places);
}
