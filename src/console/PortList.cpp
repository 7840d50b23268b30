#include "console/PortList.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace ordevan {
namespace {

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

std::string WithSeparator(const std::filesystem::path& dir) {
  std::string s = dir.string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

bool UsableDirectory(const std::filesystem::path& dir, bool create) {
  std::error_code ec;
  if (create) std::filesystem::create_directories(dir, ec);
  return std::filesystem::is_directory(dir, ec) && access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

std::vector<std::string> ScanPortList(const std::optional<std::string>& portsOption,
                                      const std::string& simulatedPort) {
  std::vector<std::string> ports;
  if (!simulatedPort.empty()) ports.push_back(simulatedPort);
  const char* env = std::getenv("ORDEVAN_PORTS");
  if (portsOption) {
    for (auto& p : SplitList(*portsOption)) ports.push_back(p);
  } else if (env && *env) {
    for (auto& p : SplitList(env)) ports.push_back(p);
  } else {
    for (int i = 0; i < 10; ++i) ports.push_back("/dev/ttyACM" + std::to_string(i));
    for (int i = 0; i < 10; ++i) ports.push_back("/dev/ttyUSB" + std::to_string(i));
  }
  return ports;
}

std::string ProgramDirectory(const std::optional<std::string>& dataDirOption) {
  if (dataDirOption) {
    return UsableDirectory(*dataDirOption, true) ? WithSeparator(*dataDirOption) : std::string();
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && UsableDirectory(exe.parent_path(), false)) return WithSeparator(exe.parent_path());
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".local/share";
  } else {
    return {};
  }
  const auto dir = base / "ordevan";
  return UsableDirectory(dir, true) ? WithSeparator(dir) : std::string();
}

}  // namespace ordevan
