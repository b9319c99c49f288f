// The game played with a gamepad in a real window (Xvfb): a virtual game controller, plugged
// in while the window runs, types the speed entry and drops a ball; unplugged, another
// plugged in drops the next.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "flow/program.h"
#include "hosts/common/system_files.h"
#include "hosts/window/window.h"
#include "machine/host.h"
#include "support/temp_dir.h"
#include "testkit/process.h"
#include "testkit/xvfb.h"

// Libraries SDL opens on an X display keep buffers to the end of the process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\nleak:libpulse.so\n";
}

namespace nailfall {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The real host (set as the game starts), with the texts the game writes and the sections it
// runs noted on the way.
class NotingHost final : public Host {
 public:
  Host* inner = nullptr;
  Nanos now() override { return inner->now(); }
  LocalTime local_time() override { return inner->local_time(); }
  void wait_until(Nanos deadline) override { inner->wait_until(deadline); }
  void take_keys(KeyQueue& queue, KeyWait wait) override { inner->take_keys(queue, wait); }
  void display_changed(const Screen& screen) override { inner->display_changed(screen); }
  void tone(const ToneEvent& tone) override { inner->tone(tone); }
  std::uint64_t stops() override { return inner->stops(); }
  void text_written(int row, int column, int colour, std::string_view bytes) override {
    note(std::string(bytes));
    inner->text_written(row, column, colour, bytes);
  }
  void page_shown(int page) override { inner->page_shown(page); }
  void section_started(std::string_view name) override {
    note("section " + std::string(name));
    inner->section_started(name);
  }
  void fatal_stop(std::string_view message, std::string_view place) override {
    inner->fatal_stop(message, place);
  }

  // Waits until the game has noted `what` `times` times; false if not in time.
  bool wait_for(const std::string& what, int times = 1) {
    std::unique_lock lock(mutex_);
    return noted_.wait_for(lock, 20s, [&] { return count(what) >= times; });
  }
  int count(const std::string& what) const {
    return static_cast<int>(std::count(notes_.begin(), notes_.end(), what));
  }

 private:
  void note(std::string what) {
    {
      std::lock_guard lock(mutex_);
      notes_.push_back(std::move(what));
    }
    noted_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable noted_;
  std::vector<std::string> notes_;
};

// A standard pad of SDL's virtual joysticks, plugged in while it lives.
class VirtualPad {
 public:
  VirtualPad() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Test pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
    // The window opens the pad as it sees it come.
    std::this_thread::sleep_for(300ms);
  }
  ~VirtualPad() {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    std::this_thread::sleep_for(100ms);
  }
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  bool plugged() const { return joystick_ != nullptr; }
  // Presses the button and lets it go, each held for longer than the window reads pads.
  void press(SDL_GameControllerButton button) {
    SDL_JoystickSetVirtualButton(joystick_, button, SDL_PRESSED);
    std::this_thread::sleep_for(60ms);
    SDL_JoystickSetVirtualButton(joystick_, button, SDL_RELEASED);
    std::this_thread::sleep_for(60ms);
  }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

TEST(Gamepad, APadPluggedInPlaysATurnAndAnotherPluggedInAfterItPlaysTheNext) {
  if (!testing::on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  testing::TempDir dir;
  testing::Xvfb server((dir.path() / "xvfb.log").string(), "1024x768x24");
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");

  NotingHost game;
  std::vector<std::string> failures;
  // The player: waits for the game to ask, then presses the pad's buttons.
  std::thread player([&] {
    const auto check = [&](bool ok, const char* what) {
      if (!ok) failures.emplace_back(what);
      return ok;
    };
    const auto until = Clock::now() + 10s;
    // The window starts SDL's game controllers once it shows its first picture.
    while (SDL_WasInit(SDL_INIT_GAMECONTROLLER) == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
    // Each step stops at the first that fails.
    [&] {
      if (!check(game.wait_for("Set balldrop speed"), "no speed prompt")) return;
      {
        VirtualPad pad;
        if (!check(pad.plugged(), "no virtual pad")) return;
        pad.press(SDL_CONTROLLER_BUTTON_B);
        if (!check(game.wait_for("Q"), "B typed no Q")) return;
        pad.press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        if (!check(game.wait_for("S"), "D-pad Left typed no S")) return;
        // Enter: "QS" is no speed, and the game goes on at the one it has.
        pad.press(SDL_CONTROLLER_BUTTON_A);
        if (!check(game.wait_for("Press a key (Q to Quit)"), "A ended no speed entry")) return;
        pad.press(SDL_CONTROLLER_BUTTON_A);
        if (!check(game.wait_for("section fly_ball"), "A dropped no ball")) return;
        if (!check(game.wait_for("Press a key (Q to Quit)", 2), "the turn did not end")) return;
      }
      {
        VirtualPad other;
        if (!check(other.plugged(), "no second virtual pad")) return;
        other.press(SDL_CONTROLLER_BUTTON_Y);  // Y: any key drops
        check(game.wait_for("section fly_ball", 2), "the second pad dropped no ball");
      }
      // Unplugged while the window runs, as the first.
      std::this_thread::sleep_for(200ms);
    }();
    // Ends the game as a closed window does.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const int status = play_in_window({}, [&](Host& host) {
    game.inner = &host;
    return run_program(game, DataFolder{&system_file_ops(), kCurrentFolder});
  });
  player.join();
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace nailfall
