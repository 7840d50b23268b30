/*
 * Checks how many bytes the reply waits move out of the port's ring and how many empty polls they
 * spend on it. The bytes are put straight into the ring and no line is opened, so the fake clock
 * counts each 10 ms poll without real waiting.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/CCommPort.h"
#include "support/FakeClock.h"

namespace ordevan {
namespace {

using testing::FakeClock;

// The clock is declared before the port because members are built in that order and the port is
// constructed with it.
struct Queued {
  FakeClock clock;
  CCommPort port{clock};
  // The values run upward from first and wrap after 255, the same rule by which the cases check
  // the order of the moved bytes.
  void Push(int n, uint8_t first = 1) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(port.Queue().Put(uint8_t(first + i)));
  }
};

struct WaitCase {
  const char* name;
  int queued;
  int count;
  int tries;
  bool bounded;
  int expectMoved;
  int expectLeft;
  int expectEmptyWaits;
};

class WaitReplyCases : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitReplyCases, MovesAndWaitsAsPromised) {
  const WaitCase& c = GetParam();
  Queued q;
  q.Push(c.queued);
  std::array<uint8_t, 1100> dst{};
  const int moved = c.bounded
                        ? WaitReplyBounded(q.port, dst.data(), int(dst.size()), c.count, c.tries)
                        : WaitReply(q.port, dst.data(), int(dst.size()), c.count, c.tries);
  EXPECT_EQ(moved, c.expectMoved);
  EXPECT_EQ(q.port.Queue().Count(), c.expectLeft);
  EXPECT_EQ(q.clock.EmptyWaits(), c.expectEmptyWaits);
  EXPECT_EQ(q.clock.ElapsedMs(), c.expectEmptyWaits * 10);
  for (int i = 0; i < moved; ++i) ASSERT_EQ(dst[i], uint8_t(1 + i));
}

// With 5 of 9 bytes queued, the 5 are taken and all 100 polls still run out, 1000 ms on the clock.
// With 12 queued for 9, the plain wait takes all 12 while the bounded one leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Link, WaitReplyCases,
    ::testing::Values(
        WaitCase{"NineQueuedAtOnce", 9, 9, 100, false, 9, 0, 0},
        WaitCase{"TwelveQueuedAllTaken", 12, 9, 100, false, 12, 0, 0},
        WaitCase{"SilenceCostsTheWholeBudget", 0, 1, 500, false, 0, 0, 500},
        WaitCase{"ShortReplyCostsTheWholeBudget", 5, 9, 100, false, 5, 0, 100},
        WaitCase{"BoundedLeavesTheExcessQueued", 12, 9, 100, true, 9, 3, 0},
        WaitCase{"BoundedShortReply", 4, 10, 1000, true, 4, 0, 1000},
        WaitCase{"OnePollForADrain", 0, 64, 1, false, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitReply, NeverWritesPastTheDestination) {
  Queued q;
  q.Push(40);
  std::array<uint8_t, 24> dst;
  dst.fill(0xEE);
  // Of the 40 bytes 16 are stored and 24 dropped; the last eight bytes of dst lie beyond the
  // stated size and act as a guard.
  const int moved = WaitReply(q.port, dst.data(), 16, 16, 10);
  EXPECT_EQ(moved, 16);
  for (int i = 16; i < 24; ++i) EXPECT_EQ(dst[i], 0xEE) << i;
  // The rest of that poll is discarded, so no stale bytes wait for the next command.
  EXPECT_EQ(q.port.Queue().Count(), 0);
}

TEST(WaitReply, DrainEmptiesAFullRing) {
  Queued q;
  // 1023 bytes is the most the ring takes.
  q.Push(1023);
  Drain(q.port);
  EXPECT_EQ(q.port.Queue().Count(), 0);
  Drain(q.port, 256);
  EXPECT_EQ(q.clock.EmptyWaits(), 1);  // the second drain found nothing and paused once
}

}  // namespace
}  // namespace ordevan
