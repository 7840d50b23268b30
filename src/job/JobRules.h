#pragma once
// The rules a job's approvals follow, for both front ends: the range and checksum a Download
// will send, the unit's settings against the job's, and whether the unit's buffer provably
// holds the last complete Download to it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job/JobSettings.h"

namespace ordevan {
class Console;
struct FormTexts;
struct UnitInfo;
}

namespace ordevan::job {

using Range = std::pair<uint32_t, uint32_t>;

// The range Download will send, read from the Data Information texts as Download reads them.
std::optional<Range> RangeToDownload(Console& console);
// The file checksum over a range: the one computed already when it covers that range, else
// computed afresh without touching the form or the log.
std::optional<uint16_t> ChecksumOverRange(Console& console, Range range);
// "00000000-000003FF".
std::string RangeText(Range range);

// What the unit reports (as GETINFO last left it in the form) against what the job sets, one
// text per difference.
std::vector<std::string> SettingsDifferences(const FormTexts& form, const UnitInfo& reported,
                                             const JobSettings& job);

// The unit's Buffer Checksum against the one remembered in the program directory after the
// last complete Download to that unit.
struct RememberedBuffer {
  enum class State { kHeld, kNothingRemembered, kNoAnswer, kDiffers };
  State state = State::kNothingRemembered;
  std::string port;
  uint16_t remembered = 0;
  uint16_t answer = 0;
};
RememberedBuffer CheckRememberedBuffer(Console& console);

struct Session;

// How the settings the unit reports (after the last GETINFO) differ from the job's; empty when
// they do not.
std::vector<std::string> SettingsDifferences(Session& s);

// A job that pins its image by checksum downloads nothing else: why the image the next Download
// sends is not the approved one, over the range it is about to send; nothing when it is (or the
// job approves none).
std::optional<std::string> DownloadNotApproved(Session& s);

// Whether the unit's buffer holds the image the next download would send as far as its 16-bit
// sums tell, asked without sending it: its settings are the job's, GETINFO reports the range
// and checksum of that download, and its Buffer Checksum answers as it did after this program
// directory's last complete Download to it. Another image with the same sums passes too. When
// not, why not.
struct ImageHeld {
  bool held = false;
  std::string why;
};
ImageHeld UnitHoldsImage(Session& s);
// The first part of it: the unit's settings are the job's and GETINFO reports the range and
// checksum of that download, so its buffer may hold the image; its Buffer Checksum is not
// asked.
ImageHeld UnitSumsAnswer(Session& s);

}  // namespace ordevan::job
