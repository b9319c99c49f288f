// The game's words spoken through the desktop's speech service, speech-dispatcher. Its client
// library is loaded at run time, so that the program runs where it is not installed; the
// words go to it from a thread of their own, so that speaking never holds up the game.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "hosts/window/thread.h"

namespace nailfall {

class Speech {
 public:
  // Connects to the service; null, with `problem` saying why, without it.
  static std::unique_ptr<Speech> open(std::string& problem);
  ~Speech();
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  // Queues an utterance (UTF-8), spoken after those before it; from any thread.
  void say(std::string text);
  // Stops what is being spoken and drops what waits, as a key pressed does in a screen
  // reader; what is said after it is spoken. From any thread.
  void hush();

  struct Library;

 private:
  explicit Speech(std::unique_ptr<Library> library);
  void run();

  std::unique_ptr<Library> library_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;  // an empty text: hush
  bool stopping_ = false;
  SdlThread thread_;
};

}  // namespace nailfall
