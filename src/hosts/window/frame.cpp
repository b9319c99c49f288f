/*
 * Three pages carry the picture: the one handed over, a composed copy with the cursor mark drawn
 * in, and the one last drawn to the surface. present() copies the first into the second, compares
 * the second with the third, has the scaler redraw what differs, and then swaps those two so the
 * next comparison starts from the new picture. The other public calls only set flags and blink
 * times, so nothing reaches the window until present() runs.
 */
#include "hosts/window/frame.h"

#include <SDL.h>

#include <algorithm>
#include <vector>

namespace nailfall {

Frame::Frame(SDL_Window* window) : window_(window) {}

Frame::~Frame() {
  if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
}

void Frame::set_picture(std::unique_ptr<Page>& page, const CursorMark& mark, Nanos now) {
  // No pixels are copied: the caller gets the previous page back in `page` to fill again. It must
  // not be null, since present() reads through page_.
  std::swap(page_, page);
  if (!looks_the_same(mark, mark_)) {
    // A mark that moves is shown at once and blinks from there.
    blink_on_ = true;
    next_blink_ = now + kBlink;
  }
  mark_ = mark;
  changed_ = true;
}

std::optional<Nanos> Frame::next_blink() const {
  if (!mark_.visible) return std::nullopt;
  return next_blink_;
}

bool Frame::prepare_surface() {
  // SDL invalidates the old surface pointer when the window is resized, so it is fetched again
  // before each full redraw.
  surface_ = SDL_GetWindowSurface(window_);
  if (surface_ == nullptr) return false;
  if (shadow_ != nullptr) {
    SDL_FreeSurface(shadow_);
    shadow_ = nullptr;
  }
  PixelLayout layout;
  const SDL_PixelFormat* format = surface_->format;
  if (format->BytesPerPixel == 4) {
    layout = {format->Rshift, format->Gshift, format->Bshift, format->Amask};
  } else {
    // Drawn in 32 bits, then converted by SDL as it is copied to the window.
    shadow_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface_->w, surface_->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (shadow_ == nullptr) return false;
  }
  picture_ = picture_rect(surface_->w, surface_->h);
  scaler_.resize(picture_.width, picture_.height, layout);
  return true;
}

bool Frame::present(Nanos now) {
  if (mark_.visible && now >= next_blink_) {
    blink_on_ = !blink_on_;
    // Counting from the due time keeps small delays from adding up. After a long stall the maximum
    // brings the due time up to now, so no backlog of blinks builds up.
    next_blink_ = std::max(next_blink_ + kBlink, now);
    changed_ = true;
  }
  bool full = false;
  if (redraw_ || surface_ == nullptr) {
    if (!prepare_surface()) return false;
    // Cleared only after success, so a failed call leaves the full redraw to the next one.
    redraw_ = false;
    full = true;
    changed_ = true;
  }
  if (!changed_ && !expose_) return true;

  const bool dirty = changed_;
  if (changed_) {
    *composed_ = *page_;
    if (blink_on_) draw_cursor_mark(*composed_, mark_);
    changed_ = false;
  }
  SDL_Surface* target = shadow_ != nullptr ? shadow_ : surface_;
  std::vector<Rect> areas;
  if (full) {
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    areas.push_back({0, 0, kScreenWidth, kScreenHeight});
  } else if (dirty) {
    // A changed page can still compose to the same pixels. The list is then empty, and nothing is
    // drawn or swapped.
    areas = changed_areas(*shown_, *composed_);
  }
  std::vector<SDL_Rect> updated;
  if (!areas.empty()) {
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    auto* pixels = static_cast<std::uint32_t*>(target->pixels) +
                   static_cast<std::ptrdiff_t>(picture_.y) * (target->pitch / 4) + picture_.x;
    for (const Rect& area : areas) {
      const Rect drawn = scaler_.draw(*composed_, area, pixels, target->pitch / 4);
      if (!drawn.empty()) {
        updated.push_back({drawn.x + picture_.x, drawn.y + picture_.y, drawn.width, drawn.height});
      }
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    std::swap(shown_, composed_);
  }
  if (shadow_ != nullptr) {
    for (SDL_Rect rect : updated) {
      // SDL_BlitSurface writes the clipped rectangle back into its destination argument, so it
      // gets a copy.
      SDL_Rect to = rect;
      SDL_BlitSurface(shadow_, &rect, surface_, &to);
    }
  }
  if (full || expose_) {
    SDL_UpdateWindowSurface(window_);
  } else if (!updated.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, updated.data(), static_cast<int>(updated.size()));
  }
  expose_ = false;
  return true;
}

}  // namespace nailfall
