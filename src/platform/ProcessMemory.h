#pragma once
// How much memory this process holds, for the figures a start-up check prints.

namespace ordevan::platform {

// Resident memory (the working set on Windows) in KiB; -1 when the system does not say.
long ResidentKib();

}  // namespace ordevan::platform
