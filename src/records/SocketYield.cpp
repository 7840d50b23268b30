/*
 * Gathers socket results from record lines into groups of station, device and image checksum, then
 * judges the sockets and writes the report as text or JSON. AddRecords cuts a stream into lines,
 * AddLine and AddCycle decide which lines count as an insertion, and Count adds those to their
 * group. All of it collects in one YieldReport, so several streams can be added in turn; they
 * belong in time order, because fail runs and the kept socket counts follow the order of the
 * lines. FlagWeakSockets works on the totals, so it runs after the last AddRecords and before
 * YieldText or YieldJson.
 */
#include "records/SocketYield.h"

#include "records/JsonSchema.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>

#include "console/Console.h"
#include "records/RecordFacts.h"

namespace ordevan {

namespace {

// The UTC day of a record's time ("2024-05-06T12:03:27Z" and later forms), or nothing.
std::optional<std::string> DayOf(const TextField& time) {
  // Ten characters are needed for the positions read below. Without a day the insertion still
  // counts in its group's totals, only not under a day.
  if (!time.Ok() || time.value.size() < 10) return std::nullopt;
  const std::string& t = time.value;
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  }
  if (t[4] != '-' || t[7] != '-') return std::nullopt;
  return t.substr(0, 10);
}

bool GroupFieldsFit(const RecordFacts& f) {
  return f.device.Fits() && f.fileChecksum.Fits() && f.station.Fits();
}

YieldGroup& GroupOf(const RecordFacts& f, YieldReport& report) {
  // Texts in a record are printable ASCII, so a control character keeps the key's parts apart.
  std::string key = f.station.value;
  // Without a separator, station "A" with device "BC" and station "AB" with device "C" would both
  // give "ABC" and share a group.
  key += '\x1f';
  key += f.device.value;
  key += '\x1f';
  key += f.fileChecksum.value;
  // The index holds a group's position in report.groups, taken as the size before the group is
  // appended: the first gets 0, the second 1. Groups must therefore not be reordered or removed
  // while records are still being added. The returned reference holds only until another group is
  // appended.
  const auto [it, added] = report.groupIndex.try_emplace(std::move(key), report.groups.size());
  if (added) {
    YieldGroup g;
    g.station = f.station.value;
    g.device = f.device.value;
    g.fileChecksum = f.fileChecksum.value;
    report.groups.push_back(std::move(g));
  }
  return report.groups[it->second];
}

// One insertion's results into its group: a socket without a result (no device, an
// operation that reports none) counts neither way.
void Count(const RecordFacts& f, SocketMask resulted, SocketMask failed, YieldReport& report) {
  YieldGroup& group = GroupOf(f, report);
  // When all sockets with a result failed together, the insertion says nothing about one socket.
  // It still counts as a cycle and a fail for each, but leaves the fail runs alone: a run of 2
  // stays 2, and becomes 3 at the next failure beside a socket that passed.
  const bool anyPassed = !resulted.Without(failed).Empty();
  const std::optional<std::string> day = DayOf(f.time);
  std::array<SocketDay, 8>* today = day ? &group.days[*day] : nullptr;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    if (!resulted.Has(socket)) continue;
    const std::size_t n = std::size_t(socket - 1);
    const bool passed = !failed.Has(socket);
    SocketTally& t = group.sockets[n];
    ++t.cycles;
    ++(passed ? t.passes : t.fails);
    if (passed) {
      t.failRun = 0;
    } else if (anyPassed) {
      t.longestFailRun = std::max(t.longestFailRun, ++t.failRun);
    }
    if (today) {
      ++(*today)[n].cycles;
      if (!passed) ++(*today)[n].fails;
    }
  }
  if (f.durationMs && *f.durationMs >= 0) {
    // Dividing and multiplying back rounds down to the start of a bucket: a duration of two and a
    // half buckets is counted under two. Negative durations were left out above.
    ++group.cycleTimes[*f.durationMs / kCycleTimeBucketMs * kCycleTimeBucketMs];
  }
  ++report.records;
}

void KeepSocketCounts(const RecordFacts& f, YieldReport& report) {
  if (!f.socketCounts) return;
  // One entry per station, overwritten by each later line that carries counts, so the last line
  // read wins.
  const auto [it, added] = report.countsIndex.try_emplace(f.station.value, report.socketCounts.size());
  if (added) report.socketCounts.push_back({f.station.value, {}, {}});
  SocketCounts& c = report.socketCounts[it->second];
  c.time = f.time.Ok() ? f.time.value : "";
  c.counts = *f.socketCounts;
}

// A station's cycle: one insertion, each socket judged over every step of it.
void AddCycle(const RecordFacts& f, YieldReport& report) {
  if (!f.outcome.Ok() || !GroupFieldsFit(f)) {
    ++report.skippedLines;
    return;
  }
  // Done before the outcome is looked at, so an interrupted or failed cycle still brings its
  // station's counts up to date.
  KeepSocketCounts(f, report);
  if (f.outcome.Is(Verdict::kInterrupted)) {
    ++report.interrupted;
    return;
  }
  // No results to count.
  if (!f.outcome.Is(Verdict::kOk) && !f.outcome.Is(Verdict::kSocketFailed)) return;
  // Every socket of a cycle passed or failed it, or held no part.
  if (f.socketsState != FieldState::kOk || (f.resulted | f.empty) != SocketMask::All()) {
    ++report.skippedLines;
    return;
  }
  ++report.cycles;
  // Only the sockets with a result are passed on, so an empty one gains no cycle and its yield is
  // not touched.
  Count(f, f.resulted, f.failed, report);
}

void AddLine(std::string_view line, RecordFactsReader& reader, RecordFacts& f,
             YieldReport& report) {
  // Blank lines are passed over without counting as skipped; the \r covers files with Windows line
  // ends.
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
  reader.Read(line, f);
  if (!f.object || !f.record.Fits()) {
    ++report.skippedLines;
    return;
  }
  const std::optional<RecordKind> kind = f.Kind();
  if (kind == RecordKind::kCycle) {
    AddCycle(f, report);
    return;
  }
  // Audit records and kinds of later versions carry no socket results.
  if (kind != RecordKind::kOperation) return;
  // With a cycle field of the wrong type it cannot be told whether the operation belongs to a
  // cycle, and counting it could count one insertion twice.
  if (!f.operation.Ok() || !f.outcome.Ok() || f.cycle == FieldState::kWrongType) {
    ++report.skippedLines;
    return;
  }
  // An operation of a station's cycle: its cycle record counts the insertion once.
  if (f.cycle == FieldState::kOk) return;
  if (!f.operation.Is(Operation::kProgram) && !f.operation.Is(Operation::kVerify)) return;
  if (f.outcome.Is(Verdict::kInterrupted)) {
    ++report.interrupted;
    return;
  }
  if (f.outcome.Is(Verdict::kFailed)) return;  // no socket results: the unit gave none
  // A field of the wrong type is damage: the record cannot be put in its group.
  if (!GroupFieldsFit(f) || f.socketsState != FieldState::kOk) {
    ++report.skippedLines;
    return;
  }
  // Unlike a cycle, a single operation need not cover all eight sockets; Count passes over those
  // without a result.
  Count(f, f.resulted, f.failed, report);
}

// The logarithm of n over k, from lgamma(n + 1) = log(n!). Factorials of large counts would
// overflow a double, their logarithms do not. For n = 8 and k = 2 it gives log(28), about 3.33.
double LogChoose(long long n, long long k) {
  return std::lgamma(double(n) + 1) - std::lgamma(double(k) + 1) - std::lgamma(double(n - k) + 1);
}

}  // namespace

void AddRecords(std::istream& in, YieldReport& report) {
  RecordFactsReader reader;
  RecordFacts facts;
  // Large reads, the lines cut out of them in place: a byte at a time from the stream costs
  // more than all the rest.
  constexpr std::size_t kChunk = 4 << 20;
  // Room for a full read behind the longest line start that can be carried over, and for the
  // reader's padding behind that. It holds because `held` is at most kMaxRecordLine when a round
  // begins; the end of the loop sees to it.
  std::vector<char> buffer(kChunk + kMaxRecordLine + RecordFactsReader::kLinePadding + 1);
  std::size_t held = 0;      // bytes in the buffer not yet taken
  bool skipping = false;     // inside a line too long to be a record
  for (bool end = false; !end;) {
    in.read(buffer.data() + held, std::streamsize(kChunk));
    const std::size_t got = std::size_t(in.gcount());
    // Only a read that brings nothing ends the loop. A short last read is worked through first,
    // and the round after it takes up what has no line end.
    end = got == 0;
    held += got;
    std::size_t at = 0;
    for (;;) {
      const void* nl = std::memchr(buffer.data() + at, '\n', held - at);
      if (!nl) break;
      const std::size_t lineEnd = std::size_t(static_cast<const char*>(nl) - buffer.data());
      if (skipping) {
        // This line end closes the overlong line, which was counted when skipping began; the next
        // line is read normally.
        skipping = false;
      } else if (lineEnd - at > kMaxRecordLine) {
        ++report.skippedLines;
      } else {
        AddLine(std::string_view(buffer.data() + at, lineEnd - at), reader, facts, report);
      }
      at = lineEnd + 1;
    }
    // What is left is the start of a line.
    if (end && held > at && !skipping) {
      if (held - at > kMaxRecordLine) {
        ++report.skippedLines;
      } else {
        // Behind the last line the buffer may hold leftovers of earlier reads, so the padding the
        // reader is given is cleared first.
        std::memset(buffer.data() + held, 0, RecordFactsReader::kLinePadding);
        AddLine(std::string_view(buffer.data() + at, held - at), reader, facts, report);
      }
    }
    std::memmove(buffer.data(), buffer.data() + at, held - at);
    held -= at;
    // A line spread over three reads is counted as skipped in the first round, and its later
    // pieces are dropped without counting again. Setting `held` to 0 also keeps the next read
    // inside the buffer.
    if (held > kMaxRecordLine) {
      // Passed over whole and counted once, up to its line end.
      if (!skipping) ++report.skippedLines;
      skipping = true;
      held = 0;
    }
  }
}

// The chance of at least `failures` failures among `draws` insertions, when totalFailures are
// spread at random over `total`. With 4 failures in 80 insertions, all 4 falling on a socket with
// 10 has a chance of 10*9*8*7 / (80*79*78*77), about 0.00013.
double FisherUpperTail(long long failures, long long draws, long long totalFailures,
                       long long total) {
  // The fewest and the most failures the draws can hold. If there are fewer successes than draws,
  // some failures are certain, so `low` can be above 0. At or below `low` the answer is 1, above
  // `high` it is 0, and neither needs a sum.
  const long long low = std::max(0LL, draws - (total - totalFailures));
  const long long high = std::min(draws, totalFailures);
  if (failures <= low) return 1.0;
  if (failures > high) return 0.0;
  const double K = double(totalFailures), n = double(draws), N = double(total);
  auto logTerm = [&](long long k) {
    return LogChoose(totalFailures, k) + LogChoose(total - totalFailures, draws - k) -
           LogChoose(total, draws);
  };
  // Summed from the term nearest the mode outwards, each term as a share of the first, so
  // nothing underflows: above the mode the upper tail itself, below it the lower tail, whose
  // complement is the answer.
  const double mode = (n + 1) * (K + 1) / (N + 2);
  if (double(failures) > mode) {
    double share = 1, sum = 0;
    for (long long k = failures; k <= high; ++k) {
      sum += share;
      // Terms this small no longer change a double's sum, so long tails end early.
      if (share <= sum * 1e-17) break;
      // The ratio of the term for k + 1 to the term for k, which saves three LogChoose calls per
      // term. At k = high the factor becomes 0.
      share *= (K - double(k)) * (n - double(k)) / ((double(k) + 1) * (N - K - n + double(k) + 1));
    }
    // The sum is in shares of the first term, so that term's logarithm is added back before exp.
    // Rounding can carry the result slightly past 1, hence the limit.
    return std::min(1.0, std::exp(logTerm(failures) + std::log(sum)));
  }
  double share = 1, sum = 0;
  for (long long k = failures - 1; k >= low; --k) {
    sum += share;
    if (share <= sum * 1e-17) break;
    // The same ratio in the other direction, from k to k - 1, starting just below `failures`.
    share *= double(k) * (N - K - n + double(k)) / ((K - double(k) + 1) * (n - double(k) + 1));
  }
  return std::clamp(1.0 - std::exp(logTerm(failures - 1) + std::log(sum)), 0.0, 1.0);
}

void FlagWeakSockets(YieldReport& report) {
  for (YieldGroup& g : report.groups) {
    long long cycles = 0, fails = 0;
    for (const SocketTally& t : g.sockets) {
      cycles += t.cycles;
      fails += t.fails;
    }
    std::vector<std::size_t> tested;
    for (std::size_t n = 0; n < 8; ++n) {
      SocketTally& t = g.sockets[n];
      // Results of an earlier call are cleared, so the function can run again after more records.
      // The loop over `tested` below relies on this too: sockets behind its break keep weak as
      // false.
      t.flagged = t.weak = t.runFlagged = false;
      t.pValue = 1.0;
      t.othersYield = 0.0;
      if (t.cycles == 0) continue;
      const long long otherCycles = cycles - t.cycles;
      const long long otherFails = fails - t.fails;
      // If no other socket has results there is nothing to compare with, and the p-value stays 1.
      // Otherwise, with 10 cycles and 4 fails here out of 80 and 4 in all, the others' yield is
      // 100 * 70 / 70 = 100 percent.
      if (otherCycles > 0) {
        t.othersYield = 100.0 * double(otherCycles - otherFails) / double(otherCycles);
        t.pValue = FisherUpperTail(t.fails, t.cycles, fails, cycles);
      }
      tested.push_back(n);
      // Looks at the run still going on, not the longest one, so a single pass clears the flag. It
      // does not depend on the comparison with the other sockets.
      t.runFlagged = t.failRun >= kFailRun;
    }
    // Holm: the k-th smallest p-value of m is held against alpha / (m - k).
    std::sort(tested.begin(), tested.end(),
              [&](std::size_t a, std::size_t b) { return g.sockets[a].pValue < g.sockets[b].pValue; });
    // k counts from 0 here: of eight tested sockets the smallest p-value is held against alpha /
    // 8, the next against alpha / 7. The first one over its limit ends the loop, since the larger
    // ones behind it may not be marked either.
    for (std::size_t k = 0; k < tested.size(); ++k) {
      SocketTally& t = g.sockets[tested[k]];
      if (t.pValue > kFamilyAlpha / double(tested.size() - k)) break;
      // With many records even a tiny difference gets a small p-value, so the yield must also lie
      // kMinShortfall percentage points below the others'. Yields of 60 against 100 are 40 points
      // apart.
      t.weak = t.othersYield - t.Yield() >= kMinShortfall;
    }
    for (SocketTally& t : g.sockets) t.flagged = t.weak || t.runFlagged;
  }
}

namespace {

std::string Shown(const std::string& text) { return text.empty() ? std::string("(none)") : text; }

// The two findings are independent, so a line of the table can carry both warnings.
std::string FlagText(const SocketTally& t) {
  std::string out;
  if (t.weak) out += "  << well below the others: check the socket and its contacts";
  if (t.runFlagged) {
    out += FormatText("  << failed the last %lld insertions in a row: check the socket now",
                      t.failRun);
  }
  return out;
}

}  // namespace

std::string YieldText(const YieldReport& report) {
  std::string out;
  for (const YieldGroup& g : report.groups) {
    // An empty station is left out of the heading, while an empty device or checksum is shown as
    // (none).
    if (!g.station.empty()) out += "station " + g.station + ", ";
    out += "device " + Shown(g.device) + ", image checksum " + Shown(g.fileChecksum) + "\n";
    out += "  socket  cycles  passes   fails   yield\n";
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      out += FormatText("  %6zu  %6d  %6d  %6d  %5.1f%%%s\n", n + 1, t.cycles, t.passes,
                        t.fails, t.Yield(), FlagText(t).c_str());
    }
  }
  for (const SocketCounts& c : report.socketCounts) {
    out += "socket insertions of station " + Shown(c.station);
    if (report.socketLife) out += FormatText(" (socket life %llu)", (unsigned long long)*report.socketLife);
    out += "\n";
    for (std::size_t n = 0; n < 8; ++n) {
      out += FormatText("  %6zu  %10llu", n + 1, (unsigned long long)c.counts[n]);
      // A life of 0 would mean dividing by zero, so it gives counts without shares.
      if (report.socketLife && *report.socketLife > 0) {
        const double share = double(c.counts[n]) / double(*report.socketLife);
        out += FormatText("  %5.1f%%", 100.0 * share);
        // Tested before the warning share, which a worn-out socket may reach as well. A count
        // equal to the life, 50000 of 50000, is already past it.
        if (share >= 1.0) {
          out += "  << past its life: replace the socket";
        } else if (share >= kSocketLifeWarning) {
          out += "  << near the end of its life: replace the socket soon";
        }
      }
      out += "\n";
    }
  }
  out += FormatText("%lld records", report.records);
  // The cycles are part of the records, while skipped lines and interrupted cycles come on top of
  // them. Of these only the number of records is printed when it is 0.
  if (report.cycles) out += FormatText(" (%lld of them station cycles)", report.cycles);
  if (report.skippedLines) {
    out += FormatText(", %lld damaged or foreign lines skipped", report.skippedLines);
  }
  if (report.interrupted) {
    out += FormatText(", %lld interrupted cycles of unknown outcome (their parts were to be checked "
                      "by hand)",
                      report.interrupted);
  }
  return out + "\n";
}

std::string YieldJson(const YieldReport& report) {
  // ordered_json writes the keys in the order they are set here; the plain json type would sort
  // them by name.
  nlohmann::ordered_json j;
  j["schema"] = kJsonSchema;
  j["groups"] = nlohmann::ordered_json::array();
  for (const YieldGroup& g : report.groups) {
    nlohmann::ordered_json group;
    group["station"] = g.station;
    group["device"] = g.device;
    group["file_checksum"] = g.fileChecksum;
    group["sockets"] = nlohmann::ordered_json::array();
    for (std::size_t n = 0; n < 8; ++n) {
      const SocketTally& t = g.sockets[n];
      group["sockets"].push_back({{"socket", n + 1},
                                  {"cycles", t.cycles},
                                  {"passes", t.passes},
                                  {"fails", t.fails},
                                  {"yield", t.Yield()},
                                  {"flagged", t.flagged},
                                  {"weak", t.weak},
                                  {"p_value", t.pValue},
                                  {"others_yield", t.othersYield},
                                  {"fail_run", t.failRun},
                                  {"longest_fail_run", t.longestFailRun},
                                  {"run_flagged", t.runFlagged}});
    }
    j["groups"].push_back(group);
  }
  j["socket_counts"] = nlohmann::ordered_json::array();
  for (const SocketCounts& c : report.socketCounts) {
    nlohmann::ordered_json counts{{"station", c.station}, {"time", c.time}, {"counts", c.counts}};
    // "due" lists socket numbers from 1 that have reached the warning share, those past their life
    // included. An empty list means that none is due; without a life above 0 the key is left out.
    if (report.socketLife && *report.socketLife > 0) {
      auto warn = nlohmann::ordered_json::array();
      for (std::size_t n = 0; n < 8; ++n) {
        if (double(c.counts[n]) >= kSocketLifeWarning * double(*report.socketLife)) warn.push_back(n + 1);
      }
      counts["due"] = warn;
    }
    j["socket_counts"].push_back(counts);
  }
  // A default-made json value is null, so the key is there even when no life was given.
  j["socket_life"] = report.socketLife ? nlohmann::ordered_json(*report.socketLife) : nlohmann::ordered_json();
  j["records"] = report.records;
  j["cycles"] = report.cycles;
  j["skipped_lines"] = report.skippedLines;
  j["interrupted"] = report.interrupted;
  return j.dump();
}

}  // namespace ordevan
