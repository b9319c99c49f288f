/*
 * Drives the host that runs the game without a window, taking keys from a script and writing a
 * transcript of what the program does. With the virtual clock, time moves only when the program
 * waits or the script pauses, so time stamps and dates can be compared exactly; with real time
 * only lower bounds are checked. When the program wants a key and none is queued, the host writes
 * and flushes a wait line, then works through pauses and shots up to the next key. A script that
 * is used up ends the program by throwing ProgramEnd, which the tests catch to read its status.
 */
#include "hosts/headless/headless_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "machine/machine.h"
#include "machine/program_end.h"
#include "support/png_reader.h"
#include "support/temp_dir.h"

namespace nailfall {
namespace {

using testing::Picture;
using testing::read_png;

constexpr LocalTime kStart{2026, 12, 22, 12, 0, 0, 0};
constexpr Nanos kMs = 1'000'000;
constexpr Nanos kSecond = 1'000 * kMs;

// Turns a time into a tuple, so that two times are compared field by field with the tuple's own
// equality.
auto fields(const LocalTime& t) {
  return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, t.hundredths);
}

// Reads a key script that must be valid. A mistake in the script text fails the test here instead
// of showing up later as missing keys.
std::vector<ScriptItem> script(std::string_view text) {
  KeyScript read = read_key_script(text);
  EXPECT_EQ(read.error, "");
  return std::move(read.items);
}

// The status of the ProgramEnd that `step` throws, or nothing if it returns.
template <typename Step>
std::optional<int> end_status(Step step) {
  // Only ProgramEnd is caught, so a different exception still fails the test. An empty result
  // means that the step returned, which differs from ending with status 0.
  try {
    step();
  } catch (const ProgramEnd& end) {
    return end.status;
  }
  return std::nullopt;
}

// A transcript buffer that counts flushes.
struct FlushCounter : std::stringbuf {
  int flushes = 0;
  // Flushing an ostream calls sync on its buffer, so each flush of the transcript adds one here.
  int sync() override {
    ++flushes;
    return std::stringbuf::sync();
  }
};

TEST(HeadlessHost, WritesTranscriptLines) {
  std::ostringstream out, errors;
  HeadlessHost host({}, kStart, false, out, errors);
  host.page_shown(0);
  host.wait_until(999'999);  // time stamps are cut, not rounded, to milliseconds
  host.text_written(3, 15, 14, "Set \"x\" \\ \x01\xe9~");
  // 1,234,567,890 ns is 1234.56 ms and is stamped 1.234. Later, 12 s and 345.6 ms is stamped
  // 12.345, where rounding would give 12.346.
  host.wait_until(1'234'567'890);
  host.scrolled();
  host.section_started("new_game");
  host.wait_until(12 * kSecond + 345'600'000);
  host.tone({1200, 0.2f, 994, 0, 0, false});
  // The stop goes to both streams. The transcript quotes and escapes its two texts, while the
  // error stream gets them as they are, with the detail in brackets.
  host.fatal_stop("Illegal function call", "set_screen: page \"2\"");
  host.wait_until(100 * kSecond);
  host.program_ended(1);
  EXPECT_EQ(out.str(),
            "0.000 page 0\n"
            "0.000 text 3 15 14 \"Set \\\"x\\\" \\\\ \\x01\\xe9~\"\n"
            "1.234 scroll\n"
            "1.234 section new_game\n"
            "12.345 tone 1200 0.2\n"
            "12.345 error \"Illegal function call\" \"set_screen: page \\\"2\\\"\"\n"
            "100.000 end 1\n");
  EXPECT_EQ(errors.str(), "nailfall: Illegal function call (set_screen: page \"2\")\n");
}

TEST(HeadlessHost, WritesToneDurationsInShortForm) {
  // 0.2f widened to double is about 0.200000003, so printing with a double's digits would not give
  // these texts. Whole values carry no decimal point.
  const std::vector<std::pair<float, std::string>> cases = {
      {0.2f, "0.2"}, {1.0f, "1"}, {10.0f, "10"},       {0.1f, "0.1"},
      {4.4f, "4.4"}, {0.0f, "0"}, {65535.0f, "65535"}, {0.025f, "0.025"},
  };
  for (const auto& [duration, text] : cases) {
    std::ostringstream out, errors;
    HeadlessHost host({}, kStart, false, out, errors);
    host.tone({27000, duration, 44, 0, 0, duration == 0.0f});
    EXPECT_EQ(out.str(), "0.000 tone 27000 " + text + "\n");
  }
}

TEST(HeadlessHost, VirtualClockMovesOnlyByWaitsAndPauses) {
  std::ostringstream out, errors;
  HeadlessHost host(script("<Pause 2.5>a"), kStart, false, out, errors);
  // Read twice to show that asking for the time does not move the clock.
  EXPECT_EQ(host.now(), 0);
  EXPECT_EQ(host.now(), 0);
  host.wait_until(5 * kMs);
  EXPECT_EQ(host.now(), 5 * kMs);
  host.wait_until(3 * kMs);  // already past: the clock never goes back
  EXPECT_EQ(host.now(), 5 * kMs);

  Machine machine(host);
  machine.count_wait(10);  // ten counts of 0.1 ms
  // Ten counts of 0.1 ms add 1 ms to the 5 ms already passed.
  EXPECT_EQ(host.now(), 6 * kMs);

  EXPECT_EQ(machine.keyboard.poll_key(), "a");
  // The poll finds no key queued, so the host goes on in the script: the 2.5 s pause passes first
  // and then "a" is pressed. The clock is at 2.506 s, which local time shows as 2 seconds and 50
  // hundredths.
  EXPECT_EQ(host.now(), 6 * kMs + 2'500 * kMs);
  EXPECT_EQ(fields(host.local_time()), fields({2026, 12, 22, 12, 0, 2, 50}));
}

// In real time a stop of the process (told by the signal that continues it) is a stop of the
// game, which the counted waits do not make up for; the virtual clock stops with the process.
TEST(HeadlessHost, CountsContinuesOfTheProcessInRealTimeOnly) {
  std::ostringstream out, errors;
  HeadlessHost real({}, kStart, true, out, errors);
  HeadlessHost virtual_clock({}, kStart, false, out, errors);
  // The count is compared with its value before the signal, so stops counted earlier do not
  // matter.
  const std::uint64_t before = real.stops();
  // raise returns only after a handler in this thread has run, so the count can be read straight
  // away. SIGCONT does not end a running process.
  ASSERT_EQ(raise(SIGCONT), 0);
  EXPECT_EQ(real.stops(), before + 1);
  EXPECT_EQ(virtual_clock.stops(), 0u);
}

TEST(HeadlessHost, LocalTimeIsStartPlusClockOnTheCalendar) {
  struct Case {
    LocalTime start;
    Nanos elapsed;
    LocalTime expected;
  };
  // Each case crosses one boundary. At 99 hundredths, 9 ms more is still 99 but 10 ms carries into
  // the next second. The long one adds 40 days, 1 hour, 2 minutes and 3.04 s to January 1, which
  // gives February 10, 01:02:03.04. The last one shows that the year runs on past four digits.
  const std::vector<Case> cases = {
      {kStart, 0, kStart},
      {kStart, 1'234 * kMs + 999'999, {2026, 12, 22, 12, 0, 1, 23}},  // hundredths cut
      {{2026, 12, 22, 12, 0, 0, 99}, 9 * kMs, {2026, 12, 22, 12, 0, 0, 99}},
      {{2026, 12, 22, 12, 0, 0, 99}, 10 * kMs, {2026, 12, 22, 12, 0, 1, 0}},
      {{2026, 12, 22, 23, 59, 59, 0}, kSecond, {2026, 12, 23, 0, 0, 0, 0}},
      {{2026, 12, 31, 23, 59, 59, 50}, 500 * kMs, {2027, 1, 1, 0, 0, 0, 0}},
      {{2024, 2, 28, 23, 59, 59, 99}, 10 * kMs, {2024, 2, 29, 0, 0, 0, 0}},
      {{2026, 2, 28, 23, 59, 59, 99}, 10 * kMs, {2026, 3, 1, 0, 0, 0, 0}},
      {{2026, 4, 30, 23, 0, 0, 0}, 3'600 * kSecond, {2026, 5, 1, 0, 0, 0, 0}},
      {{2026, 1, 1, 0, 0, 0, 0},
       ((40 * 24 + 1) * 60 + 2) * 60 * kSecond + 3'040 * kMs,
       {2026, 2, 10, 1, 2, 3, 4}},
      {{9999, 12, 31, 23, 59, 59, 99}, 10 * kMs, {10000, 1, 1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::ostringstream out, errors;
    HeadlessHost host({}, c.start, false, out, errors);
    host.wait_until(c.elapsed);
    EXPECT_EQ(fields(host.local_time()), fields(c.expected))
        << c.start.year << "-" << c.start.month << "-" << c.start.day << " + " << c.elapsed;
  }
}

TEST(HeadlessHost, PressesAKeyOnlyWhenTheProgramWaitsWithAnEmptyQueue) {
  FlushCounter buffer;
  std::ostream out(&buffer);
  std::ostringstream errors;
  HeadlessHost host(script("ab<Pause 1>"), kStart, false, out, errors);
  Machine machine(host);

  // The queue is empty, so this poll counts as a wait: the line is written and flushed, and only
  // then is "a" pressed.
  EXPECT_EQ(machine.keyboard.poll_key(), "a");
  EXPECT_EQ(buffer.str(), "0.000 wait\n");
  EXPECT_EQ(buffer.flushes, 1);  // the wait is out before the key is taken

  // A key already waiting is read first; the script is not touched and no wait is written.
  machine.host.wait_until(kMs);
  machine.keyboard.queue().push({'z', 0});
  // Called directly with "z" still queued: the size stays 1, so "b" was not pressed ahead of its
  // turn.
  host.take_keys(machine.keyboard.queue(), KeyWait::poll);
  EXPECT_EQ(machine.keyboard.queue().size(), 1u);
  EXPECT_EQ(machine.keyboard.poll_key(), "z");
  EXPECT_EQ(buffer.str(), "0.000 wait\n");

  EXPECT_EQ(machine.keyboard.wait_key(), "b");
  // The last wait passes the trailing pause, then finds the script used up.
  EXPECT_EQ(end_status([&] { machine.keyboard.wait_key(); }), 0);
  // The last wait line is stamped 0.001 because it is written before the trailing pause; the clock
  // then moves on by one second before the program ends.
  EXPECT_EQ(host.now(), kMs + kSecond);
  EXPECT_EQ(buffer.str(), "0.000 wait\n0.001 wait\n0.001 wait\n");
  EXPECT_EQ(buffer.flushes, 3);
  // Used up, it stays so.
  EXPECT_EQ(end_status([&] { host.take_keys(machine.keyboard.queue(), KeyWait::poll); }), 0);
}

TEST(HeadlessHost, PressesExtendedKeysWhole) {
  std::ostringstream out, errors;
  HeadlessHost host(script("<Up>"), kStart, false, out, errors);
  Machine machine(host);
  // An extended key is two bytes, a zero and then its code, read by two calls. The second byte is
  // already there, so the transcript has a single wait line.
  EXPECT_EQ(machine.keyboard.wait_key(), std::string(1, '\0'));
  EXPECT_EQ(machine.keyboard.wait_key(), std::string(1, '\x48'));  // no second press
  EXPECT_EQ(out.str(), "0.000 wait\n");
}

// Each shot test works in a fresh current directory.
class ShotTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(ShotTest, WritesTheDisplayedPageWhenTheProgramWaits) {
  std::ostringstream out, errors;
  // Each shot stands before a key, so it is taken at the poll that will return that key and shows
  // the page as it is then. The last shot has no key after it: it is written first, and then the
  // used-up script ends the program.
  HeadlessHost host(script("<Shot before.png>x<Shot drawn.png>y<Shot other_page.png>"), kStart,
                    false, out, errors);
  Machine machine(host);

  EXPECT_EQ(machine.keyboard.poll_key(), "x");  // nothing drawn yet: a black page
  machine.screen.set_screen();
  machine.screen.draw_line(0, 0, 639, 0, 4);
  machine.screen.draw_box(630, 340, 639, 349, 14);
  EXPECT_EQ(machine.keyboard.poll_key(), "y");
  machine.screen.set_screen(1);  // page 0 keeps its drawing, but page 1 is seen
  EXPECT_EQ(end_status([&] { machine.keyboard.poll_key(); }), 0);

  const std::optional<Picture> before = read_png("before.png");
  const std::optional<Picture> drawn = read_png("drawn.png");
  const std::optional<Picture> other = read_png("other_page.png");
  // The pictures are dereferenced below, so a file that is missing or unreadable has to stop the
  // test here.
  ASSERT_TRUE(before && drawn && other);
  for (const Picture* p : {&*before, &*drawn, &*other}) {
    EXPECT_EQ(p->width, kScreenWidth);
    EXPECT_EQ(p->height, kScreenHeight);
  }
  EXPECT_TRUE(before->has(10, 0, 0));
  EXPECT_TRUE(drawn->has(10, 0, 4));
  EXPECT_TRUE(drawn->has(10, 1, 0));
  EXPECT_TRUE(drawn->has(639, 349, 14));
  // The box is only an outline: its corner at 639,349 is coloured, but a point inside it stays
  // black.
  EXPECT_TRUE(drawn->has(635, 345, 0));
  EXPECT_TRUE(other->has(10, 0, 0));
  EXPECT_TRUE(other->has(639, 349, 0));
  EXPECT_EQ(errors.str(), "");
}

TEST_F(ShotTest, AShotThatCannotBeWrittenEndsTheRunWithStatus2) {
  std::ostringstream out, errors;
  const std::string missing = "no_such_dir/page.png";
  HeadlessHost host(script("<Shot " + missing + ">k"), kStart, false, out, errors);
  Machine machine(host);
  // Status 2 tells a failed shot from a script that simply ran out, which ends with 0. The wait
  // line is already written by then.
  EXPECT_EQ(end_status([&] { machine.keyboard.poll_key(); }), 2);
  EXPECT_NE(errors.str().find("shot not written: " + missing), std::string::npos) << errors.str();
  EXPECT_EQ(out.str(), "0.000 wait\n");
  EXPECT_TRUE(machine.keyboard.queue().empty());  // the key after the shot is not pressed
}

TEST(HeadlessHostRealTime, WaitsAndPausesLastAtLeastTheirTime) {
  std::ostringstream out, errors;
  HeadlessHost host(script("<Pause 0.01>a"), kStart, true, out, errors);
  // The real clock need not start at zero, so the deadline is taken from its present value. Only
  // lower bounds are checked, because the system may wake the process late.
  const Nanos deadline = host.now() + 20 * kMs;
  host.wait_until(deadline);
  EXPECT_GE(host.now(), deadline);
  const Nanos before = host.now();
  KeyQueue queue;
  // Without a machine, the host fills a queue given by the caller. The 0.01 s pause comes before
  // "a", so the call lasts at least 10 ms.
  host.take_keys(queue, KeyWait::block);
  EXPECT_GE(host.now() - before, 10 * kMs);
  EXPECT_EQ(queue.pop(), (Key{'a', 0}));
}

}  // namespace
}  // namespace nailfall
