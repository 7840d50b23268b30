// The round trip of a command with a one-byte reply, and the console-side cost of one 512-byte
// block with its one-byte acknowledgement, against the simulated unit over a pseudo-terminal.
// Run: build/bench/link/bench_link
#include <benchmark/benchmark.h>
#include <time.h>

#include <vector>

#include "link/CCommPort.h"
#include "link/Packet.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

// Drives the simulated unit through a real CCommPort, one Line for each benchmark function, and
// lets the benchmark library time the exchanges. Both benchmarks write bytes and then wait for a
// one-byte reply; the second also checks that byte against the block's sum and counts the calling
// thread's CPU time beside the wall time. A block is only accepted after a DOWNLOAD request
// answered with 'Z', so the second benchmark sends a new request whenever the announced blocks are
// used up.
struct Line {
  unitsim::UnitSim sim;
  CCommPort port;
  bool ok = false;
  Line() {
    ok = sim.Start() && port.Open(sim.SlavePath(), 115200, 8, 0, 0);
  }
};

// Counts CPU time of the calling thread alone; time it spends blocked adds nothing.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_OneByteReplyRoundTrip(benchmark::State& state) {
  Line line;
  if (!line.ok) {
    state.SkipWithError("no simulated unit");
    return;
  }
  std::vector<uint8_t> payload{3, 'A', 'B', 'C'};
  // Built once outside the loop, so only the write and the wait for the reply are timed.
  const Packet packet = BuildPacket(cmd::kCheckPw, payload);
  uint8_t reply[8];
  for (auto _ : state) {
    line.port.Write(packet.data(), int(packet.size()));
    reply[0] = 0;
    const int n = WaitReply(line.port, reply, sizeof reply, 1, cmd::kCheckPw.polls);
    if (n != 1) state.SkipWithError("no reply");
  }
}
BENCHMARK(BM_OneByteReplyRoundTrip)->UseRealTime();

// One DOWNLOAD of the whole buffer per outer pass; each iteration is one block and its sum.
void BM_BlockWithAcknowledgement(benchmark::State& state) {
  Line line;
  if (!line.ok) {
    state.SkipWithError("no simulated unit");
    return;
  }
  // With 512-byte blocks this is 0x180000 / 512 = 3072 blocks per DOWNLOAD.
  constexpr uint32_t kBlocks = 0x180000 / cmd::kBlockSize;
  std::vector<uint8_t> block(cmd::kBlockSize);
  for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
  // Kept to eight bits, wrapping at 256, to compare with the one-byte acknowledgement.
  uint8_t sum = 0;
  for (uint8_t b : block) sum = uint8_t(sum + b);
  uint32_t left = 0;
  double cpu = 0;
  uint8_t reply[8];
  for (auto _ : state) {
    // True on the first iteration and again after every kBlocks blocks. The timer is paused so the
    // request doesn't count towards the block times.
    if (left == 0) {
      state.PauseTiming();
      uint8_t range[8];
      PutLe32(range, 0);
      // The end address is inclusive: 3072 * 512 - 1 = 0x17FFFF.
      PutLe32(range + 4, kBlocks * cmd::kBlockSize - 1);
      const Packet p = BuildPacket(cmd::kDownload, std::span<const uint8_t>(range, 8));
      line.port.Write(p.data(), int(p.size()));
      if (WaitReply(line.port, reply, sizeof reply, 1, 500) != 1 || reply[0] != 'Z') {
        state.SkipWithError("DOWNLOAD refused");
        break;
      }
      left = kBlocks;
      state.ResumeTiming();
    }
    const double t0 = ThreadCpuSeconds();
    line.port.Write(block.data(), int(block.size()));
    reply[0] = 0;
    const int n = WaitReply(line.port, reply, sizeof reply, 1, cmd::kBlockAckPolls);
    cpu += ThreadCpuSeconds() - t0;
    if (n != 1 || reply[0] != sum) {
      state.SkipWithError("bad block sum");
      break;
    }
    --left;
  }
  // Seconds summed over all blocks become microseconds per block: 0.0768 s over 3072 iterations is
  // 25 us.
  state.counters["console_cpu_us_per_block"] =
      benchmark::Counter(cpu * 1e6 / double(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations()) * cmd::kBlockSize);
}
BENCHMARK(BM_BlockWithAcknowledgement)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace ordevan

BENCHMARK_MAIN();
