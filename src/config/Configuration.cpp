#include "config/Configuration.h"

// Debian builds inih to hand the handler the line number too (its inih.pc does not say so),
// and the copy for other systems is built alike: the handler's type must be that one.
#define INI_HANDLER_LINENO 1
#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "platform/FileCalls.h"
#include "platform/Paths.h"
#include "platform/ProgramDirectory.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;

enum class Kind { kList, kPath, kText, kLongText, kCount, kSwitch, kMaintenance };

struct Key {
  std::string_view name;
  const char* variable;
  Kind kind;
  std::optional<std::string> Settings::*text;  // for the kinds held as text
  std::string_view meaning;
  std::optional<bool> Settings::*flag = nullptr;  // for the switches
};

const Key kKeys[] = {
    {"ports", "ORDEVAN_PORTS", Kind::kList, &Settings::ports,
     "the port paths USB Connect scans, comma-separated"},
    {"data-dir", "ORDEVAN_DATA_DIR", Kind::kPath, &Settings::dataDir, "the program directory"},
    {"record", "ORDEVAN_RECORD", Kind::kPath, &Settings::record, "the cycle record file"},
    {"log-file", "ORDEVAN_LOG_FILE", Kind::kPath, &Settings::logFile,
     "the file every operator log line is appended to"},
    {"log-timestamps", "ORDEVAN_LOG_TIMESTAMPS", Kind::kSwitch, nullptr,
     "yes: every line of the log file starts with its time", &Settings::logTimestamps},
    {"maintenance", "ORDEVAN_MAINTENANCE", Kind::kMaintenance, nullptr,
     "auto, ask or never: what a connect may do to a unit that needs maintenance"},
    {"station", "ORDEVAN_STATION", Kind::kText, &Settings::station, "the station's name"},
    {"operator", "ORDEVAN_OPERATOR", Kind::kText, &Settings::operatorName, "the operator's name"},
    {"work-order", "ORDEVAN_WORK_ORDER", Kind::kText, &Settings::workOrder,
     "the work order the records name"},
    {"product", "ORDEVAN_PRODUCT", Kind::kText, &Settings::product, "the product the records name"},
    {"require-sealed-jobs", "ORDEVAN_REQUIRE_SEALED_JOBS", Kind::kSwitch, nullptr,
     "yes: only sealed jobs (.ojob) run; a plain job file is refused",
     &Settings::requireSealedJobs},
    {"mqtt", "ORDEVAN_MQTT", Kind::kLongText, &Settings::mqtt,
     "publish: the broker, mqtt://HOST[:PORT] or mqtts://HOST[:PORT]"},
    {"mqtt-topic-prefix", "ORDEVAN_MQTT_TOPIC_PREFIX", Kind::kLongText, &Settings::mqttTopicPrefix,
     "publish: the topics' first levels (default ordevan)"},
    {"mqtt-client-id", "ORDEVAN_MQTT_CLIENT_ID", Kind::kLongText, &Settings::mqttClientId,
     "publish: the MQTT client id"},
    {"mqtt-ca-file", "ORDEVAN_MQTT_CA_FILE", Kind::kPath, &Settings::mqttCaFile,
     "publish: the CA certificates the broker's certificate must verify against"},
    {"mqtt-cert-file", "ORDEVAN_MQTT_CERT_FILE", Kind::kPath, &Settings::mqttCertFile,
     "publish: the client certificate"},
    {"mqtt-key-file", "ORDEVAN_MQTT_KEY_FILE", Kind::kPath, &Settings::mqttKeyFile,
     "publish: the client certificate's key"},
    {"mqtt-user", "ORDEVAN_MQTT_USER", Kind::kLongText, &Settings::mqttUser,
     "publish: the user name at the broker"},
    {"mqtt-password-file", "ORDEVAN_MQTT_PASSWORD_FILE", Kind::kPath, &Settings::mqttPasswordFile,
     "publish: the file (mode 0600) whose first line is that user's password"},
    {"database", "ORDEVAN_DATABASE", Kind::kLongText, &Settings::database,
     "publish: a libpq connection string or service=NAME (never a password)"},
    {"socket-life", "ORDEVAN_SOCKET_LIFE", Kind::kCount, &Settings::socketLife,
     "stats: the insertions a socket is good for; warns at 90 %"},
    {"cycle-key", "ORDEVAN_CYCLE_KEY", Kind::kText, &Settings::cycleKey,
     "the window's production mode: the key (a foot switch) that runs a cycle, like Space"},
};

const Key* FindKey(std::string_view name) {
  for (const Key& k : kKeys) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

std::string KeyNames() {
  std::string names;
  for (const Key& k : kKeys) names += (names.empty() ? "" : ", ") + std::string(k.name);
  return names;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because tolower is undefined for negative values, which the bytes of
  // non-ASCII letters have where char is signed.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Case does not matter: "Yes" and "ON" are true. Any other word, such as "2", gives nothing, and
// Apply makes the message.
std::optional<bool> ParseSwitch(std::string_view text) {
  const std::string v = Lower(text);
  if (v == "yes" || v == "true" || v == "on" || v == "1") return true;
  if (v == "no" || v == "false" || v == "off" || v == "0") return false;
  return std::nullopt;
}

// A tab counts as a control character and is refused. The cast keeps bytes from 0x80 up out of the
// range below 0x20, so UTF-8 text passes.
bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Sets the key from its text; `base` is the folder relative paths start from (empty: as given).
// What is wrong with the value, when something is.
std::optional<std::string> Apply(const Key& key, std::string_view value, const fs::path& base,
                                 Settings& into) {
  if (value.empty()) return std::string("needs a value");
  if (HasControl(value)) return std::string("holds a control character");
  switch (key.kind) {
    case Kind::kList: {
      std::string list;
      for (const std::string& port : SplitPortList(value)) list += (list.empty() ? "" : ",") + port;
      if (list.empty()) return std::string("names no port");
      into.*key.text = list;
      return std::nullopt;
    }
    case Kind::kPath: {
      fs::path path = platform::PathFromUtf8(std::string(value));
      if (path.is_relative() && !base.empty()) path = base / path;
      into.*key.text = platform::Utf8FromPath(path.lexically_normal());
      return std::nullopt;
    }
    case Kind::kText:
      if (auto problem = NameProblem(value)) return problem;
      into.*key.text = std::string(value);
      return std::nullopt;
    case Kind::kLongText:
      into.*key.text = std::string(value);
      return std::nullopt;
    case Kind::kCount:
      if (value.size() > 12 || value.find_first_not_of("0123456789") != std::string_view::npos ||
          value.find_first_not_of('0') == std::string_view::npos) {
        return "\"" + std::string(value) + "\" is not a whole number above 0";
      }
      into.*key.text = std::string(value);
      return std::nullopt;
    case Kind::kSwitch:
      if (auto on = ParseSwitch(value)) {
        into.*key.flag = *on;
        return std::nullopt;
      }
      return "\"" + std::string(value) + "\" is not yes or no";
    case Kind::kMaintenance:
      if (auto policy = ParseMaintenancePolicy(value)) {
        into.maintenance = *policy;
        return std::nullopt;
      }
      return "\"" + std::string(value) + "\" is not auto, ask or never";
  }
  return std::string("cannot be taken");
}

// The UTF-8 character at `i`: its length in bytes and its code point; 0 when the bytes there
// are no UTF-8 (an overlong form, a surrogate or a value past U+10FFFF included).
std::size_t Utf8CharacterAt(std::string_view text, std::size_t i, uint32_t& code) {
  const auto c = static_cast<unsigned char>(text[i]);
  code = c;
  if (c < 0x80) return 1;
  std::size_t length = 0;
  uint32_t min = 0;
  if ((c & 0xE0) == 0xC0) {
    length = 2, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    length = 3, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The line of the first byte that is no part of UTF-8 text (a NUL counts as binary); 0 when
// there is none.
int FirstLineNotText(std::string_view text) {
  int line = 1;
  for (std::size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const std::size_t length = Utf8CharacterAt(text, i, code);
    if (length == 0 || code == 0) return line;
    if (code == '\n') ++line;
    i += length;
  }
  return 0;
}

// What the parser's callbacks share: the text, how far it has been read, and the first error.
struct ParseState {
  // A view only: the string it points into has to live until the parser is done.
  std::string_view text;
  std::size_t at = 0;
  int line = 0;  // of the line the parser was last given
  std::string prefix;  // "FILE:" for the messages
  fs::path base;
  Settings* into = nullptr;
  // Key names with the line that first set them. std::less<> allows a lookup by the parser's char
  // pointer without making a string.
  std::map<std::string, int, std::less<>> seenOn;
  int errorLine = 0;
  std::string error;

  void Fail(std::string why) {
    // Keeps the first error. An errorLine of 0 means there was none, which works because lines are
    // counted from 1.
    if (errorLine != 0) return;
    errorLine = line;
    error = prefix + std::to_string(line) + ": " + std::move(why);
  }
};

// Hands the parser one line at a time, so every callback knows its line. A line the parser's
// buffer cannot hold whole, or a section heading, ends the reading with an error.
char* ReadLine(char* buffer, int size, void* stream) {
  auto& s = *static_cast<ParseState*>(stream);
  // A null pointer tells the parser that the input is at its end, as fgets does. After an error
  // this stops the reading early.
  if (s.errorLine != 0 || s.at >= s.text.size()) return nullptr;
  const std::size_t end = s.text.find('\n', s.at);
  const std::size_t next = end == std::string_view::npos ? s.text.size() : end + 1;
  const std::string_view line = s.text.substr(s.at, next - s.at);
  ++s.line;
  // Room for the line, a CR LF and the terminating NUL.
  const std::size_t longest = std::size_t(size) - 3;
  std::string_view content = line;
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r')) {
    content.remove_suffix(1);
  }
  // A buffer of 200 bytes allows 197 characters. Measured without the line ending, so the same
  // line is judged alike with LF and with CR LF.
  if (content.size() > longest) {
    s.Fail("longer than " + std::to_string(longest) + " characters");
    return nullptr;
  }
  const std::size_t first = content.find_first_not_of(" \t");
  if (first != std::string_view::npos && content[first] == '[') {
    s.Fail("sections are not used in this file; every key stands on its own line");
    return nullptr;
  }
  std::memcpy(buffer, line.data(), line.size());
  buffer[line.size()] = '\0';
  s.at = next;
  return buffer;
}

int OnKey(void* user, const char* /*section*/, const char* name, const char* value,
          int /*lineno: ReadLine counts the lines itself*/) {
  auto& s = *static_cast<ParseState*>(user);
  const Key* key = FindKey(name);
  if (!key) {
    s.Fail("unknown key \"" + std::string(name) + "\"; the keys are " + KeyNames());
    return 0;
  }
  if (const auto earlier = s.seenOn.find(name); earlier != s.seenOn.end()) {
    s.Fail("key \"" + std::string(name) + "\" is set again (first on line " +
           std::to_string(earlier->second) +
           "); an indented line counts as more of the value above it");
    return 0;
  }
  s.seenOn.emplace(name, s.line);
  if (auto why = Apply(*key, value, s.base, *s.into)) {
    s.Fail("key \"" + std::string(name) + "\": " + *why);
    return 0;
  }
  return 1;
}

void Overlay(Settings& lower, const Settings& higher) {
  for (const Key& k : kKeys) {
    if (k.text && higher.*k.text) lower.*k.text = higher.*k.text;
    if (k.flag && higher.*k.flag) lower.*k.flag = higher.*k.flag;
  }
  if (higher.maintenance) lower.maintenance = higher.maintenance;
}

}  // namespace

std::vector<std::string> SplitPortList(std::string_view text) {
  std::vector<std::string> ports;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    const std::size_t first = item.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    ports.emplace_back(item);
  }
  return ports;
}

namespace {

enum class TextFault { kNone, kNotUtf8, kControl };

// Whether the text is printable UTF-8, and how many characters it has.
TextFault CheckText(std::string_view text, std::size_t& characters) {
  characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    uint32_t code = 0;
    const std::size_t length = Utf8CharacterAt(text, i, code);
    if (length == 0) return TextFault::kNotUtf8;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return TextFault::kControl;
    i += length;
  }
  return TextFault::kNone;
}

}  // namespace

std::optional<std::string> NameProblem(std::string_view text) {
  if (text.empty()) return std::string("is empty");
  std::size_t characters = 0;
  switch (CheckText(text, characters)) {
    case TextFault::kNotUtf8: return std::string("is not UTF-8 text");
    case TextFault::kControl: return std::string("holds a control character");
    case TextFault::kNone: break;
  }
  if (characters > kMaxNameLength) {
    return "is longer than " + std::to_string(kMaxNameLength) + " characters";
  }
  return std::nullopt;
}

bool IsPrintableUtf8(std::string_view text) {
  std::size_t characters = 0;
  return CheckText(text, characters) == TextFault::kNone;
}

std::optional<MaintenancePolicy> ParseMaintenancePolicy(std::string_view text) {
  for (const MaintenancePolicy p :
       {MaintenancePolicy::kAuto, MaintenancePolicy::kAsk, MaintenancePolicy::kNever}) {
    // Compares with the names from MaintenancePolicyName, so the words stand in one place. Case
    // matters here: "Auto" is not accepted.
    if (MaintenancePolicyName(p) == text) return p;
  }
  return std::nullopt;
}

std::string_view MaintenancePolicyName(MaintenancePolicy policy) {
  switch (policy) {
    case MaintenancePolicy::kAuto: return "auto";
    case MaintenancePolicy::kAsk: return "ask";
    case MaintenancePolicy::kNever: return "never";
  }
  return "auto";
}

ConfigSources DefaultConfigSources() {
  ConfigSources sources;
  sources.userFile = platform::UserConfigFile();
  sources.systemFile = platform::SystemConfigFile();
  // The environment is reached through this function only; ResolveSettings skips that layer when
  // the function is empty.
  sources.getenv = [](const char* name) { return std::getenv(name); };
  return sources;
}

ConfigRead ReadConfigFile(const std::string& path, Settings& into, std::string& error) {
  const std::string what = "the configuration file " + path;
  // Not blocking: a FIFO in its place must not hold up the start.
  const int fd = platform::OpenFd(path, platform::kOpenRead | platform::kOpenNoWait);
  if (fd < 0) {
    const int openError = errno;
    if (openError == ENOENT || openError == ENOTDIR) {
      error = what + " does not exist";
      return ConfigRead::kMissing;
    }
    // A folder on the way this user may not search (another user's home): nothing to be
    // found there. A file that is there and may not be read is an error.
    platform::FileStatus there;
    if (openError == EACCES && !platform::StatPath(path, there)) {
      error = what + " cannot be reached: " + std::generic_category().message(errno);
      return ConfigRead::kMissing;
    }
    error = what + " cannot be read: " + std::generic_category().message(openError);
    return ConfigRead::kError;
  }
  struct Closer {
    int fd;
    ~Closer() { platform::CloseFd(fd); }
  } closer{fd};
  platform::FileStatus st;
  if (!platform::StatFd(fd, st)) {
    error = what + " cannot be read: " + std::generic_category().message(errno);
    return ConfigRead::kError;
  }
  if (st.directory) {
    error = what + " is a directory, not a file";
    return ConfigRead::kError;
  }
  if (!st.regular) {
    error = what + " is not a regular file";
    return ConfigRead::kError;
  }
  std::string text;
  char chunk[4096];
  for (;;) {
    const long long n = platform::ReadFd(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = what + " cannot be read: " + std::generic_category().message(errno);
      return ConfigRead::kError;
    }
    if (n == 0) break;
    text.append(chunk, std::size_t(n));
    if (text.size() > kMaxConfigFileSize) {
      error = what + " is larger than " + std::to_string(kMaxConfigFileSize / 1024) + " KiB";
      return ConfigRead::kError;
    }
  }
  if (const int line = FirstLineNotText(text)) {
    error = path + ":" + std::to_string(line) + ": not UTF-8 text";
    return ConfigRead::kError;
  }

  // inih's line buffer is as long as this says; once, before the first file is parsed.
  static const bool lineLimitSet = [] {
    ini_max_line = int(kMaxConfigLine) + 3;
    return true;
  }();
  (void)lineLimitSet;
  ParseState state;
  state.text = text;
  state.prefix = path + ":";
  std::error_code ec;
  state.base = fs::absolute(platform::PathFromUtf8(path), ec).parent_path();
  Settings read;
  state.into = &read;
  const int result = ini_parse_stream(ReadLine, &state, OnKey, &state);
  if (state.errorLine != 0 && (result <= 0 || state.errorLine <= result)) {
    error = state.error;
    return ConfigRead::kError;
  }
  if (result > 0) {
    error = path + ":" + std::to_string(result) + ": not a line of the form key = value";
    return ConfigRead::kError;
  }
  if (result < 0) {
    error = what + " could not be parsed";
    return ConfigRead::kError;
  }
  Overlay(into, read);
  return ConfigRead::kRead;
}

bool ReadConfigEnvironment(const std::function<const char*(const char*)>& getenv, Settings& into,
                           std::string& error) {
  for (const Key& k : kKeys) {
    const char* value = getenv(k.variable);
    // A variable set to nothing counts as not set, whereas an empty value in a file is refused by
    // Apply.
    if (!value || !*value) continue;
    // Relative paths here are the working directory's, as on the command line.
    if (auto why = Apply(k, value, {}, into)) {
      error = std::string("the environment variable ") + k.variable + ": " + *why;
      // Variables earlier in the table have already been stored by now, so the caller has to drop
      // its settings on failure, as ResolveSettings does.
      return false;
    }
  }
  return true;
}

std::optional<Settings> ResolveSettings(const Settings& commandLine, const ConfigChoice& choice,
                                        const ConfigSources& sources, std::string& error) {
  Settings result;
  if (choice.file) {
    if (ReadConfigFile(*choice.file, result, error) != ConfigRead::kRead) return std::nullopt;
  } else if (!choice.none) {
    for (const std::string& file : {sources.systemFile, sources.userFile}) {
      if (file.empty()) continue;
      if (ReadConfigFile(file, result, error) == ConfigRead::kError) return std::nullopt;
    }
  }
  if (sources.getenv && !ReadConfigEnvironment(sources.getenv, result, error)) return std::nullopt;
  Overlay(result, commandLine);
  // The plant's rule: a "yes" in the system's file, which only its administrator writes, holds
  // over the user's file, the environment, --config and --no-config.
  if (!sources.systemFile.empty()) {
    Settings system;
    std::string ignored;
    if (ReadConfigFile(sources.systemFile, system, ignored) == ConfigRead::kRead &&
        system.requireSealedJobs.value_or(false)) {
      result.requireSealedJobs = true;
    }
  }
  error.clear();
  return result;
}

std::string ConfigurationHelp() {
  std::string help =
      "Configuration file:\n"
      "  The user's and then the system's (see Files); --config FILE reads FILE instead,\n"
      "  --no-config none. The command line comes first, then the environment, then the user's\n"
      "  file, then the system's. Each line is \"key = value\", at most " +
      std::to_string(kMaxConfigLine) +
      " characters; a line\n"
      "  starting with # or ; is a comment, and so is \" ; ...\" after a value. Relative paths\n"
      "  are taken from the file's folder; blanks around the commas of a list do not count. An\n"
      "  unknown key, a bad value or a file that is not UTF-8 text stops the start, naming the\n"
      "  file, the line and the key. The keys, each with its environment variable:\n"
      "\n";
  for (const Key& k : kKeys) {
    std::string name = "  " + std::string(k.name) + " (" + k.variable + ")";
    name.resize(std::max<std::size_t>(name.size() + 2, 40), ' ');
    help += name + std::string(k.meaning) + "\n";
  }
  return help;
}

std::vector<ConfigKey> ConfigKeys() {
  std::vector<ConfigKey> keys;
  for (const Key& k : kKeys) keys.push_back({k.name, k.variable});
  return keys;
}

}  // namespace ordevan
