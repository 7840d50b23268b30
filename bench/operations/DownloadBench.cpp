// A whole-buffer Download (0x180000 bytes, the largest device's memory) through the
// pseudo-terminal to the simulated unit, with the real clock: blocks per second and the UI
// thread's own time per block; then with the unit paced at 115200 baud, the transfer time
// over the wire's own time for the same bytes (512 + 1 bytes per block, 10 bits per byte).
// Run: build/bench/operations/bench_download [--unpaced-only] [--bytes N]
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "support/MemoryUi.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "unitsim/UnitSim.h"

namespace ordevan {
namespace {

constexpr uint32_t kWholeBuffer = 0x180000;
constexpr const char* kLargestDevice = "S3FMA1U";  // memory end 0x17FFFF

// CPU time of the calling thread alone: time it spends blocked or asleep does not count, nor does
// work on other threads.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Returns false and leaves found untouched when the catalogue has no device of that name.
bool FindDevice(std::string_view name, DeviceChoice& found) {
  const auto choice = ChoiceByDisplayName(name);
  if (choice) found = *choice;
  return choice.has_value();
}

struct Result {
  bool ok = false;
  uint32_t blocks = 0;
  double seconds = 0;
  double cpuSeconds = 0;
};

// Runs one download against a fresh simulated unit. A baud of 0 is the unpaced run. The result
// keeps ok false if a step of the setup fails, and bytes must be at least 1 because the end
// address is bytes - 1.
Result RunDownload(int baud, uint32_t bytes) {
  Result r;
  std::string dirTemplate = (std::filesystem::temp_directory_path() / "ordevan-bench-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so dir has to be taken from the string after this
  // call.
  if (!mkdtemp(dirTemplate.data())) return r;
  const std::filesystem::path dir = dirTemplate;
  {
    // The inner block destroys the console and the simulator before the folder they work with is
    // removed.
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
    DeviceChoice choice;
    if (!console.Unit().connected || !FindDevice(kLargestDevice, choice)) return r;
    SelectDevice(console, choice);

    const std::string image = (dir / "corvexa.bin").string();
    std::vector<uint8_t> data(bytes);
    // i * 31 repeats every 256 bytes, so alone it would make all 512-byte blocks equal. Adding i
    // >> 9 shifts each block by one: byte 0 is 0 and byte 512 is 1, so a block that lands in its
    // neighbour's place shows in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + (i >> 9));
    std::ofstream(image, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    UnitState& state = console.Unit();
    state.image.imageFilePath = image;
    state.image.dataStartAddress = 0;
    state.image.dataEndAddress = bytes - 1;

    // The CPU clock is read outside the wall clock on both sides, with the download as the only
    // work between them.
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    r.ok = DownloadImage(console, {0, uint32_t(bytes - 1)}, *SelectedDeviceOf(console)).Ok();
    const auto t1 = std::chrono::steady_clock::now();
    r.cpuSeconds = ThreadCpuSeconds() - cpu0;
    r.seconds = std::chrono::duration<double>(t1 - t0).count();
    // Rounds up without adding to bytes first: with 512-byte blocks, 512 bytes give 1 block and
    // 513 give 2.
    r.blocks = (bytes - 1) / cmd::kBlockSize + 1;
    // The comparison with the unit's own buffer comes after both clocks have stopped, so it costs
    // nothing in the figures.
    if (sim.BufferBytes(0, bytes) != data) r.ok = false;
  }
  std::filesystem::remove_all(dir);
  return r;
}

}  // namespace
}  // namespace ordevan

int main(int argc, char** argv) {
  using namespace ordevan;
  bool pacedRun = true;
  uint32_t bytes = kWholeBuffer;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unpaced-only") == 0) {
      pacedRun = false;
    } else if (std::strcmp(argv[i], "--bytes") == 0 && i + 1 < argc) {
      // Base 0 accepts decimal and 0x forms. Zero or a size above the whole buffer falls back to
      // the whole buffer.
      bytes = uint32_t(std::strtoul(argv[++i], nullptr, 0));
      if (bytes == 0 || bytes > kWholeBuffer) bytes = kWholeBuffer;
    }
  }

  const Result fast = RunDownload(0, bytes);
  if (!fast.ok) {
    std::fprintf(stderr, "unpaced download failed\n");
    return 1;
  }
  std::printf("unpaced: %u blocks in %.3f s, %.0f blocks/s, %.1f us per block wall, "
              "%.1f us per block UI-thread CPU\n",
              fast.blocks, fast.seconds, fast.blocks / fast.seconds,
              fast.seconds * 1e6 / fast.blocks, fast.cpuSeconds * 1e6 / fast.blocks);
  if (!pacedRun) return 0;

  constexpr int kBaud = 115200;
  const Result paced = RunDownload(kBaud, bytes);
  if (!paced.ok) {
    std::fprintf(stderr, "paced download failed\n");
    return 1;
  }
  // The request and its 'Z' are on the wire too.
  const double wireBytes = double(paced.blocks) * (cmd::kBlockSize + 1) + kPacketSize + 1;
  // For the whole buffer this is 3072 blocks of 513 bytes, 1575936 bytes; at 10 bits per byte and
  // 115200 baud that takes 136.8 s, plus a few milliseconds for the request.
  const double wireSeconds = wireBytes * 10.0 / kBaud;
  std::printf("paced at %d baud: %.3f s for %.3f s of wire time, ratio %.4f, "
              "%.1f us per block UI-thread CPU\n",
              kBaud, paced.seconds, wireSeconds, paced.seconds / wireSeconds,
              paced.cpuSeconds * 1e6 / paced.blocks);
  return 0;
}
