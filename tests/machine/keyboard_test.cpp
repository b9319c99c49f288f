// The type-ahead queue and the two single-key reads.
#include "machine/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "machine/program_end.h"
#include "testkit/fake_host.h"

namespace nailfall {
namespace {

Key ordinary(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}

TEST(KeyQueue, HoldsFifteenKeysInOrderAndDropsTheSixteenth) {
  KeyQueue queue;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(queue.push(ordinary(static_cast<char>('a' + i))));
  EXPECT_FALSE(queue.push(ordinary('z')));
  EXPECT_EQ(queue.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(queue.pop(), ordinary(static_cast<char>('a' + i)));
  EXPECT_EQ(queue.pop(), std::nullopt);
}

TEST(KeyQueue, KeepsOrderAcrossItsEnd) {
  KeyQueue queue;
  char next_in = 'a';
  char next_out = 'a';
  // Three keys in, two out, many times over: the storage wraps around.
  for (int round = 0; round < 10; ++round) {
    for (int i = 0; i < 3 && queue.size() < KeyQueue::kCapacity; ++i) {
      ASSERT_TRUE(queue.push(ordinary(next_in++)));
    }
    for (int i = 0; i < 2; ++i) ASSERT_EQ(queue.pop(), ordinary(next_out++));
  }
  while (!queue.empty()) ASSERT_EQ(queue.pop(), ordinary(next_out++));
  EXPECT_EQ(next_out, next_in);
}

TEST(Keyboard, PollWithNoKeyGivesTheEmptyTextWithoutWaiting) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  EXPECT_EQ(keyboard.poll_key(), "");
  EXPECT_TRUE(host.waits.empty());
  EXPECT_EQ(host.clock, 0);
}

TEST(Keyboard, QueuedKeysComeBackInOrder) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  keyboard.queue().push(ordinary('q'));
  keyboard.queue().push(ordinary('7'));
  EXPECT_EQ(keyboard.poll_key(), "q");
  EXPECT_EQ(keyboard.poll_key(), "7");
  EXPECT_EQ(keyboard.poll_key(), "");
}

TEST(Keyboard, PollGivesAnExtendedKeyAsZeroAndScanCode) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  keyboard.queue().push({0, scan::kUp});
  EXPECT_EQ(keyboard.poll_key(), std::string({'\0', static_cast<char>(scan::kUp)}));
  EXPECT_EQ(keyboard.poll_key(), "");
}

TEST(Keyboard, WaitKeyTakesAWaitingKeyOrWaitsForAPress) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  keyboard.queue().push(ordinary('a'));
  host.type("b");
  EXPECT_EQ(keyboard.wait_key(), "a");
  EXPECT_EQ(host.script.size(), 1u);  // the waiting key came first
  EXPECT_EQ(keyboard.wait_key(), "b");
  EXPECT_THROW(keyboard.wait_key(), ProgramEnd);  // no key will ever come
}

TEST(Keyboard, WaitKeyGivesZeroThenTheScanCodeAtOnce) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  host.press_extended(scan::kLeft);
  EXPECT_EQ(keyboard.wait_key(), std::string(1, '\0'));
  // The script is empty: a read that asked the host for a key would end the program.
  EXPECT_EQ(keyboard.wait_key(), std::string(1, static_cast<char>(scan::kLeft)));
  EXPECT_THROW(keyboard.wait_key(), ProgramEnd);
}

// A key discarded by wait_key is gone whole: the next poll answers with the next key pressed,
// not with the scan code (an arrow's 72 would read as "H", Shift+F6's 89 as "Y").
TEST(Keyboard, PollAfterWaitKeyTakesTheNextKeyNotTheScanCode) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  host.press_extended(89);
  host.type("n");
  EXPECT_EQ(keyboard.wait_key(), std::string(1, '\0'));
  EXPECT_EQ(keyboard.poll_key(), "n");
  // Nor does the scan code wait for a later wait_key.
  host.type("z");
  EXPECT_EQ(keyboard.wait_key(), "z");
}

TEST(Keyboard, WholeKeyReadDropsALeftScanCode) {
  testing::FakeHost host;
  Keyboard keyboard(host);
  host.press_extended(scan::kDown);
  host.type("y");
  EXPECT_EQ(keyboard.wait_key(), std::string(1, '\0'));
  EXPECT_EQ(keyboard.next_key(), ordinary('y'));
}

}  // namespace
}  // namespace nailfall
