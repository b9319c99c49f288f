// An X server of a test's own: Xvfb on a free display it picks itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace nailfall::testing {

class Xvfb {
 public:
  // Starts the server with one screen of `screen` ("WxHxD"), its messages written to `log`.
  Xvfb(const std::string& log, const std::string& screen);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& display() const { return display_; }  // ":N"; empty if it did not start
  void kill_now();  // ends the server at once, as a crash would

 private:
  pid_t server_ = -1;
  std::string display_;
};

}  // namespace nailfall::testing
