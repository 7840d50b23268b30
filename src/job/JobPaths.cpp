#include "job/JobPaths.h"

#include <filesystem>
#include <string_view>

#include "job/StepTable.h"

namespace ordevan::job {

bool IsFileArgument(const StepSpec& spec, std::size_t index) {
  // The usage's words after the step's name: "open FILE".
  std::string_view usage = spec.usage;
  for (std::size_t word = 0; word <= index; ++word) {
    const std::size_t blank = usage.find(' ');
    if (blank == std::string_view::npos) return false;
    usage.remove_prefix(blank + 1);
  }
  return usage.substr(0, usage.find(' ')) == "FILE";
}

void ResolveFileArguments(const std::string& jobFile, std::vector<std::string>& words) {
  const StepSpec* spec = words.empty() ? nullptr : FindStep(words[0]);
  if (!spec) return;
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(jobFile).parent_path();
  for (std::size_t i = 1; i < words.size(); ++i) {
    if (!IsFileArgument(*spec, i - 1)) continue;
    const fs::path file(words[i]);
    if (file.is_relative() && !folder.empty()) words[i] = (folder / file).lexically_normal().string();
  }
}

std::string JobRecordPath(const std::string& jobPath) {
  return std::filesystem::path(jobPath).replace_extension(".jsonl").string();
}

}  // namespace ordevan::job
