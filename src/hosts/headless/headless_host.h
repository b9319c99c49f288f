// The headless host: keys come from a key script, and a transcript of what the program shows
// and sounds goes to a stream. Its clock is virtual (it moves only when the program waits)
// unless it runs in real time. A stop signal caught (stop_signals.h) ends the program at its
// next wait, key or picture.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "hosts/common/calendar.h"
#include "hosts/headless/key_script.h"
#include "machine/host.h"

namespace nailfall {

class HeadlessHost : public Host {
 public:
  // `start` is the local time at clock 0 (a real date and time of day). With `real_time` the
  // clock is the system's monotonic clock and waits really sleep. The transcript goes to
  // `transcript`; shots that cannot be written are reported on `errors`.
  HeadlessHost(std::vector<ScriptItem> script, const LocalTime& start, bool real_time,
               std::ostream& transcript, std::ostream& errors);

  // More of the script, read when the items run out: the next piece, or nothing at its end.
  using MoreScript = std::function<std::optional<KeyScript>()>;
  // Reads the script piece by piece as the program asks for keys (a driver on a pipe can then
  // answer each "wait"); a piece with an error ends the program with status 2.
  void read_more_with(MoreScript more) { more_ = std::move(more); }
  // Takes relative shot names from this folder instead of the current directory.
  void set_shot_folder(std::filesystem::path folder) { shot_folder_ = std::move(folder); }
  // Writes the displayed page to this file as the program ends (a shot that cannot be
  // written is said on the error stream; then final_shot_failed()).
  void set_final_shot(std::string file) { final_shot_ = std::move(file); }
  // Writes the "wait" line of a key wait with an empty queue, as take_keys does; for a host
  // that answers the program's keys in its place (a replay).
  void write_wait();

  Nanos now() override;
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  // With an empty queue: writes "wait", runs the script up to its next key and queues that
  // key; ends the program (ProgramEnd 0) when the script is used up, or with status 2 when
  // a piece read later holds an error, a shot cannot be written or the transcript is lost.
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  // Remembers the screen, whose displayed page the shots write; it must outlive the host's use.
  void display_changed(const Screen& screen) override;
  void tone(const ToneEvent& tone) override;
  // In real time, the times the process was stopped and continued.
  std::uint64_t stops() override;
  void text_written(int row, int column, int colour, std::string_view bytes) override;
  void scrolled() override;
  void page_shown(int page) override;
  void section_started(std::string_view name) override;
  void program_ended(int status) override;
  void fatal_stop(std::string_view message, std::string_view place) override;

  // Whether the transcript could not be written (said once on the error stream).
  bool transcript_lost();
  // Whether the final shot could not be written.
  bool final_shot_failed() const { return final_shot_failed_; }

 private:
  std::ostream& line();       // starts a transcript line with its time stamp
  void pass(Nanos duration);  // lets the script's pause pass on the clock
  // Writes the displayed page to the file; empty, or what went wrong.
  std::string shoot(const std::string& file);

  std::vector<ScriptItem> script_;
  std::size_t next_ = 0;  // the script item run next
  MoreScript more_;
  LocalTime start_;
  bool real_time_;
  Nanos real_start_ = 0;   // the monotonic clock at construction, for real time
  Nanos virtual_now_ = 0;  // the virtual clock
  std::ostream& transcript_;
  std::ostream& errors_;
  const Screen* screen_ = nullptr;
  std::filesystem::path shot_folder_;  // where relative shot names start; empty: here
  bool lost_ = false;
  std::string final_shot_;  // written at the end; empty: none
  bool final_shot_failed_ = false;
};

}  // namespace nailfall
