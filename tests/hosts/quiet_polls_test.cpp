#include "hosts/common/quiet_polls.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace nailfall
