#pragma once
// The SHA-256 of a data file, so a record names the very file a station programmed, beyond
// what its 16-bit checksum can tell apart.
#include <optional>
#include <string>

namespace ordevan {

// 64 lower-case hexadecimal digits, or nothing with `error` set when the file cannot be read.
std::optional<std::string> FileSha256(const std::string& path, std::string& error);

}  // namespace ordevan
