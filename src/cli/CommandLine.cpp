#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "cli/Completion.h"
#include "cli/Help.h"
#include "config/Configuration.h"
#include "config/PlainHelpFormatter.h"
#include "config/UsageError.h"
#include "job/JobFile.h"
#include "station/ExitCodes.h"
#include "station/Json.h"

namespace ordevan::cli {

namespace {

// Set once the options are parsed (before, from the arguments themselves): a usage error in
// --json mode is also one object on standard output.
bool usageErrorAsJson = false;

bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--json") return true;
  }
  return false;
}

}  // namespace

std::string UsageErrorObject(const std::string& why) {
  station::Json object = station::JsonObject();
  object["error"] = "usage";
  object["message"] = station::JsonText(why);
  object["exit_code"] = station::kExitUsage;
  return station::DumpJson(object);
}

int UsageError(const std::string& why) {
  TellUsageError(std::cerr, kProgram, why);
  if (usageErrorAsJson) std::cout << UsageErrorObject(why) << std::endl;
  return station::kExitUsage;
}

int InputError(const std::string& why) {
  std::cerr << kProgram << ": " << why << std::endl;
  if (usageErrorAsJson) std::cout << UsageErrorObject(why) << std::endl;
  return station::kExitUsage;
}

std::optional<int> ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app{"Drives the Ordevan gang programmer without a window: the steps run in order in "
               "one session; the first step that fails ends the run.",
               "ordevan-cli"};
  app.set_version_flag("-V,--version", std::string("ordevan-cli ") + ORDEVAN_VERSION);
  app.formatter(std::make_shared<PlainHelpFormatter>());
  app.add_option("--ports", line.ports, "comma-separated port paths to scan")->type_name("LIST");
  CLI::Option* simulateFlag =
      app.add_flag("--simulate", line.simulate, "start the built-in simulated unit and scan it first");
  std::optional<std::string> completion;
  std::string simulatedFirmware;
  bool simulatedWithoutFpga = false;
  app.add_option("--simulate-firmware", simulatedFirmware,
                 "with --simulate: the simulated unit reports this firmware version (hexadecimal, "
                 "e.g. 0121), to rehearse the upgrade at connect")
      ->type_name("VERSION")
      ->needs(simulateFlag)
      ->check([](const std::string& v) -> std::string {
        if (v.empty() || v.size() > 4 || v.find_first_not_of("0123456789abcdefABCDEF") != v.npos) {
          return "a firmware version is 1 to 4 hexadecimal digits";
        }
        return "";
      });
  app.add_flag("--simulate-without-fpga", simulatedWithoutFpga,
               "with --simulate: the simulated unit has no FPGA code, to rehearse its download at "
               "connect")
      ->needs(simulateFlag);
  app.add_option("--data-dir", line.dataDir,
                 "the program directory for the console's files (one console per directory)")
      ->type_name("DIR");
  app.add_option("--log-file", line.logFile, "append every operator log line to FILE")
      ->type_name("FILE");
  // Given or not, and which: a std::optional<bool> would take CLI11's counting overload, which
  // sets it to false before parsing and so hides the environment's and the files' value.
  bool logTimestampsGiven = false;
  CLI::Option* logTimestampsFlag =
      app.add_flag("--log-timestamps,!--no-log-timestamps", logTimestampsGiven,
                   "start every line of the log file with its ISO 8601 local time");
  app.add_option("--password-file", line.passwordFile,
                 "read passwords from FILE, once at the start: line 1 the unit's password, line "
                 "2 the new one for change-password (later steps then use it)")
      ->type_name("FILE");
  CLI::Option* quietFlag = app.add_flag(
      "-q,--quiet", line.quiet,
      "print only the steps' results and what failed: no operator log, no information "
      "messages, no progress");
  app.add_flag("-v,--verbose", line.verbose,
               "also print every exchange with the unit on standard error: each command sent "
               "and its reply in hexadecimal, with the time the reply took (a password's packet "
               "by its name alone)")
      ->excludes(quietFlag);
  app.add_flag("--json", line.json, "print one JSON object per step instead of the log");
  app.add_option("--job", line.jobFile,
                 "read the steps from FILE, one per line (# comments, blank lines; at most " +
                     std::to_string(job::kMaxJobLine) +
                     " characters a line); the files it names are found from its folder")
      ->type_name("FILE");
  app.add_flag("--dry-run", line.dryRun,
               "check the job without opening a port: every step parses, every file loads, "
               "expect-checksum holds; print what would be sent (with --json as objects)");
  app.add_option("--record", line.recordFile,
                 "append one JSON record per Download, Program, Verify, Erase and Blank Check, "
                 "each line whole or not at all; a file that cannot be opened is a usage error, "
                 "a record that cannot be written fails its step")
      ->type_name("FILE");
  app.add_option("--maintenance", line.maintenance,
                 "what a connect may do on its own to a unit that needs maintenance: auto (the "
                 "default), ask, never")
      ->type_name("auto|ask|never")
      ->check([](const std::string& v) -> std::string {
        return ParseMaintenancePolicy(v) ? "" : "expected auto, ask or never";
      });
  CLI::Option* noConfigFlag =
      app.add_flag("--no-config", line.noConfig, "read no configuration file");
  app.add_option("--config", line.configFile,
                 "read the defaults from FILE instead of the user's and the system's "
                 "configuration file")
      ->type_name("FILE")
      ->excludes(noConfigFlag);
  app.add_option("--completion", completion,
                 "print the completion script for SHELL (bash or zsh) and exit")
      ->type_name("bash|zsh")
      ->check([](const std::string& v) -> std::string {
        for (const std::string_view shell : kCompletionShells) {
          if (shell == v) return "";
        }
        return "expected bash or zsh";
      });
  app.add_flag("--reconnect", line.reconnect,
               "when the unit disappears during Download, Verify, Erase or Blank Check, find it "
               "again, send it the device, voltages and options it held when they differ, "
               "download again unless its buffer checksum answers as after the last "
               "download, and repeat the operation once; during Program, never program again "
               "but verify the parts instead (not with read or JTAG protection, hard lock or "
               "one-time-programmable parts: then the cycle is recorded as interrupted and the "
               "step fails)");
  app.add_flag("--publish", line.publishRecords,
               "station, line: deliver the records to the plant's broker and database as well "
               "(the configuration's mqtt, database and their keys), from a thread of their own "
               "that no cycle waits for; the record file stays the outbox");
  app.add_flag("--reuse-unit-buffer", line.reuseUnitBuffer,
               "station, line: skip the setup's download when the unit reports the job's "
               "settings and the image's range and checksum, and its Buffer Checksum answers as "
               "after this directory's last complete download to it. This trusts two 16-bit "
               "sums: another image with the same sums (two bytes swapped are enough), "
               "downloaded from elsewhere, is not noticed and is programmed and recorded under "
               "this image's name and SHA-256. Without it the setup always downloads");
  app.add_flag("--attest", line.attest,
               "station, line: attest the unit's buffer at the setup: read it back over the job's "
               "range with READBUFFER (asks the unit's password, as read-buffer does; a line "
               "takes it from --password-file) and hold its SHA-256 against the image's. A "
               "buffer that attests the image is kept without a download; otherwise the setup "
               "downloads and attests again. Its cost is one read of the range at the wire's "
               "speed: 7 s for 64 KiB, 171 s for 1.5 MiB at 115200 bit/s. The records carry the "
               "attested SHA-256");
  // Names go into records, onto the terminal and out of the control socket.
  auto name64 = [](const std::string& v) -> std::string {
    const auto problem = NameProblem(v);
    return problem ? "the name " + *problem : "";
  };
  app.add_option("--cycles", line.cycles,
                 "station, line: run N cycles one after the other without waiting for a "
                 "trigger, then stop")
      ->type_name("N")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
  app.add_option("--control", line.controlPath,
                 "station, line: the control socket (default: control.sock in the program "
                 "directory)")
      ->type_name("PATH");
  app.add_option("--station", line.stationName,
                 "station, line: the station's name in the records (default: the host's name and "
                 "the port)")
      ->type_name("NAME")
      ->check(name64);
  app.add_option("--operator", line.operatorName, "station, line: the operator's name in the records")
      ->type_name("NAME")
      ->check(name64);
  app.add_option("--lot", line.lot, "station, line: the lot in the records")
      ->type_name("TEXT")
      ->check(name64);
  app.add_option("--work-order", line.workOrder,
                 "the work order in the records (also the configuration's work-order)")
      ->type_name("TEXT")
      ->check(name64);
  app.add_option("--product", line.product,
                 "the product in the records (also the configuration's product)")
      ->type_name("TEXT")
      ->check(name64);
  app.add_option("--html", line.statsHtml,
                 "stats: also write the yield as one self-contained web page to FILE")
      ->type_name("FILE");
  app.add_option("--socket-life", line.socketLife,
                 "stats: the insertions a socket is good for; a socket at 90 % of it is flagged "
                 "(also the configuration's socket-life)")
      ->type_name("N")
      ->check(CLI::Range(uint64_t(1), uint64_t(1) << 40));
#ifdef ORDEVAN_WITH_PUBLISH
  CLI::App* publishCommand = publish::AddPublishCommand(app, line.publishRequest);
#endif
  app.add_option("steps", line.tokens,
                 "STEP [ARG]... [STEP [ARG]...]...  or  stats FILE...  or  verify-records FILE...  "
                 "or  station|line|list")
      ->type_name("");
  // The exit codes last: the manual page makes them a section of their own.
  app.footer(HelpFooter());
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e) == 0 ? station::kExitOk : station::kExitUsage;
    usageErrorAsJson = AsksForJson(argc, argv);
    return UsageError(e.what());
  }
  usageErrorAsJson = line.json;
  if (logTimestampsFlag->count() > 0) line.logTimestamps = logTimestampsGiven;
  if (!simulatedFirmware.empty()) {
    line.simulatedStart.firmwareVersion = uint16_t(std::stoul(simulatedFirmware, nullptr, 16));
  }
  line.simulatedStart.fpgaPresent = !simulatedWithoutFpga;
#ifdef ORDEVAN_WITH_PUBLISH
  line.publish = publishCommand->parsed();
#endif

  if (completion) {
    std::vector<CompletionOption> options;
    for (const CLI::Option* o : app.get_options()) {
      for (const std::string& name : o->get_lnames()) {
        options.push_back({"--" + name, o->get_items_expected_max() > 0, o->get_type_name()});
      }
    }
    std::cout << *CompletionScript(*completion, options) << std::flush;
    return std::cout ? station::kExitOk : station::kExitFailed;
  }
  return std::nullopt;
}

}  // namespace ordevan::cli
