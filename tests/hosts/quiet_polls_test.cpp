#include "hosts/common/quiet_polls.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace nailfall {
namespace {

// A run of calls: p an empty poll, k a poll that moved keys, q an empty poll with a key
// still in the game's queue, b a block, o any other call of the game.
std::vector<Take> run(const std::string& calls) {
  QuietPolls polls;
  KeyQueue empty, holding;
  holding.push(Key{'x', 0});
  std::vector<Take> takes;
  for (const char call : calls) {
    if (call == 'o') {
      polls.busy();
      continue;
    }
    const KeyWait wait = call == 'b' ? KeyWait::block : KeyWait::poll;
    takes.push_back(polls.take(call == 'k', call == 'q' ? holding : empty, wait));
  }
  return takes;
}

TEST(QuietPolls, PollsAloneComeToAWaitAndAnythingElseBetweenKeepsTheGameGoing) {
  using enum Take;
  struct Case {
    const char* calls;
    std::vector<Take> takes;
  };
  const Case cases[] = {
      {"ppp", {quiet, quiet, wait}},
      {"pppp", {quiet, quiet, wait, quiet}},  // the count starts again after a wait
      {"pp"
       "o"
       "pp",
       {quiet, quiet, quiet, quiet}},
      {"ppkpp", {quiet, quiet, keys, quiet, quiet}},
      // Keys typed ahead and still queued keep the game busy however long it polls.
      {"qqqqq", {keys, keys, keys, keys, keys}},
      {"ppqpp", {quiet, quiet, keys, quiet, quiet}},
      {"b", {wait}},
      {"pb", {quiet, wait}},
      {"k"
       "b",
       {keys, wait}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.calls), c.takes) << c.calls;
}

TEST(MoveKeys, MovesTheBufferInOrderAndBeepsOnceWhenTheQueueDropsSome) {
  struct Case {
    std::size_t queued;    // keys already in the game's queue
    std::size_t buffered;  // keys the host holds
    bool moved;
    int beeps;
  };
  const Case cases[] = {
      {0, 0, false, 0},
      {0, 3, true, 0},
      {KeyQueue::kCapacity - 2, 2, true, 0},  // exactly fills the queue
      {KeyQueue::kCapacity - 2, 5, true, 1},  // three dropped, one beep
      {KeyQueue::kCapacity, 1, true, 1},
  };
  for (const Case& c : cases) {
    KeyQueue queue;
    for (std::size_t i = 0; i < c.queued; ++i) queue.push(Key{'q', 0});
    std::deque<Key> buffered;
    for (std::size_t i = 0; i < c.buffered; ++i)
      buffered.push_back(Key{static_cast<std::uint8_t>('a' + i), 0});
    int beeps = 0;
    EXPECT_EQ(move_keys(buffered, queue, [&] { ++beeps; }), c.moved)
        << c.queued << '+' << c.buffered;
    EXPECT_TRUE(buffered.empty());
    EXPECT_EQ(beeps, c.beeps) << c.queued << '+' << c.buffered;
    // The queue holds what it had, then the buffered keys in order up to its capacity.
    std::string order;
    while (!queue.empty()) order.push_back(static_cast<char>(queue.pop()->code));
    std::string expected(c.queued, 'q');
    for (std::size_t i = 0; expected.size() < KeyQueue::kCapacity && i < c.buffered; ++i) {
      expected.push_back(static_cast<char>('a' + i));
    }
    EXPECT_EQ(order, expected) << c.queued << '+' << c.buffered;
  }
}

}  // namespace
}  // namespace nailfall
