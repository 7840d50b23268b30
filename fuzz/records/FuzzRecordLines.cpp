// A record file as anyone may have left it: verify-records and the yield's line reader take any
// bytes; verify-records either calls the file whole or names a line of it, and a line's facts
// never count a socket failed that gave no result.
#include <cstdint>
#include <sstream>
#include <string>

#include <vector>

#include "records/RecordFacts.h"
#include "records/RecordVerify.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  uint64_t lines = 0;
  for (char c : text) lines += c == '\n';
  lines += !text.empty() && text.back() != '\n';

  RecordVerifier verifier;
  std::istringstream forVerify(text);
  const bool whole = verifier.Check(forVerify, "fuzz");
  Require(whole == !verifier.Broken().has_value());
  if (verifier.Broken()) Require(verifier.Broken()->line >= 1 && verifier.Broken()->line <= lines);
  Require(!VerifyText(verifier).empty());

  RecordFactsReader reader;
  RecordFacts facts;
  std::istringstream forFacts(text);
  for (std::string line; std::getline(forFacts, line);) {
    std::vector<char> padded(line.begin(), line.end());
    padded.resize(line.size() + RecordFactsReader::kLinePadding + 1, '\0');
    reader.Read(std::string_view(padded.data(), line.size()), facts);
    Require(facts.failed.Without(facts.resulted).Empty());
    Require(facts.object || facts.socketsState == FieldState::kAbsent);
  }
  return 0;
}
