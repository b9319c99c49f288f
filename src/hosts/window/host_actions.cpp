#include "hosts/window/host_actions.h"

#include <time.h>

#include <ctime>
#include <iostream>
#include <utility>

#include "hosts/common/calendar.h"
#include "hosts/common/png_writer.h"
#include "hosts/common/session_file.h"
#include "hosts/window/audio.h"
#include "hosts/window/frame.h"

namespace nailfall {
namespace {

// How long the title tells of a saved file.
constexpr Nanos kNoticeTime = 4'000'000'000;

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

}  // namespace

HostActions::HostActions(SDL_Window* window, Audio& audio, Rect windowed,
                         std::filesystem::path shots, const SessionLog* log)
    : window_(window), audio_(audio), windowed_(windowed), shots_(std::move(shots)), log_(log) {}

void HostActions::act(HostKey key, Frame& frame) {
  switch (key) {
    case HostKey::none:
      break;
    case HostKey::fullscreen:
      toggle_fullscreen(frame);
      break;
    case HostKey::screenshot:
      save_screenshot(frame);
      break;
    case HostKey::mute:
      audio_.toggle_mute();
      show_title("");
      break;
  }
}

void HostActions::toggle_fullscreen(Frame& frame) {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  if (full && !windowed_.empty()) {
    SDL_SetWindowSize(window_, windowed_.width, windowed_.height);
    SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    windowed_ = {};
  }
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  frame.resized();
}

void HostActions::save_screenshot(const Frame& frame) {
  // The title tells a player started from the menu, who sees no terminal.
  const std::filesystem::path path = saved_path(shots_, ".png");
  tell_saved("screenshot", path, write_new_page_png(path.string(), frame.page()));
}

void HostActions::save_session() {
  if (log_ == nullptr) return;
  const std::filesystem::path path = saved_path(shots_, ".session");
  tell_saved("session", path, save_session_file(path, log_->text()));
}

void HostActions::tell(const std::string& notice) {
  show_title(notice);
  notice_until_.reset();
}

void HostActions::expire_notice(Nanos now) {
  if (notice_until_ && now >= *notice_until_) show_title("");
}

// Tells of a file saved (`problem` empty) or not saved, in the title and on standard error.
void HostActions::tell_saved(const std::string& what, const std::filesystem::path& path,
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
void HostActions::show_title(const std::string& notice) {
  std::string title = audio_.muted() ? kMutedTitle : kTitle;
  if (!notice.empty()) title += " - " + notice;
  SDL_SetWindowTitle(window_, title.c_str());
  notice_until_.reset();
  if (!notice.empty()) notice_until_ = monotonic_now() + kNoticeTime;
}

}  // namespace nailfall
