// Buffer attestation's read (READBUFFER over a range into a SHA-256) through the
// pseudo-terminal to the simulated unit paced at 115200 baud, for 64 KiB and 1.5 MiB: the time
// over the wire's own time for the same bytes (a 64-byte request and a 256-byte page per
// 256 bytes, 10 bits per byte), and the digest checked against the unit's buffer.
// Run: build/bench/operations/bench_attest [--bytes N] [--baud B]
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "imagefiles/BufferAttest.h"
#include "imagefiles/ReadBufferHex.h"
#include "link/Packet.h"
#include "platform/Sha256.h"
#include "session/Connection.h"
#include "support/MemoryUi.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

struct Result {
  bool ok = false;
  double seconds = 0;
  uint64_t pages = 0;
};

Result RunAttest(int baud, uint32_t bytes) {
  Result r;
  std::string dirTemplate =
      (std::filesystem::temp_directory_path() / "ordevan-bench-XXXXXX").string();
  if (!mkdtemp(dirTemplate.data())) return r;
  const std::filesystem::path dir = dirTemplate;
  {
    unitsim::Options o;
    o.behaviour.baud = baud;
    unitsim::UnitSim sim(o);
    if (!sim.Start()) return r;
    MemoryUi ui;
    ConsoleOptions co;
    co.ports = {sim.SlavePath()};
    co.programDirectory = dir.string() + "/";
    Console console(ui, RealClock(), co);
    OnInitialUpdate(console);
    OnUsbConnect(console);
    if (!console.Unit().connected) return r;
    const auto t0 = std::chrono::steady_clock::now();
    const HandlerOutcome<std::string> read = BufferSha256(console, 0, bytes - 1);
    const auto t1 = std::chrono::steady_clock::now();
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    r.pages = (uint64_t(bytes) + kReadBufferReplySize - 1) / kReadBufferReplySize;
    const std::vector<uint8_t> buffer = sim.BufferBytes(0, bytes);
    platform::Sha256 hash;
    hash.Update(buffer.data(), buffer.size());
    std::array<uint8_t, 32> digest{};
    r.ok = read.Ok() && hash.Finish(digest) && platform::Sha256Text(digest) == read.data;
  }
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace
}  // namespace ordevan

int main(int argc, char** argv) {
  using namespace ordevan;
  std::vector<uint32_t> sizes = {64 * 1024, 0x180000};
  int baud = 115200;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      sizes = {uint32_t(std::strtoul(argv[++i], nullptr, 0))};
    } else if (std::strcmp(argv[i], "--baud") == 0 && i + 1 < argc) {
      baud = int(std::strtol(argv[++i], nullptr, 0));
    }
  }
  for (const uint32_t bytes : sizes) {
    if (bytes == 0 || bytes > 0x180000) {
      std::fprintf(stderr, "--bytes: 1 to 0x180000\n");
      return 2;
    }
    const Result r = RunAttest(baud, bytes);
    if (!r.ok) {
      std::fprintf(stderr, "the attestation's read of %u bytes failed\n", bytes);
      return 1;
    }
    const double wireBytes = double(r.pages) * (kPacketSize + kReadBufferReplySize);
    const double wireSeconds = baud > 0 ? wireBytes * 10.0 / baud : 0;
    std::printf("attest %u bytes (%llu pages) at %d baud: %.3f s for %.3f s of wire time, "
                "ratio %.4f\n",
                bytes, static_cast<unsigned long long>(r.pages), baud, r.seconds, wireSeconds,
                wireSeconds > 0 ? r.seconds / wireSeconds : 0.0);
  }
  return 0;
}
