/*
 * Runs a program as a child with its standard input and output joined to two pipes, and keeps each
 * output line it reads in lines_. next_wait and send_line take turns: one reads up to a wait that
 * no sent key covers, the other writes keys and adds the surplus to pending_keys_. finish closes
 * the input, drains the output and collects the exit status, so it comes last and once.
 */
#include "support/game_driver.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

extern char** environ;

namespace nailfall::testing {

GameDriver::GameDriver(const std::string& binary, const std::vector<std::string>& arguments) {
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child must not keep its own copy of input[1]: with that write end open, its standard input
  // would never reach end of file when finish closes ours.
  for (const int fd : {input[0], input[1], output[0], output[1]}) {
    posix_spawn_file_actions_addclose(&actions, fd);
  }
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  if (spawned != 0) throw std::runtime_error("cannot start " + binary);
  to_program_ = fdopen(input[1], "w");
  from_program_ = fdopen(output[0], "r");
  // A program that has ended must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
}

GameDriver::~GameDriver() {
  // status_ stays negative until finish has reaped the child, so a driver dropped early, as by a
  // failed test, kills and reaps it here.
  if (status_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (to_program_) std::fclose(to_program_);
  if (from_program_) std::fclose(from_program_);
}

bool GameDriver::read_line(std::string& line) {
  line.clear();
  int c;
  while ((c = std::fgetc(from_program_)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  return c != EOF || !line.empty();
}

bool GameDriver::next_wait() {
  std::string line;
  while (read_line(line)) {
    lines_.push_back(line);
    if (line.size() > 5 && line.compare(line.size() - 5, 5, " wait") == 0) {
      // After send_line("a") one key is pending, the newline: the next wait is passed over and the
      // one after it returns true.
      if (pending_keys_ == 0) return true;
      --pending_keys_;
    }
  }
  return false;
}

namespace {

// The key presses in a line of key script: one a character or key name, none for pauses and
// shots, one for the newline.
int keys_in(std::string_view line) {
  const auto starts_with = [](std::string_view tag, std::string_view word) {
    if (tag.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::tolower(static_cast<unsigned char>(tag[i])) != word[i]) return false;
    }
    return true;
  };
  // Starts at 1 for the newline. "a<pause>b" gives 3, and "<<" is a single key, a literal '<'. A
  // '<' with no closing '>' counts as a plain character.
  int keys = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const std::size_t end = line.find('>', i);
    if (line[i] == '<' && i + 1 < line.size() && line[i + 1] != '<' && end != line.npos) {
      std::string_view tag = line.substr(i + 1, end - i - 1);
      while (!tag.empty() && tag.front() == ' ') tag.remove_prefix(1);
      if (!starts_with(tag, "pause") && !starts_with(tag, "shot")) ++keys;
      i = end;
    } else {
      if (line[i] == '<' && i + 1 < line.size() && line[i + 1] == '<') ++i;
      // A UTF-8 character is one key.
      if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++keys;
    }
  }
  return keys;
}

}  // namespace

void GameDriver::send_line(std::string_view keys) {
  // The first key answers the wait the caller is at; the rest answer the waits to come.
  pending_keys_ += keys_in(keys) - 1;
  std::fwrite(keys.data(), 1, keys.size(), to_program_);
  std::fputc('\n', to_program_);
  std::fflush(to_program_);
}

void GameDriver::send_bytes(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), to_program_);
  std::fflush(to_program_);
}

int GameDriver::finish() {
  if (to_program_) {
    std::fclose(to_program_);
    to_program_ = nullptr;
  }
  // Read to end of file before waiting: a child blocked on a full output pipe would never exit,
  // and waitpid would hang.
  std::string line;
  while (read_line(line)) lines_.push_back(line);
  int status = 0;
  waitpid(pid_, &status, 0);
  exited_ = WIFEXITED(status);
  status_ = exited_ ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

void GameDriver::signal(int number) {
  kill(pid_, number);
}

bool GameDriver::saw_text(std::string_view bytes, std::size_t from) const {
  // The quotes are part of the match, so "over!" does not match a line ending in "Game over!".
  const std::string needle = " \"" + std::string(bytes) + "\"";
  for (std::size_t i = from; i < lines_.size(); ++i) {
    const std::string& line = lines_[i];
    if (line.find(" text ") != std::string::npos && line.size() >= needle.size() &&
        line.compare(line.size() - needle.size(), needle.size(), needle) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace nailfall::testing
