// Recording and replaying a session: two hosts that stand between the machine and a real
// host. The recorder passes every call on and notes each input the machine took in a
// SessionLog (session_file.h); the replayer answers the machine's inputs from a session
// file, checks that the game asks for them in the recorded order and sees the recorded
// pictures, and passes the outputs on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/common/session_file.h"
#include "machine/host.h"

namespace nailfall {

// The exit status of a replay that left the recorded path, or of a damaged session file.
inline constexpr int kReplayFault = 3;

// CRC-32 of the screen's displayed page; 0 before there is a screen.
std::uint32_t page_crc(const Screen* screen);

// A host between the machine and another one, to which the transcript's events and the
// fatal stop go on unchanged.
class HostBetween : public Host {
 public:
  void text_written(int row, int column, int colour, std::string_view bytes) override {
    inner_.text_written(row, column, colour, bytes);
  }
  void scrolled() override { inner_.scrolled(); }
  void page_shown(int page) override { inner_.page_shown(page); }
  void section_started(std::string_view name) override { inner_.section_started(name); }
  void prompt(std::string_view name) override { inner_.prompt(name); }
  void fatal_stop(std::string_view message, std::string_view place) override {
    inner_.fatal_stop(message, place);
  }

 protected:
  explicit HostBetween(Host& inner) : inner_(inner) {}

  Host& inner_;  // the host the outputs go to
};

class SessionRecorder final : public HostBetween {
 public:
  // Records what `inner` gives the machine in `log`. `clock` reads the inner host's clock
  // without calling the host (whose calls may count for it): when keys came, when it ended
  // the program.
  SessionRecorder(Host& inner, SessionLog& log, std::function<Nanos()> clock);

  Nanos now() override;
  LocalTime local_time() override;
  void wait_until(Nanos deadline) override;
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen& screen) override;
  void tone(const ToneEvent& tone) override;
  std::uint64_t stops() override;
  void program_ended(int status) override;

 private:
  void input(const SessionRecord& record);  // logs it; the waits and shows count afresh
  void halted(HaltPlace place, std::uint64_t count);

  SessionLog& log_;
  std::function<Nanos()> clock_;
  const Screen* screen_ = nullptr;
  std::uint64_t waits_ = 0;  // waits since the last input
  std::uint64_t shows_ = 0;  // changed pictures since the last input
};

class SessionReplayer final : public HostBetween {
 public:
  // Replays the session `text` (which must outlive the replayer) with the outputs going to
  // `inner`. The session's times are mapped onto the inner host's clock from where it stands
  // now, `speed` times as fast (> 0). `key_wait` is called whenever the game takes keys with
  // none queued, as a host that notes such waits would.
  SessionReplayer(Host& inner, std::string_view text, double speed,
                  std::function<void()> key_wait = {});

  Nanos now() override;
  LocalTime local_time() override;
  // Waits on the inner host until the deadline's place on its clock.
  void wait_until(Nanos deadline) override;
  // Queues the recorded keys at their time; the inner host's keys are never taken.
  void take_keys(KeyQueue& queue, KeyWait wait) override;
  void display_changed(const Screen& screen) override;
  void tone(const ToneEvent& tone) override;
  std::uint64_t stops() override;
  // Checks that the session ends here, with this status and picture; a replay that did not
  // passes kReplayFault on instead.
  void program_ended(int status) override;

  // Where and how the replay left the session, as "line N: ...", or empty.
  const std::string& fault() const { return fault_; }

 private:
  bool load();                               // reads the next record if none is waiting
  const SessionRecord& peek();               // the next record, or the fault
  SessionRecord take(SessionInput input);    // the next input, which must be of this kind
  void note_fault(std::string what);         // notes "line N: what" unless a fault is noted
  [[noreturn]] void fail(std::string what);  // notes the fault and ends the program
  void halt_if(HaltPlace place, std::uint64_t count);
  Nanos inner_time(Nanos time) const;  // a session time on the inner host's clock
  void wait_inner(Nanos time);         // waits on the inner host until a session time

  SessionReader reader_;
  double speed_;
  std::function<void()> key_wait_;
  Nanos inner_start_;
  std::optional<SessionRecord> next_;  // read, not yet taken
  const Screen* screen_ = nullptr;
  std::uint64_t waits_ = 0;
  std::uint64_t shows_ = 0;
  bool interrupted_ = false;  // the inner host ended the program (a closed window, a signal)
  std::string fault_;
};

}  // namespace nailfall
