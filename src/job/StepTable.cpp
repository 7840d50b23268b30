/*
 * Holds the table of job steps and turns a token list into steps that can be run. ParseSteps looks
 * up each step name with FindStep, takes as many tokens as the row's argCount says, has the row's
 * check judge them, and stores a Step that points at its row. RunStep later calls that row's run
 * function with the stored arguments. The kind in a row also feeds SetsUpJob and StationPlaceOf,
 * which decide where the step may run. A second table pairs the program options' names with their
 * bits and serves the option step's check and its completion.
 */
#include "job/StepTable.h"

#include <algorithm>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/HexText.h"
#include "job/JobSettings.h"
#include "job/StepRuns.h"
#include "link/Codecs.h"
#include "operations/Operations.h"
#include "session/Connection.h"

namespace ordevan::job {
namespace {

// Joins the names with single spaces for the unknown-device message; the first gets no space
// because the text is still empty then.
std::string DeviceNames() {
  std::string names;
  for (const std::string& n : DisplayNames()) names += (names.empty() ? "" : " ") + n;
  return names;
}

struct OptionName {
  std::string_view name;
  std::size_t bit;
};
// The name lookups in both directions and the completion list read these rows, so a new option is
// added here once. The option step's help text lists the names separately and must be kept in
// step.
constexpr OptionName kOptionNames[] = {
    {"chip-erase", option_bit::kAutoChipErase},
    {"verify", option_bit::kAutoVerification},
    {"blank-check", option_bit::kAutoBlankChecking},
    {"read-protect", option_bit::kAutoReadProtection},
    {"jtag-protect", option_bit::kAutoJtagProtection},
    {"hard-lock", option_bit::kAutoHardLock},
    {"smart", option_bit::kSmartOption},
};

// The match is exact, so "On" or "1" is a problem. No value means the word is fine, as with the
// check functions in the table.
std::optional<std::string> OnOff(std::string_view v) {
  if (v == "on" || v == "off") return std::nullopt;
  return "expected on or off, not \"" + std::string(v) + "\"";
}

// Eight digits at most, so an accepted address fits 32 bits: "FFFFFFFF" passes, "100000000" does
// not. A "0x" prefix is refused because x is no hexadecimal digit.
bool IsHexAddress(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return HexDigitValue(c) >= 0; });
}

}  // namespace

// The four kinds here are the same four that StationPlaceOf sends to kSetup; change both together.
// A kind not listed counts as no setup step.
bool SetsUpJob(StepKind kind) {
  switch (kind) {
    case StepKind::kSetting:
    case StepKind::kRange:
    case StepKind::kFile:
    case StepKind::kApproval: return true;
    default: return false;
  }
}

// The switch has no default, so a compiler's switch warning can point out a new kind that was
// given no place. The return after it covers a value outside the enumerators and keeps such a step
// out of a station's job.
StationPlace StationPlaceOf(StepKind kind) {
  switch (kind) {
    case StepKind::kSetting:
    case StepKind::kRange:
    case StepKind::kFile:
    case StepKind::kApproval: return StationPlace::kSetup;
    case StepKind::kSocketOperation: return StationPlace::kCycle;
    // A reading changes nothing in the unit, so a cycle may hold one.
    case StepKind::kReading: return StationPlace::kSetupOrCycle;
    case StepKind::kConnect:
    case StepKind::kDownload:
    case StepKind::kUnitCheck:
    case StepKind::kIdentity: return StationPlace::kStationsOwn;
    case StepKind::kDisconnect: return StationPlace::kEnd;
    case StepKind::kPageView:
    // The kind decides here, not whether a step asks the password: read-buffer is kAccess and
    // barred, while attest-buffer asks it too but is a kUnitCheck, which the station runs itself.
    case StepKind::kAccess:
    case StepKind::kMaintenance: return StationPlace::kNever;
  }
  return StationPlace::kNever;
}

// Bytes 0x20 to 0x7E stay as they are, others become hex: a tab gives \x09, and a UTF-8 "é" gives
// \xC3\xA9. A backslash is not escaped, so the result is for showing, not for turning back into
// the word.
std::string Printable(std::string_view word) {
  std::string out;
  for (const char c : word) {
    // Plain char may be signed; without the cast a byte such as 0xC3 would be negative and print
    // as FFFFFFC3.
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7F ? std::string(1, c) : FormatText("\\x%02X", unsigned(u));
  }
  return out;
}

// Arguments are joined without quotes, so "open" with "my file.hex" reads "open my file.hex": text
// to show, not to split into tokens again. The step's spec must not be null.
std::string StepText(const Step& step) {
  std::string text(step.spec->name);
  for (const std::string& a : step.args) text += " " + a;
  return text;
}

// Built on the first call and never changed, so the row pointers that FindStep returns and Steps
// keep stay valid. The rows copy kCheckPasswordLimits and its like, which are globals of another
// source file, so the first call must not come from a global's initialisation.
const std::vector<StepSpec>& StepTable() {
  // Values follow the order of StepSpec's fields. An empty {} in the check place means there is
  // nothing to judge; after the run function it means no password is sent. A check may index its
  // arguments up to argCount without testing the size, because ParseSteps has counted them.
  static const std::vector<StepSpec> table = {
      {"connect", StepKind::kConnect, 0, "connect", "find the unit on the scanned ports", {}, RunConnect},
      {"disconnect", StepKind::kDisconnect, 0, "disconnect", "close the connection", {}, RunDisconnect},
      {"info", StepKind::kReading, 0, "info", "show what the unit reports", {}, RunInfo},
      {"device", StepKind::kSetting, 1, "device NAME", "select a device, e.g. S3F94C8 or MB9AF132K/L",
       [](const Args& a) -> std::optional<std::string> {
         if (ChoiceByDisplayName(a[0])) return std::nullopt;
         return "unknown device \"" + a[0] + "\"; the devices are: " + DeviceNames();
       },
       RunDevice, {}, PinDevice, DisplayNames},
      {"vdd", StepKind::kSetting, 1, "vdd 3.3|5.0", "select the supply voltage",
       [](const Args& a) -> std::optional<std::string> {
         // The lookup gives an index, and 0 is a valid one, so only a negative result means no
         // match.
         if (VddIndexOfText(a[0]) >= 0) return std::nullopt;
         return "VDD must be 3.3 or 5.0, not \"" + a[0] + "\"";
       },
       RunVdd, {}, PinVdd},
      {"vpp", StepKind::kSetting, 1, "vpp VOLTS", "select the programming voltage, 3.3 to 12.5 in steps of 0.1",
       [](const Args& a) -> std::optional<std::string> {
         if (VppIndexOfText(a[0]) >= 0) return std::nullopt;
         return "VPP must be one of 3.3, 3.4, ... 12.5, not \"" + a[0] + "\"";
       },
       RunVpp, {}, PinVpp},
      {"option", StepKind::kSetting, 2, "option NAME on|off",
       "set a program option: chip-erase, verify, blank-check, read-protect, jtag-protect, "
       "hard-lock, smart",
       [](const Args& a) -> std::optional<std::string> {
         // This tests whether a bit was found, not its value, so an option at bit 0 would still be
         // known.
         if (!ProgramOptionBit(a[0])) return "unknown option \"" + a[0] + "\"";
         return OnOff(a[1]);
       },
       RunOption, {}, PinOption, ProgramOptionNames},
      {"range", StepKind::kRange, 2, "range START END", "set the data range (hexadecimal addresses)",
       [](const Args& a) -> std::optional<std::string> {
         // Only the form of the two addresses is judged here, not their order.
         if (!IsHexAddress(a[0]) || !IsHexAddress(a[1])) {
           return "addresses must be 1 to 8 hexadecimal digits";
         }
         return std::nullopt;
       },
       RunRange, {}, PinRange},
      {"open", StepKind::kFile, 1, "open FILE",
       "load a data file: Intel hex, Motorola S-records or ELF by what it holds, else binary",
       {},
       [](Session& s, const Args& a) {
         // RunOpen takes a third argument that the run signature has no place for, so the row
         // binds it here. open and open-binary differ in this value alone.
         return RunOpen(s, a, DataFileReading::kByContent);
       }},
      {"open-binary", StepKind::kFile, 1, "open-binary FILE",
       "load any file as a binary image, even one that looks like hex, S-records or ELF", {},
       [](Session& s, const Args& a) {
         return RunOpen(s, a, DataFileReading::kBinary);
       }},
      {"expect-checksum", StepKind::kApproval, 1, "expect-checksum HHHH",
       "refuse to go on unless the loaded file's checksum over the range the download sends is "
       "HHHH; every download checks it again",
       [](const Args& a) -> std::optional<std::string> {
         // The checksum is 16 bits wide, so leading zeros must be written: "01A2" passes, "1A2"
         // does not. The length is tested apart because IsHexAddress takes 1 to 8 digits.
         if (a[0].size() == 4 && IsHexAddress(a[0])) return std::nullopt;
         return "the checksum must be 4 hexadecimal digits, not \"" + a[0] + "\"";
       },
       RunExpectChecksum, {}, PinChecksum},
      {"expect-unit", StepKind::kUnitCheck, 0, "expect-unit",
       "refuse to go on unless the unit holds the job's device, voltages, options, range and "
       "checksum, and its buffer checksum answers as after this directory's last complete download",
       {}, RunExpectUnit},
      {"attest-buffer", StepKind::kUnitCheck, 0, "attest-buffer",
       "refuse to go on unless the unit's buffer, read back over the job's range (asks the "
       "password; one read at the wire's speed: 7 s for 64 KiB, 171 s for 1.5 MiB at 115200 "
       "bit/s), has the image's SHA-256",
       {}, RunAttestBuffer, kCheckPasswordLimits},
      {"download", StepKind::kDownload, 0, "download",
       "send the loaded image to the unit's buffer, then remember the unit's buffer checksum", {},
       [](Session& s, const Args&) {
         return RunOperationStep(s, Operation::kDownload);
       }},
      {"program", StepKind::kSocketOperation, 0, "program", "program the eight sockets from the buffer", {},
       [](Session& s, const Args&) { return RunOperationStep(s, Operation::kProgram); }},
      {"verify", StepKind::kSocketOperation, 0, "verify", "compare the devices with the buffer", {},
       [](Session& s, const Args&) { return RunOperationStep(s, Operation::kVerify); }},
      {"erase", StepKind::kSocketOperation, 0, "erase", "erase the devices", {},
       [](Session& s, const Args&) { return RunOperationStep(s, Operation::kErase); }},
      {"blank-check", StepKind::kSocketOperation, 0, "blank-check", "check that the devices are blank (FF)", {},
       [](Session& s, const Args&) {
         return RunOperationStep(s, Operation::kBlankCheck);
       }},
      {"device-checksum", StepKind::kReading, 0, "device-checksum", "the checksum of the device in socket 1", {},
       [](Session& s, const Args&) {
         return ChecksumOperation(s, OnDeviceChecksum);
       }},
      {"buffer-checksum", StepKind::kReading, 0, "buffer-checksum", "the checksum of the unit's buffer", {},
       [](Session& s, const Args&) {
         return ChecksumOperation(s, OnBufferChecksum);
       }},
      {"dump", StepKind::kPageView, 2, "dump buffer|device ADDRESS", "show the 256-byte page holding ADDRESS",
       [](const Args& a) -> std::optional<std::string> {
         if (a[0] != "buffer" && a[0] != "device") return "dump buffer or dump device, not \"" + a[0] + "\"";
         if (!IsHexAddress(a[1])) return "the address must be 1 to 8 hexadecimal digits";
         return std::nullopt;
       },
       RunDump},
      {"read-buffer", StepKind::kAccess, 0, "read-buffer", "read the unit's buffer back into corvexa.hex (asks the password)",
       {}, RunReadBuffer, kCheckPasswordLimits},
      {"change-password", StepKind::kAccess, 0, "change-password", "change the unit's password (current, then new)",
       {}, RunChangePassword, kChangePasswordLimits},
      {"clear-count", StepKind::kAccess, 0, "clear-count", "clear the unit's production counters (asks the password)",
       {}, RunClearCount, kPasswordLimits},
      {"key-lock", StepKind::kAccess, 1, "key-lock on|off", "switch the unit's key lock (asks the password)",
       [](const Args& a) { return OnOff(a[0]); }, RunKeyLock,
       kPasswordLimits},
      {"upgrade-firmware", StepKind::kMaintenance, 0, "upgrade-firmware", "install the carried application firmware", {},
       RunUpgradeFirmware},
      {"download-fpga", StepKind::kMaintenance, 0, "download-fpga", "install the carried FPGA code", {}, RunDownloadFpga},
      {"socket-ids", StepKind::kIdentity, 0, "socket-ids", "read the eight sockets' identities", {},
       [](Session& s, const Args&) {
         // socket-ids and socket-counts share SocketReading but not their kind: a station reads
         // the ids itself during setup, while a job may place the counts in its setup or its
         // cycle.
         return SocketReading(s, ReadSocketIds, "SOCKET ID");
       }},
      {"socket-counts", StepKind::kReading, 0, "socket-counts", "read the eight sockets' programming counts", {},
       [](Session& s, const Args&) {
         return SocketReading(s, ReadSocketCounts, "SOCKET CNT");
       }},
  };
  return table;
}

// Exact match, first row wins, so step names must be unique. Null for an unknown name.
const StepSpec* FindStep(std::string_view name) {
  for (const StepSpec& s : StepTable()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// For "vdd 5.0 program", vdd takes one argument and moves i from 0 to 2, program takes none and
// moves it to 3, giving two steps. Tokens are taken by count, never by meaning: "open verify"
// loads a file named verify. After a failure steps may hold those parsed before the problem, so
// use them only when this returns true.
bool ParseSteps(const std::vector<std::string>& tokens, std::vector<Step>& steps,
                std::string& error) {
  steps.clear();
  for (std::size_t i = 0; i < tokens.size();) {
    const StepSpec* spec = FindStep(tokens[i]);
    if (!spec) {
      error = "unknown step \"" + Printable(tokens[i]) + "\"";
      return false;
    }
    // A step may end exactly at the last token: "range 0 FF" gives 0 + 1 + 2 = 3, not above 3.
    // "option verify" gives 3 against 2 tokens and is refused before the arguments are copied.
    if (i + 1 + std::size_t(spec->argCount) > tokens.size()) {
      error = "step " + std::string(spec->name) + " needs its arguments: " +
              std::string(spec->usage);
      return false;
    }
    // The arguments are copied, so the step does not depend on tokens afterwards.
    Step step{spec, {tokens.begin() + long(i) + 1, tokens.begin() + long(i) + 1 + spec->argCount}};
    // Calling an empty std::function would throw, so rows without a check are passed over.
    if (spec->check) {
      if (auto problem = spec->check(step.args)) {
        error = std::string(spec->name) + ": " + *problem;
        return false;
      }
    }
    steps.push_back(std::move(step));
    i += 1 + std::size_t(spec->argCount);
  }
  if (steps.empty()) {
    error = "no steps given";
    return false;
  }
  return true;
}

std::vector<std::string> ProgramOptionNames() {
  std::vector<std::string> names;
  for (const OptionName& o : kOptionNames) names.emplace_back(o.name);
  return names;
}

// An empty view when no option has this bit. The names are literals, so the view stays valid.
std::string_view ProgramOptionName(std::size_t bit) {
  for (const OptionName& o : kOptionNames) {
    if (o.bit == bit) return o.name;
  }
  return {};
}

std::optional<std::size_t> ProgramOptionBit(std::string_view name) {
  for (const OptionName& o : kOptionNames) {
    if (o.name == name) return o.bit;
  }
  return std::nullopt;
}

}  // namespace ordevan::job
