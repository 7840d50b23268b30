/*
 * Compares what a job expects with what the console and the unit hold, and hands back the result
 * for the caller to act on. The range and checksum functions work on copies of the image state, so
 * a check leaves the console's own state as it was. Only CheckRememberedBuffer asks the unit for
 * something.
 */
#include "cli/JobRules.h"

#include "console/Console.h"
#include "imagefiles/DataFile.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"
#include "records/BufferMemory.h"
#include "operations/RunOperation.h"

namespace ordevan::cli {
namespace {

// The checks look at the image without the operator log seeing a second File Checksum.
class SilentSink final : public ImageFileSink {
 public:
  void Log(std::string_view) override {}
};

}  // namespace

std::optional<Range> RangeToDownload(Console& console) {
  // A copy, because ParseDataRange leaves the parsed addresses in the image it is given; the
  // console's own range must not move because of a check.
  ImageState image = console.Unit().image;
  DataInformationTexts texts = console.Form().dataInfo;
  SilentSink sink;
  if (!ParseDataRange(image, texts, sink)) return std::nullopt;
  return Range{image.dataStartAddress, image.dataEndAddress};
}

std::optional<uint16_t> ChecksumOverRange(Console& console, Range range) {
  const ImageState& image = console.Unit().image;
  if (image.imageFilePath.empty()) return std::nullopt;
  // The checksum already held is reused when it was made over exactly this range; otherwise it is
  // computed anew on a copy.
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
    // A setting the job leaves out is not compared. The texts must match exactly, character for
    // character.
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
    // Bit n of optionBits, names[n] and e.options[n] are the same option. With optionBits 5,
    // binary 101, options 0 and 2 are on. The job's options need an entry for each name.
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
  // With nothing remembered there is nothing to compare, so the unit is not asked and the state
  // keeps its initial value.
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

}  // namespace ordevan::cli
