// ordevan-unitsim: the simulated programmer unit on a pseudo-terminal. Prints the slave path
// on its first line, then answers the console until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "src/config/PlainHelpFormatter.h"
#include "src/config/UsageError.h"
#include "unitsim/UnitSim.h"

namespace {

using namespace ordevan::unitsim;

// Turns the command line into the simulated unit's starting options, runs the unit and stays in
// the main thread waiting for signals. Text values are checked and converted before the
// pseudo-terminal opens, so a usage error ends the program without a path being printed. The unit
// then answers on its own thread, while the main loop reports received frames, reacts to signals
// and, when asked, restarts the unit after a hang-up. The same UnitSim object lives through each
// restart, which is how buffer and settings carry over to the new line.
constexpr const char* kProgram = "ordevan-unitsim";

// Returns the exit code as well as printing the message, so a check in main can report and leave
// in one return statement.
int UsageError(const std::string& why) {
  ordevan::TellUsageError(std::cerr, kProgram, why);
  return ordevan::kUsageExitCode;
}

// Numbers on the command line may be decimal or 0x hexadecimal (firmware versions read best
// in hex: 0x0122).
bool ToNumber(const std::string& text, unsigned long max, unsigned long& value) {
  std::string_view t = text;
  int base = 10;
  // std::from_chars does not accept a 0x prefix even in base 16, so it is cut off here. The size
  // test leaves a bare "0x" in base 10, where parsing stops at the x and the text is refused.
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    t.remove_prefix(2);
    base = 16;
  }
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value, base);
  // The whole text must be consumed: "12ab" parses as 12 but ends early and fails. The range check
  // comes last, so value may already have been overwritten when the result is false; callers use
  // it only after true.
  return !t.empty() && ec == std::errc() && end == t.data() + t.size() && value <= max;
}

std::string Describe(const ReceivedFrame& f) {
  // Indexed by the numeric value of FrameKind, so the order here must follow the order of that
  // enum.
  static const char* const kKinds[] = {"packet", "block", "stop block", "fragment"};
  std::string s = std::string(kKinds[int(f.kind)]) + " " + f.keyword;
  // Block numbers start at 1, so 0 means the frame carries no block number and none is printed.
  if (f.blockIndex > 0) s += " #" + std::to_string(f.blockIndex);
  s += f.answered ? "" : " (not answered)";
  for (const std::string& v : f.violations) s += "\n    violation: " + v;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Simulated Ordevan programmer unit on a pseudo-terminal. The first line of output "
               "is the slave device path to give the console.",
               kProgram};
  app.set_version_flag("-V,--version", std::string("ordevan-unitsim ") + ORDEVAN_VERSION);
  app.formatter(std::make_shared<ordevan::PlainHelpFormatter>());
  app.footer(std::string("\nTest password (default of --password): ") + kDefaultPassword + "\n\n" +
             FaultSyntaxHelp());

  std::string linkPath;
  std::string password = kDefaultPassword;
  // The versions stay text until after parsing, so the help shows the default in hexadecimal and
  // ToNumber can accept either notation.
  std::string firmwareVersion = "0x0122";
  std::string versionAfterUpgrade = "0x0122";
  bool noFpga = false;
  bool keyLock = false;
  int baud = 0;
  // Taken from a default Behaviour so that the defaults shown in the help (5 and 1000 ms) follow
  // the struct when it changes.
  int stageGapMs = Behaviour{}.stageGapMs;
  int frameTimeoutMs = Behaviour{}.frameTimeoutMs;
  bool programOneWrite = false;
  bool fpgaOneWrite = false;
  std::vector<int> emptySockets;
  std::vector<std::string> faults;
  bool verbose = false;

  app.add_option("--link", linkPath, "Also make a symbolic link at PATH to the slave device")
      ->type_name("PATH");
  bool replug = false, replugLoses = false, replugErases = false;
  app.add_flag("--replug", replug,
               "After a hang-up, come back on a new pseudo-terminal (the link follows) with the "
               "buffer and state kept and the faults cleared, like a cable plugged in again");
  app.add_flag("--replug-loses-buffer", replugLoses,
               "With --replug: come back as after a power cycle, the buffer erased and the data "
               "range and checksum cleared");
  app.add_flag("--replug-erases-buffer", replugErases,
               "With --replug: come back with the buffer erased but every setting kept (data "
               "range and checksum too), like a unit that keeps its settings through a power "
               "cycle but not its buffer");
  std::string replugSettings;
  bool replugOtherUnit = false;
  app.add_option("--replug-settings", replugSettings,
                 "With --replug: come back holding other settings, like a unit reset to other "
                 "values: a comma-separated list of vdd=TENTHS, vpp=TENTHS (the capped VPP "
                 "too), options=BITS, e.g. vpp=125,options=0x08")
      ->type_name("LIST");
  app.add_flag("--replug-other-unit", replugOtherUnit,
               "With --replug: come back as another unit (a spare swapped in) whose socket ids "
               "are SPARE1 to SPARE8; its buffer and settings are those the unit had");
  std::string sameSumChange;
  app.add_option("--same-sum-change", sameSumChange,
                 "On SIGUSR1, change the buffer while its 16-bit sum stays: the byte at ADDRESS "
                 "trades places with the first later byte that differs from it (settings kept), "
                 "as another PC's download of an image with the same sum would leave it")
      ->type_name("ADDRESS");
  app.add_option("--password", password, "The unit's password")->capture_default_str();
  app.add_option("--firmware-version", firmwareVersion, "Firmware version GETINFO reports")
      ->type_name("VERSION")
      ->capture_default_str();
  app.add_option("--version-after-upgrade", versionAfterUpgrade,
                 "Firmware version after a complete FWUPGRADE")
      ->type_name("VERSION")
      ->capture_default_str();
  app.add_flag("--no-fpga", noFpga, "Start without FPGA code (FPGA-present flag 0)");
  app.add_flag("--key-lock", keyLock, "Start with the key lock on");
  std::vector<std::string> dataRange;
  app.add_option("--data-range", dataRange,
                 "Start with this data range in GETINFO (two numbers, 0x for hexadecimal), "
                 "whatever the buffer holds")
      ->expected(2);
  app.add_option("--baud", baud, "Pace the line at 10 bit times per byte, both directions (e.g. 115200); 0: unpaced")
      ->type_name("BAUD")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--stage-gap", stageGapMs, "Milliseconds before each PROGRAM stage message")
      ->type_name("MS")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_option("--frame-timeout", frameTimeoutMs,
                 "Milliseconds after which an incomplete packet or block is dropped; 0: never")
      ->type_name("MS")
      ->check(CLI::NonNegativeNumber)
      ->capture_default_str();
  app.add_flag("--program-one-write", programOneWrite,
               "Send PROGRAM's 'Z' and its first stage message in one write");
  app.add_flag("--fpga-one-write", fpgaOneWrite,
               "Send the last FPGACODE block sum and the final FPGA byte in one write");
  app.add_option("--empty-socket", emptySockets, "Socket (1-8) without a device; repeatable")
      ->type_name("SOCKET")
      ->check(CLI::Range(1, kSockets));
  app.add_option("--fault", faults, "Fault to inject; repeatable (syntax below)")
      ->type_name("FAULT");
  app.add_flag("-v,--verbose", verbose, "Log every received frame and violation to stderr");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version, so this path serves successful exits as well as
    // errors; the returned code tells them apart.
    return ordevan::TellParseError(app, e, kProgram, std::cerr);
  }

  Options options;
  options.state.password = password;
  unsigned long number = 0;
  if (!ToNumber(firmwareVersion, 0xFFFF, number)) {
    return UsageError("--firmware-version: not a 16-bit number: " + firmwareVersion);
  }
  // The cast loses nothing because ToNumber has already refused values above 0xFFFF.
  options.state.firmwareVersion = uint16_t(number);
  if (!ToNumber(versionAfterUpgrade, 0xFFFF, number)) {
    return UsageError("--version-after-upgrade: not a 16-bit number: " + versionAfterUpgrade);
  }
  options.state.versionAfterUpgrade = uint16_t(number);
  options.state.fpgaPresent = noFpga ? 0 : 1;
  options.state.keyLock = keyLock ? 1 : 0;
  // The option takes exactly two values, so a list that is not empty has both elements. Only the
  // 32-bit width is checked, so the range may lie beyond the buffer.
  if (!dataRange.empty()) {
    unsigned long start = 0, end = 0;
    if (!ToNumber(dataRange[0], 0xFFFFFFFF, start) || !ToNumber(dataRange[1], 0xFFFFFFFF, end)) {
      return UsageError("--data-range: not two 32-bit numbers");
    }
    options.state.dataStart = uint32_t(start);
    options.state.dataEnd = uint32_t(end);
  }
  // The option's range check limits s to 1 to 8, which keeps the index within 0 to 7.
  for (int s : emptySockets) options.state.sockets[std::size_t(s - 1)].present = false;
  options.behaviour.baud = baud;
  options.behaviour.stageGapMs = stageGapMs;
  options.behaviour.frameTimeoutMs = frameTimeoutMs;
  options.behaviour.programZWithFirstStage = programOneWrite;
  options.behaviour.fpgaFinalWithLastSum = fpgaOneWrite;
  // What a replug changes besides the line.
  struct ReplugChange {
    // Optional, so that a setting given as 0 differs from one that was not given and must keep the
    // unit's value.
    std::optional<uint8_t> vdd, vpp, options;
  } replugChange;
  // Walks the list item by item. For "vpp=125,options=0x08" (20 characters) the items span 0 to 7
  // and 8 to 20, then at becomes 21 and the loop ends. Because at may equal the size, a trailing
  // comma yields one more, empty item, which is refused as an unknown key.
  for (std::size_t at = 0; !replugSettings.empty() && at <= replugSettings.size();) {
    const std::size_t end = std::min(replugSettings.find(',', at), replugSettings.size());
    const std::string item = replugSettings.substr(at, end - at);
    const std::size_t equals = item.find('=');
    const std::string key = item.substr(0, equals);
    std::optional<uint8_t>* slot = key == "vdd"       ? &replugChange.vdd
                                   : key == "vpp"     ? &replugChange.vpp
                                   : key == "options" ? &replugChange.options
                                                      : nullptr;
    // The test for a missing '=' must come before the number is read: a bare "vdd" finds a slot,
    // but there is no value after it to take.
    if (!slot || equals == std::string::npos || !ToNumber(item.substr(equals + 1), 0xFF, number)) {
      return UsageError("--replug-settings: expected vdd=N, vpp=N or options=N (0 to 255), not \"" +
                        item + "\"");
    }
    *slot = uint8_t(number);
    at = end + 1;
  }
  // Address 0 is valid, so an optional rather than a zero marks the option as absent.
  std::optional<uint32_t> sameSumAddress;
  if (!sameSumChange.empty()) {
    if (!ToNumber(sameSumChange, kBufferSize - 1, number)) {
      return UsageError("--same-sum-change: not an address of the buffer: " + sameSumChange);
    }
    sameSumAddress = uint32_t(number);
  }
  for (const std::string& f : faults) {
    std::string error;
    // Each call adds to the same options.faults, so repeated --fault options build up one set.
    if (!ParseFault(f, options.faults, error)) {
      return UsageError("--fault " + f + ": " + error);
    }
  }

  // The unit's thread must not take the signals; the main thread waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked and waited for only when there is an address to use. The SIGUSR1 branch below relies
  // on this when it dereferences sameSumAddress.
  if (sameSumAddress) sigaddset(&signals, SIGUSR1);
  // A new thread inherits the signal mask of its creator, so this must come before Start. sigwait
  // and sigtimedwait also need the signals blocked, or their default action would end the process
  // before the link is removed.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  UnitSim unit(options);
  std::string error;
  if (!unit.Start(&error)) {
    std::cerr << "cannot open a pseudo-terminal: " << error << "\n";
    return 1;
  }
  std::printf("%s\n", unit.SlavePath().c_str());
  // Output to a pipe is buffered in full, so without the flush a program waiting for the path
  // would not receive it.
  std::fflush(stdout);

  auto makeLink = [&]() {
    if (linkPath.empty()) return true;
    struct stat st{};
    // lstat looks at the link itself, so a stale link whose terminal is gone is still found and
    // replaced. Anything other than a symbolic link is left alone, and symlink then fails because
    // the name is taken.
    if (lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(linkPath.c_str());
    if (symlink(unit.SlavePath().c_str(), linkPath.c_str()) != 0) {
      std::cerr << "cannot make the link " << linkPath << ": " << std::strerror(errno) << "\n";
      return false;
    }
    return true;
  };
  if (!makeLink()) return 1;

  std::size_t reported = 0;
  for (;;) {
    int sig = 0;
    if (replug && unit.HungUp()) {
      // The same unit, plugged in again: its buffer and settings survive, the line is new.
      unit.Stop();
      unit.SetFaults({});
      if (replugLoses || replugErases) {
        const std::vector<uint8_t> erased(kBufferSize, 0xFF);
        unit.WriteBuffer(0, erased);
      }
      // Both flags fill the buffer with 0xFF, but only this one clears the range and checksum.
      // Given together, they act like --replug-loses-buffer.
      if (replugLoses) {
        unit.Mutate([](UnitState& st) {
          st.dataStart = 0;
          st.dataEnd = 0;
          st.dataChecksum = 0;
        });
      }
      unit.Mutate([&](UnitState& st) {
        if (replugChange.vdd) st.vdd = *replugChange.vdd;
        if (replugChange.vpp) st.vpp = st.cappedVpp = *replugChange.vpp;
        if (replugChange.options) st.optionBits = *replugChange.options;
        if (replugOtherUnit) {
          for (int i = 0; i < kSockets; ++i) st.sockets[i].id = "SPARE" + std::to_string(i + 1);
        }
      });
      // The link is made after Start because the slave path may differ each time. The new path is
      // not printed on standard output again, so a console that must follow a replug needs the
      // link.
      if (!unit.Start(&error) || !makeLink()) {
        std::cerr << "cannot come back: " << error << "\n";
        return 1;
      }
      if (verbose) std::cerr << "replugged on " << unit.SlavePath() << "\n";
    }
    // A plain sigwait would sleep through a hang-up. Polling brings the loop back to the HungUp
    // check at its top about every 100 ms.
    if (verbose || replug) {
      // Look at the record every 100 ms while waiting for the signal.
      timespec step{0, 100'000'000};
      sig = sigtimedwait(&signals, nullptr, &step);
      if (verbose) {
        const std::vector<ReceivedFrame> frames = unit.Received();
        // Received returns the whole record each time, so reported remembers how many frames were
        // already printed. This runs before the signal is examined, so frames recorded by then are
        // still shown when the program is about to end.
        for (; reported < frames.size(); ++reported) {
          std::cerr << Describe(frames[reported]) << "\n";
        }
      }
      // A negative result means the time ran out or the wait was interrupted, not that a signal is
      // to be handled.
      if (sig < 0) continue;
    } else if (sigwait(&signals, &sig) != 0) {
      continue;
    }
    if (sig == SIGUSR1) {
      if (const auto other = unit.ChangeBufferKeepingSum(*sameSumAddress)) {
        std::fprintf(stderr, "buffer changed behind the console: the bytes at 0x%X and 0x%X "
                             "traded places, the sum kept\n", unsigned(*sameSumAddress), unsigned(*other));
      } else {
        std::fprintf(stderr, "buffer not changed: no byte after 0x%X differs from it\n",
                     unsigned(*sameSumAddress));
      }
      std::fflush(stderr);
      continue;
    }
    // Only SIGINT and SIGTERM get here, since SIGUSR1 continues the loop above.
    break;
  }
  unit.Stop();
  if (!linkPath.empty()) unlink(linkPath.c_str());
  return 0;
}
