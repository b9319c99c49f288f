#include "hosts/window/window.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "hosts/common/calendar.h"
#include "hosts/common/icon.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#include "hosts/window/audio.h"
#include "hosts/window/frame.h"
#include "hosts/window/key_map.h"
#include "hosts/window/stops.h"
#include "hosts/window/thread.h"
#include "hosts/window/window_host.h"
#include "hosts/window/x11_watch.h"
#include "machine/program_end.h"

namespace nailfall {
namespace {

constexpr char kTitle[] = "Nailfall";
constexpr char kMutedTitle[] = "Nailfall (sound off)";
// After a close, how long the game may take to reach its next call to the host. Play calls
// the host every step; only the honor roll's update (a file flushed to the disk) takes longer.
constexpr auto kQuitGrace = std::chrono::seconds(5);
constexpr int kIconSize = 64;
// How long the title tells of a screenshot.
constexpr Nanos kNoticeTime = 4'000'000'000;

Nanos refresh_interval() {
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    return 1'000'000'000 / mode.refresh_rate;
  }
  return 1'000'000'000 / 60;
}

void set_icon(SDL_Window* window) {
  const IconPicture icon = icon_picture(kIconSize);
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormat(0, icon.size, icon.size, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) return;
  for (int y = 0; y < icon.size; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(surface->pixels) +
                                                 y * surface->pitch);
    for (int x = 0; x < icon.size; ++x) {
      const Rgb& rgb = kPalette[icon.colours[static_cast<std::size_t>(y) * icon.size + x]];
      row[x] = 0xFF000000u | rgb.r << 16 | rgb.g << 8 | rgb.b;
    }
  }
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

// "nailfall-YYYYMMDD-HHMMSS" and the extension (".png") in the folder (empty: the current
// directory), numbered if that name is taken.
std::filesystem::path saved_path(const std::filesystem::path& folder,
                                 const std::string& extension) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (localtime_r(&now, &parts) == nullptr) parts = {};
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  std::filesystem::path path = folder / (std::string("nailfall-") + stamp + extension);
  // A folder that cannot be searched ends the search; the write then says why it failed.
  std::error_code error;
  for (int n = 2; std::filesystem::exists(path, error) && !error; ++n) {
    path = folder / (std::string("nailfall-") + stamp + "-" + std::to_string(n) + extension);
  }
  return path;
}

// The game while the window is open, for an end that comes from outside the event loop.
// Set by the window's thread, read by whichever thread finds the display gone.
struct Running {
  std::atomic<WindowHost*> host{nullptr};
  std::atomic<std::future<int>*> done{nullptr};
  std::atomic<std::thread::id> window_thread;
};
Running running;

// The display is gone: the game is ended as by a close, and the program with status 1. Any
// thread may find it so (SDL wakes its event loop through the display); the first says it.
[[noreturn]] void connection_lost() {
  static std::atomic<bool> said{false};
  if (said.exchange(true)) {
    for (;;) pause();  // the first finder ends the program
  }
  static constexpr char kMessage[] = "nailfall: the connection to the display was lost\n";
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  WindowHost* const host = running.host;
  std::future<int>* const done = running.done;
  if (host != nullptr && done != nullptr && std::this_thread::get_id() == running.window_thread) {
    host->quit();
    done->wait_for(kQuitGrace);
  }
  std::fflush(nullptr);
  std::_Exit(1);
}

// The window's thread: its events, the picture and the host's own keys.
class Session {
 public:
  // `windowed`: the size to take when leaving full screen for the first time, if the window
  // opened in it (none: the size it had). `log`: the session recorded so far, which F12
  // saves; none in a replay, which takes no keys for the game.
  Session(SDL_Window* window, WindowHost& host, Audio& audio, Uint32 events, Rect windowed,
          const WindowOptions& options, const SessionLog* log)
      : window_(window),
        host_(host),
        audio_(audio),
        frame_(window),
        events_(events),
        windowed_(windowed),
        shots_(options.screenshot_dir),
        log_(log),
        game_keys_(options.replay.empty()) {}

  // Runs the event loop until the game ends or the window is closed.
  void run() {
    bool iconed = false;
    while (!closed_ && !ended_) {
      SDL_Event event;
      int got;
      std::optional<Nanos> deadline = frame_.next_blink();
      if (notice_until_ && (!deadline || *notice_until_ < *deadline)) deadline = notice_until_;
      if (deadline) {
        const Nanos left = *deadline - monotonic_now();
        got = SDL_WaitEventTimeout(&event,
                                   left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000));
      } else {
        got = SDL_WaitEvent(&event);
      }
      if (got) {
        handle(event);
        while (!closed_ && !ended_ && SDL_PollEvent(&event)) handle(event);
      }
      if (ended_) break;
      if (notice_until_ && monotonic_now() >= *notice_until_) show_title("");
      frame_.present(monotonic_now());
      // A window destroyed by another program is as good as closed.
      if (x11_window_destroyed()) closed_ = true;
      if (!iconed) {
        // After the first picture: the icon is not worth delaying it for.
        set_icon(window_);
        iconed = true;
      }
    }
  }

  bool closed() const { return closed_; }  // whether the player closed the window

 private:
  void handle(const SDL_Event& event) {
    if (event.type == events_) {
      picture();
      return;
    }
    if (event.type == events_ + 1) {
      // The game has ended; show what it left before the window goes.
      picture();
      ended_ = true;
      return;
    }
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        break;
      case SDL_SYSWMEVENT:
        if (x11_window_destroyed(event)) closed_ = true;
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& sym = event.key.keysym;
        const KeyPress key = key_press_of({sym.sym, sym.scancode, sym.mod, event.key.repeat != 0});
        constexpr std::uint16_t kChords =
            modifier::kCtrl | modifier::kLeftAlt | modifier::kRightAlt | modifier::kGui;
        if (key.named == NamedKey::f12 && (key.modifiers & kChords) == 0) {
          if (!key.repeat) save_session();
          break;
        }
        const KeyAction action = keys_.key_down(key);
        if (action.key && game_keys_) press(*action.key);
        host_key(action.host);
        break;
      }
      case SDL_TEXTINPUT: {
        if (!game_keys_) break;
        const TypedText typed = keys_.text(event.text.text);
        for (const Key key : typed.keys) press(key);
        if (typed.refused > 0) audio_.beep();
        break;
      }
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) frame_.resized();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) frame_.exposed();
        break;
      default:
        break;
    }
  }

  void picture() {
    CursorMark mark;
    if (host_.take_picture(spare_, mark)) frame_.set_picture(spare_, mark, monotonic_now());
  }

  void press(Key key) {
    if (!host_.press(key)) audio_.beep();  // the type-ahead is full
  }

  void host_key(HostKey key) {
    switch (key) {
      case HostKey::none:
        break;
      case HostKey::fullscreen: {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (full && !windowed_.empty()) {
          SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
          SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
          windowed_ = {};
        }
        SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
        frame_.resized();
        break;
      }
      case HostKey::screenshot: {
        // The title tells a player started from the menu, who sees no terminal.
        const std::filesystem::path path = saved_path(shots_, ".png");
        tell_saved("screenshot", path, write_new_page_png(path.string(), frame_.page()));
        break;
      }
      case HostKey::mute:
        audio_.toggle_mute();
        show_title("");
        break;
    }
  }

  // F12: the session from the program's start until now, beside the screenshots.
  void save_session() {
    if (log_ == nullptr) return;
    const std::filesystem::path path = saved_path(shots_, ".session");
    tell_saved("session", path, save_session_file(path, log_->text()));
  }

  // Tells of a file a host key saved (`problem` empty) or could not save, in the title and
  // on standard error.
  void tell_saved(const std::string& what, const std::filesystem::path& path,
                  const std::string& problem) {
    if (problem.empty()) {
      std::cerr << "nailfall: " << what << ' ' << path.string() << '\n';
      show_title("saved " + path.filename().string());
    } else {
      std::cerr << "nailfall: " << what << " not saved: " << problem << '\n';
      show_title(what + " not saved");
    }
  }

  // The window's title with a notice for a few seconds, or without one.
  void show_title(const std::string& notice) {
    std::string title = audio_.muted() ? kMutedTitle : kTitle;
    if (!notice.empty()) title += " - " + notice;
    SDL_SetWindowTitle(window_, title.c_str());
    notice_until_.reset();
    if (!notice.empty()) notice_until_ = monotonic_now() + kNoticeTime;
  }

  SDL_Window* window_;
  WindowHost& host_;
  Audio& audio_;
  Frame frame_;
  KeyMapper keys_;
  Uint32 events_;  // the picture event, and the one after it: the game ended
  Rect windowed_;
  std::filesystem::path shots_;        // the screenshots' folder
  const SessionLog* log_;              // what F12 saves; none in a replay
  bool game_keys_;                     // whether keys go to the game (not in a replay)
  std::optional<Nanos> notice_until_;  // when the title's notice goes
  std::unique_ptr<Page> spare_ = std::make_unique<Page>();
  bool closed_ = false;
  bool ended_ = false;
};

// The window, and the size it takes outside full screen.
struct OpenWindow {
  SDL_Window* window = nullptr;
  Rect windowed;
};

OpenWindow open_window(const WindowOptions& options) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
  OpenWindow opened;
  opened.windowed = first_window_size(usable.w, usable.h, options.scale);
  if (options.scale > 0 && opened.windowed.width < kBaseWidth * options.scale) {
    std::cerr << "nailfall: --scale " << options.scale << " is larger than the desktop ("
              << usable.w << " x " << usable.h << "); the window opens at " << opened.windowed.width
              << " x " << opened.windowed.height << '\n';
  }
  Rect size = opened.windowed;
  Uint32 flags = SDL_WINDOW_RESIZABLE;
  if (options.fullscreen) {
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    // The whole display from the start, even where no window manager makes it full screen.
    SDL_Rect display{0, 0, size.width, size.height};
    SDL_GetDisplayBounds(0, &display);
    size = {0, 0, display.w, display.h};
  }
  opened.window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                   size.width, size.height, flags);
  if (opened.window == nullptr) return opened;
  SDL_SetWindowMinimumSize(opened.window, kBaseWidth / 4, kBaseHeight / 4);
  if (options.fullscreen) SDL_ShowCursor(SDL_DISABLE);
  if (options.mute) SDL_SetWindowTitle(opened.window, kMutedTitle);
  return opened;
}

}  // namespace

int play_in_window(const WindowOptions& options, const PlainProgram& program) {
  return play_in_window(options, [&program](Host& host, FileOps&) { return program(host); });
}

int play_in_window(const WindowOptions& options, const Program& program) {
  // A game that waits at a prompt for hours should not keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A window on the desktop, not a game that takes over the compositor.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The name the desktop matches to the desktop entry.
  SDL_SetHint(SDL_HINT_APP_NAME, "nailfall");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kTitle);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Game sound");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
  if (std::getenv("SDL_VIDEODRIVER") == nullptr) {
    // Only a desktop's display: SDL would fall back to drawing into memory, where nobody
    // sees the window, or take over the console.
    std::string drivers;
    if (std::getenv("DISPLAY") != nullptr) drivers += "x11,";
    if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers += "wayland,";
    if (drivers.empty()) {
      std::cerr << "nailfall: no display to open a window on (neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set); nailfall --headless plays without one\n";
      return 1;
    }
    drivers.pop_back();
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  prepare_x11(connection_lost);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::cerr << "nailfall: no display to open a window on (" << SDL_GetError()
              << "); nailfall --headless plays without one\n";
    return 1;
  }
  // Where the windowing system takes pixels directly, draw into them: a GPU renderer would
  // cost many megabytes and threads to show 640 x 350 pixels.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11" || driver == "dummy" || driver == "offscreen") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  const Uint32 events = SDL_RegisterEvents(2);
  if (events == static_cast<Uint32>(-1)) {
    std::cerr << "nailfall: the window's events cannot be registered (" << SDL_GetError() << ")\n";
    SDL_Quit();
    return 1;
  }
  end_on_hang_up();

  int status = 0;
  bool closed = false;
  bool no_window = false;
  bool unsaved = false;
  std::string fatal;
  SDL_Window* window = nullptr;
  {
    Audio audio(options.mute, std::cerr);
    WindowHost host(&audio, refresh_interval(), [events] {
      SDL_Event event{};
      event.type = events;
      // A queue too full to take it: the next picture tries again.
      return SDL_PushEvent(&event) == 1;
    });
    std::promise<int> result;
    std::future<int> done = result.get_future();
    std::string crash;
    // Every session is recorded from the start, for F12 and --record; a replay records none.
    const bool replaying = !options.replay.empty();
    SessionLog log(monotonic_now());
    std::string replay_fault;
    // The game starts before the window opens, so that its first picture is ready when the
    // window is.
    SdlThread game;
    const bool started = game.start("nailfall-game", [&] {
      // Wake-ups from timed sleeps as close to their deadline as the kernel can make them.
      prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
      int code = 1;
      try {
        if (replaying) {
          SessionReplayer replayer(host, options.replay, options.replay_speed);
          code = program(replayer, replayer.files());
          replay_fault = replayer.fault();
          if (!replay_fault.empty()) code = kReplayFault;
        } else {
          SessionRecorder recorder(host, log, monotonic_now);
          code = program(recorder, recorder.files());
        }
      } catch (const ProgramEnd& end) {
        code = end.status;
      } catch (const FatalStop& stop) {
        host.fatal_stop(stop.message(), stop.place());
      } catch (const std::exception& error) {
        std::cerr << "nailfall: " << error.what() << '\n';
        crash = error.what();
      }
      result.set_value(code);
      SDL_Event event{};
      event.type = events + 1;
      // The window's thread must learn of the end; it drains the queue, so room comes.
      while (SDL_PushEvent(&event) != 1) SDL_Delay(1);
    });
    if (!started) {
      std::cerr << "nailfall: cannot start the game (" << SDL_GetError() << ")\n";
      result.set_value(1);
      no_window = true;
    } else if (const OpenWindow opened = open_window(options);
               (window = opened.window) == nullptr) {
      std::cerr << "nailfall: cannot open a window (" << SDL_GetError()
                << "); nailfall --headless plays without one\n";
      no_window = true;
      closed = true;
      host.quit();
      done.wait();
    } else {
      running.window_thread = std::this_thread::get_id();
      running.done = &done;
      running.host = &host;
      watch_x11(window);
      Session session(window, host, audio, events, options.fullscreen ? opened.windowed : Rect{},
                      options, replaying ? nullptr : &log);
      session.run();
      closed = session.closed();
      if (closed) {
        host.quit();
        if (done.wait_for(kQuitGrace) != std::future_status::ready) {
          // The game is deep in a stretch without a call to the host: end without it.
          std::fflush(nullptr);
          std::_Exit(0);
        }
      }
    }
    status = done.get();
    running.host = nullptr;
    running.done = nullptr;
    game.join();
    fatal = !host.fatal_message().empty() ? host.fatal_message() : crash;
    if (!replay_fault.empty()) {
      std::cerr << "nailfall: " << options.replay_name << ", " << replay_fault << '\n';
    }
    if (!options.record.empty() && !no_window) {
      if (const std::string problem = save_session_file(options.record, log.text());
          !problem.empty()) {
        std::cerr << "nailfall: the session is not saved: " << problem << '\n';
        unsaved = true;
      }
    }
  }
  if (no_window) {
    SDL_Quit();
    return 1;
  }
  if (closed) status = 0;
  // A session that was asked for and could not be saved leaves a run that did not do its job.
  if (unsaved && status == 0) status = 2;
  if (!closed && !fatal.empty()) show_error_box(kTitle, fatal, window);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return status;
}

}  // namespace nailfall
