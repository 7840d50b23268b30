#pragma once
// The headless front end's exit codes, as --help lists them.
#include "console/HandlerOutcome.h"

namespace ordevan::station {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSocketFailed = 3;
inline constexpr int kExitUnitRestarts = 4;
inline constexpr int kExitNeedsMaintenance = 5;
// A station stopped before the cycle that would take its sealed job past its quota, or after
// the job's time ran out.
inline constexpr int kExitQuotaReached = 6;
inline constexpr int kExitSignalBase = 128;

inline int ExitCodeOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kOk: return kExitOk;
    case Verdict::kFailed:
    case Verdict::kInterrupted: return kExitFailed;
    case Verdict::kSocketFailed: return kExitSocketFailed;
    case Verdict::kUsage: return kExitUsage;
    case Verdict::kUnitRestarts: return kExitUnitRestarts;
    case Verdict::kNeedsMaintenance: return kExitNeedsMaintenance;
  }
  return kExitFailed;
}

}  // namespace ordevan::station
