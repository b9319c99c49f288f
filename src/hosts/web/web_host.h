// The web host: the game in a browser page, on one thread with the page. Waits suspend the
// program (Asyncify) until their deadline or a key, so the page stays idle while the game
// waits; the page's event handlers run meanwhile and hand keys in, and a frame of the page
// takes the picture. Times are on the page's game clock, which stops while the tab is
// hidden, or on a virtual clock that moves only when the game waits (for tests).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "hosts/common/game_words.h"
#include "hosts/common/quiet_polls.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/screen.h"

namespace nailfall {

// How the page starts the game.
struct WebOptions {
  std::optional<LocalTime> start;  // the local time at clock 0; none: the browser's clock
  bool virtual_clock = false;      // the clock moves only when the game waits, at once
  bool transcript = false;         // hands a transcript line of every event to the page
  bool wrong_pixel = false;        // a deliberate fault: one pixel of the picture is wrong
  bool replay = false;  // a session is replayed: its pace may change while the game waits
};

class WebHost final : public Host {
 public:
  explicit WebHost(const WebOptions& options);

  Nanos now() override;
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  // Polling again and again with nothing else between, or blocking, suspends until a key.
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen& screen) override;
  void tone(const ToneEvent& tone) override;
  // The times a hidden tab was shown again: the game was held up meanwhile.
  std::uint64_t stops() override;
  void text_written(int row, int column, int colour, std::string_view bytes) override;
  void scrolled() override;
  void page_shown(int page) override;
  void section_started(std::string_view name) override;
  // Tells the page, whose touch panel offers what the prompt takes.
  void prompt(std::string_view name) override;
  void program_ended(int status) override;
  void fatal_stop(std::string_view message, std::string_view place) override;

  // The page's side, from its event handlers while the game waits.
  // Adds a key to the keys not yet taken by the game; false when that buffer is full.
  bool press(Key key);
  // The displayed picture as 640 x 350 RGBA, the mark drawn if `mark_on`; null before any.
  const std::uint8_t* picture(bool mark_on);
  // The rectangle (x, y, width, height) the last picture changed; empty if none.
  const std::array<int, 4>& changes() const { return changes_; }
  // Whether the line editor's cursor mark is shown (the page blinks it).
  bool mark_visible() const;
  // The host's clock, read without counting as a call of the game (for the recorder).
  Nanos clock() const;
  // From now on the clock runs `pace` times as fast as the page's game clock (> 0): a replay
  // watched faster. Waits and tones follow at once; the virtual clock is not paced.
  void set_pace(double pace);

 private:
  void note(const std::string& event);  // a transcript line, when the page asked for them
  void say(const std::vector<std::string>& phrases);  // the game's words to the page
  double page_time(Nanos time) const;  // a time of the host's clock on the page's, in ms
  void suspend_until_key(KeyQueue& queue);

  WebOptions options_;
  Nanos virtual_now_ = 0;
  // The paced clock: `paced_from_` on it was `page_from_` on the page's clock (both in ms).
  double pace_ = 1;
  double paced_from_ = 0;
  double page_from_ = 0;
  QuietPolls polls_;  // whether the game's polls come to a key wait
  GameWords words_;   // what the page's live region says
  std::deque<Key> keys_;
  const Screen* screen_ = nullptr;
  Page handed_{};  // the colours of the picture last handed over, and its pixels:
  std::array<std::uint8_t, kScreenWidth * kScreenHeight * 4> rgba_{};
  std::array<int, 4> changes_{};
  Page composed_{};  // the displayed page with the cursor mark
};

}  // namespace nailfall
