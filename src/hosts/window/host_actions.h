// The window host's own actions, beside the game: full screen, the sound switched, the
// picture and the session saved (PrintScreen, F12), and the title that tells of them.
#pragma once

#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "hosts/common/key_map.h"
#include "hosts/common/viewport.h"
#include "machine/host.h"

namespace nailfall {

class Audio;
class Frame;
class SessionLog;

inline constexpr char kTitle[] = "Nailfall";                   // the window's title
inline constexpr char kMutedTitle[] = "Nailfall (sound off)";  // the title without sound

class HostActions {
 public:
  // `windowed`: the size on first leaving a full screen it opened in; `log`: none in a replay.
  HostActions(SDL_Window* window, Audio& audio, Rect windowed, std::filesystem::path shots,
              const SessionLog* log);

  // Carries out a host key on the picture `frame` shows.
  void act(HostKey key, Frame& frame);
  // F12: saves the session from the program's start until now, beside the screenshots.
  void save_session();
  // When the title's notice goes, if it has one.
  std::optional<Nanos> notice_until() const { return notice_until_; }
  // Takes the notice off the title once its time is up.
  void expire_notice(Nanos now);
  // Shows a notice in the title until the next one (empty: none).
  void tell(const std::string& notice);

 private:
  void toggle_fullscreen(Frame& frame);
  void save_screenshot(const Frame& frame);
  void tell_saved(const std::string& what, const std::filesystem::path& path,
                  const std::string& problem);
  void show_title(const std::string& notice);

  SDL_Window* window_;
  Audio& audio_;
  Rect windowed_;
  std::filesystem::path shots_;        // the screenshots' folder
  const SessionLog* log_;              // what F12 saves; none in a replay
  std::optional<Nanos> notice_until_;  // when the title's notice goes
};

}  // namespace nailfall
