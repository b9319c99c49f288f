// The game's side of the window host. The game runs on a thread of its own and calls this
// host; the window's thread hands it keys and a quit, and takes the pictures it hands over.
// Waits sleep: counted waits to their exact deadline, key waits until a key comes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hosts/common/game_words.h"
#include "hosts/common/quiet_polls.h"
#include "hosts/window/present_clock.h"
#include "machine/host.h"
#include "machine/keyboard.h"
#include "machine/screen.h"

namespace nailfall {

class Audio;

class WindowHost final : public Host {
 public:
  // `wake_window`: called on the game's thread when a picture is ready; false if it failed.
  WindowHost(Audio* audio, Nanos refresh, std::function<bool()> wake_window);

  // Game's thread.
  Nanos now() override;
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  // Polling again and again with nothing else between, or blocking, sleeps until a key.
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen& screen) override;
  void tone(const ToneEvent& tone) override;
  // The times the process was stopped and continued.
  std::uint64_t stops() override;
  void fatal_stop(std::string_view message, std::string_view place) override;
  // The game's texts, for the words spoken when speak_to has been given a voice.
  void text_written(int row, int column, int colour, std::string_view bytes) override;
  void scrolled() override;
  void page_shown(int page) override;
  void section_started(std::string_view name) override;

  // Before the start: the game's words go to `say`, and each key pressed calls `hush` first.
  void speak_to(std::function<void(std::string)> say, std::function<void()> hush) {
    say_ = std::move(say);
    hush_ = std::move(hush);
  }

  // Window's thread.
  // Adds a key to the keys not yet taken by the game; false when that buffer is full.
  bool press(Key key);
  // Ends the game: its next call to the host throws ProgramEnd{0}.
  void quit();
  // Swaps in the newest picture handed over, if any: the displayed page and the cursor mark.
  bool take_picture(std::unique_ptr<Page>& page, CursorMark& mark);

  // After the game has ended: its fatal stop, if it had one.
  const std::string& fatal_message() const { return fatal_message_; }

 private:
  void check_quit() const;
  void hand_over(Nanos now);
  void hand_over_if_due(Nanos now);
  void sleep_until(Nanos deadline);
  void beep();  // the keyboard's beep at a key its full buffer cannot take
  void say(const std::vector<std::string>& phrases);

  Audio* audio_;
  std::function<bool()> wake_window_;

  // Game's thread only.
  PresentClock present_;
  const Screen* screen_ = nullptr;
  QuietPolls polls_;  // whether the game's polls come to a key wait
  std::string fatal_message_;
  std::function<void(std::string)> say_;
  std::function<void()> hush_;  // read by the window's thread
  GameWords words_;

  std::atomic<bool> quit_{false};
  std::mutex keys_mutex_;
  std::condition_variable keys_changed_;  // a key came, or the quit
  std::deque<Key> keys_;  // pressed, not yet moved into the game's queue; under keys_mutex_

  std::mutex picture_mutex_;
  std::unique_ptr<Page> handed_ = std::make_unique<Page>();
  CursorMark handed_mark_;
  bool fresh_ = false;
  std::atomic<bool> wake_posted_{false};
};

}  // namespace nailfall
