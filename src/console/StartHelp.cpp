/*
 * Puts together the help about ports, program directory, log file and maintenance as one string
 * and appends the configuration's own help. Nothing is looked up: the text describes the rules,
 * not the paths in force in this run.
 */
#include "console/StartHelp.h"

#include "config/Configuration.h"

namespace ordevan {

std::string StartHelp() {
  // Adjacent literals are one string to the compiler, so each line carries its own \n, and a lone
  // \n gives the blank line between sections. The file names and defaults are typed out here and
  // do not follow the code: a change of kProgramDirectoryLockName, for one, has to be repeated in
  // this text.
  return "Ports:\n"
         "  USB Connect scans, in order, the ports of --ports LIST (comma-separated), else of\n"
         "  $ORDEVAN_PORTS, else of the configuration file's ports key, else /dev/ttyACM0 to\n"
         "  /dev/ttyACM9, then /dev/ttyUSB0 to /dev/ttyUSB9. --simulate puts the simulated\n"
         "  unit's port first.\n"
         "\n"
         "Program directory:\n"
         "  The console's files live in --data-dir DIR, else in the executable's directory when\n"
         "  it is writable, else in $XDG_DATA_HOME/ordevan (~/.local/share/ordevan). One console\n"
         "  works in a directory at a time. It holds:\n"
         "\n"
         "  ListDevCombo.cvx      the five devices chosen last\n"
         "  corvexa.bin           the image of the data file opened last\n"
         "  corvexa.hex           the unit's buffer, read back as Intel hex\n"
         "  UnitBuffers.json      each unit's buffer checksum after its last complete download\n"
         "  New_app.bin, fa.bin   the carried firmware and FPGA code, written before a transfer\n"
         "  ordevan.lock          held by the console working in the directory\n"
         "\n"
         "Log file:\n"
         "  With --log-file FILE every operator log line is appended to FILE, with CR LF line\n"
         "  ends; with --log-timestamps each line of FILE (not of the screen) starts with its\n"
         "  local time, ISO 8601 with milliseconds and offset. SIGHUP opens FILE anew, for\n"
         "  logrotate; the run goes on.\n"
         "\n"
         "Maintenance:\n"
         "  The maintenance policy (auto, ask or never) says what a connect may do on its own to\n"
         "  a unit whose firmware must be upgraded or whose FPGA code is missing: auto does it,\n"
         "  ask asks first, never refuses. It takes effect at connect; auto is the default.\n"
         "\n" +
         ConfigurationHelp();
}

}  // namespace ordevan
