// Sessions recorded and replayed: the lines of the file, whole games replayed exactly, and a
// damaged file or a changed game stopped at its first departure, with its line.
#include "hosts/common/session.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "flow/program.h"
#include "game/file_ops.h"
#include "hosts/common/session_file.h"
#include "hosts/common/system_files.h"
#include "machine/keyboard.h"
#include "machine/program_end.h"
#include "support/temp_dir.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

using testing::FakeHost;

SessionRecord reading(Nanos time) {
  SessionRecord record;
  record.time = time;
  return record;
}

SessionRecord local(const LocalTime& time) {
  SessionRecord record;
  record.input = SessionInput::local_time;
  record.local = time;
  return record;
}

SessionRecord stops(std::uint64_t count) {
  SessionRecord record;
  record.input = SessionInput::stops;
  record.stops = count;
  return record;
}

SessionRecord take(SessionInput input, Nanos time = 0, std::string keys = "",
                   std::uint32_t page = 0) {
  SessionRecord record;
  record.input = input;
  record.time = time;
  record.keys = std::move(keys);
  record.page = page;
  return record;
}

TEST(SessionFile, WritesEachInputAsALineRepeatsAsOneAndReadsThemBack) {
  const std::vector<SessionRecord> records = {
      reading(1'000),
      reading(1'500),
      reading(2'000),
      reading(2'500),
      local({2026, 12, 31, 23, 59, 59, 98}),
      local({2027, 1, 1, 0, 0, 0, 1}),     // three hundredths later, over the new year
      local({2026, 12, 31, 23, 0, 0, 0}),  // a clock set back is written whole
      stops(0),
      stops(0),
      stops(1),
      take(SessionInput::poll),
      take(SessionInput::poll),
      take(SessionInput::poll, 3'000, std::string("a\0H\"", 4), 0xdeadbeef),
      take(SessionInput::block, 3'000, "", 1),
      [] {
        SessionRecord halt;
        halt.input = SessionInput::halt;
        halt.place = HaltPlace::wait;
        halt.count = 2;
        halt.time = 4'000;
        return halt;
      }(),
  };
  SessionLog log(1'000);
  for (const SessionRecord& record : records) log.add(record);
  const std::string body =
      "nailfall session 2\n"
      "start 1000\n"
      "now 0\n"
      "now 500 x3\n"
      "local 2026-12-31 23:59:59.98\n"
      "local +3\n"
      "local 2026-12-31 23:00:00.00\n"
      "stops 0 x2\n"
      "stops 1\n"
      "poll x2\n"
      "poll 500 \"a\\x00H\\\"\" deadbeef\n"
      "block 0 \"\" 00000001\n"
      "halt wait 2 1000\n";
  // Before the run has ended, the text is a session saved meanwhile.
  EXPECT_EQ(log.text(), body + "end saved\n");
  SessionRecord end;
  end.input = SessionInput::end;
  end.page = 0x12345678;
  log.add(end);
  log.add(reading(9'000));  // nothing comes after the end
  const std::string text = log.text();
  EXPECT_EQ(text, body + "end 0 12345678\n");

  EXPECT_EQ(check_session(text), "");
  SessionReader reader(text);
  std::vector<SessionRecord> read;
  for (std::optional<SessionRecord> record; (record = reader.next());) read.push_back(*record);
  EXPECT_EQ(reader.error(), "");
  EXPECT_EQ(reader.start(), 1'000);
  std::vector<SessionRecord> expected = records;
  expected.push_back(end);
  ASSERT_EQ(read.size(), expected.size());
  for (std::size_t i = 0; i < read.size(); ++i) EXPECT_TRUE(read[i] == expected[i]) << i;
}

TEST(SessionFile, ADamagedFileIsRefusedWithItsLineAndWhy) {
  const std::string head = "nailfall session 2\nstart 0\n";
  const std::string end = "end 0 00000000\n";
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", "line 1: the file is empty: not a session"},
      {"nailfall session 3\n", "line 1: a session file of another version"},
      {"S\n  xxx\n", "line 1: not a session file of this program"},
      {"nailfall session 2\nbegin 0\n", "line 2: the second line must be \"start\" and a time"},
      {head + "file open 3 0 \"NAILFALL.DAT\"\n" + end, ""},
      {head + "file open -1 2 \"NAILFALL.DAT\"\n" + end, ""},
      {head + "file open -1 0 \"NAILFALL.DAT\"\n" + end, "is not a line"},
      {head + "file open 3 2 \"NAILFALL.DAT\"\n" + end, "is not a line"},
      {head + "file seek 0 0 \"\"\n" + end, "is not a line"},
      {head + "file pread 2 0\n" + end, "is not a line"},
      {head + "file pread 1 4096 \"a\"\n" + end, "is not a line"},
      {head + "file pread - 0 \"\"\n" + end, "is not a line"},
      // The version before holds no file calls.
      {"nailfall session 1\nstart 0\nfile close 0 0 \"\"\n" + end, "line 3: \"file close"},
      {"nailfall session 1\nstart 0\n" + end, ""},
      {head + "now 5\n", "line 3: the file ends here without its end line: it was cut short"},
      {head + "now 5", "line 3: the file ends within this line: it was cut short"},
      {head + "now -5\n" + end, "line 3: the clock runs back"},
      {head + "now 3000000000000000000 x2\n" + end, "line 3: the time \"3000000000000000000\""},
      {head + "now 18446744073709551616\n" + end, "line 3: the time"},
      {head + "now 5  x2\n" + end, "line 3: \"now 5  x2\" is not a line of a session file"},
      {head + "now 5 \n" + end, "is not a line"},
      {head + "now 5 x0\n" + end, "is not a line"},
      {head + "poll x1000000001\n" + end, "is not a line"},
      {head + "jump 5\n" + end, "is not a line"},
      {head + "local +5\n" + end, "line 3: a local time after one before it, but there is none"},
      {head + "local 2026-02-30 12:00:00.00\n" + end, "is no real date and time of day"},
      {head + "local 9999-12-31 23:59:59.99\nlocal +8640000\n" + end,
       "line 4: the local time runs past the year 9999"},
      {head + "local 2026-12-22 12:00:00.00\nlocal +8640001\n" + end, "line 4: \"local"},
      {head + "poll 5 \"\" 00000000\n" + end, "line 3: \"\" are not the keys of one take"},
      {head + "poll 5 \"" + std::string(16, 'a') + "\" 00000000\n" + end,
       "are not the keys of one take (at most 15"},
      {head + "block 5 \"\\x00\" 00000000\n" + end, "are not the keys of one take"},
      {head + "block 5 \"\\x0\" 00000000\n" + end, "is not a line"},
      {head + "block 5 \"a 00000000\n" + end, "is not a line"},
      {head + "block 5 \"\t\" 00000000\n" + end, "is not a line"},
      {head + "block 5 \"a\" 0000000g\n" + end, "is not a line"},
      {head + "block 5 \"a\" 00000000 x2\n" + end, "is not a line"},
      {head + "now " + std::string(300, '1') + "\n" + end,
       "line 3: the line is longer than 256 characters"},
      {head + "halt wait 1 0\nnow 5\n" + end, "line 4: the end line must follow a halt"},
      {head + "halt show 0 0\n" + end, "is not a line"},
      {head + "halt poll 0\nend saved\n", "line 4: a halt ends with the run's status"},
      {head + end + "now 5\n", "line 4: the file goes on after its end line"},
      {head + "end 256 00000000\n", "is not a line"},
      {head + "end 0\n", "is not a line"},
  };
  for (const Case& c : cases) {
    const std::string error = check_session(c.text);
    if (c.error.empty()) {
      EXPECT_EQ(error, "") << c.text;
      continue;
    }
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  gives: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// ---- Whole games -----------------------------------------------------------------------------

// Enter typed from 3 s on, a random 0.1 to 0.6 s apart: many come while a ball falls and wait
// in the type-ahead queue. Enter launches a ball, signs the honor roll without a name and
// answers every question with no, so the game ends however it goes.
std::deque<std::pair<Nanos, Key>> enters_typed(std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<Nanos> gap(100'000'000, 600'000'000);
  std::deque<std::pair<Nanos, Key>> keys;
  Nanos at = 3'000'000'000;
  for (int i = 0; i < 6000; ++i) keys.emplace_back(at += gap(random), Key{code::kEnter, 0});
  return keys;
}

// A clock that moves on by a random 0 to 2 ms at every reading, as a real one does while the
// program computes.
std::function<Nanos()> drifting(std::uint32_t seed) {
  return [random = std::mt19937(seed)]() mutable {
    return std::uniform_int_distribution<Nanos>(0, 2'000'000)(random);
  };
}

// Runs the program on the host through a recorder; the session's text.
std::string record(FakeHost& host, int& status, FileOps& files = system_file_ops()) {
  SessionLog log(host.clock);
  SessionRecorder recorder(
      host, log, [&host] { return host.clock; }, DataFolder{&files, kCurrentFolder});
  status = run_program(recorder, recorder.folder());
  return log.text();
}

// Replays the session into a fresh host; the replay's fault, if any. `roll` receives the
// last honor roll the game wrote.
std::string replay(const std::string& session, FakeHost& host, int& status,
                   std::string* roll = nullptr) {
  SessionReplayer replayer(host, session, 1);
  if (roll) replayer.on_roll_written([roll](const std::string& bytes) { *roll = bytes; });
  status = run_program(replayer, replayer.folder(DataFolder{&system_file_ops(), kCurrentFolder}));
  return replayer.fault();
}

auto tone_fields(const ToneEvent& t) {
  return std::tuple(t.frequency, t.duration, t.divisor, t.start, t.end, t.silence);
}

// What the player saw and heard: every text, tone (with its times), page and picture change.
void expect_same_outputs(const FakeHost& replayed, const FakeHost& recorded) {
  EXPECT_TRUE(replayed.texts == recorded.texts);
  ASSERT_EQ(replayed.tones.size(), recorded.tones.size());
  for (std::size_t i = 0; i < replayed.tones.size(); ++i) {
    ASSERT_EQ(tone_fields(replayed.tones[i]), tone_fields(recorded.tones[i])) << "tone " << i;
  }
  EXPECT_EQ(replayed.pages_shown, recorded.pages_shown);
  EXPECT_EQ(replayed.display_changes, recorded.display_changes);
  EXPECT_EQ(replayed.scrolls, recorded.scrolls);
  EXPECT_EQ(replayed.fatal_message, recorded.fatal_message);
}

// The session replays to the recorded status, outputs and honor roll.
void expect_replays_the_same(const std::string& session, const FakeHost& played, int status,
                             const std::string& roll) {
  FakeHost replayed;
  int replay_status = -1;
  std::string replayed_roll;
  EXPECT_EQ(replay(session, replayed, replay_status, &replayed_roll), "");
  EXPECT_EQ(replay_status, status);
  expect_same_outputs(replayed, played);
  EXPECT_EQ(replayed_roll, roll);
}

bool won(const FakeHost& host) {
  for (const auto& text : host.texts) {
    if (text.bytes == "     WINNER !") return true;
  }
  return false;
}

// The lines of a text, and back.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST(SessionReplay, AGameWonWithTypeAheadOnADriftingClockReplaysExactlyInAnotherFolder) {
  testing::TempDir dir;
  // The roll already holds two entries where the game is played; the replay runs in an empty
  // folder and leaves it so.
  const std::string earlier = std::string("EARLIER     12-01-2026  ") + "OLDEST      11-30-2026  ";
  // The luck of a game comes from its clock: games are played until one is won.
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    FakeHost played;
    played.type("F\r");
    played.typed_at = enters_typed(seed);
    played.drift = drifting(seed);
    testing::write_file("NAILFALL.DAT", earlier);
    int status = -1;
    const std::string session = record(played, status);
    if (!won(played)) continue;
    EXPECT_EQ(status, 0);
    const std::string roll = testing::read_file("NAILFALL.DAT");
    ASSERT_EQ(roll.size(), 6u * 24u);
    // Keys that came during a flight were moved into the queue together at the next turn.
    EXPECT_NE(session.find("\\x0d\\x0d"), std::string::npos);
    EXPECT_EQ(check_session(session), "");

    EXPECT_EQ(roll.substr(24, 48), earlier);

    std::filesystem::remove("NAILFALL.DAT");
    expect_replays_the_same(session, played, status, roll);
    EXPECT_FALSE(std::filesystem::exists("NAILFALL.DAT"));

    // A session of the version before holds no file calls: it replays with the files where
    // it is replayed, here the roll as it was when the game was played.
    std::string old_session = "nailfall session 1\n";
    for (const std::string& line : lines_of(session)) {
      if (!line.starts_with("file ") && !line.starts_with("nailfall session")) {
        old_session += line + "\n";
      }
    }
    testing::write_file("NAILFALL.DAT", earlier);
    FakeHost old_replayed;
    int replay_status = -1;
    EXPECT_EQ(replay(old_session, old_replayed, replay_status), "");
    expect_same_outputs(old_replayed, played);
    EXPECT_EQ(testing::read_file("NAILFALL.DAT"), roll);
    RecordProperty("session_bytes", static_cast<int>(session.size()));
    return;
  }
  FAIL() << "no game of forty was won";
}

// The system's calls with the roll's lock held by another program for the first few tries.
class BusyLock final : public SystemFileOps {
 public:
  int try_lock(int fd) override {
    if (busy_ > 0) {
      --busy_;
      errno = EAGAIN;
      return -1;
    }
    return SystemFileOps::try_lock(fd);
  }

 private:
  int busy_ = 3;
};

TEST(SessionReplay, AWinThatWaitedForTheLockOfALinkedRollReplaysTheSameWithoutTheFiles) {
  testing::TempDir dir;
  const std::string earlier = std::string("EARLIER     12-01-2026  ");
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    // The roll is a link of the player's own to a file in another folder.
    std::filesystem::remove_all("kept");
    std::filesystem::remove("NAILFALL.DAT");
    std::filesystem::create_directory("kept");
    testing::write_file("kept/NAILFALL.DAT", earlier);
    std::filesystem::create_symlink("kept/NAILFALL.DAT", "NAILFALL.DAT");
    FakeHost played;
    played.type("F\r");
    played.typed_at = enters_typed(seed);
    BusyLock files;
    int status = -1;
    const std::string session = record(played, status, files);
    if (!won(played)) continue;
    const std::string roll = testing::read_file("kept/NAILFALL.DAT");
    ASSERT_EQ(roll.substr(24, 24), earlier);
    for (const char* line : {"file lock -1 11 \"\"\n", "file pause 0 0 \"\"\n",
                             "file readlink 17 0 \"kept/NAILFALL.DAT\"\n", "\nfile user "}) {
      EXPECT_NE(session.find(line), std::string::npos) << line;
    }

    std::filesystem::remove_all("kept");
    std::filesystem::remove("NAILFALL.DAT");
    expect_replays_the_same(session, played, status, roll);
    EXPECT_TRUE(std::filesystem::is_empty("."));
    return;
  }
  FAIL() << "no game of forty was won";
}

TEST(SessionReplay, AnEndFromTheHostAndASessionSavedMidwayReplayToTheirPoint) {
  // The host ends the program in a wait during the third flight, as a closed window does;
  // meanwhile the session so far is taken at the third key, as F12 does.
  FakeHost played;
  played.type("F\r     ");
  played.drift = drifting(7);
  int waits = 0;
  played.at_wait = [&] {
    if (++waits == 900) throw ProgramEnd{0};
  };
  std::string midway;
  int keys = 0;
  SessionLog log(0);
  played.before_key = [&] {
    if (++keys == 3) midway = log.text();
  };
  SessionRecorder recorder(
      played, log, [&played] { return played.clock; },
      DataFolder{&system_file_ops(), kCurrentFolder});
  ASSERT_EQ(run_program(recorder, recorder.folder()), 0);
  const std::string session = log.text();
  ASSERT_EQ(waits, 900);
  EXPECT_NE(session.find("\nhalt wait "), std::string::npos);

  FakeHost replayed;
  int status = -1;
  EXPECT_EQ(replay(session, replayed, status), "");
  EXPECT_EQ(status, 0);
  expect_same_outputs(replayed, played);

  // The session saved midway ends where it was saved: the replay stops at the input that
  // follows, having shown what the run showed until then.
  ASSERT_TRUE(midway.ends_with("\nend saved\n"));
  FakeHost partial;
  EXPECT_EQ(replay(midway, partial, status), "");
  EXPECT_EQ(status, 0);
  ASSERT_LT(partial.texts.size(), played.texts.size());
  EXPECT_TRUE(std::equal(partial.texts.begin(), partial.texts.end(), played.texts.begin()));
}

std::string text_of(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}
// The number (from 1) of the first line that holds `part`.
std::size_t line_number(const std::vector<std::string>& lines, const std::string& part) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(part) != std::string::npos) return i + 1;
  }
  ADD_FAILURE() << "no line with " << part;
  return 0;
}

TEST(SessionReplay, AnotherCallWhereTheGameClosesAFileEndsTheReplayWithItsLine) {
  testing::TempDir dir;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    FakeHost played;
    played.type("F\r");
    played.typed_at = enters_typed(seed);
    played.drift = drifting(seed);
    int status = -1;
    const std::vector<std::string> lines = lines_of(record(played, status));
    if (!won(played)) continue;
    // The game closes its files in destructors too, where a departure cannot be thrown.
    int closes = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      if (!lines[k].starts_with("file close ")) continue;
      ++closes;
      std::vector<std::string> changed = lines;
      changed[k].replace(5, 5, "chmod");
      FakeHost replayed;
      int replay_status = -1;
      const std::string fault = replay(text_of(changed), replayed, replay_status);
      EXPECT_TRUE(fault.starts_with("line " + std::to_string(k + 1) + ": the game calls close"))
          << fault;
    }
    EXPECT_GT(closes, 0);
    return;
  }
  FAIL() << "no game of forty was won";
}

TEST(SessionReplay, StopsAtTheFirstDepartureFromTheFileWithItsLine) {
  FakeHost played;
  played.type("F\r   q");
  played.drift = drifting(3);
  int status = -1;
  const std::vector<std::string> lines = lines_of(record(played, status));
  ASSERT_EQ(status, 0);
  const std::size_t speed_key = line_number(lines, " \"F\" ");
  const std::size_t enter_key = line_number(lines, " \"\\x0d\" ");
  const std::size_t deflection = line_number(lines, "local +");
  const std::size_t end = lines.size();

  struct Case {
    const char* what;
    std::vector<std::string> lines;
    std::string fault;  // its start
  };
  std::vector<Case> cases;
  {
    // A reading of the local time taken out: the game asks for what is not there.
    std::vector<std::string> removed = lines;
    removed.erase(removed.begin() + static_cast<long>(deflection - 1));
    cases.push_back({"a line removed", removed,
                     "line " + std::to_string(deflection) +
                         ": the game reads the local time "
                         "here, but the file holds"});
  }
  {
    // Another speed typed: the picture at the next key is not the recorded one.
    std::vector<std::string> changed = lines;
    changed[speed_key - 1].replace(changed[speed_key - 1].find("\"F\""), 3, "\"S\"");
    cases.push_back(
        {"a key changed", changed,
         "line " + std::to_string(enter_key) + ": the picture differs from the recorded one (CRC"});
  }
  {
    std::vector<std::string> changed = lines;
    changed[end - 1].replace(4, 1, "2");
    cases.push_back({"the end changed", changed,
                     "line " + std::to_string(end) +
                         ": the run ended with status 2, the "
                         "replay with 0"});
  }
  {
    std::vector<std::string> cut(lines.begin(), lines.begin() + static_cast<long>(end / 2));
    cases.push_back({"cut short", cut,
                     "line " + std::to_string(end / 2) +
                         ": the file ends here without its end line: it was cut short"});
  }
  for (const Case& c : cases) {
    FakeHost replayed;
    const std::string fault = replay(text_of(c.lines), replayed, status);
    EXPECT_TRUE(fault.starts_with(c.fault)) << c.what << ": " << fault;
  }

  // Another local time, and so every one after it: the ball falls elsewhere, and the game
  // soon asks for what the file does not hold there, or shows another picture.
  std::vector<std::string> changed = lines;
  changed[deflection - 1] = "local +50";
  FakeHost replayed;
  const std::string fault = replay(text_of(changed), replayed, status);
  ASSERT_TRUE(fault.starts_with("line ")) << fault;
  EXPECT_GT(std::stoul(fault.substr(5)), deflection) << fault;
}

}  // namespace
}  // namespace nailfall
