// Writes a record file as a line of stations would: per cycle a Program and a Verify operation
// line and the cycle's own line, the cycle line made by the recorder's own function.
//   bench_make_records OUT --cycles N [--stations S] [--images I] [--weak 3,6] [--seed X]
//                      [--append] [--start-cycle C] [--wearing S] [--seconds-per-cycle T]
// Sockets pass at 99.5 %; a socket named in --weak fails every cycle of the first station, and
// the --wearing one falls to 85 % over the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <set>
#include <string>

#include "records/StationCycle.h"
#include "support/RecordMaker.h"

int main(int argc, char** argv) {
  using namespace ordevan;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_make_records OUT --cycles N [--stations S] [--images I] "
                 "[--weak 3,6] [--seed X] [--append] [--start-cycle C]\n");
    return 2;
  }
  benchrecords::MakerOptions o;
  const char* out = argv[1];
  bool append = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--cycles") o.cycles = std::strtoull(next(), nullptr, 10);
    else if (a == "--stations") o.stations = std::atoi(next());
    else if (a == "--images") o.images = std::atoi(next());
    else if (a == "--seed") o.seed = std::strtoull(next(), nullptr, 10);
    else if (a == "--append") append = true;
    else if (a == "--wearing") o.wearing = std::atoi(next());
    else if (a == "--seconds-per-cycle") o.secondsPerCycle = std::atoi(next());
    else if (a == "--start-cycle") o.firstCycle = std::strtoull(next(), nullptr, 10);
    else if (a == "--weak") {
      std::string list = next();
      for (char* p = list.data(); *p;) {
        o.weak.insert(int(std::strtol(p, &p, 10)));
        if (*p == ',') ++p;
      }
    } else {
      std::fprintf(stderr, "bench_make_records: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  std::FILE* f = std::fopen(out, append ? "ab" : "wb");
  if (!f) {
    std::perror(out);
    return 1;
  }
  benchrecords::MakeRecords(o, [&](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
  });
  return std::fclose(f) == 0 ? 0 : 1;
}
