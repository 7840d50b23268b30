#pragma once
// A whole small file read into memory, bounded: regular files only, opened without waiting
// (a FIFO in its place must not hang the run), and never more than the limit.
#include <cstdint>
#include <string>
#include <vector>

namespace ordevan::job {

enum class FileRead { kRead, kMissing, kTooLarge, kError };

// `error` names the file and says why when it is not kRead.
FileRead ReadFileBytes(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes,
                       std::string& error);

}  // namespace ordevan::job
