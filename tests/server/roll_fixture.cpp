#include "server/roll_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "support/first_games.h"
#include "support/temp_dir.h"
#include "testkit/process.h"

namespace nailfall::testing {
namespace {

std::filesystem::path scratch_folder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The shell's quoting of a word.
std::string quoted(const std::string& word) {
  std::string text = "'";
  for (const char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return text + "'";
}

}  // namespace

std::string recorded_session(const std::string& name, const std::string& roll) {
  const FirstGames& games = first_games(NAILFALL_BINARY);
  const std::filesystem::path dir = scratch_folder("nailfall-win");
  if (!roll.empty()) write_file(dir / "NAILFALL.DAT", roll);
  // Enter launches every ball; a win signs with the name and declines another game.
  const std::string script = name.empty()
                                 ? "F\n" + std::string(400, '\n')
                                 : "F\n" + std::string(games.won_turns, '\n') + name + "\nn";
  write_file(dir / "script", script);
  const std::string clock = name.empty() ? games.lost_clock : games.won_clock;
  const std::string command = "cd " + quoted(dir.string()) + " && " + quoted(NAILFALL_BINARY) +
                              " --headless --clock " + quoted(clock) +
                              " --record game.session < script > /dev/null";
  const int status = std::system(command.c_str());
  std::string session = read_file(dir / "game.session");
  std::filesystem::remove_all(dir);
  if (status != 0 || session.empty()) ADD_FAILURE() << "the game was not recorded: " << command;
  return session;
}

// ---- PostgreSQL ----------------------------------------------------------------------------

PostgresCluster::PostgresCluster() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", error)) {
    if (std::filesystem::exists(entry.path() / "bin" / "initdb")) {
      bin_ = (entry.path() / "bin").string();
    }
  }
  if (bin_.empty()) {
    problem_ = "skipped: no PostgreSQL (initdb not found under /usr/lib/postgresql)";
    return;
  }
  dir_ = scratch_folder("nailfall-pg");
  // PostgreSQL refuses to run as root: an ordinary user runs it.
  if (geteuid() == 0) {
    if (std::system(("chown nobody " + quoted(dir_.string())).c_str()) != 0) {
      problem_ = "cannot give the cluster's folder to nobody";
      return;
    }
    as_user_ = "runuser -u nobody -- ";
  }
  port_ = 20000 + static_cast<int>(std::random_device{}() % 20000);
  const std::string data = (dir_ / "data").string();
  run(quoted(bin_ + "/initdb") + " -D " + quoted(data) + " -U roll --auth=trust -E UTF8 --no-sync");
  run(quoted(bin_ + "/pg_ctl") + " -D " + quoted(data) + " -l " + quoted((dir_ / "log").string()) +
      " -w -o " +
      quoted("-k " + dir_.string() + " -c listen_addresses= -p " + std::to_string(port_) +
             " -c fsync=off") +
      " start");
  if (!std::filesystem::exists(dir_ / (".s.PGSQL." + std::to_string(port_)))) {
    problem_ = "the PostgreSQL cluster did not start: " + read_file(dir_ / "log");
    return;
  }
  // A watch that stops the cluster when this process ends, however it ends (a test killed
  // at its time limit runs no destructor): it waits for the end of a pipe only we hold.
  int watch[2];
  if (pipe2(watch, O_CLOEXEC) == 0) {
    const std::string stop = as_user_ + quoted(bin_ + "/pg_ctl") + " -D " +
                             quoted((dir_ / "data").string()) + " -m immediate -w stop" +
                             " >/dev/null 2>&1; rm -rf " + quoted(dir_.string());
    if (fork() == 0) {
      close(watch[1]);
      char byte;
      while (read(watch[0], &byte, 1) != 0) {
      }
      // The test's scratch folder, where it stands, is gone by then.
      _exit(chdir("/") == 0 && std::system(stop.c_str()) == 0 ? 0 : 1);
    }
    close(watch[0]);
    watch_ = watch[1];
  }
}

PostgresCluster::~PostgresCluster() {
  if (!dir_.empty()) {
    if (problem_.empty()) {
      run(quoted(bin_ + "/pg_ctl") + " -D " + quoted((dir_ / "data").string()) +
          " -m fast -w stop");
    }
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  // The watch finds the cluster stopped and removed.
  if (watch_ >= 0) close(watch_);
}

std::string PostgresCluster::run(const std::string& command) {
  const std::string line = as_user_ + "sh -c " + quoted(command) + " 2>&1";
  std::FILE* pipe = popen(line.c_str(), "r");
  std::string output;
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    output.append(buffer.data(), got);
  pclose(pipe);
  return output;
}

std::string PostgresCluster::new_database() {
  const std::string name = "roll" + std::to_string(++databases_);
  run(quoted(bin_ + "/createdb") + " -h " + quoted(dir_.string()) + " -p " + std::to_string(port_) +
      " -U roll " + name);
  return "postgresql://roll@/" + name + "?host=" + dir_.string() + "&port=" + std::to_string(port_);
}

// ---- The server ----------------------------------------------------------------------------

RollProcess::RollProcess(const std::string& db, const std::string& extra) {
  out_ = scratch_folder("nailfall-roll-out") / "out";
  std::vector<std::string> words = {NAILFALL_ROLL_BINARY, "serve",      "--db", db,
                                    "--listen",           "127.0.0.1:0"};
  std::string rest = extra;
  while (!rest.empty()) {
    const std::size_t space = rest.find(' ');
    words.push_back(rest.substr(0, space));
    rest = space == std::string::npos ? "" : rest.substr(space + 1);
  }
  Streams streams;
  streams.out = out_.string();
  streams.err = out_.string() + ".err";
  streams.default_signals = true;
  pid_ = spawn(words, environment_with({}, {}), streams);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    output_ = read_file(out_);
    const std::size_t at = output_.find("127.0.0.1:");
    const std::size_t end = output_.find('/', at == std::string::npos ? 0 : at);
    if (at != std::string::npos && end != std::string::npos) {
      port_ = std::atoi(output_.substr(at + 10, end - at - 10).c_str());
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the server did not start: " << read_file(out_.string() + ".err");
}

RollProcess::~RollProcess() {
  if (pid_ > 0) stop();
  std::filesystem::remove_all(out_.parent_path());
}

int RollProcess::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const int status = wait_exit(pid_, std::chrono::seconds(60));
  pid_ = -1;
  output_ = read_file(out_);
  return status;
}

}  // namespace nailfall::testing
