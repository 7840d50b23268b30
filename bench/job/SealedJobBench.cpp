// Verifying a sealed job with a 1.5 MiB image: the package file read into memory (the floor),
// the checks on it in memory (container, signature, SHA-256 of every file, time window), and
// both together with the trusted keys loaded, as a station does before a run.
// Run: build/bench/job/bench_sealed_job   (argument 0: a binary image; 1: the same as Intel hex)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "job/FileBytes.h"
#include "job/SealedJob.h"
#include "job/TrustedKeys.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageBytes = 1536 * 1024;

std::vector<uint8_t> Image() {
  std::vector<uint8_t> image(kImageBytes);
  // The fixed seed gives the same image in each run, so figures from different runs compare; the
  // cast keeps the low 8 bits of each value.
  std::mt19937 random(7);
  for (uint8_t& b : image) b = uint8_t(random());
  return image;
}

// Intel hex of the image: 32-byte records, an extended linear address record every 64 KiB.
std::vector<uint8_t> HexOf(const std::vector<uint8_t>& image) {
  // The image size must be a multiple of 32, since each pass of the loop reads 32 bytes from at;
  // kImageBytes gives 49152 such records.
  std::string text;
  char line[80];
  for (std::size_t at = 0; at < image.size(); at += 32) {
    if (at % 0x10000 == 0) {
      // At 0x10000 upper is 1 and the byte sum is 2 + 4 + 0 + 1 = 7, so the checksum is F9 and the
      // record is :020000040001F9.
      const unsigned upper = unsigned(at >> 16);
      std::snprintf(line, sizeof line, ":02000004%04X%02X\n", upper,
                    unsigned(-(2 + 4 + (upper >> 8) + (upper & 0xFF))) & 0xFF);
      text += line;
    }
    // The sum starts with the length byte and both bytes of the 16-bit address; the type byte is
    // 00 and adds nothing.
    unsigned sum = 32 + ((at >> 8) & 0xFF) + (at & 0xFF);
    std::snprintf(line, sizeof line, ":20%04X00", unsigned(at & 0xFFFF));
    text += line;
    for (std::size_t i = 0; i < 32; ++i) {
      std::snprintf(line, sizeof line, "%02X", image[at + i]);
      text += line;
      sum += image[at + i];
    }
    // Negating the sum makes the record's bytes total 0 modulo 256: a sum of 0x120 gives E0, and
    // 0x120 + 0xE0 = 0x200.
    std::snprintf(line, sizeof line, "%02X\n", unsigned(-sum) & 0xFF);
    text += line;
  }
  text += ":00000001FF\n";
  return {text.begin(), text.end()};
}

// Each benchmark builds one of these before its timed loop, so generating the key, sealing and
// writing the files are not timed. The folder carries the process id, which keeps two runs at once
// apart.
struct Fixture {
  fs::path folder;
  std::string packagePath;
  std::vector<uint8_t> package;
  job::TrustStore trust;
  int64_t now = int64_t(std::time(nullptr));

  explicit Fixture(bool hex) {
    folder = fs::temp_directory_path() / ("ordevan-bench-sealed-" + std::to_string(::getpid()));
    fs::create_directories(folder / "keys");
    std::string error;
    auto key = platform::Ed25519PrivateKey::Generate(error);
    const std::vector<uint8_t> image = hex ? HexOf(Image()) : Image();
    const std::string jobText = std::string("connect\ndevice S3F94C8\nopen ") +
                                (hex ? "app.hex" : "app.bin") + "\ndownload\nprogram\n";
    job::SealRequest r;
    r.jobName = "line3.job";
    r.jobText = {reinterpret_cast<const uint8_t*>(jobText.data()), jobText.size()};
    r.files = {{hex ? "app.hex" : "app.bin", image}};
    r.consoleVersion = "1.22.0";
    // The benchmarks verify against this same stored time, so the check stays inside the one-day
    // window however long the run takes.
    r.sealedAt = now;
    r.notAfter = now + 86400;
    package = job::SealJob(r, *key, error);
    packagePath = (folder / "line3.ojob").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a benchmark reads it.
    std::ofstream(packagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
    std::ofstream(folder / "keys/plant.pub")
        << job::TrustedKeyFileText(key->PublicKey(), {"sealed-jobs"}, "bench");
    // This must follow the writing of plant.pub, or the store would lack the key that sealed the
    // package.
    trust = job::LoadTrustedKeys({(folder / "keys").string()});
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

void BM_ReadPackageFile(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  std::vector<uint8_t> bytes;
  std::string error;
  for (auto _ : state) {
    if (job::ReadFileBytes(f.packagePath, job::kMaxPackageBytes, bytes, error) !=
        job::FileRead::kRead) {
      state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.package.size()));
}
BENCHMARK(BM_ReadPackageFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_VerifyInMemory(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  for (auto _ : state) {
    // Verification takes its bytes by move, so each iteration needs its own copy; the pause keeps
    // the copying out of the time.
    state.PauseTiming();
    std::vector<uint8_t> copy = f.package;
    state.ResumeTiming();
    const job::SealedJobRead read = job::VerifySealedJob(std::move(copy), f.trust, f.now);
    if (!read.job) state.SkipWithError(read.refusal->why.c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.package.size()));
}
BENCHMARK(BM_VerifyInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadTrustReadAndVerify(benchmark::State& state) {
  Fixture f(state.range(0) == 1);
  const std::vector<std::string> folders{(f.folder / "keys").string()};
  for (auto _ : state) {
    // Loading the keys inside the loop, in place of using f.trust, makes it part of the measured
    // time.
    const job::TrustStore trust = job::LoadTrustedKeys(folders);
    const job::SealedJobRead read = job::ReadSealedJob(f.packagePath, trust, f.now);
    if (!read.job) state.SkipWithError(read.refusal->why.c_str());
  }
}
BENCHMARK(BM_LoadTrustReadAndVerify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ordevan

BENCHMARK_MAIN();
