#pragma once
// A job file: one step per line (its last argument may hold blanks: the rest of the line), blank
// lines and lines starting with # ignored; a byte-order mark in front is skipped. LF, CR LF and a
// bare CR each end a line. A line that is none of these is a usage error naming the line. The
// files the steps name are found from the job file's folder, each step's alike where a line
// holds several.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::job {

// The longest job file line taken.
inline constexpr std::size_t kMaxJobLine = 4096;

// The job file's steps as tokens, for ParseSteps. With `sha256`, the SHA-256 of the file's bytes
// as they were read.
bool ReadJobFile(const std::string& path, std::vector<std::string>& tokens, std::string& error,
                 std::string* sha256 = nullptr);
// The same for a job's text in memory (a sealed job's), its file arguments as written; `name`
// names it in messages.
bool ParseJobText(std::string_view text, const std::string& name, std::vector<std::string>& tokens,
                  std::string& error);

}  // namespace ordevan::job
