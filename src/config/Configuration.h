#pragma once
// The defaults a workstation keeps for both front ends, from the command line, the
// environment, the user's configuration file and the system's, in that order of precedence.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The work order and the product the parts are programmed for, kept for the records.
  std::optional<std::string> workOrder;
  std::optional<std::string> product;
  std::optional<std::string> logFile;
  std::optional<bool> logTimestamps;
  // Only sealed job packages may run; a plain job file is refused where jobs are loaded.
  std::optional<bool> requireSealedJobs;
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
  // The window's production mode: the key that runs a cycle besides Space and Enter ("F13").
  std::optional<std::string> cycleKey;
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

// The largest configuration file taken, and its longest line (eight ports by their
// /dev/serial/by-id/ names fit on one with room to spare).
inline constexpr std::size_t kMaxConfigFileSize = 64 * 1024;
inline constexpr std::size_t kMaxConfigLine = 4096;

// The ports of a comma-separated list, as --ports, ORDEVAN_PORTS and the ports key give them:
// blanks around each name do not count, empty items are dropped.
std::vector<std::string> SplitPortList(std::string_view text);

enum class ConfigRead { kRead, kMissing, kError };

// Reads one file's keys into `into`; relative paths in it are taken from the file's own
// folder. kMissing when there is no such file, or none this user can reach; kError with `error`
// naming the file, and the line and key where there is one.
ConfigRead ReadConfigFile(const std::string& path, Settings& into, std::string& error);

// The ORDEVAN_* variables; an empty one counts as unset. False with `error` naming the variable.
bool ReadConfigEnvironment(const std::function<const char*(const char*)>& getenv, Settings& into,
                           std::string& error);

// The command line over the environment over the user's file over the system's; but
// require-sealed-jobs = yes in the system's file holds whatever the others say. Nothing when a
// source is unfit: `error` tells which, and why.
std::optional<Settings> ResolveSettings(const Settings& commandLine, const ConfigChoice& choice,
                                        const ConfigSources& sources, std::string& error);

// The longest name taken (station, operator, lot, work order, product), in characters.
inline constexpr std::size_t kMaxNameLength = 64;
// What makes `text` unfit as a name that goes into records, onto the terminal and out of the
// control socket: empty, not UTF-8, a control character (C0, DEL or C1, so no escape sequence
// either), or more than kMaxNameLength characters (code points, not bytes). Nothing when it fits.
std::optional<std::string> NameProblem(std::string_view text);
// Whether `text` is UTF-8 without control characters (C0, DEL, C1): a name fit to show.
bool IsPrintableUtf8(std::string_view text);

// What the configuration file offers, for the front ends' help; the environment variables that
// stand for its keys.
std::string ConfigurationHelp();
struct ConfigKey {
  std::string_view name;
  std::string_view variable;
};
std::vector<ConfigKey> ConfigKeys();

}  // namespace ordevan
