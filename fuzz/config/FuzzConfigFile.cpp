// The configuration file as a workstation may hold it: any bytes are either taken, every value
// then fit for its key, or refused with a message that names the file.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/Configuration.h"
#include "support/ScriptedUnit.h"

using namespace ordevan;
using ordevan::fuzzing::Require;

namespace {

bool Fit(const std::optional<std::string>& value, std::size_t longest) {
  if (!value) return true;
  return !value->empty() && value->size() <= longest &&
         std::none_of(value->begin(), value->end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// A name counts its characters, not its bytes: every byte but a UTF-8 continuation byte starts
// one. No control byte and no DEL.
bool FitName(const std::optional<std::string>& value) {
  if (!value) return true;
  const std::size_t characters = std::count_if(value->begin(), value->end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  });
  return !value->empty() && characters <= 64 &&
         std::none_of(value->begin(), value->end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u < 0x20 || u == 0x7F;
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name = (std::filesystem::temp_directory_path() / "ordevan-fuzz-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  Require(fd >= 0);
  Require(::write(fd, data, size) == ssize_t(size));
  ::close(fd);
  Settings settings;
  std::string error;
  const ConfigRead read = ReadConfigFile(name, settings, error);
  ::unlink(name.c_str());
  Require(read != ConfigRead::kMissing);
  if (read == ConfigRead::kError) {
    Require(error.find(name) != std::string::npos);
    return 0;
  }
  Require(size <= kMaxConfigFileSize);
  Require(FitName(settings.station) && FitName(settings.operatorName));
  Require(Fit(settings.ports, size) && Fit(settings.dataDir, 4096 + size) &&
          Fit(settings.record, 4096 + size) && Fit(settings.logFile, 4096 + size));
  return 0;
}
