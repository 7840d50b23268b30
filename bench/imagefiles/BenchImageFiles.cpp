// File Open's hex conversion beside two command-line converters on the same files, with the
// three outputs compared byte for byte, and the file checksum rate over a 16 MiB image.
//
//   bench_imagefiles [runs]       (build with -DCMAKE_BUILD_TYPE=Release)
//
// Needs objcopy and srec_cat on the PATH; a missing tool is reported and skipped.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ordevan::DataInformationTexts;
using ordevan::ImageFileSink;
using ordevan::ImageState;

class QuietSink final : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

std::vector<uint8_t> MakeImage(std::size_t size) {
  std::vector<uint8_t> image(size);
  std::mt19937 random(12345);
  for (auto& b : image) b = uint8_t(random());
  return image;
}

// 16-byte data records from address 0, an extended linear address record at every 64 KiB,
// CR LF line ends: what a compiler's hex output looks like.
std::string MakeHex(const std::vector<uint8_t>& image) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(image.size() / 16 * 45 + 64);
  auto put = [&](uint8_t b, unsigned& sum) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
    sum += b;
  };
  for (std::size_t row = 0; row < image.size(); row += 16) {
    unsigned sum = 0;
    if (row % 0x10000 == 0 && row != 0) {
      text += ":02000004";
      sum = 2 + 4;
      put(uint8_t(row >> 24), sum);
      put(uint8_t(row >> 16), sum);
      put(uint8_t(-sum), sum);
      text += "\r\n";
      sum = 0;
    }
    const std::size_t n = std::min<std::size_t>(16, image.size() - row);
    text += ':';
    put(uint8_t(n), sum);
    put(uint8_t(row >> 8), sum);
    put(uint8_t(row), sum);
    put(0, sum);
    for (std::size_t i = 0; i < n; ++i) put(image[row + i], sum);
    put(uint8_t(-sum), sum);
    text += "\r\n";
  }
  text += ":00000001FF\r\n";
  return text;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!f()) return -1;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

struct Converter {
  const char* name;
  double seconds = -1;
  bool identical = false;
};

bool Case(const fs::path& dir, std::size_t imageSize, int runs) {
  const auto image = MakeImage(imageSize);
  const std::string hex = MakeHex(image);
  const fs::path source = dir / ("image" + std::to_string(imageSize) + ".hex");
  std::ofstream(source, std::ios::binary) << hex;
  const std::string programDir = (dir / "prog").string() + "/";
  fs::create_directories(programDir);

  Converter ours{"ordevan"}, objcopy{"objcopy"}, srec{"srec_cat"};
  QuietSink sink;
  ours.seconds = BestSeconds(runs, [&] {
    ImageState state;
    state.sourceFilePath = source.string();
    return ordevan::ConvertDataFile(state, programDir, sink);
  });
  ours.identical = ReadAll(programDir + "corvexa.bin") == image;

  const fs::path objOut = dir / "objcopy.bin";
  objcopy.seconds = BestSeconds(runs, [&] {
    return Run({"objcopy", "-I", "ihex", "-O", "binary", source.string(), objOut.string()});
  });
  objcopy.identical = objcopy.seconds > 0 && ReadAll(objOut) == image;

  const fs::path srecOut = dir / "srec.bin";
  srec.seconds = BestSeconds(runs, [&] {
    return Run({"srec_cat", source.string(), "-intel", "-o", srecOut.string(), "-binary"});
  });
  srec.identical = srec.seconds > 0 && ReadAll(srecOut) == image;

  std::printf("\nimage %.1f MiB from %.1f MB of hex text, best of %d\n",
              double(imageSize) / (1 << 20), double(hex.size()) / 1e6, runs);
  std::printf("  %-10s %10s %10s  %s\n", "converter", "ms", "MB/s text", "output");
  for (const Converter* c : {&ours, &objcopy, &srec}) {
    if (c->seconds < 0) {
      std::printf("  %-10s %10s %10s  %s\n", c->name, "-", "-", "not run");
      continue;
    }
    std::printf("  %-10s %10.1f %10.0f  %s\n", c->name, c->seconds * 1e3,
                double(hex.size()) / 1e6 / c->seconds, c->identical ? "identical" : "DIFFERS");
  }
  double fastestTool = 1e9;
  for (const Converter* c : {&objcopy, &srec}) {
    if (c->seconds > 0) fastestTool = std::min(fastestTool, c->seconds);
  }
  if (fastestTool < 1e9 && ours.seconds > 0) {
    std::printf("  speed-up over the faster tool: %.1fx (target >= 2x)\n",
                fastestTool / ours.seconds);
  }
  return ours.identical && (objcopy.seconds < 0 || objcopy.identical) &&
         (srec.seconds < 0 || srec.identical);
}

bool ChecksumRate(const fs::path& dir, int runs) {
  const std::size_t size = 16u << 20;
  const auto image = MakeImage(size);
  const fs::path path = dir / "checksum.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  uint32_t expected = 0;
  for (uint8_t b : image) expected += b;

  ImageState state;
  state.imageFilePath = path.string();
  DataInformationTexts texts{"0", ordevan::AddressToText(uint32_t(size - 1)), ""};
  QuietSink sink;
  const double seconds =
      BestSeconds(runs, [&] { return ordevan::ComputeFileChecksum(state, texts, sink); });
  const bool right = state.fileChecksum == uint16_t(expected);
  std::printf("\nfile checksum over 16 MiB: %.2f ms, %.2f GB/s (target >= 1 GB/s), %s\n",
              seconds * 1e3, double(size) / 1e9 / seconds, right ? "sum right" : "SUM WRONG");
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "ordevan-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path dir = pattern;
  bool ok = Case(dir, 3u << 19, runs);  // 1.5 MiB
  ok = Case(dir, 16u << 20, runs) && ok;
  ok = ChecksumRate(dir, runs) && ok;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
