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

#include <map>

#include "game/file_ops.h"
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
  // the program. The honor roll's calls in folder() go on to `data` and are recorded too.
  SessionRecorder(Host& inner, SessionLog& log, std::function<Nanos()> clock,
                  const DataFolder& data);

  // The data folder the game runs with, so that what it reads is in the session (none when
  // `data` is none).
  DataFolder folder() { return data_.files != nullptr ? DataFolder{&files_, data_.dir} : data_; }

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

  // Passes each call on and records it with its answer.
  class Files final : public FileOps {
   public:
    Files(SessionRecorder& recorder, FileOps* inner) : recorder_(recorder), inner_(inner) {}
    int open(int dir, const char* name, unsigned flags, std::uint32_t mode) override;
    long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
    long write(int fd, const void* buffer, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(int dir, const char* from, const char* to) override;
    int unlink(int dir, const char* name) override;
    long readlink(int dir, const char* name, char* buffer, std::size_t size) override;
    int stat(int fd, FileInfo& info) override;
    int stat_at(int dir, const char* name, FileInfo& info) override;
    int chown(int fd, std::uint32_t owner, std::uint32_t group) override;
    int chmod(int fd, std::uint32_t mode) override;
    int try_lock(int fd) override;
    bool pause() override;
    void waiting_for_lock(bool waiting) override { inner_->waiting_for_lock(waiting); }
    std::uint32_t user() override;
    std::uint32_t unique() override;
    void hold_stops(bool hold) override { inner_->hold_stops(hold); }

   private:
    // Records the call's answer (with errno, which it leaves as it found it) and returns it.
    template <typename Result>
    Result noted(FileCall call, Result result, std::string data = {});

    SessionRecorder& recorder_;
    FileOps* inner_;
  };

  SessionLog& log_;
  DataFolder data_;
  Files files_;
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

  // The data folder the game runs with: the recorded answers, the writes kept in memory, and
  // no real folder. A session of the version before holds no file calls: it runs with `real`
  // (none: the game stops at the roll).
  DataFolder folder(const DataFolder& real = {});
  // Called with the bytes of the honor roll each time the game renames a new one into place.
  void on_roll_written(std::function<void(const std::string&)> written) {
    files_.on_roll_written = std::move(written);
  }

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

  // Answers each call from the session, checked against the recorded one.
  class Files final : public FileOps {
   public:
    explicit Files(SessionReplayer& replayer) : replayer_(replayer) {}
    int open(int dir, const char* name, unsigned flags, std::uint32_t mode) override;
    long pread(int fd, void* buffer, std::size_t size, std::int64_t offset) override;
    long write(int fd, const void* buffer, std::size_t size) override;
    int fsync(int fd) override;
    int close(int fd) override;
    int rename(int dir, const char* from, const char* to) override;
    int unlink(int dir, const char* name) override;
    long readlink(int dir, const char* name, char* buffer, std::size_t size) override;
    int stat(int fd, FileInfo& info) override;
    int stat_at(int dir, const char* name, FileInfo& info) override;
    int chown(int fd, std::uint32_t owner, std::uint32_t group) override;
    int chmod(int fd, std::uint32_t mode) override;
    int try_lock(int fd) override;
    bool pause() override;
    void waiting_for_lock(bool) override {}
    std::uint32_t user() override;
    std::uint32_t unique() override;
    void hold_stops(bool) override {}

    std::function<void(const std::string&)> on_roll_written;

   private:
    // The recorded answer to this call, or none (errno EIO) once the replay has left the
    // session (calls made while the game unwinds).
    std::optional<SessionRecord> answer(FileCall call);
    // Returns the recorded result, with its errno.
    static std::int64_t result(const SessionRecord& record);
    // Fills `info` from a recorded stat's answer.
    int status(const std::optional<SessionRecord>& record, FileInfo& info);

    SessionReplayer& replayer_;
    std::map<std::string, std::int64_t> opened_;  // the descriptor each name was last opened as
    std::map<std::int64_t, std::string> writes_;  // what the game wrote to each descriptor
  };

  SessionReader reader_;
  double speed_;
  std::function<void()> key_wait_;
  Nanos inner_start_;
  bool old_version_;  // a session that holds no file calls
  Files files_;
  std::optional<SessionRecord> next_;  // read, not yet taken
  const Screen* screen_ = nullptr;
  std::uint64_t waits_ = 0;
  std::uint64_t shows_ = 0;
  bool interrupted_ = false;  // the inner host ended the program (a closed window, a signal)
  std::string fault_;
};

}  // namespace nailfall
