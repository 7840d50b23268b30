/*
 * Builds the text that follows the option list in --help. Two sections are put together at run
 * time: the steps from the step table, so a new step shows up by itself, and the production
 * commands, which get one more line on a system without a control socket. The rest is fixed text,
 * here or fetched from SealCommandsHelp and StartHelp, and has to be edited by hand when the
 * behaviour it describes changes. HelpFooter is the one entry point and sets the order of the
 * sections; nothing here keeps state between calls.
 */
#include "cli/Help.h"

#include <algorithm>

#include "cli/SealCommands.h"
#include "console/StartHelp.h"
#include "job/StepTable.h"
#include "platform/LocalIo.h"

namespace ordevan::cli {
namespace {

// Plain text, not built from the exit code constants, so a code that changes or is added has to be
// changed here as well. 130 and 143 follow the shell's convention of 128 plus the signal number:
// SIGINT is 2, SIGTERM is 15.
const char* kExitHelp =
    "\n"
    "Exit codes:\n"
    "  0    every step succeeded\n"
    "  1    a step failed, or standard output could not be written (also: a Program\n"
    "       interrupted by the unit disappearing, whose parts must be checked by hand, and a\n"
    "       cycle record that could not be written)\n"
    "  2    usage error: nothing was sent (a password typed or piped in that is too long is\n"
    "       found at its step, before that step sends anything)\n"
    "  3    a socket operation completed but at least one socket failed\n"
    "  4    connect found other firmware and upgraded it: the unit restarts; power-cycle it,\n"
    "       then connect again\n"
    "  5    the unit needs maintenance (firmware or FPGA code) that --maintenance did not allow:\n"
    "       nothing was sent to it\n"
    "  6    a station stopped before the cycle that would take its sealed job past its quota\n"
    "       (passing parts, counted in the program directory and by the unit's own counter),\n"
    "       or once the job's time window had ended\n"
    "  130  stopped by SIGINT (143: SIGTERM) at the next safe point: the operation in progress\n"
    "       was finished (a Download abandoned with its stop block) and its record written;\n"
    "       a second signal ends at once\n"
    "  A station or a line that stops after its current cycle, on SIGINT, SIGTERM or a stop\n"
    "  request, exits as its cycles went: 0 when every cycle passed, 3 when a socket failed in\n"
    "  one, 1 on a fault; 130 or 143 only when a second signal cut it short.\n"
    "\n"
    "  With --dry-run the exit code is 0 when the job holds and 2 when it does not; nothing is\n"
    "  sent either way.\n";

// The 64 zeros are as long as a SHA-256 in hex, 32 bytes at two digits each, so the first line of
// a chain has the same form as the lines after it.
const char* kRecordsHelp =
    "\n"
    "Records:\n"
    "  stats FILE...           each socket's yield from record files, and the sockets that\n"
    "                          fall behind (--json, --html FILE, --socket-life N)\n"
    "  verify-records FILE...  each file's hash chain (every line names the SHA-256 of the\n"
    "                          line before it; a file's first line 64 zeros, or the last line\n"
    "                          of the file given before it) and each line's schema; exit 0\n"
    "                          whole, 1 at the first broken link, which it names\n";

// What the files a run reads hold.
const char* kInputHelp =
    "\n"
    "Password file:\n"
    "Passwords never come from the command line. With --password-file the file is read once,\n"
    "at the start: its first line is the unit's password for every step; change-password\n"
    "takes the first line as the current and the second as the new password, and the later\n"
    "steps of the run then use the new one (as the unit stores it, in capitals). Without the\n"
    "file, each step reads its passwords from standard input, one line each, or asks on the\n"
    "terminal without echo. A password longer than the unit takes is a usage error. The\n"
    "file's lines end with LF or CR LF.\n"
    "\n"
    "Standard input:\n"
    "  \"-\" in place of a file name reads standard input: --job -, --password-file -, open -\n"
    "  and open-binary - (the data file read whole first, at most 256 MiB, and named \"stdin\"\n"
    "  in the records), stats - and verify-records -. Only one of them in a run, and not with\n"
    "  password steps that read it without --password-file. A job from standard input finds\n"
    "  its files from the working directory; a station or a line takes no data file from it.\n"
    "\n"
    "Job file:\n"
    "  One step a line; # starts a comment line. A file a step names (open FILE) is found\n"
    "  from the job file's folder, so a job travels with its data files.\n"
    "\n"
    "Data files:\n"
    "  open reads a file by what it holds: Intel hex when it starts with \":\", Motorola\n"
    "  S-records when it starts with a valid S-record, ELF when it starts with a valid ELF\n"
    "  header (its PT_LOAD segments at their physical addresses), else the binary image\n"
    "  itself; open-binary reads any file as a binary image. The image runs from address 0 to\n"
    "  the last byte given, at most 64 MiB, 0xFF where nothing is given. A refused file is\n"
    "  named on standard error with the reason and the record or program header at fault.\n"
    "\n";

// Goes over the table twice: the column of the texts depends on the longest usage, so that has to
// be known before the first line is put together.
std::string StepsHelp() {
  // Two blanks at least between a usage and its text: help2man tells them apart by that.
  std::size_t width = 0;
  // With usages of 7 and 9 characters, width becomes 9 + 2 = 11.
  for (const job::StepSpec& s : job::StepTable()) width = std::max(width, s.usage.size() + 2);
  std::string help = "Steps:\n";
  for (const job::StepSpec& s : job::StepTable()) {
    std::string usage(s.usage);
    // Only ever lengthens, as width is at least two more than each usage. With width 11 a usage of
    // 7 characters gets 4 blanks, and with the two in front of it each help text starts after 13
    // characters.
    usage.resize(width, ' ');
    help += "  " + usage + std::string(s.help) + "\n";
  }
  return help;
}

std::string ProductionHelp() {
  // The times for --attest are written out, not computed: 64 KiB in 7 s and 1.5 MiB in 171 s both
  // come to somewhat over 9,000 bytes a second. They hold for 115200 bit/s only, so another speed
  // needs new figures.
  std::string help =
         "\n"
         "Production:\n"
         "  station --job FILE  set one unit up once (downloading the image, unless\n"
         "                      --reuse-unit-buffer finds it there), then one cycle of the job's\n"
         "                      socket operations per Enter, start request on the control\n"
         "                      socket, or --cycles N; stops after the current cycle on SIGINT,\n"
         "                      SIGTERM or a stop request; --attest proves the unit's buffer by\n"
         "                      its SHA-256 instead (one read of the job's range at the wire's\n"
         "                      speed: 7 s for 64 KiB, 171 s for 1.5 MiB at 115200 bit/s)\n"
         "  line --job FILE     one station per unit of --ports, each on its own thread and in\n"
         "                      its own folder of the program directory, one record file and one\n"
         "                      control socket for all\n"
         "  list                every unit that answers on the port list, with its settings\n";
  // Without the socket there are no start requests to wait for, so the text above would promise
  // something this system lacks.
  if (!platform::kLocalServerSockets) {
    help += "  This system has no control socket: a station or a line runs with --cycles N.\n";
  }
  return help;
}

}  // namespace

// The chain has to begin with a std::string, which "\n" + StepsHelp() gives. Several of the later
// pieces are bare const char pointers, and two of those side by side at the front could not be
// added.
std::string HelpFooter() {
  // The exit codes last: the manual page makes them a section of their own.
  return "\n" + StepsHelp() + ProductionHelp() + kRecordsHelp + SealCommandsHelp() + kInputHelp +
         StartHelp() + kExitHelp;
}

}  // namespace ordevan::cli
