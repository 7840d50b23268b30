#pragma once
// The defaults a workstation keeps for both front ends, from the command line, the
// environment, the user's configuration file and the system's, in that order of precedence.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ordevan {

// What a connect may do on its own to a unit that needs its firmware upgraded or its FPGA
// code loaded.
enum class MaintenancePolicy { kAuto, kAsk, kNever };

std::optional<MaintenancePolicy> ParseMaintenancePolicy(std::string_view text);
std::string_view MaintenancePolicyName(MaintenancePolicy policy);

// Each value stays unset unless some source gives it.
struct Settings {
  std::optional<std::string> ports;  // comma-separated, as --ports takes them
  std::optional<std::string> dataDir;
  std::optional<std::string> record;
  std::optional<std::string> station;
  std::optional<std::string> operatorName;
  std::optional<std::string> logFile;
  std::optional<bool> logTimestamps;
  std::optional<MaintenancePolicy> maintenance;
  // The plant publisher's sinks and the yield report's socket life.
  std::optional<std::string> mqtt;  // mqtt:// or mqtts:// URL of the broker
  std::optional<std::string> mqttTopicPrefix;
  std::optional<std::string> mqttClientId;
  std::optional<std::string> mqttCaFile;
  std::optional<std::string> mqttCertFile;
  std::optional<std::string> mqttKeyFile;
  std::optional<std::string> mqttUser;
  std::optional<std::string> mqttPasswordFile;
  std::optional<std::string> database;  // a libpq connection string or service; no password
  std::optional<std::string> socketLife;  // decimal: insertions a socket is good for
};

// Which configuration files to read: by default the user's and the system's; --config FILE
// reads that one instead, --no-config none.
struct ConfigChoice {
  std::optional<std::string> file;
  bool none = false;
};

struct ConfigSources {
  std::string userFile;    // empty when there is no home to look in
  std::string systemFile;
  std::function<const char*(const char*)> getenv;
};

// $XDG_CONFIG_HOME/ordevan/ordevan.conf (else ~/.config/...), /etc/ordevan/ordevan.conf and
// the process's environment.
ConfigSources DefaultConfigSources();

// The largest configuration file taken.
inline constexpr std::size_t kMaxConfigFileSize = 64 * 1024;

enum class ConfigRead { kRead, kMissing, kError };

// Reads one file's keys into `into`; relative paths in it are taken from the file's own
// folder. kMissing when there is no such file, or none this user can reach; kError with `error`
// naming the file, and the line and key where there is one.
ConfigRead ReadConfigFile(const std::string& path, Settings& into, std::string& error);

// The ORDEVAN_* variables; an empty one counts as unset. False with `error` naming the variable.
bool ReadConfigEnvironment(const std::function<const char*(const char*)>& getenv, Settings& into,
                           std::string& error);

// The command line over the environment over the user's file over the system's. Nothing when
// a source is unfit: `error` tells which, and why.
std::optional<Settings> ResolveSettings(const Settings& commandLine, const ConfigChoice& choice,
                                        const ConfigSources& sources, std::string& error);

// What the configuration file offers, for the front ends' help.
std::string ConfigurationHelp();

}  // namespace ordevan
