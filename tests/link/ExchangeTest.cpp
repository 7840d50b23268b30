// The request/reply call and the block streamer against the simulated unit: what the wire did,
// with the polls each outcome costs.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "link/BlockStream.h"
#include "link/Exchange.h"
#include "support/SimConsole.h"
#include "unitsim/Faults.h"

namespace ordevan {
namespace {

using testing::SimConsole;

// A text that does not parse is recorded as a test failure, but the caller still goes on with
// whatever faults holds by then.
unitsim::Faults FaultsOf(const std::string& text) {
  unitsim::Faults faults;
  std::string error;
  EXPECT_TRUE(unitsim::ParseFault(text, faults, error)) << error;
  return faults;
}

struct ExchangeCase {
  const char* name;
  const char* fault;  // empty: none
  WireStatus status;
  int got;
  int emptyPolls;  // the drain's one poll included
};

class GetInfoExchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(GetInfoExchange, ReportsWhatCameWithinTheBudget) {
  const ExchangeCase& c = GetParam();
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  if (*c.fault) s.Sim().SetFaults(FaultsOf(c.fault));
  // Connecting may poll as well, so the counts start again here and cover this one exchange.
  s.Clock().ResetCounts();
  std::array<uint8_t, 64> reply;
  // The 0xEE filling makes the zero check below mean something: a tail that Exchange left
  // untouched would still read 0xEE.
  reply.fill(0xEE);
  const WireReply r = Exchange(s.Con().Port(), cmd::kGetInfo, {}, reply);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.got, c.got);
  EXPECT_EQ(s.Clock().EmptyWaits(), c.emptyPolls);
  // Bytes that did not come read as zeros, never as what the buffer held before.
  for (int i = r.got; i < 64; ++i) ASSERT_EQ(reply[std::size_t(i)], 0) << i;
}

// A whole reply costs only the poll of the drain that finds the ring empty. The other three cost 1
// + 10 = 11, because the wait ends early only when the full count is there: 20 bytes out of 64 use
// up the budget just as silence does. A hang-up costs the same but is told apart by its status.
INSTANTIATE_TEST_SUITE_P(
    Link, GetInfoExchange,
    ::testing::Values(ExchangeCase{"Whole", "", WireStatus::kOk, 64, 1},
                      ExchangeCase{"Silent", "GETINFO:silent", WireStatus::kNoReply, 0, 11},
                      ExchangeCase{"Short", "GETINFO:partial=20", WireStatus::kShortReply, 20, 11},
                      ExchangeCase{"HungUp", "GETINFO:hangup", WireStatus::kHungUp, 0, 11}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Exchange, DrainsOnlyWhereTheTableSaysSo) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  CCommPort& port = s.Con().Port();
  // Stale bytes in the ring: GETINFO drains them first, SOCKET ID takes them as its reply.
  for (uint8_t b : {1, 2, 3}) ASSERT_TRUE(port.Queue().Put(b));
  std::array<uint8_t, 64> reply{};
  EXPECT_EQ(Exchange(port, cmd::kGetInfo, {}, reply).status, WireStatus::kOk);
  // The reply starts with the unit's own text and not with 1, 2, 3, which shows that the stale
  // bytes were gone before the reply was collected.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.data()), 9), "ORDEVAN-Q");

  for (uint8_t b : {1, 2, 3}) ASSERT_TRUE(port.Queue().Put(b));
  EXPECT_EQ(Exchange(port, cmd::kSocketId, {}, reply).status, WireStatus::kOk);
  EXPECT_EQ(reply[0], 1);
  EXPECT_EQ(reply[2], 3);
}

TEST(Exchange, ReadBufferDrainsBeforeTheFirstPageOnly) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  CCommPort& port = s.Con().Port();
  std::array<uint8_t, 256> page{};
  const uint8_t address[4] = {0, 0, 0, 0};
  s.Clock().ResetCounts();
  // A drain of an empty ring shows up as exactly one empty poll, so the count tells whether a
  // drain ran: 1 for the first page of a series, 0 for a later one. A drain between pages would
  // add a poll to every page read.
  EXPECT_TRUE(Exchange(port, cmd::kReadBuffer, address, page, {.firstOfSeries = true}).Whole());
  EXPECT_EQ(s.Clock().EmptyWaits(), 1);
  s.Clock().ResetCounts();
  EXPECT_TRUE(Exchange(port, cmd::kReadBuffer, address, page, {.firstOfSeries = false}).Whole());
  EXPECT_EQ(s.Clock().EmptyWaits(), 0);
}

TEST(Exchange, SetInfoPausesBeforeItsPoll) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  std::array<uint8_t, 45> record{};
  record[0] = 0;  // no group changes: the unit acknowledges and keeps everything
  std::array<uint8_t, 4> reply{};
  s.Clock().ResetCounts();
  const WireReply r = Exchange(s.Con().Port(), cmd::kSetInfo, record, reply);
  EXPECT_EQ(r.status, WireStatus::kOk);
  // The pause is counted as a sleep, apart from the empty polls. Those polls also move the fake
  // clock forward, so the elapsed time can only be checked as a lower bound.
  EXPECT_EQ(s.Clock().Sleeps(), 1);
  EXPECT_GE(s.Clock().ElapsedMs(), cmd::kSetInfoPauseMs);
}

TEST(Exchange, AWriteThatFailsCostsNoWait) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Sim().HangUp();
  CCommPort& port = s.Con().Port();
  // The hang-up ends the watch thread; a write after it finds the line gone.
  for (int i = 0; i < 5000 && port.WatchThreadAlive(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(port.WatchThreadAlive());
  std::array<uint8_t, 64> reply{};
  s.Clock().ResetCounts();
  const WireReply r = Exchange(port, cmd::kVerify, {}, reply);
  // The failed write returns before any wait for a reply, so the reply budget of the command is
  // not spent on a dead line.
  EXPECT_EQ(r.status, WireStatus::kWriteFailed);
  EXPECT_EQ(s.Clock().EmptyWaits(), 1);  // the drain's poll only
}

// Image blocks numbered by their first byte; a source that can fail at a given block.
class CountingSource final : public BlockSource {
 public:
  // Blocks count from 1, so the default failAt of 0 matches no block and the source never fails.
  CountingSource(int blocks, int failAt = 0) : blocks_(blocks), failAt_(failAt) {}
  bool More() const override { return next_ <= blocks_; }
  bool Fill(TransferBlock& block) override {
    // A failed Fill leaves next_ where it was, so More stays true and a source that gave out
    // cannot be mistaken for one that is finished.
    if (next_ == failAt_) return false;
    block.fill(uint8_t(next_));
    ++next_;
    return true;
  }

 private:
  int blocks_;
  int failAt_;
  int next_ = 1;
};

struct StreamCase {
  const char* name;
  const char* fault;
  int failSourceAt;
  int stopAfter;  // blocks acknowledged before the stop request; 0: none
  StreamStatus status;
  // Counts only blocks whose sum was right: with a wrong sum at block 2 it stays at 1.
  uint64_t acknowledged;
  bool stopBlockSeen;
};

class DownloadStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(DownloadStream, EndsAsTheUnitAndTheSourceDecide) {
  const StreamCase& c = GetParam();
  constexpr int kBlocks = 4;
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  if (*c.fault) s.Sim().SetFaults(FaultsOf(c.fault));
  CCommPort& port = s.Con().Port();
  uint8_t payload[8] = {};
  // The end address is inclusive: four blocks of 512 bytes end at 2047. The start address in the
  // first four payload bytes stays 0.
  const uint32_t last = kBlocks * cmd::kBlockSize - 1;
  PutLe32(payload + 4, last);
  uint8_t z = 0;
  // StreamBlocks sends blocks only, so the unit has to be put into its transfer first; its 'Z'
  // says that it accepts the blocks.
  ASSERT_TRUE(Exchange(port, cmd::kDownload, payload, std::span(&z, 1)).Whole());
  ASSERT_EQ(z, 'Z');

  CountingSource source(kBlocks, c.failSourceAt);
  std::atomic<bool> stop{false};
  int acknowledged = 0;
  BlockStreamPlan plan;
  plan.stopText = "STOP DOWNLOAD";
  plan.stopRequested = &stop;
  plan.afterBlock = [&] {
    // The count is raised before the comparison, so a stopAfter of 0 never matches. With 2 the
    // flag is set after the second block, and the stream must end before it sends a third.
    if (++acknowledged == c.stopAfter) stop = true;
  };
  const StreamResult r = StreamBlocks(port, source, plan);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.blocksAcknowledged, c.acknowledged);

  // StreamBlocks may return while its last bytes are still on the way, so the unit's record is
  // read only once it has gone quiet.
  s.Sim().WaitQuiescent(s.Sim().BytesReceived(), std::chrono::milliseconds(2000));
  bool stopSeen = false;
  for (const auto& f : s.Sim().Received()) stopSeen |= f.kind == unitsim::FrameKind::kStopBlock;
  EXPECT_EQ(stopSeen, c.stopBlockSeen);
  // Only a stop block that reached the unit has to bring it out of the transfer; the runs without
  // one end here.
  if (!c.stopBlockSeen || c.status == StreamStatus::kHungUp) return;
  EXPECT_FALSE(s.Sim().InTransfer());
}

// Each acknowledged count is one less than the block that goes wrong: a wrong sum at 2 gives 1, a
// source failing at 3 gives 2, a hang-up at 3 gives 2. Every early end sends the stop block except
// the hang-up, where no line is left to carry it.
INSTANTIATE_TEST_SUITE_P(
    Link, DownloadStream,
    ::testing::Values(
        StreamCase{"EveryBlock", "", 0, 0, StreamStatus::kDone, 4, false},
        StreamCase{"WrongSum", "DOWNLOAD:block-sum=2", 0, 0, StreamStatus::kWrongSum, 1, true},
        StreamCase{"SourceGivesOut", "", 3, 0, StreamStatus::kSourceFailed, 2, true},
        StreamCase{"StopRequested", "", 0, 2, StreamStatus::kStopped, 2, true},
        StreamCase{"HangUp", "DOWNLOAD:hangup-block=3", 0, 0, StreamStatus::kHungUp, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ordevan
