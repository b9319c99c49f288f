// The window's picture: the page the game handed over, with the line editor's cursor mark
// blinking over it, scaled into the window's surface. Only the pixels that changed are drawn
// and shown; nothing is shown while nothing changes.
#pragma once

#include <SDL_video.h>

#include <memory>
#include <optional>

#include "hosts/common/cursor_mark.h"
#include "hosts/common/viewport.h"
#include "hosts/window/scaler.h"
#include "machine/host.h"
#include "machine/screen.h"

namespace nailfall {

class Frame {
 public:
  // Half a blink of the cursor mark.
  static constexpr Nanos kBlink = kCursorBlink;

  explicit Frame(SDL_Window* window);
  ~Frame();
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Takes the game's newest picture (swapping buffers with `page`).
  void set_picture(std::unique_ptr<Page>& page, const CursorMark& mark, Nanos now);
  // The window changed size or mode: everything is drawn anew.
  void resized() { redraw_ = true; }
  // The window was uncovered: shows the surface again.
  void exposed() { expose_ = true; }
  // Draws and shows what changed; false when the window has no surface to draw on.
  bool present(Nanos now);
  // When the cursor mark blinks next, if it is shown.
  std::optional<Nanos> next_blink() const;

  const Page& page() const { return *page_; }  // the displayed page as handed over

 private:
  bool prepare_surface();

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's; SDL owns it
  SDL_Surface* shadow_ = nullptr;   // 32-bit pixels for a window that has fewer
  Scaler scaler_;
  Rect picture_;
  std::unique_ptr<Page> page_ = std::make_unique<Page>();
  std::unique_ptr<Page> composed_ = std::make_unique<Page>();  // page and mark
  std::unique_ptr<Page> shown_ = std::make_unique<Page>();     // what the surface shows
  CursorMark mark_;
  bool blink_on_ = true;
  Nanos next_blink_ = 0;
  bool changed_ = true;
  bool redraw_ = true;
  bool expose_ = false;
};

}  // namespace nailfall
