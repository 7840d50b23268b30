#include "job/JobRules.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "job/Session.h"
#include "job/StepTable.h"
#include "operations/RunOperation.h"
#include "records/BufferMemory.h"
#include "session/Connection.h"

namespace ordevan::job {
namespace {

// The checks look at the image without the operator log seeing a second File Checksum.
class SilentSink final : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

}  // namespace

std::optional<Range> RangeToDownload(Console& console) {
  ImageState image = console.Unit().image;
  DataInformationTexts texts = console.Form().dataInfo;
  SilentSink sink;
  if (!ParseDataRange(image, texts, sink)) return std::nullopt;
  return Range{image.dataStartAddress, image.dataEndAddress};
}

std::optional<uint16_t> ChecksumOverRange(Console& console, Range range) {
  const ImageState& image = console.Unit().image;
  if (image.imageFilePath.empty()) return std::nullopt;
  if (image.checksumRangeStart == range.first && image.checksumRangeEnd == range.second) {
    return image.fileChecksum;
  }
  ImageState copy = image;
  SilentSink sink;
  if (!ComputeFileChecksum(copy, DataRange{range.first, range.second}, sink)) return std::nullopt;
  return copy.fileChecksum;
}

std::string RangeText(Range range) {
  return AddressToText(range.first) + "-" + AddressToText(range.second);
}

std::vector<std::string> SettingsDifferences(const FormTexts& f, const UnitInfo& reported,
                                             const JobSettings& e) {
  std::vector<std::string> differences;
  auto compare = [&](const char* what, const std::optional<std::string>& want,
                     const std::string& have) {
    if (want && *want != have) {
      differences.push_back(std::string(what) + ": the unit holds " +
                            (have.empty() ? "nothing" : have) + ", the job sets " + *want);
    }
  };
  compare("device", e.partName, f.settingDevice);
  compare("VDD", e.vdd, f.settingVdd);
  compare("VPP", e.vpp, f.settingVpp);
  compare("start address", e.rangeStart, f.settingStart);
  compare("end address", e.rangeEnd, f.settingEnd);
  compare("checksum", e.checksum, f.settingChecksum);
  const std::vector<std::string> names = ProgramOptionNames();
  for (std::size_t bit = 0; bit < names.size(); ++bit) {
    const auto& want = e.options[bit];
    const bool have = (reported.optionBits >> bit) & 1;
    if (want && *want != have) {
      differences.push_back("option " + names[bit] + ": the unit holds " + (have ? "on" : "off") +
                            ", the job sets " + (*want ? "on" : "off"));
    }
  }
  return differences;
}

RememberedBuffer CheckRememberedBuffer(Console& console) {
  RememberedBuffer r;
  const BufferKey key = BufferKeyOf(console);
  r.port = key.port;
  const auto remembered = BufferMemory(console.Frame().programDirectory).Recall(key);
  if (!remembered) return r;
  r.remembered = *remembered;
  const auto answer = AskBufferChecksum(console);
  if (!answer) {
    r.state = RememberedBuffer::State::kNoAnswer;
    return r;
  }
  r.answer = *answer;
  r.state = *answer == *remembered ? RememberedBuffer::State::kHeld
                                   : RememberedBuffer::State::kDiffers;
  return r;
}

std::vector<std::string> SettingsDifferences(Session& s) {
  return SettingsDifferences(s.console.Form(), s.console.Unit().reported, s.expected);
}

ImageHeld UnitSumsAnswer(Session& s) {
  auto no = [](std::string why) { return ImageHeld{false, std::move(why)}; };
  if (!s.console.Unit().connected) return no("not connected");
  if (!ReadUnitInfo(s.console).Ok()) return no("the unit did not answer GETINFO");
  const auto range = RangeToDownload(s.console);
  if (!range) return no("the data range is not valid");
  const auto sum = ChecksumOverRange(s.console, *range);
  if (!sum) return no("the checksum of the image over " + RangeText(*range) + " could not be computed");
  const UnitInfo& unit = s.console.Unit().reported;
  if (unit.dataStart != range->first || unit.dataEnd != range->second || unit.dataChecksum != *sum) {
    return no(FormatText("the unit reports %08X-%08X %04X, the image is %08X-%08X %04X",
                         unit.dataStart, unit.dataEnd, unsigned(unit.dataChecksum), range->first,
                         range->second, unsigned(*sum)));
  }
  const std::vector<std::string> differences = SettingsDifferences(s);
  if (!differences.empty()) return no("the unit's settings differ from the job's: " + differences[0]);
  return {true, "the unit reports the job's settings and the image's range and checksum"};
}

ImageHeld UnitHoldsImage(Session& s) {
  auto no = [](std::string why) { return ImageHeld{false, std::move(why)}; };
  if (const ImageHeld sums = UnitSumsAnswer(s); !sums.held) return sums;
  const RememberedBuffer buffer = CheckRememberedBuffer(s.console);
  switch (buffer.state) {
    case RememberedBuffer::State::kHeld: break;
    case RememberedBuffer::State::kNothingRemembered:
      return no("nothing is remembered of a complete download to the unit on " + buffer.port);
    case RememberedBuffer::State::kNoAnswer: return no("the unit did not answer Buffer Checksum");
    case RememberedBuffer::State::kDiffers:
      return no(FormatText("its buffer checksum is %04X, after the last complete download it was %04X",
                           unsigned(buffer.answer), unsigned(buffer.remembered)));
  }
  return {true, FormatText("the unit reports the image's range and checksum, and its buffer "
                           "checksum is %04X as after the last complete download",
                           unsigned(buffer.answer))};
}

std::optional<std::string> DownloadNotApproved(Session& s) {
  std::optional<std::string> want = s.approvedChecksum;
  if (!want && !s.expected.checksumSteps.empty()) want = s.expected.checksumSteps.front().checksum;
  if (!want || s.console.Unit().image.imageFilePath.empty()) return std::nullopt;
  const auto range = RangeToDownload(s.console);
  if (!range) return std::nullopt;  // Download refuses the range itself
  const auto sum = ChecksumOverRange(s.console, *range);
  if (!sum) return "the checksum of the image over " + RangeText(*range) + " could not be computed";
  if (ChecksumToText(*sum) == *want) return std::nullopt;
  return "the file checksum over " + RangeText(*range) + ", the range to download, is " +
         ChecksumToText(*sum) + ", the job expects " + *want + ": this is not the approved image";
}

}  // namespace ordevan::job
