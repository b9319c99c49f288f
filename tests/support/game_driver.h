// Plays the built program as another program would, through pipes: it reads the transcript
// line by line and answers each "wait" with a line of key script.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace nailfall::testing {

class GameDriver {
 public:
  // Starts the program with these arguments (after the program's path).
  GameDriver(const std::string& binary, const std::vector<std::string>& arguments);
  ~GameDriver();
  GameDriver(const GameDriver&) = delete;
  GameDriver& operator=(const GameDriver&) = delete;

  // Reads transcript lines up to the next "wait" that the keys sent so far do not answer;
  // false when the transcript ended first.
  bool next_wait();
  // Sends a line of key script; its newline is one more Enter.
  void send_line(std::string_view keys);
  // Sends bytes of key script as they are, with no newline; together with the bytes sent
  // before, they should complete one key for the wait the caller is at.
  void send_bytes(std::string_view bytes);
  // Closes the program's input, reads the rest of the transcript and returns the exit status
  // (128 + the signal for a program that a signal killed).
  int finish();
  // Sends a signal to the program.
  void signal(int number);
  // The program's process.
  pid_t pid() const { return pid_; }
  // Whether the program ended by exiting, rather than killed by a signal (after finish).
  bool exited() const { return exited_; }

  const std::vector<std::string>& lines() const { return lines_; }  // the transcript so far
  // Whether a text event with these bytes has been seen since line `from`.
  bool saw_text(std::string_view bytes, std::size_t from = 0) const;

 private:
  bool read_line(std::string& line);

  pid_t pid_ = -1;
  std::FILE* to_program_ = nullptr;
  std::FILE* from_program_ = nullptr;
  std::vector<std::string> lines_;
  int pending_keys_ = 0;  // keys sent that the program has not asked for yet
  int status_ = -1;
  bool exited_ = false;
};

}  // namespace nailfall::testing
