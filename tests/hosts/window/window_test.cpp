// The window host on SDL's dummy drivers: events pushed as the desktop would send them, the
// game on its own thread, the window's loop on this one.
#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "flow/program.h"
#include "game/file_ops.h"
#include "hosts/common/system_files.h"
#include "hosts/window/window.h"
#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/temp_dir.h"
#include "testkit/sound_server.h"

// The system's sound client library keeps an allocation of its own to the end of the
// process; LeakSanitizer leaves it out.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

namespace nailfall {
namespace {

void push(const SDL_Event& event) {
  ASSERT_EQ(SDL_PushEvent(const_cast<SDL_Event*>(&event)), 1);
}

// A key press and the text the desktop sends with it, if any.
void press(SDL_Keycode key, Uint16 modifiers = KMOD_NONE, const char* text = nullptr) {
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.state = SDL_PRESSED;
  down.key.keysym.sym = key;
  down.key.keysym.mod = modifiers;
  push(down);
  if (text != nullptr) {
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::strncpy(typed.text.text, text, sizeof typed.text.text - 1);
    push(typed);
  }
}

void close_window() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  push(quit);
}

class DummyWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A fatal stop's message box must not find a real display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
  }
  testing::TempDir dir_;
};

TEST_F(DummyWindow, KeysReachTheGameAndTheWindowsOwnKeysDoNot) {
  std::vector<Key> keys;
  bool ended_by_close = false;
  const int status = play_in_window({}, [&](Host& host) {
    auto machine = std::make_unique<Machine>(host);
    machine->screen.set_screen();
    machine->screen.draw_box(0, 0, 639, 349, 6);
    // The picture goes to the window when the game waits. A wait longer than a display
    // refresh hands it over whenever the first picture went (on a slow machine the black
    // page may have gone already, and a shorter wait would end before the next is due).
    machine->count_wait(1000);
    press(SDLK_s, KMOD_NONE, "s");
    press(SDLK_RETURN);
    press(SDLK_UP);
    press(SDLK_m, KMOD_LALT, "m");  // sound off: the window's
    press(SDLK_PRINTSCREEN);        // a screenshot: the window's
    press(SDLK_a, KMOD_LCTRL);
    press(SDLK_e, KMOD_NONE, "\xC3\xA9");            // é
    press(SDLK_UNKNOWN, KMOD_NONE, "\xE2\x82\xAC");  // €: refused, with a beep
    for (int i = 0; i < 5; ++i) keys.push_back(machine->keyboard.next_key());
    // A busy poll gets its key too.
    press(SDLK_x, KMOD_NONE, "x");
    std::string polled;
    while (polled.empty()) polled = machine->keyboard.poll_key();
    keys.push_back(Key{static_cast<std::uint8_t>(polled[0]), 0});
    close_window();
    try {
      machine->keyboard.next_key();
    } catch (const ProgramEnd& end) {
      ended_by_close = end.status == 0;
      throw;
    }
    return 7;
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(ended_by_close);
  const std::vector<Key> expected = {{'s', 0}, {13, 0}, {0, 72}, {1, 0}, {130, 0}, {'x', 0}};
  EXPECT_EQ(keys, expected);

  // The screenshot: a 640 x 350 PNG of the page with its brown frame.
  std::vector<std::filesystem::path> shots;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    shots.push_back(entry.path());
  }
  ASSERT_EQ(shots.size(), 1u);
  const std::string name = shots[0].filename().string();
  EXPECT_TRUE(name.starts_with("nailfall-") && name.ends_with(".png") && name.size() == 28) << name;
  const std::string png = testing::read_file(shots[0]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, png.data(), png.size()));
  EXPECT_EQ(image.width, 640u);
  EXPECT_EQ(image.height, 350u);
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  const auto at = [&](int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 640 + x) * 3;
    return std::vector<int>{rgb[i], rgb[i + 1], rgb[i + 2]};
  };
  EXPECT_EQ(at(0, 0), (std::vector<int>{170, 85, 0}));
  EXPECT_EQ(at(639, 349), (std::vector<int>{170, 85, 0}));
  EXPECT_EQ(at(1, 1), (std::vector<int>{0, 0, 0}));
}

TEST_F(DummyWindow, TheWholeGameTakesItsKeysAheadAndEndsOnQ) {
  std::atomic<bool> watchdog_fired = false;
  std::atomic<bool> done = false;
  std::thread watchdog;
  const int status = play_in_window({}, [&](Host& host) {
    watchdog = std::thread([&] {
      for (int i = 0; i < 600 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!done) {
        watchdog_fired = true;
        close_window();
      }
    });
    // Typed ahead: the speed, Enter, a key that launches a ball, and Q at the next turn.
    press(SDLK_f, KMOD_NONE, "f");
    press(SDLK_RETURN);
    press(SDLK_SPACE, KMOD_NONE, " ");
    press(SDLK_q, KMOD_NONE, "q");
    const int code = run_program(host, DataFolder{&system_file_ops(), kCurrentFolder});
    done = true;
    return code;
  });
  done = true;
  watchdog.join();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(watchdog_fired);
}

// Three tones back to back, heard, above hearing and heard, through a sound server of the
// test's own, recorded from its output. On a loaded machine (the suite runs many tests at
// once) the server may run dry, breaking a tone, or the game may wake too late to queue a
// tone back to back, which then sounds whole but late; such a take is tried again, twice at
// most, and the last take is judged.
TEST_F(DummyWindow, TheTonesReachTheSoundServerWithTheirLengthsAndPitches) {
  testing::SoundServer server(dir_.path());
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  server.use();
  // Each tone lasts 4 x 22 = 88 counts, 132 periods of the sound clock: 226.6 ms.
  const double tone = 132.0 * 2048 / 1193180 * testing::SoundServer::kRate;  // samples
  std::vector<float> samples;
  std::vector<testing::SoundStretch> heard;
  for (int take = 0; take < 3; ++take) {
    ASSERT_TRUE(server.start_recording());
    const int status = play_in_window({}, [&](Host& host) {
      auto machine = std::make_unique<Machine>(host);
      // Let the device open, then the tones, then time for them to play.
      machine->count_wait(3000);
      machine->tones.sound_tone(1000, 4);
      machine->tones.sound_tone(27000, 4);
      machine->tones.sound_tone(500, 4);
      machine->count_wait(8000);
      close_window();
      machine->keyboard.next_key();
      return 3;
    });
    EXPECT_EQ(status, 0);
    samples = server.stop_recording();
    heard = testing::sound_stretches(samples, 8);
    const auto near = [&](std::int64_t samples_long) {
      return std::abs(static_cast<double>(samples_long) - tone) <= 2.0;
    };
    if (heard.size() == 2 && near(heard[0].end - heard[0].first) &&
        near(heard[1].first - heard[0].end) && near(heard[1].end - heard[1].first)) {
      break;
    }
  }
  unsetenv("SDL_AUDIODRIVER");
  ASSERT_EQ(heard.size(), 2u) << "the two heard tones, whole";
  // The tone above hearing: silence of its whole length between the two, no more.
  EXPECT_NEAR(static_cast<double>(heard[0].end - heard[0].first), tone, 2.0);
  EXPECT_NEAR(static_cast<double>(heard[1].first - heard[0].end), tone, 2.0);
  EXPECT_NEAR(static_cast<double>(heard[1].end - heard[1].first), tone, 2.0);
  // The pitches, from the sign changes: 1000.15 Hz and 500.07 Hz (divisors 1193 and 2386).
  const auto pitch = [&](std::int64_t from, std::int64_t to) {
    int changes = 0;
    for (auto n = static_cast<std::size_t>(from) + 1; n < static_cast<std::size_t>(to); ++n) {
      changes += (samples[n - 1] < 0) != (samples[n] < 0);
    }
    return changes / 2.0 / (static_cast<double>(to - from) / testing::SoundServer::kRate);
  };
  EXPECT_NEAR(pitch(heard[0].first + 200, heard[0].end - 200), 1193180.0 / 1193, 10.0);
  EXPECT_NEAR(pitch(heard[1].first + 200, heard[1].end - 200), 1193180.0 / 2386, 10.0);
}

TEST_F(DummyWindow, ClosingTheWindowEndsALongWaitAtOnce) {
  // In a child process: if the game did not end, the window would end the process without
  // it, and with a different status.
  const auto run = [] {
    bool ended = false;
    const auto start = std::chrono::steady_clock::now();
    const int status = play_in_window({}, [&](Host& host) {
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        close_window();
      }).detach();
      try {
        host.wait_until(host.now() + 60'000'000'000);
      } catch (const ProgramEnd&) {
        ended = true;
        throw;
      }
      return 5;
    });
    const auto took = std::chrono::steady_clock::now() - start;
    std::exit(status == 0 && ended && took < std::chrono::seconds(10) ? 42 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(42), "");
}

TEST_F(DummyWindow, AFatalStopIsReportedAndEndsWithStatus1) {
  const auto run = [] {
    std::exit(play_in_window({}, [](Host& host) {
      auto machine = std::make_unique<Machine>(host);
      machine->screen.move_cursor(30, 1);
      return 0;
    }));
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "Illegal function call.*move_cursor");
}

TEST_F(DummyWindow, WithoutADisplayItSaysSoInOneLineAndPointsToHeadless) {
  const auto run = [] { std::exit(play_in_window({}, [](Host&) { return 0; })); };
  // No desktop at all.
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "nailfall: no display.*--headless");
  // A desktop that is not there.
  setenv("DISPLAY", ":9876", 1);
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "nailfall: no display.*--headless");
}

}  // namespace
}  // namespace nailfall
