#include "app/run_headless.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "app/command_line.h"
#include "flow/program.h"
#include "hosts/common/calendar.h"
#include "hosts/headless/headless_host.h"
#include "hosts/headless/key_script.h"

namespace nailfall {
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
std::optional<KeyScript> read_script_line(int& line_number) {
  std::string line;
  int c;
  while ((c = std::getchar()) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  if (line.empty()) return std::nullopt;
  KeyScript piece = read_key_script(line, line_number);
  ++line_number;
  return piece;
}

}  // namespace

int run_headless(const CommandLine& options) {
  // A script in a file is checked whole before the game starts; one on a pipe or a terminal is
  // read line by line as the game asks for keys, so that a driver can answer each "wait".
  KeyScript script;
  const bool from_file = input_is_file();
  if (from_file) {
    script = read_key_script(read_standard_input());
    if (!script.error.empty()) {
      std::cerr << "nailfall: " << script.error << '\n';
      return kUsageStatus;
    }
  }
  const LocalTime start = options.clock ? *options.clock : current_local_time();
  HeadlessHost host(std::move(script.items), start, options.real_time, std::cout, std::cerr);
  int line_number = 1;
  if (!from_file) host.read_more_with([&line_number] { return read_script_line(line_number); });
  const int status = run_program(host);
  std::cout.flush();
  // A run that lost some of the shots it was asked for did not do its job.
  if (status == 0 && host.failed_shots() > 0) return kUsageStatus;
  return status;
}

}  // namespace nailfall
