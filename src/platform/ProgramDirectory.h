#pragma once
// Where the console keeps its files when it is not told: the executable's own directory when
// this process may write there, else the per-user data directory.
#include <string>

namespace ordevan::platform {

// The directory holding the running executable, without a trailing separator; empty when the
// system does not say.
std::string ExecutableDirectory();

// $XDG_DATA_HOME/ordevan (or ~/.local/share/ordevan) on POSIX, %LOCALAPPDATA%\Ordevan on
// Windows; not created here. Empty when there is no such base.
std::string UserDataDirectory();

// A directory (created first when `create` is set, parents too) in which this process may
// create files.
bool UsableDirectory(const std::string& directory, bool create);

// The rule: `executableDirectory` when usable, else `userDataDirectory` created on demand.
// Ends with the separator; empty when neither can be used.
std::string ChooseProgramDirectory(const std::string& executableDirectory,
                                   const std::string& userDataDirectory);

// The rule applied to this program.
std::string DefaultProgramDirectory();

// The user's and the machine's configuration files: $XDG_CONFIG_HOME/ordevan/ordevan.conf
// (else ~/.config/...) and /etc/ordevan/ordevan.conf on POSIX; %APPDATA%\Ordevan\ordevan.conf
// and %ProgramData%\Ordevan\ordevan.conf on Windows. Empty when there is no such base.
std::string UserConfigFile();
std::string SystemConfigFile();

}  // namespace ordevan::platform
