#include "hosts/window/window_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "machine/machine.h"
#include "machine/program_end.h"

namespace nailfall {
namespace {

// Ends the game (as a closed window would) if it is still running after a long time, so that a
// game stuck in a sleep fails its test instead of hanging it.
class Watchdog {
 public:
  explicit Watchdog(WindowHost& host)
      : thread_([this, &host] {
          std::unique_lock lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
            host.quit();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

TEST(WindowHost, KeysTypedFasterThanTheGameReadsThemAreAllRead) {
  // Fifteen keys typed before the game looks for any; it then reads them one after another
  // with nothing else between, the way the line editor reads keys that change nothing. Every
  // one must come without another key being pressed.
  const std::string typed = "abcdefghijklmno";
  const std::function<std::string(Machine&)> readers[] = {
      [](Machine& machine) { return std::string(1, machine.keyboard.next_key().code); },
      [](Machine& machine) { return machine.keyboard.poll_key(); },
  };
  for (const auto& read_key : readers) {
    WindowHost host(nullptr, 16'666'667, [] { return true; });
    for (const char c : typed) ASSERT_TRUE(host.press({static_cast<std::uint8_t>(c), 0}));
    auto machine = std::make_unique<Machine>(host);
    std::string read;
    {
      Watchdog watchdog(host);
      try {
        for (std::size_t i = 0; i < typed.size(); ++i) read += read_key(*machine);
      } catch (const ProgramEnd&) {
        ADD_FAILURE() << "the game slept with keys waiting in its queue";
      }
    }
    EXPECT_EQ(read, typed);
  }
}

}  // namespace
}  // namespace nailfall
