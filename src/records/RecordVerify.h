#pragma once
// `verify-records`: a record file's chain and each line's schema. Every line of schema 3 names
// the SHA-256 of the line before it in its file; a file's first line names 64 zeros (a chain
// starts: a new file, as after a rotation) or, when it continues the file given before it, that
// file's last line. Lines of schemas 1 and 2 carry no link; they are checked against their own
// schema, and the line after them links to them as to any other.
//
// What a chain can tell: a line changed, removed or put in anywhere, and lines cut from a
// file's front (its first line then links to a line that is not there). What it cannot: lines
// cut from the end at a line end, or a whole file made anew; the publisher's cursor and the
// database's copy of every line (with its hash) tell those.
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan {

// What is wrong with one line as a record of its schema; nothing when it is whole.
std::optional<std::string> RecordLineProblem(std::string_view line);

struct VerifiedFile {
  std::string name;
  uint64_t lines = 0;
  uint64_t linked = 0;           // lines of schema 3, each linked to the one before it
  bool continues = false;        // its first line links to the last line of the file before it
  bool whole = true;
};

struct BrokenLink {
  std::string file;
  uint64_t line = 0;    // counted from 1
  uint64_t offset = 0;  // of its first byte
  std::string why;
};

class RecordVerifier {
 public:
  // Checks the next file, in the order the files were written (a rotated-away file before the
  // one that followed it). False at its first broken link, which Broken() then names; the
  // files after it are not looked at.
  bool Check(std::istream& in, const std::string& name);

  const std::vector<VerifiedFile>& Files() const { return files_; }
  const std::optional<BrokenLink>& Broken() const { return broken_; }

 private:
  std::vector<VerifiedFile> files_;
  std::optional<BrokenLink> broken_;
  std::string lastFileEnd_;  // the SHA-256 of the last line of the file checked before, if any
};

// The report `verify-records` prints: one line per file, and the broken link.
std::string VerifyText(const RecordVerifier& verifier);

}  // namespace ordevan
