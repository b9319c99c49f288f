// What the roll server's tests run: real won and lost sessions recorded by the built program,
// the built server as a process of its own, and a throwaway PostgreSQL cluster.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace nailfall::testing {

// A session recorded by the headless program, winning with this name (or, with an empty
// name, lost). `roll`, when given, is the honor roll of the folder it is played in.
std::string recorded_session(const std::string& name, const std::string& roll = "");

// A PostgreSQL cluster of its own on a local socket in a scratch folder, run by an ordinary
// user (nobody, when the tests run as root), removed when it goes.
class PostgresCluster {
 public:
  PostgresCluster();
  ~PostgresCluster();
  PostgresCluster(const PostgresCluster&) = delete;
  PostgresCluster& operator=(const PostgresCluster&) = delete;

  // Empty when it runs, else why not.
  const std::string& problem() const { return problem_; }
  // A libpq URL of a fresh database of the cluster.
  std::string new_database();

 private:
  std::string run(const std::string& command);  // as the cluster's user; its output

  std::filesystem::path dir_;
  std::string bin_;
  std::string as_user_;  // the prefix that runs a command as the cluster's user
  int port_ = 0;
  int databases_ = 0;
  int watch_ = -1;  // the pipe whose end stops the cluster
  std::string problem_;
};

// The built server, started on a port of its own and stopped with SIGTERM.
class RollProcess {
 public:
  // Starts `nailfall-roll serve --db DB --listen 127.0.0.1:0` with the extra arguments.
  RollProcess(const std::string& db, const std::string& extra = "--rate 0");
  ~RollProcess();
  RollProcess(const RollProcess&) = delete;
  RollProcess& operator=(const RollProcess&) = delete;

  int port() const { return port_; }
  const std::string& output() const { return output_; }
  // Sends SIGTERM and returns the exit status (-1 if a signal ended it or it hung).
  int stop();

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string output_;
  std::filesystem::path out_;
};

}  // namespace nailfall::testing
