#pragma once
// The run functions of the step table's rows, and what the settings steps pin, by the kind of
// step: SettingSteps.cpp, UnitSteps.cpp, AccessSteps.cpp and JobSettings.cpp hold them, the
// table (StepTable.cpp) alone takes them.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/FormTexts.h"
#include "imagefiles/DataFileProblem.h"
#include "job/Session.h"
#include "job/Step.h"

namespace ordevan::job {

StepResult Ok();
StepResult Failed(std::string why);
StepResult NeedsConnection(Session& s);
// "FE00" as the job gives it, in capitals.
std::string UpperCase(std::string text);

// The settings, the range, the data file and its approval.
StepResult RunDevice(Session& s, const Args& a);
StepResult RunVdd(Session& s, const Args& a);
StepResult RunVpp(Session& s, const Args& a);
StepResult RunOption(Session& s, const Args& a);
StepResult RunRange(Session& s, const Args& a);
StepResult RunOpen(Session& s, const Args& a, DataFileReading reading);
StepResult RunExpectChecksum(Session& s, const Args& a);

void PinDevice(const Args& a, JobSettings& e);
void PinVdd(const Args& a, JobSettings& e);
void PinVpp(const Args& a, JobSettings& e);
void PinOption(const Args& a, JobSettings& e);
void PinRange(const Args& a, JobSettings& e);
void PinChecksum(const Args& a, JobSettings& e);

// The connection, the readings, the unit's check, the page view and the maintenance.
StepResult RunConnect(Session& s, const Args& a);
StepResult RunDisconnect(Session& s, const Args& a);
StepResult RunInfo(Session& s, const Args& a);
StepResult RunExpectUnit(Session& s, const Args& a);
StepResult ChecksumOperation(Session& s, HandlerOutcome<uint16_t> (*handler)(Console&));
StepResult SocketReading(Session& s, HandlerOutcome<SocketTexts> (*handler)(Console&),
                         std::string_view keyword);
StepResult RunDump(Session& s, const Args& a);
StepResult RunUpgradeFirmware(Session& s, const Args& a);
StepResult RunDownloadFpga(Session& s, const Args& a);

// Download and the socket operations, as the front end's runner runs them.
StepResult RunOperationStep(Session& s, Operation operation);

// The password, the counters, the key lock and the buffer read back.
StepResult RunReadBuffer(Session& s, const Args& a);
// The unit's buffer over the job's range (the range the download sends) read back and its
// SHA-256 held against the image's, after the password; recorded as an access record.
StepResult RunAttestBuffer(Session& s, const Args& a);
StepResult RunChangePassword(Session& s, const Args& a);
StepResult RunClearCount(Session& s, const Args& a);
StepResult RunKeyLock(Session& s, const Args& a);
// The longest password the unit takes for each text a password step sends.
extern const std::vector<std::size_t> kCheckPasswordLimits;
extern const std::vector<std::size_t> kPasswordLimits;
extern const std::vector<std::size_t> kChangePasswordLimits;

}  // namespace ordevan::job
