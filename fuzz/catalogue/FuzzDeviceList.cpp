// The device list file as it may be found in the program directory: the records parsed from
// any bytes, and the file loaded from a directory, agree with each other and with the catalogue.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceListFile.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

namespace {

// The list file never has more to say than five records; LoadDeviceList reads this much.
constexpr std::size_t kLoadLimit = 50;

// A program directory of its own for each input, gone with it: the fuzzer does not always
// leave through the exit handlers.
class ProgramDirectory {
 public:
  ProgramDirectory() {
    std::string name = (std::filesystem::temp_directory_path() / "ordevan-fuzz-XXXXXX").string();
    Require(::mkdtemp(name.data()) != nullptr);
    path_ = name;
  }
  ~ProgramDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const std::vector<DeviceChoice> choices = ParseDeviceListRecords(bytes, kDeviceListCapacity);
  Require(choices.size() <= kDeviceListCapacity);
  Require(choices.size() * kDeviceListRecordSize <= size);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    const uint8_t* record = data + i * kDeviceListRecordSize;
    Require(record[devlist::kTag] == 'C' && record[devlist::kTag + 1] == 'L');
  }
  // Written back, the records read the same.
  const std::vector<uint8_t> written = SerializeDeviceList(choices);
  Require(written.size() == choices.size() * kDeviceListRecordSize);
  Require(ParseDeviceListRecords(written, kDeviceListCapacity) == choices);

  const std::vector<DeviceListEntry> entries = EntriesForChoices(choices);
  Require(entries.size() <= choices.size());
  for (const DeviceListEntry& e : entries) Require(!e.manufacturer.empty() && !e.record.empty());

  // The same bytes as the file in the program directory.
  const ProgramDirectory dir;
  const std::filesystem::path file = DeviceListPath(dir.Path());
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    Require(std::fwrite(data, 1, size, f) == size || size == 0);
    std::fclose(f);
  }
  const std::vector<DeviceListEntry> loaded = LoadDeviceList(dir.Path());
  const std::vector<DeviceListEntry> expected = EntriesForChoices(ParseDeviceListRecords(
      bytes.first(std::min(size, kLoadLimit)), kDeviceListCapacity));
  Require(loaded == expected);
  return 0;
}
