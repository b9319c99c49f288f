// Measures the window host as a player meets it, on an X server of its own (Xvfb): how soon
// the window is mapped and shows the speed prompt, how long a key takes to reach the
// window's pixels, how much processor time the program uses while it waits for a key and
// while a ball flies at the slow speed, how often it presents a picture then, and its peak
// memory. Prints one JSON object a line: {"figure": NAME, "value": NUMBER}.
//
//   window_bench PROGRAM [ARGUMENT...]   measures the game (PROGRAM is the nailfall binary)
//   window_bench --bare                  measures the yardstick the same way: a bare SDL
//                                        window that blocks in SDL_WaitEvent, blinks a cell
//                                        as the cursor does until Enter, repaints a cell on
//                                        each key and, on Space, moves a ball-sized block
//                                        down a slow fall's 330 steps, presenting once a
//                                        refresh, with a click at each pin row through an
//                                        SDL sound device of the game's block
//   window_bench --turn-prompt PROGRAM [ARGUMENT...]
//                                        the processor time at the turn prompt alone: the
//                                        slow speed, the deal, then ten seconds' share of a
//                                        core, then Q
//   window_bench --pace S|M|F BALLS PROGRAM [ARGUMENT...]
//   window_bench --pace S|M|F BALLS --bare
//                                        the pace of falls at a speed, read from the window's
//                                        pixels: for each ball the milliseconds per page row
//                                        fitted after the first pin (row_ms)
#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/record.h>
#include <X11/keysym.h>

extern char** environ;

namespace {

double seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

void report(const char* figure, double value) {
  std::printf("{\"figure\": \"%s\", \"value\": %.6g}\n", figure, value);
  std::fflush(stdout);
}

// Thrown, so that the sessions on the way out end their X server and program.
[[noreturn]] void fail(const std::string& why) {
  throw std::runtime_error(why);
}

// The display refresh the window host assumes: the display's own, or 60 Hz when it reports
// none (Xvfb reports none).
double refresh_hz() {
  SDL_DisplayMode mode{};
  if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
  return 60;
}

// Window pixels of the 2x window (1280 x 960 for 640 x 350): x doubles, y times 960/350.
constexpr int wx(int page_x) {
  return page_x * 2;
}
constexpr int wy(int page_y) {
  return (page_y * 960 + 349) / 350;
}

// The game's prompts in the window: the speed prompt, rows 3 to 5 from column 15, and the
// turn prompt, "Press a key (Q to Quit)" at row 2, column 13.
constexpr SDL_Rect kSpeedPrompt{wx(14 * 8), wy(2 * 14), wx(20 * 8), wy(3 * 14)};
constexpr SDL_Rect kTurnPrompt{wx(12 * 8), wy(14), wx(23 * 8), wy(14)};

// The yardstick's sound: a device of the game's rate and block, open for a flight, whose
// callback plays a click of 2 ms each time one is asked for.
class BareSound {
 public:
  BareSound() {
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) return;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 256;
    want.callback = &BareSound::fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }
  ~BareSound() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }
  BareSound(const BareSound&) = delete;
  BareSound& operator=(const BareSound&) = delete;
  void click() { asked_ = 96; }

 private:
  static void fill(void* self, Uint8* stream, int bytes) {
    auto& sound = *static_cast<BareSound*>(self);
    int left = sound.asked_.exchange(0);
    auto* out = reinterpret_cast<float*>(stream);
    for (int i = 0; i < bytes / static_cast<int>(sizeof(float)); ++i) {
      out[i] = left > 0 ? (left / 12 % 2 == 0 ? 0.25f : -0.25f) : 0.0f;
      if (left > 0) --left;
    }
  }
  SDL_AudioDeviceID device_ = 0;
  std::atomic<int> asked_{0};
};

// The yardstick's flight: the turn prompt cleared, a ball-sized block of the ball's outline
// colour moved down one page row a step for the 330 steps of a fall, each step slept to its
// deadline, jumping 20 pixels aside where the ball meets a pin (rows 18, 48, ...); presented
// where something changed, at most once a refresh; then the prompt shown again.
void bare_flight(SDL_Window* window, SDL_Surface* surface, SDL_Rect prompt,
                 std::chrono::nanoseconds step) {
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  const Uint32 blue = SDL_MapRGB(surface->format, 85, 85, 255);
  const Uint32 yellow = SDL_MapRGB(surface->format, 255, 255, 85);
  const auto refresh = std::chrono::nanoseconds(static_cast<long>(1e9 / refresh_hz()));
  BareSound sound;
  const auto start = std::chrono::steady_clock::now();
  SDL_FillRect(surface, &prompt, black);
  int column = 313;
  SDL_Rect ball{wx(column), 0, wx(19), wy(17)};
  SDL_FillRect(surface, &ball, blue);
  SDL_Rect areas[2] = {prompt, ball};
  SDL_UpdateWindowSurfaceRects(window, areas, 2);
  auto presented = start;
  SDL_Rect dirty = ball;
  for (int row = 1; row <= 330; ++row) {
    std::this_thread::sleep_until(start + row * step);
    if (row % 30 == 18) {
      column += (row / 30) % 2 == 0 ? 20 : -20;
      sound.click();
    }
    SDL_FillRect(surface, &ball, black);
    SDL_Rect moved{wx(column), wy(row), wx(19), wy(row + 17) - wy(row)};
    SDL_FillRect(surface, &moved, blue);
    SDL_UnionRect(&dirty, &ball, &dirty);
    SDL_UnionRect(&dirty, &moved, &dirty);
    ball = moved;
    const auto now = std::chrono::steady_clock::now();
    if (now - presented >= refresh) {
      SDL_UpdateWindowSurfaceRects(window, &dirty, 1);
      presented = now;
      dirty = ball;
    }
  }
  SDL_FillRect(surface, &ball, black);
  SDL_UnionRect(&dirty, &ball, &dirty);
  SDL_FillRect(surface, &prompt, yellow);
  SDL_Rect last[2] = {dirty, prompt};
  SDL_UpdateWindowSurfaceRects(window, last, 2);
}

// The yardstick: the least a window can do. Its picture is the game's 2x window: the speed
// prompt's area and the turn prompt's row yellow; a key flips the input cell between black
// and yellow; Space clears the turn prompt, flies with steps of `step` and shows the prompt
// again.
int bare_window(std::chrono::nanoseconds step) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
  // The sound library is started once, as the game starts it; its device opens for a flight.
  SDL_InitSubSystem(SDL_INIT_AUDIO);
  SDL_Window* window = SDL_CreateWindow("Nailfall", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        1280, 960, SDL_WINDOW_RESIZABLE);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  const Uint32 yellow = SDL_MapRGB(surface->format, 255, 255, 85);
  const Uint32 black = SDL_MapRGB(surface->format, 0, 0, 0);
  SDL_FillRect(surface, nullptr, black);
  SDL_Rect prompt{224, 80, 200, 100};
  SDL_FillRect(surface, &prompt, yellow);
  SDL_Rect turn_prompt = kTurnPrompt;
  SDL_FillRect(surface, &turn_prompt, yellow);
  SDL_UpdateWindowSurface(window);
  bool lit = false;
  // The cursor's blink, at the game's rate, until Enter.
  bool blinking = true, mark = false;
  constexpr Uint32 kBlinkMs = 266;
  Uint32 next_blink = SDL_GetTicks() + kBlinkMs;
  SDL_Event event;
  for (;;) {
    if (blinking) {
      const Uint32 now = SDL_GetTicks();
      if (static_cast<Sint32>(next_blink - now) <= 0) {
        mark = !mark;
        SDL_Rect cursor{256, 182, 16, 4};
        SDL_FillRect(surface, &cursor, mark ? yellow : black);
        SDL_UpdateWindowSurfaceRects(window, &cursor, 1);
        next_blink += kBlinkMs;
        continue;
      }
      if (SDL_WaitEventTimeout(&event, static_cast<int>(next_blink - now)) == 0) continue;
    } else if (SDL_WaitEvent(&event) == 0) {
      break;
    }
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_RETURN) {
      blinking = false;
      continue;
    }
    if (event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_SPACE) {
      bare_flight(window, surface, turn_prompt, step);
    } else if (event.type == SDL_KEYDOWN) {
      lit = !lit;
      SDL_Rect cell{256, 154, 16, 27};
      SDL_FillRect(surface, &cell, lit ? yellow : black);
      SDL_UpdateWindowSurfaceRects(window, &cell, 1);
    }
  }
  SDL_Quit();
  return 0;
}

pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra_env,
            int out_fd = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("DISPLAY=") || entry.starts_with("WAYLAND_DISPLAY=") ||
        entry.starts_with("SDL_VIDEODRIVER=")) {
      continue;
    }
    env.push_back(entry);
  }
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> argv, envp;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd < 0) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
    fail("cannot start " + words[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The processor time (seconds) and context switches of each thread of a process.
struct Usage {
  double cpu = 0;
  long switches = 0;
};
std::map<std::string, Usage> usage_by_thread(pid_t pid) {
  std::map<std::string, Usage> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    Usage usage;
    std::ifstream schedstat(task + "/schedstat");
    double ns = 0;
    if (!(schedstat >> ns)) continue;
    usage.cpu = ns / 1e9;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:") ||
          line.starts_with("nonvoluntary_ctxt_switches:")) {
        usage.switches += std::stol(line.substr(line.find(':') + 1));
      }
    }
    threads[entry->d_name] = usage;
  }
  closedir(dir);
  return threads;
}

long status_field(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Counts the program's presents as the X server receives them. The RECORD extension hands
// over a copy of the requests that every client sends: a present of the window host's
// surface is one or more PutImage or MIT-SHM ShmPutImage requests that draw into the window,
// followed by the round trip (GetInputFocus) with which SDL waits for the server to have
// drawn them. So each such round trip after a put into the window is one picture reaching
// the window, counted whatever the program does inside. (The DAMAGE extension would tell
// the same, but its client library's headers are not installed here.)
class PresentCounter {
 public:
  explicit PresentCounter(const std::string& display_name) {
    control_ = XOpenDisplay(display_name.c_str());
    data_ = XOpenDisplay(display_name.c_str());
    if (control_ == nullptr || data_ == nullptr) fail("cannot open " + display_name);
    int shm_major = 0, first_event = 0, first_error = 0;
    XRecordRange* ranges[3];
    int count = 0;
    for (const int request : {X_PutImage, X_GetInputFocus}) {
      ranges[count] = XRecordAllocRange();
      ranges[count]->core_requests.first = ranges[count]->core_requests.last =
          static_cast<unsigned char>(request);
      ++count;
    }
    if (XQueryExtension(control_, "MIT-SHM", &shm_major, &first_event, &first_error)) {
      shm_major_ = shm_major;
      ranges[count] = XRecordAllocRange();
      ranges[count]->ext_requests.ext_major.first = ranges[count]->ext_requests.ext_major.last =
          static_cast<unsigned char>(shm_major);
      ranges[count]->ext_requests.ext_minor.first = ranges[count]->ext_requests.ext_minor.last =
          kShmPutImage;
      ++count;
    }
    XRecordClientSpec clients = XRecordAllClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, ranges, count);
    for (int i = 0; i < count; ++i) XFree(ranges[i]);
    if (context_ == 0) fail("the X server does not record requests (RECORD)");
    XSync(control_, False);
    recorder_ = std::thread([this] {
      XRecordEnableContext(data_, context_, &intercepted, reinterpret_cast<XPointer>(this));
    });
  }
  ~PresentCounter() {
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    recorder_.join();
    XRecordFreeContext(control_, context_);
    XCloseDisplay(data_);
    XCloseDisplay(control_);
  }

  // The window whose presents count.
  void watch(Window window) {
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  // The times (seconds()) of the presents so far.
  std::vector<double> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }
  // The presents in the span (from, to].
  static std::vector<double> between(const std::vector<double>& times, double from, double to) {
    std::vector<double> in;
    for (const double t : times) {
      if (t > from && t <= to) in.push_back(t);
    }
    return in;
  }

 private:
  static constexpr unsigned char kShmPutImage = 3;

  static void intercepted(XPointer self, XRecordInterceptData* data) {
    reinterpret_cast<PresentCounter*>(self)->take(*data);
    XRecordFreeData(data);
  }

  void take(const XRecordInterceptData& data) {
    if (data.category != XRecordFromClient || data.data_len == 0) return;
    const unsigned char* request = data.data;
    std::lock_guard lock(mutex_);
    if (request[0] == X_GetInputFocus) {
      if (drawn_.erase(data.id_base) > 0) times_.push_back(seconds());
      return;
    }
    const bool put = request[0] == X_PutImage || (shm_major_ >= 0 && request[0] == shm_major_);
    if (!put || data.data_len < 3) return;
    // The drawable follows the request's length, which a big request gives in 4 more bytes.
    const bool big = request[2] == 0 && request[3] == 0;
    std::uint32_t drawable = 0;
    std::memcpy(&drawable, request + (big ? 8 : 4), sizeof drawable);
    if (data.client_swapped) drawable = __builtin_bswap32(drawable);
    if (window_ != 0 && drawable == window_) drawn_[data.id_base] = true;
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;  // used by the recorder's thread alone
  XRecordContext context_ = 0;
  int shm_major_ = -1;
  std::thread recorder_;
  std::mutex mutex_;
  Window window_ = 0;
  std::map<XID, bool> drawn_;  // clients that put into the window since their last round trip
  std::vector<double> times_;
};

// Reads a rectangle of a window's pixels through shared memory (MIT-SHM), without the copy
// through the X connection that XGetImage makes: thousands of reads a second.
class ShmGrab {
 public:
  ShmGrab(Display* display, int width, int height) : display_(display) {
    if (!XShmQueryExtension(display)) fail("the X server has no MIT-SHM");
    const int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                             ZPixmap, nullptr, &info_, width, height);
    if (image_ == nullptr || image_->bits_per_pixel != 32) fail("no 32-bit shared image");
    info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height,
                         IPC_CREAT | 0600);
    if (info_.shmid < 0) fail("no shared memory");
    info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    XShmAttach(display, &info_);
    XSync(display, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
  }
  ~ShmGrab() {
    XShmDetach(display_, &info_);
    XSync(display_, False);
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(info_.shmaddr);
  }
  ShmGrab(const ShmGrab&) = delete;
  ShmGrab& operator=(const ShmGrab&) = delete;

  // Reads the rectangle of the image's size at (x, y) of the window; false if it cannot.
  bool grab(Window window, int x, int y) {
    return XShmGetImage(display_, window, image_, x, y, AllPlanes) != 0;
  }
  std::uint32_t pixel(int x, int y) const {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        image_->data + static_cast<std::ptrdiff_t>(y) * image_->bytes_per_line);
    return row[x] & 0xFFFFFF;
  }
  int width() const { return image_->width; }
  int height() const { return image_->height; }

 private:
  Display* display_;
  XShmSegmentInfo info_{};
  XImage* image_ = nullptr;
};

// The ball's top-most row of its outline colour (light blue, 0x5555FF) in a grabbed band
// whose first row is window row `top`: {window row, its first column}, or {-1, -1}. The
// outline's top row is some pixels wide; a row with fewer is taken for a stray pixel.
std::pair<int, int> find_ball(const ShmGrab& band, int top) {
  for (int y = 0; y < band.height(); ++y) {
    int count = 0, first = -1;
    for (int x = 0; x < band.width(); ++x) {
      if (band.pixel(x, y) != 0x5555FF) continue;
      if (first < 0) first = x;
      ++count;
    }
    if (count >= 4) return {top + y, first};
  }
  return {-1, -1};
}

// Milliseconds per page row of a fall from its samples (time in seconds, page row, window
// column): fitted by least squares, time on row, over the frames after the first jump aside
// (the first pin), dropping frames off the line by more than three times the fit's spread
// once; {0, 0} when too few frames are left. The second figure is the rows fitted.
struct FallSample {
  double t;
  int row;
  int column;
};
std::pair<double, int> fit_fall(const std::vector<FallSample>& samples) {
  std::size_t first = 1;
  while (first < samples.size() && std::abs(samples[first].column - samples[0].column) < 20) {
    ++first;
  }
  std::vector<std::pair<double, double>> points;  // row, ms
  for (std::size_t i = first; i < samples.size(); ++i) {
    if (!points.empty() && samples[i].row <= points.back().first) continue;
    points.emplace_back(samples[i].row, 1000 * samples[i].t);
  }
  const auto fit = [](const std::vector<std::pair<double, double>>& p) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& [x, y] : p) sx += x, sy += y, sxx += x * x, sxy += x * y;
    const double n = static_cast<double>(p.size());
    const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    return std::pair(slope, (sy - slope * sx) / n);
  };
  if (points.size() < 5) return {0, 0};
  double slope = 0, offset = 0;
  std::tie(slope, offset) = fit(points);
  double spread = 0;
  for (const auto& [x, y] : points) spread += std::pow(y - (offset + slope * x), 2);
  spread = std::sqrt(spread / static_cast<double>(points.size()));
  std::erase_if(points, [&](const auto& p) {
    return std::abs(p.second - (offset + slope * p.first)) > 3 * spread + 1e-9;
  });
  if (points.size() < 5) return {0, 0};
  std::tie(slope, offset) = fit(points);
  return {slope, static_cast<int>(points.back().first - points.front().first)};
}

class Session {
 public:
  Session() {
    int fds[2];
    if (pipe(fds) != 0) fail("pipe");
    server_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"},
                    {});
    close(fds[1]);
    try {
      std::string number;
      pollfd wait_for{fds[0], POLLIN, 0};
      char c;
      while (poll(&wait_for, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
      }
      close(fds[0]);
      if (number.empty()) fail("Xvfb did not start");
      name_ = ":" + number;
      display_ = XOpenDisplay(name_.c_str());
      if (display_ == nullptr) fail("cannot open " + name_);
      XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
      XSync(display_, False);
      presents_ = std::make_unique<PresentCounter>(name_);
      // The refresh the program assumes on this display.
      setenv("DISPLAY", name_.c_str(), 1);
      SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
      if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) fail(SDL_GetError());
      refresh_hz_ = refresh_hz();
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
    } catch (...) {
      end_all();
      throw;
    }
  }
  ~Session() { end_all(); }

  // Starts the program; returns the seconds until its window is mapped.
  double start(const std::vector<std::string>& words) {
    const double t0 = seconds();
    // The sound goes where the environment sends it: the bench's own sound server.
    program_ = spawn(words, {"DISPLAY=" + name_});
    start_ = t0;
    while (seconds() - t0 < 10) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify) {
          window_ = event.xmap.window;
          presents_->watch(window_);
          return seconds() - t0;
        }
      }
      pollfd wait_for{ConnectionNumber(display_), POLLIN, 0};
      poll(&wait_for, 1, 100);
    }
    fail("no window");
  }

  // Seconds from the start until `test` holds for the pixels of a rectangle of the window.
  double until(int x, int y, int w, int h, const std::function<bool(XImage*)>& test,
               double limit = 10) {
    const double t0 = seconds();
    while (seconds() - t0 < limit) {
      XImage* image = XGetImage(display_, window_, x, y, w, h, AllPlanes, ZPixmap);
      const bool done = image != nullptr && test(image);
      if (image != nullptr) XDestroyImage(image);
      if (done) return seconds() - start_;
    }
    fail("the picture did not come");
  }

  static int yellow(XImage* image) {
    int count = 0;
    for (int y = 0; y < image->height; ++y) {
      for (int x = 0; x < image->width; ++x) count += XGetPixel(image, x, y) == 0xFFFF55;
    }
    return count;
  }
  // Whether a prompt's rectangle shows its yellow text.
  static bool shows(XImage* image) { return yellow(image) > 50; }

  // Presses and releases a key; returns the seconds until the rectangle's yellow changes
  // from `before`.
  double key_to_pixels(KeySym key, int x, int y, int w, int h) {
    int before = -1;
    until(x, y, w, h, [&](XImage* image) { return (before = yellow(image)), true; });
    const KeyCode code = XKeysymToKeycode(display_, key);
    const double t0 = seconds();
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    const double seen = until(x, y, w, h, [&](XImage* image) { return yellow(image) != before; });
    return seen - (t0 - start_);
  }

  void type(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

  // The share of one core the program uses over `span` seconds, and its wake-ups a second.
  // Threads are sampled often, so that one that ends meanwhile still counts.
  std::pair<double, double> idle_load(double span) {
    const std::map<std::string, Usage> first = usage_by_thread(program_);
    std::map<std::string, Usage> last = first;
    const double t0 = seconds();
    while (seconds() - t0 < span) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      for (const auto& [thread, usage] : usage_by_thread(program_)) last[thread] = usage;
    }
    double cpu = 0, switches = 0;
    for (const auto& [thread, usage] : last) {
      const auto before = first.find(thread);
      cpu += usage.cpu - (before == first.end() ? 0 : before->second.cpu);
      switches += usage.switches - (before == first.end() ? 0 : before->second.switches);
    }
    return {100 * cpu / span, switches / span};
  }

  // Waits, `limit` seconds at most, until the program has no sound device open: SDL's
  // thread of an open device is gone.
  void until_sound_closed(double limit) {
    const double t0 = seconds();
    const std::string tasks = "/proc/" + std::to_string(program_) + "/task";
    while (seconds() - t0 < limit) {
      bool open = false;
      if (DIR* dir = opendir(tasks.c_str())) {
        while (dirent* entry = readdir(dir)) {
          std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
          std::string name;
          if (std::getline(comm, name) && name.starts_with("SDLAudio")) open = true;
        }
        closedir(dir);
      }
      if (!open) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The presents a second in the span (from, to] of seconds().
  double presents_in(double from, double to) {
    return static_cast<double>(PresentCounter::between(presents_->times(), from, to).size()) /
           (to - from);
  }

  // A turn at the turn prompt: Space, then the ball's flight until the turn prompt (row 2,
  // column 13) shows again. The flight's span runs from the key to the last present before
  // the prompt is seen again, which is the prompt's own: the launch, the fall and the
  // settling, whatever the ball meets.
  struct Flight {
    double cpu_percent = 0;     // of one core, over the span
    double presents_per_s = 0;  // from the first present to the last
  };
  // Whether the turn prompt shows.
  bool turn_prompt_shown() {
    XImage* image = XGetImage(display_, window_, kTurnPrompt.x, kTurnPrompt.y, kTurnPrompt.w,
                              kTurnPrompt.h, AllPlanes, ZPixmap);
    if (image == nullptr) fail("cannot read the window");
    const bool lit = shows(image);
    XDestroyImage(image);
    return lit;
  }

  // Seconds from the start until the speed prompt shows.
  double until_speed_prompt() {
    return until(kSpeedPrompt.x, kSpeedPrompt.y, kSpeedPrompt.w, kSpeedPrompt.h, shows);
  }
  // Seconds from the start until the turn prompt shows; fails after `limit` seconds.
  double until_turn_prompt(double limit = 10) {
    return until(kTurnPrompt.x, kTurnPrompt.y, kTurnPrompt.w, kTurnPrompt.h, shows, limit);
  }

  Flight flight() {
    if (!turn_prompt_shown()) fail("not at the turn prompt");
    const std::map<std::string, Usage> first = usage_by_thread(program_);
    std::map<std::string, Usage> last = first;
    const double t0 = seconds();
    type(XK_space);
    // Threads are sampled meanwhile, so that one that ends (the sound device's) still counts.
    double sampled = t0;
    bool cleared = false;
    for (;;) {
      if (seconds() - t0 > 60) fail("the turn did not end");
      const bool lit = turn_prompt_shown();
      if (seconds() - sampled > 0.02) {
        for (const auto& [thread, usage] : usage_by_thread(program_)) last[thread] = usage;
        sampled = seconds();
      }
      if (!lit) cleared = true;
      if (cleared && lit) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seen = seconds();
    for (const auto& [thread, usage] : usage_by_thread(program_)) last[thread] = usage;
    const std::vector<double> presents = PresentCounter::between(presents_->times(), t0, seen);
    if (presents.empty()) fail("no present during the flight");
    Flight result;
    double cpu = 0;
    for (const auto& [thread, usage] : last) {
      const auto before = first.find(thread);
      cpu += usage.cpu - (before == first.end() ? 0 : before->second.cpu);
    }
    result.cpu_percent = 100 * cpu / (presents.back() - t0);
    // Over the presents' own span, from the first to the last, so that n presents one refresh
    // apart make the refresh rate.
    if (presents.size() < 2) fail("too few presents during the flight");
    result.presents_per_s =
        static_cast<double>(presents.size() - 1) / (presents.back() - presents.front());
    return result;
  }

  // A turn as the window shows it: Space, then the ball's top row and column, read from the
  // window's pixels, every time they change, until the turn prompt shows again. A band
  // around the ball's last place is read when it is there, the whole board when not.
  std::vector<FallSample> watch_fall() {
    constexpr int kLeft = 160, kWidth = 920;  // page columns 80-540
    ShmGrab board(display_, kWidth, 960), band(display_, kWidth, 160);
    if (!turn_prompt_shown()) fail("not at the turn prompt");
    std::vector<FallSample> samples;
    const double t0 = seconds();
    type(XK_space);
    bool cleared = false;
    int last = -1;
    double checked = t0;
    for (;;) {
      const double now = seconds();
      if (now - t0 > 60) fail("the turn did not end");
      if (now - checked > 0.01) {
        checked = now;
        const bool lit = turn_prompt_shown();
        if (!lit) cleared = true;
        if (cleared && lit) break;
      }
      std::pair<int, int> found{-1, -1};
      if (last >= 0) {
        const int top = std::clamp(last - 40, 0, 960 - band.height());
        if (!band.grab(window_, kLeft, top)) fail("cannot read the window");
        found = find_ball(band, top);
      }
      if (found.first < 0) {
        if (!board.grab(window_, kLeft, 0)) fail("cannot read the window");
        found = find_ball(board, 0);
      }
      if (found.first < 0) continue;
      last = found.first;
      const int row = found.first * 350 / 960;
      if (samples.empty() || samples.back().row != row || samples.back().column != found.second) {
        samples.push_back({seconds() - t0, row, found.second});
      }
    }
    return samples;
  }

  double refresh() const { return refresh_hz_; }  // the display's refresh, in hertz

  pid_t program() const { return program_; }

  // Ends the program; its exit status, or -1.
  int end(double limit) {
    const double t0 = seconds();
    int status = 0;
    while (waitpid(program_, &status, WNOHANG) == 0) {
      if (seconds() - t0 > limit) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    program_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void close_window() {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    XSendEvent(display_, window_, False, NoEventMask, &close);
    XFlush(display_);
  }

 private:
  // Ends the program, the present counter and the X server.
  void end_all() {
    presents_.reset();
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
      program_ = -1;
    }
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }

  pid_t server_ = -1;
  pid_t program_ = -1;
  std::string name_;
  Display* display_ = nullptr;
  Window window_ = 0;
  double start_ = 0;
  std::unique_ptr<PresentCounter> presents_;
  double refresh_hz_ = 60;
};

void report_flight(const Session::Flight& flight) {
  report("flight_cpu_percent", flight.cpu_percent);
  report("flight_presents_per_s", flight.presents_per_s);
}

int measure(const std::vector<std::string>& words, bool bare) {
  Session session;
  report("mapped_ms", 1000 * session.start(words));
  report("prompt_ms", 1000 * session.until_speed_prompt());
  // The cursor mark blinks at the speed prompt; the sound device, opened at the start, has
  // been closed for silence by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  session.until_sound_closed(5);
  const auto [prompt_load, prompt_wakeups] = session.idle_load(5);
  report("speed_prompt_cpu_percent", prompt_load);
  report("speed_prompt_wakeups_per_s", prompt_wakeups);

  // The input cell, row 5 column 17, above the cursor mark's rows.
  const int cx = wx(16 * 8), cy = wy(4 * 14), cw = 16, ch = wy(4 * 14 + 10) - cy;
  // Keys a typist's pace apart (a tenth of a second), so each meets a quiet window.
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report("key_to_pixels_ms", 1000 * session.key_to_pixels(XK_x, cx, cy, cw, ch));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    report("key_to_pixels_ms", 1000 * session.key_to_pixels(XK_BackSpace, cx, cy, cw, ch));
  }
  report("refresh_hz", session.refresh());
  if (bare) {
    // Enter ends the cursor's blink, as the speed's Enter does in the game.
    session.type(XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double idle_from = seconds();
    const auto [load, wakeups] = session.idle_load(10);
    report("turn_prompt_presents_per_s", session.presents_in(idle_from, seconds()));
    report("turn_prompt_cpu_percent", load);
    report("turn_prompt_settled_cpu_percent", load);
    report("turn_prompt_settled_wakeups_per_s", wakeups);
    report("threads", status_field(session.program(), "Threads"));
    report_flight(session.flight());
    report("peak_memory_mb", status_field(session.program(), "VmHWM") / 1024.0);
    session.close_window();
    return session.end(5) == 0 ? 0 : 1;
  }

  // The slow speed, whose flight is the longest.
  session.type(XK_s);
  session.type(XK_Return);
  // The turn prompt, once the ten balls are dealt.
  session.until_turn_prompt();
  // The first ten seconds at the prompt, with the last tone just played; then ten more.
  const double idle_from = seconds();
  report("turn_prompt_cpu_percent", session.idle_load(10).first);
  const auto [settled_load, settled_wakeups] = session.idle_load(10);
  report("turn_prompt_settled_cpu_percent", settled_load);
  report("turn_prompt_settled_wakeups_per_s", settled_wakeups);
  report("turn_prompt_presents_per_s", session.presents_in(idle_from, seconds()));
  report("threads", status_field(session.program(), "Threads"));
  // A ball, then the peak memory, then Q. One ball only: a second one after a penalty could
  // end the game.
  report_flight(session.flight());
  report("peak_memory_mb", status_field(session.program(), "VmHWM") / 1024.0);
  session.type(XK_q);
  const int status = session.end(20);
  report("exit_status", status);
  return status == 0 ? 0 : 1;
}

// The turn prompt alone, as measure() reaches it: its share of a core over ten seconds once
// the sound has closed; then Q and the exit status.
int measure_turn_prompt(const std::vector<std::string>& words) {
  Session session;
  session.start(words);
  session.until_speed_prompt();
  session.type(XK_s);
  session.type(XK_Return);
  session.until_turn_prompt();
  // The sound device closes a little after the deal's last tone.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  session.until_sound_closed(5);
  report("turn_prompt_cpu_percent", session.idle_load(10).first);
  session.type(XK_q);
  const int status = session.end(20);
  report("exit_status", status);
  return status == 0 ? 0 : 1;
}

// The pace of falls at one speed: for each ball, the milliseconds per page row fitted after
// the first pin. The game is given the speed at its prompt; the yardstick flies with the
// speed's step.
std::string self_path() {
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) fail("cannot find myself");
  return self;
}

int measure_pace(const std::vector<std::string>& words, char speed, int balls, bool bare) {
  Session session;
  session.start(words);
  session.until_speed_prompt();
  if (!bare) {
    session.type(speed == 'S' ? XK_s : speed == 'M' ? XK_m : XK_f);
    session.type(XK_Return);
  }
  for (int ball = 0; ball < balls; ++ball) {
    try {
      // The turn prompt, once the deal or the last ball's outcome has ended.
      session.until_turn_prompt(20);
    } catch (const std::exception&) {
      break;  // the game has ended
    }
    const auto [ms_per_row, rows] = fit_fall(session.watch_fall());
    if (rows < 30) continue;  // too short a fall after the first pin to tell its pace
    report("row_ms", ms_per_row);
  }
  return 0;
}

int run(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bare-window") == 0) {
    return bare_window(std::chrono::microseconds(argc >= 3 ? std::atoi(argv[2]) : 10'000));
  }
  if (argc >= 5 && std::strcmp(argv[1], "--pace") == 0) {
    signal(SIGPIPE, SIG_IGN);
    const char speed = argv[2][0];
    const int balls = std::atoi(argv[3]);
    if (std::strcmp(argv[4], "--bare") == 0) {
      const int step_us = speed == 'S' ? 10'000 : speed == 'M' ? 5'000 : 1'000;
      return measure_pace({self_path(), "--bare-window", std::to_string(step_us)}, speed, balls,
                          true);
    }
    return measure_pace(std::vector<std::string>(argv + 4, argv + argc), speed, balls, false);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--turn-prompt") == 0) {
    signal(SIGPIPE, SIG_IGN);
    return measure_turn_prompt(std::vector<std::string>(argv + 2, argv + argc));
  }
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: window_bench PROGRAM [ARGUMENT...] | window_bench --bare\n"
                 "       window_bench --turn-prompt PROGRAM [ARGUMENT...]\n"
                 "       window_bench --pace S|M|F BALLS PROGRAM [ARGUMENT...] | --bare\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  if (std::strcmp(argv[1], "--bare") == 0) return measure({self_path(), "--bare-window"}, true);
  return measure(std::vector<std::string>(argv + 1, argv + argc), false);
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window_bench: %s\n", error.what());
    return 1;
  }
}
