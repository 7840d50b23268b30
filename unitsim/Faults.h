#pragma once
// Faults the simulated unit can be told to commit, and their command-line syntax.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordevan::unitsim {

// How the unit misanswers one keyword. Several may be combined; they apply in this order:
// hang-up, silence, status (a refusing status also skips the command's effect), garbage in
// front, cut to the first n bytes, delay before the first byte.
struct ReplyFault {
  bool hangUp = false;                 // close the line when the packet arrives (unanswered)
  // Close the line this long after the packet arrived: the command takes effect and its reply
  // goes out until then, like a cable pulled while the unit works. 0: never.
  int hangUpAfterMs = 0;
  bool silent = false;                 // record the packet, answer nothing, change nothing
  std::optional<uint8_t> status;       // first reply byte replaced by this value
  std::vector<uint8_t> garbage;        // bytes sent in front of the reply
  std::optional<std::size_t> partial;  // only the first n bytes of the reply (garbage included)
  int delayMs = 0;                     // wait this long before the first reply byte
};

struct Faults {
  // By keyword name without padding: "GETINFO", "SOCKET ID".
  std::map<std::string, ReplyFault> replies;
  // Transfer blocks are numbered from 1 in each transfer. Empty keyword: every transfer.
  int wrongSumAtBlock = 0;  // block N answered with its sum plus one; 0 = never
  std::string wrongSumKeyword;
  int hangUpAtBlock = 0;  // close the line when block N arrives (blocks before it answered)
  std::string hangUpKeyword;
  // Failure masks reported instead of the computed ones.
  std::optional<uint8_t> programMask;
  std::optional<uint8_t> verifyMask;
  std::optional<uint8_t> eraseMask;
  std::optional<uint8_t> blankCheckMask;
  // DUMPDEVICE answers with this text ("VDD Error" or "VPP Error") instead of data.
  std::string dumpDeviceError;
};

// Parses one fault in the command-line syntax (see FaultSyntaxHelp) into `faults`.
// Returns false with `error` set when the text is not understood; `faults` is then unchanged.
bool ParseFault(std::string_view text, Faults& faults, std::string& error);

// The keyword name for a command-line spelling: any case, '_' or '-' for the blank of
// "SOCKET ID". Empty when it names no keyword.
std::string NormaliseKeyword(std::string_view text);

// The fault syntax as shown by --help.
const char* FaultSyntaxHelp();

}  // namespace ordevan::unitsim
