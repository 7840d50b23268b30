#pragma once
// The production counters: the unit's counts of devices programmed and failed, of which the
// form shows copies.
#include <cstddef>

namespace ordevan {

class Console;

// GETCOUNT reply layout (counts big-endian).
namespace getcount {
inline constexpr std::size_t kStatus = 0;  // 'Z' when the counts follow
inline constexpr std::size_t kSuccessCounter = 1;
inline constexpr std::size_t kFailCounter = 5;
inline constexpr std::size_t kReplyLength = 9;
}  // namespace getcount

// GETCOUNT into the counters and their "%06u" texts. The form keeps its counts, silently,
// when the unit does not answer 'Z' with all nine bytes; true when they were replaced.
bool ReadCounters(Console& console);

}  // namespace ordevan
