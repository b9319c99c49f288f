#include "hosts/window/window.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hosts/common/calendar.h"
#include "hosts/common/icon.h"
#include "hosts/common/session.h"
#include "hosts/common/session_file.h"
#include "hosts/window/audio.h"
#include "hosts/window/frame.h"
#include "hosts/window/host_actions.h"
#include "hosts/window/key_map.h"
#include "hosts/window/pads.h"
#include "hosts/window/speech.h"
#include "hosts/window/stops.h"
#include "hosts/window/thread.h"
#include "hosts/window/window_host.h"
#include "hosts/window/x11_watch.h"
#include "machine/program_end.h"

namespace nailfall {
namespace {

// The event that carries a notice for the title to the window's thread; 0 before the window.
std::atomic<Uint32> title_event{0};

// After a close, how long the game may take to reach its next call to the host.
constexpr auto kQuitGrace = std::chrono::seconds(5);
constexpr int kIconSize = 64;  // the window icon's side in pixels

// One refresh of the main display (a 60 Hz one when SDL does not know).
Nanos refresh_interval() {
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) {
    return 1'000'000'000 / mode.refresh_rate;
  }
  return 1'000'000'000 / 60;
}

// The game's icon on the window, for the desktop's task list.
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

// The game while the window is open, for connection_lost; set by the window's thread.
struct Running {
  std::atomic<WindowHost*> host{nullptr};
  std::atomic<std::future<int>*> done{nullptr};
  std::atomic<std::thread::id> window_thread;
};
Running running;

// The display is gone: the game ends as by a close, the program with status 1.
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

// The window's thread: its events and the picture; the host's own keys go to HostActions.
class EventLoop {
 public:
  // `game_keys`: whether keys go to the game (not in a replay).
  EventLoop(SDL_Window* window, WindowHost& host, Audio& audio, Uint32 events, HostActions& actions,
            bool game_keys)
      : window_(window),
        host_(host),
        audio_(audio),
        actions_(actions),
        frame_(window),
        events_(events),
        game_keys_(game_keys) {}

  // Runs until the game ends or the window is closed.
  void run() {
    bool iconed = false;
    while (!closed_ && !ended_) {
      SDL_Event event;
      if (wait_event(event)) handle(event);
      pads_.read(monotonic_now());
      while (!closed_ && !ended_ && SDL_PollEvent(&event)) handle(event);
      if (ended_) break;
      actions_.expire_notice(monotonic_now());
      frame_.present(monotonic_now());
      // A window destroyed by another program is as good as closed.
      if (x11_window_destroyed()) closed_ = true;
      if (!iconed) {
        // After the first picture: the icon and the gamepads are not worth delaying it for.
        set_icon(window_);
        pads_.start();
        iconed = true;
      }
    }
  }

  bool closed() const { return closed_; }  // whether the player closed the window

 private:
  // Waits for an event until the next blink, notice or gamepad read is due; false if none came.
  bool wait_event(SDL_Event& event) {
    std::optional<Nanos> deadline = frame_.next_blink();
    for (const std::optional<Nanos> due : {actions_.notice_until(), pads_.next_read()}) {
      if (due && (!deadline || *due < *deadline)) deadline = due;
    }
    if (!deadline) return SDL_WaitEvent(&event) != 0;
    const Nanos left = *deadline - monotonic_now();
    return SDL_WaitEventTimeout(
               &event, left <= 0 ? 0 : static_cast<int>((left + 999'999) / 1'000'000)) != 0;
  }

  void handle(const SDL_Event& event) {
    if (event.type == events_) {
      picture();
      return;
    }
    if (event.type == events_ + 2) {
      // A notice for as long as what it tells lasts.
      const std::unique_ptr<std::string> notice(static_cast<std::string*>(event.user.data1));
      actions_.tell(*notice);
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
      case SDL_KEYDOWN:
        key_down(event.key);
        break;
      case SDL_TEXTINPUT: {
        if (!game_keys_) break;
        const TypedText typed = keys_.text(event.text.text);
        for (const Key key : typed.keys) press(key);
        if (typed.refused > 0) audio_.beep();
        break;
      }
      case SDL_CONTROLLERDEVICEADDED:
      case SDL_CONTROLLERDEVICEREMOVED:
      case SDL_CONTROLLERBUTTONDOWN:
        if (const std::optional<Key> key = pads_.handle(event); key && game_keys_) press(*key);
        break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) frame_.resized();
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) frame_.exposed();
        break;
      default:
        break;
    }
  }

  // A key for the game, the host or F12 (alone: with a modifier it is the game's).
  void key_down(const SDL_KeyboardEvent& down) {
    const SDL_Keysym& sym = down.keysym;
    const KeyPress key = key_press_of({sym.sym, sym.scancode, sym.mod, down.repeat != 0});
    constexpr std::uint16_t kChords =
        modifier::kCtrl | modifier::kLeftAlt | modifier::kRightAlt | modifier::kGui;
    if (key.named == NamedKey::f12 && (key.modifiers & kChords) == 0) {
      if (!key.repeat) actions_.save_session();
      return;
    }
    const KeyAction action = keys_.key_down(key);
    if (action.key && game_keys_) press(*action.key);
    actions_.act(action.host, frame_);
  }

  // Takes the newest picture the game handed over into the frame.
  void picture() {
    CursorMark mark;
    if (host_.take_picture(spare_, mark)) frame_.set_picture(spare_, mark, monotonic_now());
  }

  void press(Key key) {
    if (!host_.press(key)) audio_.beep();  // the type-ahead is full
  }

  SDL_Window* window_;
  WindowHost& host_;
  Audio& audio_;
  HostActions& actions_;
  Frame frame_;
  KeyMapper keys_;
  Pads pads_;
  Uint32 events_;   // the picture event, and the one after it: the game ended
  bool game_keys_;  // whether keys go to the game (not in a replay)
  std::unique_ptr<Page> spare_ = std::make_unique<Page>();
  bool closed_ = false;
  bool ended_ = false;
};

// The window, and the size it takes outside full screen.
struct OpenWindow {
  SDL_Window* window = nullptr;
  Rect windowed;
};

// Opens the window as the options ask, at the size that fits the desktop; none on failure.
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

// Only a desktop's display unless SDL_VIDEODRIVER names one; false when there is none.
bool choose_video_driver() {
  if (std::getenv("SDL_VIDEODRIVER") != nullptr) return true;
  std::string drivers;
  if (std::getenv("DISPLAY") != nullptr) drivers += "x11,";
  if (std::getenv("WAYLAND_DISPLAY") != nullptr) drivers += "wayland,";
  if (drivers.empty()) {
    std::cerr << "nailfall: no display to open a window on (neither DISPLAY nor "
                 "WAYLAND_DISPLAY is set); nailfall --headless plays without one\n";
    return false;
  }
  drivers.pop_back();
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  return true;
}

// Sets SDL up: the first of the window's two events, or none after saying why not.
std::optional<Uint32> start_video() {
  // A game that waits at a prompt for hours should not keep the screen awake.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // A window on the desktop, not a game that takes over the compositor.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The name the desktop matches to the desktop entry.
  SDL_SetHint(SDL_HINT_APP_NAME, "nailfall");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, kTitle);
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "Game sound");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "game");
  if (!choose_video_driver()) return std::nullopt;
  prepare_x11(connection_lost);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::cerr << "nailfall: no display to open a window on (" << SDL_GetError()
              << "); nailfall --headless plays without one\n";
    return std::nullopt;
  }
  // Where the windowing system takes pixels directly, draw into them, without a GPU renderer.
  const std::string driver = SDL_GetCurrentVideoDriver();
  if (driver == "x11" || driver == "dummy" || driver == "offscreen") {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  // The gamepads before the sound's thread starts: SDL's hints, which starting them changes,
  // are not safe to change beside that thread. The window reads the pads itself.
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::cerr << "nailfall: no gamepads (" << SDL_GetError() << ")\n";
  }
  const Uint32 events = SDL_RegisterEvents(3);
  if (events == static_cast<Uint32>(-1)) {
    std::cerr << "nailfall: the window's events cannot be registered (" << SDL_GetError() << ")\n";
    SDL_Quit();
    return std::nullopt;
  }
  title_event = events + 2;
  end_on_hang_up();
  return events;
}

// The game on a thread of its own, recording or replaying, and its exit status promised.
class GameThread {
 public:
  // `ended`: the event that tells the window's thread the game has ended.
  GameThread(WindowHost& host, const WindowOptions& options, const DataFolder& data,
             const Program& program, Uint32 ended)
      : host_(host), options_(options), data_(data), program_(program), ended_(ended) {}

  // Starts the game; false, and the status 1, when no thread could be started.
  bool start() {
    if (thread_.start("nailfall-game", [this] { run(); })) return true;
    result_.set_value(1);
    return false;
  }
  std::future<int>& done() { return done_; }  // the game's exit status, once it has ended
  // Waits for the end of the game and its thread: the exit status.
  int join() {
    const int status = done_.get();
    thread_.join();
    return status;
  }

  bool replaying() const { return !options_.replay.empty(); }
  const SessionLog& log() const { return log_; }  // the session so far (none in a replay)
  // After the end: what the game died of, and what a replay found amiss (empty: nothing).
  const std::string& crash() const { return crash_; }
  const std::string& replay_fault() const { return replay_fault_; }

 private:
  // The thread: the game to its end, the status promised, the window's thread told.
  void run() {
    // Wake-ups from timed sleeps as close to their deadline as the kernel can make them.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int code = 1;
    try {
      code = play();
    } catch (const ProgramEnd& end) {
      code = end.status;
    } catch (const FatalStop& stop) {
      host_.fatal_stop(stop.message(), stop.place());
    } catch (const std::exception& error) {
      std::cerr << "nailfall: " << error.what() << '\n';
      crash_ = error.what();
    }
    result_.set_value(code);
    SDL_Event event{};
    event.type = ended_;
    // The window's thread must learn of the end; it drains the queue, so room comes.
    while (SDL_PushEvent(&event) != 1) SDL_Delay(1);
  }

  int play() {
    if (!replaying()) {
      SessionRecorder recorder(host_, log_, monotonic_now, data_);
      return program_(recorder, recorder.folder());
    }
    SessionReplayer replayer(host_, options_.replay, options_.replay_speed);
    const int code = program_(replayer, replayer.folder(data_));
    replay_fault_ = replayer.fault();
    return replay_fault_.empty() ? code : kReplayFault;
  }

  WindowHost& host_;
  const WindowOptions& options_;
  DataFolder data_;
  const Program& program_;
  Uint32 ended_;
  SessionLog log_{monotonic_now()};
  std::string crash_;
  std::string replay_fault_;
  std::promise<int> result_;
  std::future<int> done_ = result_.get_future();
  SdlThread thread_;  // last: joined before the rest goes
};

// How the window's part of a run went.
struct Shown {
  SDL_Window* window = nullptr;  // none: the game could not be shown
  bool closed = false;           // the player closed the window
};

// Opens the window and runs its event loop until the game ends or the window is closed.
Shown show_game(const WindowOptions& options, WindowHost& host, Audio& audio, Uint32 events,
                GameThread& game) {
  Shown shown;
  const OpenWindow opened = open_window(options);
  if ((shown.window = opened.window) == nullptr) {
    std::cerr << "nailfall: cannot open a window (" << SDL_GetError()
              << "); nailfall --headless plays without one\n";
    host.quit();
    game.done().wait();
    return shown;
  }
  running.window_thread = std::this_thread::get_id();
  running.done = &game.done();
  running.host = &host;
  watch_x11(shown.window);
  HostActions actions(shown.window, audio, options.fullscreen ? opened.windowed : Rect{},
                      options.screenshot_dir, game.replaying() ? nullptr : &game.log());
  EventLoop loop(shown.window, host, audio, events, actions, !game.replaying());
  loop.run();
  shown.closed = loop.closed();
  if (shown.closed) {
    host.quit();
    if (game.done().wait_for(kQuitGrace) != std::future_status::ready) {
      // The game is deep in a stretch without a call to the host: end without it.
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  running.host = nullptr;
  running.done = nullptr;
  return shown;
}

// How the game ended, for the exit status.
struct Ended {
  int status = 1;
  std::string fatal;     // a fatal stop's message or a crash; empty: none
  bool unsaved = false;  // --record asked for a session that could not be saved
};

// Waits for the game's end: its status and fault, and the --record file saved if `shown`.
Ended finish_game(const WindowOptions& options, const WindowHost& host, GameThread& game,
                  bool shown) {
  Ended ended;
  ended.status = game.join();
  ended.fatal = !host.fatal_message().empty() ? host.fatal_message() : game.crash();
  if (!game.replay_fault().empty()) {
    std::cerr << "nailfall: " << options.replay_name << ", " << game.replay_fault() << '\n';
  }
  if (!options.record.empty() && shown) {
    if (const std::string problem = save_session_file(options.record, game.log().text());
        !problem.empty()) {
      std::cerr << "nailfall: the session is not saved: " << problem << '\n';
      ended.unsaved = true;
    }
  }
  return ended;
}

// Closes the window and SDL: the program's exit status.
int finish(const Shown& shown, const Ended& ended) {
  int status = shown.closed ? 0 : ended.status;
  // A session that was asked for and could not be saved leaves a run that did not do its job.
  if (ended.unsaved && status == 0) status = 2;
  if (!shown.closed && !ended.fatal.empty()) show_error_box(kTitle, ended.fatal, shown.window);
  SDL_DestroyWindow(shown.window);
  SDL_Quit();
  return status;
}

}  // namespace

int play_in_window(const WindowOptions& options, const PlainProgram& program) {
  return play_in_window(options, DataFolder{},
                        [&program](Host& host, const DataFolder&) { return program(host); });
}

int play_in_window(const WindowOptions& options, const DataFolder& data, const Program& program) {
  const std::optional<Uint32> events = start_video();
  if (!events) return 1;
  std::unique_ptr<Speech> speech;
  if (options.speak) {
    std::string problem;
    speech = Speech::open(problem);
    if (!speech) std::cerr << "nailfall: " << problem << '\n';
  }
  Shown shown;
  Ended ended;
  {
    Audio audio(options.mute, std::cerr);
    WindowHost host(&audio, refresh_interval(), [picture = *events] {
      SDL_Event event{};
      event.type = picture;
      // A queue too full to take it: the next picture tries again.
      return SDL_PushEvent(&event) == 1;
    });
    if (speech) {
      host.speak_to([voice = speech.get()](std::string text) { voice->say(std::move(text)); },
                    [voice = speech.get()] { voice->hush(); });
    }
    // The game starts before the window opens, so that its first picture is ready when the
    // window is.
    GameThread game(host, options, data, program, *events + 1);
    if (game.start()) {
      shown = show_game(options, host, audio, *events, game);
    } else {
      std::cerr << "nailfall: cannot start the game (" << SDL_GetError() << ")\n";
    }
    ended = finish_game(options, host, game, shown.window != nullptr);
  }
  if (shown.window == nullptr) {
    SDL_Quit();
    return 1;
  }
  return finish(shown, ended);
}

void tell_in_title(std::string_view notice) {
  const Uint32 type = title_event;
  if (type == 0) return;
  SDL_Event event{};
  event.type = type;
  auto text = std::make_unique<std::string>(notice);
  event.user.data1 = text.get();
  if (SDL_PushEvent(&event) == 1) text.release();
}

}  // namespace nailfall
