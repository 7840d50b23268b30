#pragma once
// Record files as stations write them, for the tests and benchmarks of the readers: per cycle
// a Program and a Verify operation line and the cycle's line, the latter made by the recorder's
// own function, so the readers see exactly what a line writes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>

#include "records/RecordFile.h"
#include "records/RecordId.h"
#include "records/RecordJson.h"
#include "records/StationCycle.h"

namespace ordevan::benchrecords {

struct MakerOptions {
  uint64_t cycles = 1000;
  uint64_t firstCycle = 1;
  int stations = 1;
  int images = 1;
  std::set<int> weak;  // sockets (1-8) of the first station that fail every cycle
  uint64_t seed = 1;
  std::time_t start = 1714996800;  // 2024-05-06T12:00:00Z
  int secondsPerCycle = 20;
  double passRate = 0.995;
  // A socket (1-8) of the first station whose pass rate falls to wornRate by the last cycle.
  int wearing = 0;
  double wornRate = 0.85;
  bool cyclesOnly = false;  // the cycle lines alone, without their operation lines
};

inline std::string UtcText(std::time_t t) {
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An operation line of the cycle, as the console writes it.
inline std::string OperationLine(const CycleRecord& c, const CycleStep& step, Operation operation) {
  OperationRecord r;
  r.head = c.head;
  r.head.recordId = NewRecordId(RecordClockMs());
  r.unit = c.unit;
  r.image = c.image;
  r.image.fileSha256.clear();
  r.operation = operation;
  r.outcome.verdict = step.verdict;
  r.outcome.status = step.status.value_or(HandlerStatus::kOk);
  r.outcome.sockets = step.sockets;
  r.outcome.durationMs = step.durationMs;
  r.counters = *c.countersAfter;
  return RecordLine(r);
}

// Calls `line` with each line, without its line end, in the order a line writes them, linked
// into one chain as a record file holds them.
inline void MakeRecords(const MakerOptions& o, const std::function<void(const std::string&)>& out) {
  std::string prev(kChainStart);
  const auto line = [&](const std::string& object) {
    const std::string linked = LinkedLine(object, prev);
    prev = LineSha256(linked);
    out(linked);
  };
  std::mt19937_64 random(o.seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::normal_distribution<double> spread(0, 120);
  std::vector<UnitCounters> counters(std::size_t(o.stations));
  for (uint64_t k = 0; k < o.cycles; ++k) {
    const uint64_t number = o.firstCycle + k / uint64_t(o.stations);
    const int station = int(k % uint64_t(o.stations));
    CycleRecord c;
    c.head.who = {"line 3:/dev/ttyACM" + std::to_string(station), "ana", "L-2024-" + std::to_string(17 + int(k / 5000)), number, {}, {}, {}};
    const std::time_t begun = o.start + std::time_t(k / uint64_t(o.stations)) * o.secondsPerCycle;
    c.head.time = RecordTimeText(int64_t(begun) * 1000);
    c.head.recordId = NewRecordId(int64_t(begun) * 1000);
    c.head.version = "1.22.0";
    c.head.host = "bench-pc";
    c.head.port = "/dev/ttyACM" + std::to_string(station);
    c.unit.reported = true;
    c.unit.unit.firmwareVersion = 0x0122;
    c.unit.unit.partName = "S3F94C8";
    c.unit.unit.vdd = 50;
    c.unit.unit.vpp = 110;
    c.unit.unit.optionBits = 0x05;
    const int image = int(k % uint64_t(o.images));
    char checksum[8];
    std::snprintf(checksum, sizeof checksum, "%04X", unsigned(0xFE00 + image) & 0xFFFF);
    c.image.loaded = true;
    c.image.dataFile = "app-" + std::to_string(image) + ".hex";
    c.image.fileChecksum = checksum;
    c.image.fileSha256 = std::string(63, 'a') + char('0' + image % 10);
    c.image.dataStart = "00000000";
    c.image.dataEnd = "000003FF";
    c.unit.unit.dataEnd = 0x3FF;
    c.unit.unit.dataChecksum = uint16_t(0xFE00 + image);
    SocketTexts ids;
    for (int n = 0; n < 8; ++n) ids[std::size_t(n)] = "S" + std::to_string(station) + "-" + std::to_string(n + 1);
    c.socketIds = ids;
    UnitCounters& counter = counters[std::size_t(station)];
    c.countersBefore = counter;
    SocketMask failedNow;
    int failed = 0;
    for (int n = 0; n < 8; ++n) {
      const bool weak = station == 0 && o.weak.count(n + 1);
      double rate = o.passRate;
      if (station == 0 && o.wearing == n + 1) {
        rate -= (o.passRate - o.wornRate) * double(k) / double(std::max<uint64_t>(o.cycles, 1));
      }
      const bool pass = !weak && unit(random) < rate;
      if (!pass) failedNow = failedNow.With(n + 1);
      failed += pass ? 0 : 1;
    }
    counter.success += uint32_t(8 - failed);
    counter.fail += uint32_t(failed);
    c.countersAfter = counter;
    const Verdict v = failed ? Verdict::kSocketFailed : Verdict::kOk;
    CycleStep p;
    p.name = "program";
    p.verdict = v;
    p.status = failed ? HandlerStatus::kSocketsFailed : HandlerStatus::kOk;
    p.sockets = SocketResults{Operation::kProgram, failedNow};
    p.durationMs = 1500 + (long long)spread(random);
    CycleStep ver = p;
    ver.name = "verify";
    ver.sockets = SocketResults{Operation::kVerify, failedNow};
    ver.durationMs = 800 + (long long)(spread(random) / 2);
    c.steps = {p, ver};
    c.durationMs = p.durationMs + ver.durationMs + 40;
    JudgeCycle(c, true);
    if (!o.cyclesOnly) {
      line(OperationLine(c, p, Operation::kProgram));
      line(OperationLine(c, ver, Operation::kVerify));
    }
    line(RecordLine(c));
  }
}

}  // namespace ordevan::benchrecords
