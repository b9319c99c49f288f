// The program as a player runs it: a real window on an X server (Xvfb), keys typed with
// xdotool, the window's pixels read back from the server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hosts/window/scaler.h"
#include "hosts/window/window.h"
#include "machine/machine.h"
#include "machine/screen.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"
#include "testkit/process.h"
#include "testkit/xvfb.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nailfall {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using testing::environment_with;
using testing::on_path;
using testing::wait_exit;

// Starts a program; its standard error goes to `errors` if given. Signals are at their
// defaults in it, whatever this process ignores.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& env,
            const std::string& errors = "") {
  return testing::spawn(words, env, {.err = errors, .default_signals = true});
}

struct Colour {
  int r, g, b;
  friend bool operator==(const Colour&, const Colour&) = default;
};
constexpr Colour kBrown{170, 85, 0};
constexpr Colour kBlack{0, 0, 0};

std::ostream& operator<<(std::ostream& out, const Colour& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The pixels of a window, read from the server.
class Picture {
 public:
  Picture(Display* display, Window window, int width, int height)
      : image_(XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap)) {}
  ~Picture() {
    if (image_ != nullptr) XDestroyImage(image_);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  bool good() const { return image_ != nullptr; }
  unsigned long raw(int x, int y) const { return XGetPixel(image_, x, y); }
  Colour at(int x, int y) const {
    const unsigned long p = XGetPixel(image_, x, y);
    return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
            static_cast<int>(p & 0xFF)};
  }

 private:
  XImage* image_;
};

class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!on_path("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    xvfb_.emplace((dir_.path() / "xvfb.log").string(), "1280x1024x24");
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
    display_name_ = xvfb_->display();
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
  }

  void TearDown() override {
    if (game_ > 0) {
      kill(game_, SIGKILL);
      waitpid(game_, nullptr, 0);
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    xvfb_.reset();
  }

  // The sound goes to SDL's dummy device unless `sound` names other settings.
  std::vector<std::string> game_environment(const std::vector<std::string>& sound = {
                                                "SDL_AUDIODRIVER=dummy"}) const {
    std::vector<std::string> set = {
        "DISPLAY=" + display_name_,
        "LSAN_OPTIONS=print_suppressions=0:suppressions=" NAILFALL_LSAN_SUPPRESSIONS};
    set.insert(set.end(), sound.begin(), sound.end());
    set.insert(set.end(), extra_environment_.begin(), extra_environment_.end());
    return environment_with(set, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER",
                                  "AUDIODEV", "XDG_DATA_HOME", "XDG_CONFIG_HOME"});
  }

  // Starts the program and waits until its window is mapped and shows the speed prompt.
  void start(const std::vector<std::string>& arguments = {},
             const std::vector<std::string>& sound = {"SDL_AUDIODRIVER=dummy"}) {
    std::vector<std::string> words = {NAILFALL_BINARY};
    words.insert(words.end(), arguments.begin(), arguments.end());
    game_ = spawn(words, game_environment(sound), errors_file());
    ASSERT_GT(game_, 0);
    const auto until = Clock::now() + 10s;
    while (window_ == 0 && Clock::now() < until) {
      window_ = find_window();
      if (window_ == 0) std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(window_, 0u) << "no window";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    width_ = attributes.width;
    height_ = attributes.height;
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    ASSERT_TRUE(wait_for_picture([&](const Picture& p) { return has_yellow(p); }, 10s))
        << "no speed prompt";
  }

  // The window's title as the server has it.
  std::string title() {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window_, &name) && name != nullptr) {
      text = name;
      XFree(name);
    }
    return text;
  }

  // Waits until the window's title passes the test; false if it has not in time.
  bool wait_for_title(const std::function<bool(const std::string&)>& test,
                      std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      if (test(title())) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  Window find_window() {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes{};
        if (XFetchName(display_, children[i], &name) && name != nullptr) {
          if (std::strcmp(name, "Nailfall") == 0 &&
              XGetWindowAttributes(display_, children[i], &attributes) &&
              attributes.map_state == IsViewable) {
            found = children[i];
          }
          XFree(name);
        }
      }
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  bool wait_for_picture(const std::function<bool(const Picture&)>& test,
                        std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      Picture picture(display_, window_, width_, height_);
      if (picture.good() && test(picture)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // Whether the speed prompt's yellow text shows in the upper left of the board.
  bool has_yellow(const Picture& p) const {
    for (int y = height_ / 35; y < height_ / 5; y += 2) {
      for (int x = width_ / 8; x < width_ / 2; x += 2) {
        if (p.at(x, y) == Colour{255, 255, 85}) return true;
      }
    }
    return false;
  }

  void xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"xdotool"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const pid_t pid = spawn(words, game_environment());
    ASSERT_GT(pid, 0);
    ASSERT_EQ(wait_exit(pid, 10s), 0) << "xdotool " << arguments.front();
  }

  // Closes the window as a window manager's close button does.
  void close_window() {
    const Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(delete_window);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &close);
    XFlush(display_);
  }

  // Ends the run: the program's exit status (-1 if it did not end in time).
  int finish(std::chrono::milliseconds limit) {
    const int status = wait_exit(game_, limit);
    game_ = -1;
    return status;
  }

  std::string errors_file() const { return (dir_.path() / "stderr").string(); }

  testing::TempDir dir_;
  std::vector<std::string> extra_environment_;  // more variables for the program
  std::optional<testing::Xvfb> xvfb_;
  pid_t game_ = -1;
  std::string display_name_;
  Display* display_ = nullptr;
  Window window_ = 0;
  int width_ = 0, height_ = 0;
};

// The window rows that lie wholly inside page row y, for a picture `height` tall.
std::pair<int, int> pure_rows(int y, int height) {
  const int first = (y * height + kScreenHeight - 1) / kScreenHeight;
  const int end = (y + 1) * height / kScreenHeight;
  return {first, end};
}

TEST_F(XvfbWindow, ShowsTheBoardAt43AndPlaysABallAndEndsOnQ) {
  start();
  // The largest whole multiple of 640 x 480 on a 1280 x 1024 screen.
  ASSERT_EQ(width_, 1280);
  ASSERT_EQ(height_, 960);
  {
    Picture p(display_, window_, width_, height_);
    ASSERT_TRUE(p.good());
    // Each page pixel is two window pixels wide and 960/350 tall: the brown double frame,
    // boxes (80, 0)-(540, 349) and (83, 2)-(537, 347), lies where that scale puts it.
    const auto column = [](int page_x) { return 2 * page_x; };
    for (const int page_y : {5, 175, 344}) {
      const int row = pure_rows(page_y, height_).first;
      for (const int page_x : {80, 83, 537, 540}) {
        EXPECT_EQ(p.at(column(page_x), row), kBrown) << page_x << ", " << page_y;
        EXPECT_EQ(p.at(column(page_x) + 1, row), kBrown) << page_x << ", " << page_y;
      }
      EXPECT_EQ(p.at(column(81), row), kBlack);
      EXPECT_EQ(p.at(column(539), row), kBlack);
    }
    for (const int page_y : {0, 2, 347, 349}) {
      const auto [first, end] = pure_rows(page_y, height_);
      ASSERT_LT(first, end) << page_y;
      for (int row = first; row < end; ++row) {
        EXPECT_EQ(p.at(column(200), row), kBrown) << "row " << row;
        EXPECT_EQ(p.at(column(320), row), page_y <= 2 ? kBlack : kBrown) << "row " << row;
      }
    }
    const auto [black_first, black_end] = pure_rows(1, height_);
    for (int row = black_first; row < black_end; ++row) EXPECT_EQ(p.at(column(200), row), kBlack);
    // Page row 348, between the bottom edges, ends 2.74 window rows above the bottom.
    EXPECT_EQ(p.at(column(200), pure_rows(348, height_).first), kBlack);
  }

  xdotool({"type", "--delay", "30", "f"});
  xdotool({"key", "Return"});
  xdotool({"key", "space"});
  // The ball, blue, falls inside the frame (the tray's balls lie outside it).
  const bool ball = wait_for_picture(
      [&](const Picture& p) {
        for (int y = 40; y < height_ - 20; y += 3) {
          for (int x = 2 * 90; x < 2 * 530; x += 3) {
            if (p.at(x, y) == Colour{0, 0, 170}) return true;
          }
        }
        return false;
      },
      15s);
  EXPECT_TRUE(ball) << "no ball fell";
  xdotool({"key", "q"});
  EXPECT_EQ(finish(20s), 0) << testing::read_file(errors_file());
}

TEST_F(XvfbWindow, KeysTypedFasterThanTheGameReadsThemAreAllUsed) {
  start();
  // The program is stopped while the keys are typed, so they reach it all at once, faster than
  // it reads them: letters with three Up keys after each, which the line editor takes without
  // changing the picture. The program must echo every letter without another key pressed.
  const std::string letters = "abcd";
  ASSERT_EQ(kill(game_, SIGSTOP), 0);
  int typed = 0;
  for (const char letter : letters) {
    xdotool({"type", std::string(1, letter)});
    ++typed;
    if (letter != letters.back()) {
      xdotool({"key", "Up", "Up", "Up"});
      typed += 3;
    }
  }
  ASSERT_EQ(kill(game_, SIGCONT), 0);
  // The speed prompt's "? " ends in column 16 of row 5; the echo starts in column 17. A cell
  // shows a letter when its upper rows hold yellow (the cursor mark lies in the lowest rows).
  const auto echoed = [&](const Picture& p) {
    int cells = 0;
    for (int column = 17; column < 17 + 10; ++column) {
      bool yellow = false;
      for (int y = 4 * 14; y < 4 * 14 + 10 && !yellow; ++y) {
        for (int x = (column - 1) * 8; x < column * 8 && !yellow; ++x) {
          yellow = p.at(2 * x, pure_rows(y, height_).first) == Colour{255, 255, 85};
        }
      }
      cells += yellow;
    }
    return cells;
  };
  int used = 0;
  wait_for_picture(
      [&](const Picture& p) {
        used = echoed(p);
        return used == static_cast<int>(letters.size());
      },
      20s);
  RecordProperty("keys_typed", typed);
  RecordProperty("letters_echoed", used);
  EXPECT_EQ(used, static_cast<int>(letters.size())) << "of " << typed << " keys typed ahead";
  xdotool({"key", "Return", "q"});
  EXPECT_EQ(finish(20s), 0) << testing::read_file(errors_file());
}

TEST_F(XvfbWindow, TheScaleOptionSetsTheWindowSize) {
  start({"--scale", "1"});
  EXPECT_EQ(width_, 640);
  EXPECT_EQ(height_, 480);
  Picture p(display_, window_, width_, height_);
  EXPECT_EQ(p.at(80, pure_rows(175, height_).first), kBrown);
  EXPECT_EQ(p.at(80, 479), kBrown);  // the bottom edge reaches the window's last row
}

TEST_F(XvfbWindow, AScaleLargerThanTheDesktopIsLoweredWithANote) {
  start({"--scale", "16"});
  EXPECT_EQ(width_, 1280);
  EXPECT_EQ(height_, 960);
  xdotool({"key", "q", "Return"});
  EXPECT_EQ(finish(20s), 0);
  EXPECT_EQ(testing::read_file(errors_file()),
            "nailfall: --scale 16 is larger than the desktop (1280 x 1024); the window opens at "
            "1280 x 960\n");
}

TEST_F(XvfbWindow, FromTheMenuAScreenshotGoesToThePicturesFolderAndTheTitleSaysSo) {
  const std::filesystem::path home = dir_.path() / "home";
  std::filesystem::create_directories(home / ".config");
  std::filesystem::create_directories(home / "Shots");
  testing::write_file(home / ".config/user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Shots\"\n");
  extra_environment_ = {"HOME=" + home.string()};
  start({"--desktop"});
  // The notice keeps what the title says of the sound.
  xdotool({"key", "alt+m"});
  ASSERT_TRUE(
      wait_for_title([](const std::string& text) { return text == "Nailfall (sound off)"; }, 10s))
      << title();
  xdotool({"key", "Print"});
  std::string saved;
  ASSERT_TRUE(wait_for_title(
      [&](const std::string& text) {
        saved = text;
        return text.starts_with("Nailfall (sound off) - saved nailfall-");
      },
      10s))
      << saved;
  const std::string name = saved.substr(saved.find("nailfall-"));
  EXPECT_TRUE(name.ends_with(".png")) << name;
  EXPECT_EQ(testing::read_file(home / "Shots" / name).substr(1, 3), "PNG") << name;
  // The notice goes after a few seconds.
  EXPECT_TRUE(
      wait_for_title([](const std::string& text) { return text == "Nailfall (sound off)"; }, 10s))
      << title();
  xdotool({"key", "q", "Return"});
  EXPECT_EQ(finish(20s), 0) << testing::read_file(errors_file());
  EXPECT_EQ(testing::read_file(errors_file()),
            "nailfall: screenshot " + (home / "Shots" / name).string() + "\n");
  // Nothing but the folders of the desktop in the home folder; the data folder is made.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(home)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".config", ".local", "Shots"}));
  EXPECT_TRUE(std::filesystem::is_directory(home / ".local/share/nailfall"));
}

TEST_F(XvfbWindow, FullScreenFillsTheDisplayWithBarsAboveAndBelow) {
  start({"--fullscreen"});
  ASSERT_EQ(width_, 1280);
  ASSERT_EQ(height_, 1024);
  // The 4:3 picture, 1280 x 960, sits between bars of 32 rows.
  Picture p(display_, window_, width_, height_);
  for (int row = 0; row < 32; ++row) EXPECT_EQ(p.at(400, row), kBlack) << row;
  EXPECT_EQ(p.at(400, 32), kBrown);        // the frame's top edge
  EXPECT_EQ(p.at(400, 32 + 959), kBrown);  // its bottom edge
  for (int row = 32 + 960; row < 1024; ++row) EXPECT_EQ(p.at(400, row), kBlack) << row;
}

TEST_F(XvfbWindow, ClosingTheWindowEndsTheProgramAtOnceWithStatus0) {
  start();
  close_window();
  EXPECT_EQ(finish(3s), 0) << testing::read_file(errors_file());
}

TEST_F(XvfbWindow, SigtermCtrlCAndHangUpEndTheProgramAtOnceWithStatus0) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    window_ = 0;
    start();
    kill(game_, signal);
    EXPECT_EQ(finish(3s), 0) << strsignal(signal) << testing::read_file(errors_file());
  }
}

TEST_F(XvfbWindow, AWindowDestroyedByAnotherProgramEndsItLikeAClose) {
  start();
  XDestroyWindow(display_, window_);
  XSync(display_, False);
  EXPECT_EQ(finish(5s), 0) << testing::read_file(errors_file());
  EXPECT_EQ(testing::read_file(errors_file()), "");
}

TEST_F(XvfbWindow, ALostDisplayEndsItWithItsOwnMessage) {
  start();
  // The test lets go of the server first: its own connection would be lost too.
  XCloseDisplay(display_);
  display_ = nullptr;
  xvfb_->kill_now();
  EXPECT_EQ(finish(5s), 1);
  EXPECT_EQ(testing::read_file(errors_file()),
            "nailfall: the connection to the display was lost\n");
}

// The viewable top-level windows.
int no_x_error(Display* /*display*/, XErrorEvent* /*error*/) {
  return 0;
}

int viewable_windows(Display* display) {
  // A window may go between the listing and the look at it: it is then not viewable, and the
  // error that the look gets is no fault of the test's.
  const XErrorHandler before = XSetErrorHandler(no_x_error);
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  int found = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes attributes{};
      found += XGetWindowAttributes(display, children[i], &attributes) &&
               attributes.map_state == IsViewable;
    }
    if (children != nullptr) XFree(children);
  }
  XSync(display, False);
  XSetErrorHandler(before);
  return found;
}

TEST_F(XvfbWindow, TheErrorBoxOfAFatalStopGoesWithASigterm) {
  // A game that stops at once, in a child process: its window shows, then the error box.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("DISPLAY", display_name_.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    signal(SIGTERM, SIG_DFL);
    _exit(play_in_window({}, [](Host& host) {
      Machine machine(host);
      machine.screen.set_screen();
      machine.count_wait(2000);  // the window shows the page first
      machine.screen.move_cursor(30, 1);
      return 0;
    }));
  }
  game_ = child;
  const auto until = Clock::now() + 20s;
  while (viewable_windows(display_) < 2 && Clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(viewable_windows(display_), 2) << "no error box beside the window";
  kill(child, SIGTERM);
  EXPECT_EQ(finish(5s), 1);
  // The box's own process is gone with the program, and the box with it.
  const auto gone = Clock::now() + 5s;
  while (viewable_windows(display_) > 0 && Clock::now() < gone) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(viewable_windows(display_), 0);
}

TEST_F(XvfbWindow, WithoutASoundDeviceItPlaysSilentAndSaysSoInOneLine) {
  // A sound system without the card it is asked for, and one that does not exist.
  const std::vector<std::vector<std::string>> sounds = {{"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:97"},
                                                        {"SDL_AUDIODRIVER=no-such-sound"}};
  for (const auto& sound : sounds) {
    window_ = 0;
    start({}, sound);
    xdotool({"type", "--delay", "30", "f"});
    xdotool({"key", "Return", "q"});
    EXPECT_EQ(finish(20s), 0) << sound[0] << testing::read_file(errors_file());
    const std::string errors = testing::read_file(errors_file());
    EXPECT_TRUE(errors.starts_with("nailfall: no sound")) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
}

// The page in a PNG of the screen's colours.
std::optional<Page> page_of(const testing::Picture& png) {
  if (png.width != kScreenWidth || png.height != kScreenHeight) return std::nullopt;
  auto page = std::make_optional<Page>();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      int colour = 0;
      while (colour < 16 && !png.has(x, y, colour)) ++colour;
      if (colour == 16) return std::nullopt;
      (*page)[static_cast<std::size_t>(y * kScreenWidth + x)] = static_cast<std::uint8_t>(colour);
    }
  }
  return page;
}

// Whether the line is a look for keys that moved some in the queue at once, with no empty look
// before it: keys typed while the game was busy (a flight, the deal).
bool typed_ahead(const std::string& line, const std::string& before) {
  return line.starts_with("poll ") && !line.starts_with("poll x") && !before.starts_with("poll");
}

TEST_F(XvfbWindow, ARecordedGameWithTypeAheadReplaysHeadlessToTheWindowsLastPicture) {
  const std::string session = (dir_.path() / "game.session").string();
  start({"--scale", "1", "--record", session});
  ASSERT_EQ(width_, 640);
  ASSERT_EQ(height_, 480);
  // Keys at random moments: the medium speed, then three balls, the second launched while
  // the first still falls. Three balls cannot end the game before the last key is read.
  const unsigned seed = std::random_device{}();
  RecordProperty("seed", static_cast<int>(seed));
  std::mt19937 random(seed);
  const auto pause = [&](int from_ms, int to_ms) {
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(from_ms, to_ms)(random)));
  };
  xdotool({"key", "m", "Return"});
  pause(0, 1500);
  xdotool({"key", "space"});
  pause(300, 800);
  xdotool({"key", "space"});
  pause(0, 2500);
  xdotool({"key", "x"});
  // The game settles at a prompt: the picture stays the same for a second and a half.
  std::vector<unsigned long> last(static_cast<std::size_t>(width_ * height_));
  const auto settled = [&] {
    const auto until = Clock::now() + 60s;
    int same = 0;
    while (same < 15 && Clock::now() < until) {
      std::this_thread::sleep_for(100ms);
      Picture p(display_, window_, width_, height_);
      if (!p.good()) return false;
      bool changed = false;
      for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
          const unsigned long pixel = p.raw(x, y);
          unsigned long& seen = last[static_cast<std::size_t>(y * width_ + x)];
          changed |= pixel != seen;
          seen = pixel;
        }
      }
      same = changed ? 0 : same + 1;
    }
    return same >= 15;
  };
  ASSERT_TRUE(settled()) << "the game did not settle at a prompt";
  // F12 saves the session so far beside the screenshots, and the title says so.
  xdotool({"key", "F12"});
  std::string titled;
  ASSERT_TRUE(wait_for_title(
      [&](const std::string& text) {
        titled = text;
        return text.starts_with("Nailfall - saved nailfall-") && text.ends_with(".session");
      },
      10s))
      << titled;
  const std::filesystem::path saved = dir_.path() / titled.substr(titled.find("nailfall-"));
  // Closing the window ends the run; the session is written.
  close_window();
  ASSERT_EQ(finish(10s), 0) << testing::read_file(errors_file());

  // Some keys came while the game was busy and were taken at once when it asked.
  const std::string text = testing::read_file(session);
  ASSERT_TRUE(text.starts_with("nailfall session 2\n")) << text.substr(0, 100);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  int ahead = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) ahead += typed_ahead(lines[i], lines[i - 1]);
  EXPECT_GE(ahead, 1) << text;
  RecordProperty("session_bytes", static_cast<int>(text.size()));

  // Replayed headless, the last picture is the window's, pixel for pixel as the window
  // scales it.
  const std::string shot = (dir_.path() / "last.png").string();
  const pid_t replay =
      spawn({NAILFALL_BINARY, "--headless", "--replay", session, "--final-shot", shot},
            game_environment(), (dir_.path() / "replay.err").string());
  ASSERT_EQ(wait_exit(replay, 60s), 0) << testing::read_file(dir_.path() / "replay.err");
  const std::optional<testing::Picture> png = testing::read_png(shot);
  ASSERT_TRUE(png);
  const std::optional<Page> page = page_of(*png);
  ASSERT_TRUE(page);
  Scaler scaler;
  scaler.resize(width_, height_, PixelLayout{});
  std::vector<std::uint32_t> scaled(static_cast<std::size_t>(width_ * height_));
  scaler.draw(*page, {0, 0, kScreenWidth, kScreenHeight}, scaled.data(), width_);
  int differ = 0;
  for (std::size_t i = 0; i < scaled.size(); ++i) {
    differ += (scaled[i] & 0xFFFFFFu) != (last[i] & 0xFFFFFFu);
  }
  EXPECT_EQ(differ, 0) << "of " << scaled.size() << " pixels";

  // The session saved by F12 replays to where it was saved.
  const pid_t partial = spawn({NAILFALL_BINARY, "--headless", "--replay", saved.string()},
                              game_environment(), (dir_.path() / "partial.err").string());
  EXPECT_EQ(wait_exit(partial, 60s), 0) << testing::read_file(dir_.path() / "partial.err");

  // Watched in the window, faster, the replay keeps to its session to the recorded close.
  window_ = 0;
  start({"--scale", "1", "--replay", session, "--replay-speed", "4"});
  EXPECT_EQ(finish(60s), 0) << testing::read_file(errors_file());
  EXPECT_EQ(testing::read_file(errors_file()), "");
}

TEST(WindowWithoutDisplay, SaysSoInOneLineThatPointsToHeadless) {
  testing::TempDir dir;
  const std::string errors = (dir.path() / "stderr").string();
  const pid_t pid =
      spawn({NAILFALL_BINARY},
            environment_with({}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}), errors);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(wait_exit(pid, 10s), 1);
  const std::string text = testing::read_file(errors);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("--headless"), std::string::npos) << text;
}

// A speech service of the test's own: speech-dispatcher with one output module, which writes
// each text it is given to a file instead of sounding it.
class SpeechService {
 public:
  explicit SpeechService(const std::filesystem::path& dir)
      : socket_(dir / "speech.sock"), said_(dir / "said.txt") {
    const std::filesystem::path config = dir / "speech", logs = dir / "speech-logs";
    std::filesystem::create_directories(config / "modules");
    std::filesystem::create_directories(logs);
    testing::write_file(config / "speechd.conf",
                        "AddModule \"record\" \"sd_generic\" \"record.conf\"\n"
                        "DefaultModule record\nDefaultLanguage \"en\"\n"
                        // No sound device is needed: the module sounds nothing.
                        "AudioOutputMethod \"libao\"\n");
    testing::write_file(config / "modules" / "record.conf",
                        "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " + said_.string() +
                            "\"\nAddVoice \"en\" \"MALE1\" \"en\"\n"
                            "GenericLanguage \"en\" \"en\" \"utf-8\"\n");
    // A pid file of its own, so that another such service (a suite running beside this one)
    // does not keep it from starting.
    server_ = spawn(
        {"speech-dispatcher", "-s", "-t", "0", "-c", "unix_socket", "-S", socket_.string(), "-P",
         (dir / "speech.pid").string(), "-C", config.string(), "-L", logs.string(), "-m", kModules},
        environment_with({}, {}), (dir / "speech.log").string());
    const auto until = Clock::now() + 10s;
    while (!std::filesystem::exists(socket_) && Clock::now() < until) {
      std::this_thread::sleep_for(10ms);
    }
  }
  ~SpeechService() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  SpeechService(const SpeechService&) = delete;
  SpeechService& operator=(const SpeechService&) = delete;

  static constexpr char kModules[] = "/usr/lib/speech-dispatcher-modules";
  static bool installed() {
    return on_path("speech-dispatcher") &&
           std::filesystem::exists(std::filesystem::path(kModules) / "sd_generic");
  }
  bool running() const { return std::filesystem::exists(socket_); }
  std::string address() const { return "SPEECHD_ADDRESS=unix_socket:" + socket_.string(); }
  // The texts spoken so far, one a line; the service hands a text's sentences to the module
  // one by one, each after the first with its leading space.
  std::string lines() const {
    return std::filesystem::exists(said_) ? testing::read_file(said_) : std::string();
  }
  // The texts spoken so far, the sentences of each put together again.
  std::string said() const {
    std::string text = lines();
    std::erase(text, '\n');
    return text;
  }
  // Waits until the texts spoken hold `text` `times` times; false if they do not in time.
  bool wait_for(const std::string& text, int times = 1) const {
    const auto until = Clock::now() + 20s;
    while (Clock::now() < until) {
      if (count(text) >= times) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int count(const std::string& text) const {
    const std::string all = said();
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

 private:
  std::filesystem::path socket_, said_;
  pid_t server_ = -1;
};

TEST_F(XvfbWindow, WithSpeakTheGamesWordsAreSpokenOnceEachInTheOrderWritten) {
  if (!SpeechService::installed()) GTEST_SKIP() << "speech-dispatcher is not installed";
  SpeechService speech(dir_.path());
  ASSERT_TRUE(speech.running()) << testing::read_file(dir_.path() / "speech.log");
  extra_environment_ = {speech.address()};
  start({"--speak"});
  ASSERT_TRUE(speech.wait_for("Set balldrop speed. (S)low (M)ed (F)ast")) << speech.said();
  // The typed answer alone.
  xdotool({"type", "f"});
  const auto until = Clock::now() + 20s;
  while (speech.lines().find("\nf\n") == std::string::npos && Clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_NE(speech.lines().find("\nf\n"), std::string::npos) << speech.lines();
  xdotool({"key", "Return"});
  // The minutes count on the wall clock: 1 when its minute turned since the start.
  ASSERT_TRUE(speech.wait_for("You have 10 balls. 150 more to win. Minutes passed = "))
      << speech.said();
  ASSERT_TRUE(speech.wait_for(". Press a key (Q to Quit)")) << speech.said();
  {
    const std::string turn = "You have 10 balls. 150 more to win. Minutes passed = ";
    const std::string said = speech.said();
    const std::string minutes = said.substr(said.find(turn) + turn.size(), 26);
    EXPECT_TRUE(minutes == "0. Press a key (Q to Quit)" || minutes == "1. Press a key (Q to Quit)")
        << said;
  }
  xdotool({"key", "space"});
  ASSERT_TRUE(speech.wait_for("You have 9 balls. 151 more to win")) << speech.said();
  ASSERT_TRUE(speech.wait_for("Press a key (Q to Quit)", 2)) << speech.said();
  xdotool({"key", "q"});
  EXPECT_EQ(finish(20s), 0) << testing::read_file(errors_file());
  // The minutes were said once, or again only when the wall clock's minute turned between
  // the turns.
  EXPECT_EQ(speech.count("Minutes passed"),
            1 + (speech.count("Minutes passed = 0") > 0 && speech.count("Minutes passed = 1") > 0))
      << speech.said();
  const std::string said = speech.said();
  EXPECT_LT(said.find("Set balldrop speed"), said.find("You have 10 balls")) << said;
}

TEST_F(XvfbWindow, WithSpeakAndNoSpeechServiceItSaysSoAndPlays) {
  // The service's library leaks the reason of a failed connection; full stacks let the leak
  // check name it.
  extra_environment_ = {"SPEECHD_ADDRESS=unix_socket:" + (dir_.path() / "none.sock").string(),
                        "ASAN_OPTIONS=fast_unwind_on_malloc=0"};
  start({"--speak"});
  xdotool({"key", "q"});
  xdotool({"key", "Return"});
  EXPECT_EQ(finish(20s), 0);
  const std::string errors = testing::read_file(errors_file());
  EXPECT_NE(errors.find("nailfall: --speak cannot reach speech-dispatcher"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("plays without speech"), std::string::npos) << errors;
}

}  // namespace
}  // namespace nailfall
