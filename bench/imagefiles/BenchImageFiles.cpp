// Intel hex, S-records and ELF to binary as whole processes, side by side on the same files:
// the console's own File Open through its headless front end (no unit needed), objcopy and
// srec_cat (which reads no ELF), and the floor that any converter pays (reading the file once,
// writing an image of that size once).
// The programs take turns run by run, so a machine that changes speed meanwhile slows all of
// them alike; every output is compared byte for byte with the image the file was made from.
// Then the file checksum over a 16 MiB image, in-process.
//
//   bench_imagefiles [RUNS] [--cli PATH] [--largest MIB] [--samples] [--only TEXT]
//
// RUNS timed runs per program and file (default 5), after one untimed run; PATH the headless
// front end (default: the one built beside this program); MIB leaves out larger images;
// --samples prints every run's time as well; TEXT keeps only the files whose name holds it
// ("S-records", "ELF", "64 MiB"). A
// converter missing from the PATH is reported and left out. Build with
// -DCMAKE_BUILD_TYPE=Release.
#include <elf.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "console/ImageFileSink.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t(1) << 20;

enum class Format { kIntelHex, kSRecord, kElf };

struct HexFile {
  std::string name;
  std::size_t imageSize;
  std::size_t recordBytes;  // ELF: none
  bool holes;  // blocks of the image left out, to be filled with 0xFF
  Format format = Format::kIntelHex;
};

// Random image bytes; with holes, the left-out 4 KiB blocks are 0xFF, as every converter
// here is told to fill them.
std::vector<uint8_t> MakeImage(const HexFile& f, std::vector<bool>& present) {
  constexpr std::size_t kBlock = 4096;
  std::vector<uint8_t> image(f.imageSize);
  std::mt19937_64 random(f.imageSize * 31 + f.recordBytes);
  for (std::size_t i = 0; i < image.size(); i += 8) {
    const uint64_t r = random();
    std::memcpy(&image[i], &r, std::min<std::size_t>(8, image.size() - i));
  }
  present.assign((f.imageSize + kBlock - 1) / kBlock, true);
  if (f.holes) {
    for (std::size_t b = 1; b + 1 < present.size(); ++b) present[b] = random() % 4 != 0;
    for (std::size_t b = 0; b < present.size(); ++b) {
      if (!present[b]) std::fill_n(image.begin() + long(b * kBlock), kBlock, 0xFF);
    }
  }
  return image;
}

// What a compiler writes: data records from address 0 up, CR LF line ends, upper-case digits,
// an extended linear address record at every 64 KiB (also where a hole begins), an end record.
std::string MakeHex(const std::vector<uint8_t>& image, std::size_t recordBytes,
                    const std::vector<bool>& present) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(image.size() / recordBytes * (13 + 2 * recordBytes) + 64);
  auto put = [&](uint8_t b, unsigned& sum) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
    sum += b;
  };
  for (std::size_t row = 0; row < image.size(); row += recordBytes) {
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
    if (!present[row / 4096]) continue;
    const std::size_t n = std::min(recordBytes, image.size() - row);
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

// What a linker's tools write: an S0 header, S3 records from address 0 up, LF line ends,
// upper-case digits, the data record count (S5, or S6 past 65535 records), an S7 end.
std::string MakeSRecords(const std::vector<uint8_t>& image, std::size_t recordBytes,
                         const std::vector<bool>& present) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  text.reserve(image.size() / recordBytes * (15 + 2 * recordBytes) + 64);
  auto put = [&](uint8_t b, unsigned& sum) {
    text += digits[b >> 4];
    text += digits[b & 0xF];
    sum += b;
  };
  auto record = [&](char type, const uint8_t* address, std::size_t addressBytes,
                    const uint8_t* data, std::size_t n) {
    unsigned sum = 0;
    text += 'S';
    text += type;
    put(uint8_t(addressBytes + n + 1), sum);
    for (std::size_t i = 0; i < addressBytes; ++i) put(address[i], sum);
    for (std::size_t i = 0; i < n; ++i) put(data[i], sum);
    put(uint8_t(~sum), sum);
    text += '\n';
  };
  const uint8_t zero[4] = {};
  record('0', zero, 2, reinterpret_cast<const uint8_t*>("bench"), 5);
  std::size_t records = 0;
  for (std::size_t row = 0; row < image.size(); row += recordBytes) {
    if (!present[row / 4096]) continue;
    const uint8_t address[4] = {uint8_t(row >> 24), uint8_t(row >> 16), uint8_t(row >> 8),
                                uint8_t(row)};
    record('3', address, 4, &image[row], std::min(recordBytes, image.size() - row));
    ++records;
  }
  const uint8_t count[3] = {uint8_t(records >> 16), uint8_t(records >> 8), uint8_t(records)};
  if (records > 0xFFFF) {
    record('6', count, 3, nullptr, 0);
  } else {
    record('5', count + 1, 2, nullptr, 0);
  }
  record('7', zero, 4, nullptr, 0);
  return text;
}

// A linker's output as the programmer gets it: a 32-bit ELF header, one loadable segment for
// each run of the image's present blocks (at its physical address, run from another), the
// segments' bytes, and a section for each segment (objcopy reads sections, not segments).
std::string MakeElf(const std::vector<uint8_t>& image, const std::vector<bool>& present) {
  constexpr std::size_t kBlock = 4096;
  constexpr uint32_t kRunAddress = 0x20000000;
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // start, end
  for (std::size_t b = 0; b < present.size(); ++b) {
    if (!present[b]) continue;
    const std::size_t start = b * kBlock, end = std::min(image.size(), start + kBlock);
    if (!runs.empty() && runs.back().second == start) {
      runs.back().second = end;
    } else {
      runs.emplace_back(start, end);
    }
  }
  const std::string names = std::string("\0.shstrtab\0.text", 17) + '\0';
  const uint32_t headers = uint32_t(sizeof(Elf32_Ehdr) + runs.size() * sizeof(Elf32_Phdr));
  uint32_t dataEnd = headers;
  for (const auto& [start, end] : runs) dataEnd += uint32_t(end - start);
  Elf32_Ehdr h{};
  std::memcpy(h.e_ident, ELFMAG, SELFMAG);
  h.e_ident[EI_CLASS] = ELFCLASS32;
  h.e_ident[EI_DATA] = ELFDATA2LSB;
  h.e_ident[EI_VERSION] = EV_CURRENT;
  h.e_type = ET_EXEC;
  h.e_machine = EM_ARM;
  h.e_version = EV_CURRENT;
  h.e_phoff = sizeof h;
  h.e_shoff = uint32_t(dataEnd + names.size());
  h.e_ehsize = sizeof h;
  h.e_phentsize = sizeof(Elf32_Phdr);
  h.e_phnum = uint16_t(runs.size());
  h.e_shentsize = sizeof(Elf32_Shdr);
  h.e_shnum = uint16_t(runs.size() + 2);
  h.e_shstrndx = uint16_t(runs.size() + 1);
  std::string file(reinterpret_cast<const char*>(&h), sizeof h);
  std::vector<Elf32_Shdr> sections(1);  // the null section first
  uint32_t offset = headers;
  for (const auto& [start, end] : runs) {
    Elf32_Phdr p{};
    p.p_type = PT_LOAD;
    p.p_offset = offset;
    p.p_vaddr = uint32_t(kRunAddress + start);
    p.p_paddr = uint32_t(start);
    p.p_filesz = p.p_memsz = uint32_t(end - start);
    p.p_flags = PF_R | PF_X;
    p.p_align = 1;
    file.append(reinterpret_cast<const char*>(&p), sizeof p);
    Elf32_Shdr sh{};
    sh.sh_name = 11;  // ".text"
    sh.sh_type = SHT_PROGBITS;
    sh.sh_flags = SHF_ALLOC | SHF_EXECINSTR;
    sh.sh_addr = p.p_vaddr;
    sh.sh_offset = offset;
    sh.sh_size = p.p_filesz;
    sh.sh_addralign = 1;
    sections.push_back(sh);
    offset += p.p_filesz;
  }
  for (const auto& [start, end] : runs) {
    file.append(reinterpret_cast<const char*>(&image[start]), end - start);
  }
  Elf32_Shdr strings{};
  strings.sh_name = 1;
  strings.sh_type = SHT_STRTAB;
  strings.sh_offset = dataEnd;
  strings.sh_size = uint32_t(names.size());
  strings.sh_addralign = 1;
  sections.push_back(strings);
  file += names;
  file.append(reinterpret_cast<const char*>(sections.data()), sections.size() * sizeof(Elf32_Shdr));
  return file;
}

// Written through to the disk, so that write-back of the new file does not run while the
// programs are timed.
bool WriteDurably(const fs::path& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const auto* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) break;
    done += std::size_t(n);
  }
  const bool ok = done == size && ::fsync(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool SameContent(const fs::path& a, const fs::path& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  if (!x || !y) return false;
  std::vector<char> bx(1 << 20), by(1 << 20);
  for (;;) {
    x.read(bx.data(), std::streamsize(bx.size()));
    y.read(by.data(), std::streamsize(by.size()));
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (std::memcmp(bx.data(), by.data(), std::size_t(x.gcount())) != 0) return false;
  }
}

bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (std::size_t from = 0; from <= dirs.size();) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    const std::string candidate = dirs.substr(from, to - from) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

struct Sample {
  double seconds = 0;
  double peakMiB = 0;
};

// One whole process: from its start until it has been reaped; its standard output goes to
// /dev/null. Nothing when it cannot be started or does not exit with 0.
std::optional<Sample> RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto t0 = Clock::now();
  pid_t pid;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return std::nullopt;
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return Sample{seconds, double(usage.ru_maxrss) / 1024.0};
}

bool ReadExactly(int fd, void* dest, std::size_t size) {
  auto* p = static_cast<char*>(dest);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

bool WriteExactly(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) return false;
    p += n;
    size -= std::size_t(n);
  }
  return true;
}

// Starts the timed processes on this program's behalf. A new process begins as a copy of its
// parent, and the system counts the parent's peak memory (the images this program generates)
// into the child's; started by a small process forked before anything large exists, the
// children's peaks are their own.
class Spawner {
 public:
  bool Start() {
    int requests[2], replies[2];
    if (::pipe(requests) != 0 || ::pipe(replies) != 0) return false;
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(requests[1]);
      ::close(replies[0]);
      Serve(requests[0], replies[1]);
      ::_exit(0);
    }
    ::close(requests[0]);
    ::close(replies[1]);
    to_ = requests[1];
    from_ = replies[0];
    return true;
  }

  ~Spawner() {
    if (pid_ <= 0) return;
    ::close(to_);
    ::close(from_);
    ::waitpid(pid_, nullptr, 0);
  }

  std::optional<Sample> Run(const std::vector<std::string>& args) {
    const uint32_t count = uint32_t(args.size());
    if (!WriteExactly(to_, &count, sizeof count)) return std::nullopt;
    for (const auto& a : args) {
      const uint32_t length = uint32_t(a.size());
      if (!WriteExactly(to_, &length, sizeof length) || !WriteExactly(to_, a.data(), a.size())) {
        return std::nullopt;
      }
    }
    Reply reply{};
    if (!ReadExactly(from_, &reply, sizeof reply) || !reply.ok) return std::nullopt;
    return Sample{reply.seconds, reply.peakMiB};
  }

 private:
  struct Reply {
    bool ok;
    double seconds;
    double peakMiB;
  };

  static void Serve(int in, int out) {
    for (;;) {
      uint32_t count = 0;
      if (!ReadExactly(in, &count, sizeof count)) return;
      std::vector<std::string> args(count);
      for (auto& a : args) {
        uint32_t length = 0;
        if (!ReadExactly(in, &length, sizeof length)) return;
        a.resize(length);
        if (!ReadExactly(in, a.data(), length)) return;
      }
      const auto sample = RunProcess(args);
      const Reply reply{sample.has_value(), sample ? sample->seconds : 0,
                        sample ? sample->peakMiB : 0};
      if (!WriteExactly(out, &reply, sizeof reply)) return;
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
};

Spawner spawner;

struct Program {
  Program(std::string n, std::vector<std::vector<std::string>> p, fs::path out)
      : name(std::move(n)), processes(std::move(p)), output(std::move(out)) {}

  std::string name;
  // The processes of one run, in order; the run's time is theirs together.
  std::vector<std::vector<std::string>> processes;
  fs::path output;  // empty: nothing to compare
  std::vector<Sample> samples;
  bool failed = false;
  bool identical = true;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<double> Seconds(const Program& p) {
  std::vector<double> s;
  for (const Sample& x : p.samples) s.push_back(x.seconds);
  return s;
}

// Before every timed process, everything written so far goes to the disk first: otherwise
// the write-back of the previous program's output lands in the next one's time (and a file
// replaced while it is being written back makes its replacement wait).
void Settle(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

bool RunOnce(Program& p, bool timed, const fs::path& dir) {
  Sample total;
  for (const auto& args : p.processes) {
    Settle(dir);
    const auto s = spawner.Run(args);
    if (!s) return false;
    total.seconds += s->seconds;
    total.peakMiB = std::max(total.peakMiB, s->peakMiB);
  }
  if (timed) p.samples.push_back(total);
  return true;
}

struct Options {
  int runs = 5;
  std::string cli = ORDEVAN_CLI;
  std::size_t largestMiB = 64;
  bool samples = false;  // every run's time too, in order
  std::string only;      // only the files whose name holds this
};

// The run-by-run ratios a / b: each pair ran back to back.
std::vector<double> PairRatios(const Program& a, const Program& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
    r.push_back(a.samples[i].seconds / b.samples[i].seconds);
  }
  std::sort(r.begin(), r.end());
  return r;
}

bool Case(const fs::path& dir, const HexFile& f, const Options& o) {
  const char* names[] = {"image.hex", "image.s37", "image.elf"};
  const fs::path source = dir / names[int(f.format)];
  const fs::path expected = dir / "expected.bin";
  std::size_t textSize = 0;
  {
    std::vector<bool> present;
    const auto image = MakeImage(f, present);
    const std::string hex = f.format == Format::kIntelHex ? MakeHex(image, f.recordBytes, present)
                            : f.format == Format::kSRecord
                                ? MakeSRecords(image, f.recordBytes, present)
                                : MakeElf(image, present);
    textSize = hex.size();
    if (!WriteDurably(source, hex.data(), hex.size()) ||
        !WriteDurably(expected, image.data(), image.size())) {
      std::perror("writing the files");
      return false;
    }
  }
  // Nothing large is held from here on: a child starts as a copy of this process, and the
  // system counts the copy's memory into the child's peak.
  const fs::path dataDir = dir / "console";
  fs::create_directories(dataDir);
  const std::string size = std::to_string(f.imageSize);

  std::vector<Program> programs;
  programs.emplace_back("ordevan-cli",
                      std::vector<std::vector<std::string>>{{o.cli, "--data-dir", dataDir.string(), "open", source.string()}},
                      dataDir / "corvexa.bin");
  if (OnPath("objcopy")) {
    // The ELF is an ARM program, which the machine's objcopy knows only as generic ELF.
    const char* input = f.format == Format::kIntelHex ? "ihex"
                        : f.format == Format::kSRecord ? "srec"
                                                       : "elf32-little";
    std::vector<std::string> args = {"objcopy", "-I", input};
    args.insert(args.end(), {"-O", "binary"});
    if (f.holes) args.insert(args.end(), {"--gap-fill", "0xFF"});
    args.insert(args.end(), {source.string(), (dir / "objcopy.bin").string()});
    programs.emplace_back("objcopy", std::vector<std::vector<std::string>>{args},
                          dir / "objcopy.bin");
  }
  if (OnPath("srec_cat") && f.format != Format::kElf) {
    std::vector<std::string> args = {"srec_cat", source.string(),
                                     f.format == Format::kIntelHex ? "-intel" : "-motorola"};
    if (f.holes) args.insert(args.end(), {"-fill", "0xFF", "0", size});
    args.insert(args.end(), {"-o", (dir / "srec.bin").string(), "-binary"});
    programs.emplace_back("srec_cat", std::vector<std::vector<std::string>>{args},
                          dir / "srec.bin");
  }
  // The floor: the text read once, and an image of that size written with one write.
  programs.emplace_back("floor",
                        std::vector<std::vector<std::string>>{
                            {"cat", source.string()},
                            {"dd", "if=/dev/zero", "of=" + (dir / "floor.bin").string(),
                             "bs=" + size, "count=1", "status=none"}},
                        fs::path());

  for (Program& p : programs) {
    p.failed = !RunOnce(p, false, dir);
    if (!p.failed && !p.output.empty()) p.identical = SameContent(p.output, expected);
  }
  for (int run = 0; run < o.runs; ++run) {
    for (Program& p : programs) {
      if (!p.failed) p.failed = !RunOnce(p, true, dir);
    }
  }

  std::printf("\n%s: image %.1f MiB from a %.1f MB file, %d runs\n", f.name.c_str(),
              double(f.imageSize) / kMiB, double(textSize) / 1e6, o.runs);
  std::printf("  %-12s %9s %9s %9s %10s %10s  %s\n", "program", "min ms", "median ms", "max ms",
              "MB/s file", "peak MiB", "output");
  bool ok = true;
  for (const Program& p : programs) {
    if (p.failed) {
      std::printf("  %-12s %9s %9s %9s %10s %10s  %s\n", p.name.c_str(), "-", "-", "-", "-", "-",
                  "FAILED TO RUN");
      ok = ok && p.name != "ordevan-cli" && p.name != "floor";
      continue;
    }
    const auto s = Seconds(p);
    double peak = 0;
    for (const Sample& x : p.samples) peak = std::max(peak, x.peakMiB);
    const double median = Median(s);
    std::printf("  %-12s %9.1f %9.1f %9.1f %10.0f %10.1f  %s", p.name.c_str(),
                *std::min_element(s.begin(), s.end()) * 1e3, median * 1e3,
                *std::max_element(s.begin(), s.end()) * 1e3,
                double(textSize) / 1e6 / median, peak,
                p.output.empty() ? "-" : p.identical ? "identical" : "DIFFERS");
    if (o.samples) {
      std::printf("  [");
      for (double x : s) std::printf(" %.1f", x * 1e3);
      std::printf(" ]");
    }
    std::printf("\n");
    ok = ok && p.identical;
  }
  const Program& ours = programs.front();
  if (ours.failed) return false;
  for (const Program& p : programs) {
    if (&p == &ours || p.failed) continue;
    // The median of the pairs, and the worst of them.
    if (p.name == "floor") {
      const auto r = PairRatios(ours, p);
      std::printf("  ordevan-cli / floor: %.2f, worst %.2f (target at most 2)\n", Median(r),
                  r.back());
    } else {
      const auto r = PairRatios(p, ours);
      std::printf("  %s / ordevan-cli: %.1fx, worst %.1fx%s\n", p.name.c_str(), Median(r),
                  r.front(), f.imageSize >= 16 * kMiB ? " (target at least 4x)" : "");
    }
  }
  double peak = 0;
  for (const Sample& x : ours.samples) peak = std::max(peak, x.peakMiB);
  std::printf("  ordevan-cli peak memory over the image: %.1f MiB (target at most 16)\n",
              peak - double(f.imageSize) / kMiB);
  return ok;
}

// File Open computes the checksum while it converts; this is the computation over the image
// file that an edited range asks for.
bool ChecksumRate(const fs::path& dir, int runs) {
  class QuietSink final : public ordevan::ImageFileSink {
   public:
    void Log(std::string_view) override {}
  };
  const std::size_t size = 16 * kMiB;
  std::vector<uint8_t> image(size);
  std::mt19937 random(12345);
  for (auto& b : image) b = uint8_t(random());
  const fs::path path = dir / "checksum.bin";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
  uint32_t expected = 0;
  for (uint8_t b : image) expected += b;

  ordevan::ImageState state;
  state.imageFilePath = path.string();
  ordevan::DataInformationTexts texts{"0", ordevan::AddressToText(uint32_t(size - 1)), ""};
  QuietSink sink;
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    if (!ordevan::ComputeFileChecksum(state, texts, sink)) return false;
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  const bool right = state.fileChecksum == uint16_t(expected);
  std::printf("\nfile checksum over a 16 MiB image file, in-process: best %.2f ms, %.2f GB/s, %s\n",
              best * 1e3, double(size) / 1e9 / best, right ? "sum right" : "SUM WRONG");
  return right;
}

}  // namespace

int main(int argc, char** argv) {
  if (!spawner.Start()) {
    std::perror("starting the process spawner");
    return 2;
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cli" && i + 1 < argc) {
      o.cli = argv[++i];
    } else if (a == "--largest" && i + 1 < argc) {
      o.largestMiB = std::size_t(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--samples") {
      o.samples = true;
    } else if (a == "--only" && i + 1 < argc) {
      o.only = argv[++i];
    } else if (std::atoi(a.c_str()) > 0) {
      o.runs = std::atoi(a.c_str());
    } else {
      std::fprintf(stderr,
                   "usage: %s [RUNS] [--cli PATH] [--largest MIB] [--samples] [--only TEXT]\n",
                   argv[0]);
      return 2;
    }
  }
  if (!OnPath(o.cli)) {
    std::fprintf(stderr, "%s: the headless front end %s cannot be run\n", argv[0], o.cli.c_str());
    return 2;
  }
  for (const char* tool : {"objcopy", "srec_cat"}) {
    if (!OnPath(tool)) std::printf("%s is not on the PATH: left out\n", tool);
  }
  std::string pattern = (fs::temp_directory_path() / "ordevan-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path dir = pattern;
  const HexFile files[] = {
      {"1.5 MiB, 16-byte records", 3 * kMiB / 2, 16, false},
      {"1.5 MiB, 32-byte records", 3 * kMiB / 2, 32, false},
      {"16 MiB, 16-byte records", 16 * kMiB, 16, false},
      {"16 MiB, 32-byte records", 16 * kMiB, 32, false},
      {"16 MiB, 32-byte records with holes", 16 * kMiB, 32, true},
      {"64 MiB, 16-byte records", 64 * kMiB, 16, false},
      {"64 MiB, 32-byte records", 64 * kMiB, 32, false},
      {"S-records, 16 MiB, S3 with 32 bytes", 16 * kMiB, 32, false, Format::kSRecord},
      {"S-records, 16 MiB, S3 with 32 bytes, with holes", 16 * kMiB, 32, true, Format::kSRecord},
      {"S-records, 64 MiB, S3 with 32 bytes", 64 * kMiB, 32, false, Format::kSRecord},
      {"ELF, 16 MiB, one segment", 16 * kMiB, 0, false, Format::kElf},
      {"ELF, 16 MiB, a segment per run between holes", 16 * kMiB, 0, true, Format::kElf},
      {"ELF, 64 MiB, one segment", 64 * kMiB, 0, false, Format::kElf},
  };
  bool ok = true;
  for (const HexFile& f : files) {
    if (f.imageSize > o.largestMiB * kMiB) continue;
    if (!o.only.empty() && f.name.find(o.only) == std::string::npos) continue;
    ok = Case(dir, f, o) && ok;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
      if (e.is_regular_file()) fs::remove(e.path(), ec);
    }
  }
  ok = ChecksumRate(dir, o.runs) && ok;
  std::error_code ec;
  fs::remove_all(dir, ec);
  return ok ? 0 : 1;
}
