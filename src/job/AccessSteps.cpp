// The steps of the unit's password, its counters and key lock, and of reading its buffer back:
// each takes its passwords from the front end's supply and leaves them wiped.
#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "access/Secret.h"
#include "console/Console.h"
#include "imagefiles/BufferAttest.h"
#include "imagefiles/ReadBuffer.h"
#include "imagefiles/ReadBufferHex.h"
#include "job/JobRules.h"
#include "job/StepRuns.h"
#include "records/ConsoleRecords.h"
#include "records/RecordSink.h"

namespace ordevan::job {

// The longest password the unit takes for each text a password step sends.
const std::vector<std::size_t> kCheckPasswordLimits = {kCheckPasswordLength};
const std::vector<std::size_t> kPasswordLimits = {kPasswordBoxLength};
// One limit per prompt, matched by position: the first is for the current password, the second for
// the new one.
const std::vector<std::size_t> kChangePasswordLimits = {kPasswordBoxLength, kPasswordBoxLength};

namespace {

// The passwords a step sends, one per prompt, from the password source into `texts`; nothing
// when they could be had, else why not. A text longer than the unit takes is a usage error
// (the dialog's box would not have taken it) and is never sent; no file line, or no answer at
// the prompt, fails the step.
std::optional<StepResult> TakePasswords(Session& s, const Args& prompts,
                                        const std::vector<std::size_t>& limits,
                                        std::vector<std::string>& texts) {
  // Success is judged by this text alone: while it stays empty the caller goes on to index
  // `texts`, so each way of failing has to leave a message here.
  std::string error;
  bool usage = false;
  if (!s.passwords) {
    error = "no password source";
  } else if (auto taken = s.passwords->Take(int(prompts.size()), prompts, error, usage)) {
    // The texts go into the caller's vector before their lengths are checked, so one that turns
    // out too long is still wiped by the caller's guard.
    texts = std::move(*taken);
    for (std::size_t i = 0; i < texts.size() && i < limits.size(); ++i) {
      if (texts[i].size() > limits[i]) {
        // The message names the prompt and the limit, never the text itself, because step results
        // are shown and kept.
        error = prompts[i] + " is longer than the " + std::to_string(limits[i]) +
                " characters the unit takes";
        usage = true;
        break;
      }
    }
  }
  if (error.empty()) return std::nullopt;
  StepResult r = Failed(error);
  if (usage) r.outcome = Verdict::kUsage;
  return r;
}

// A password step's outcome: the unit's verdict on the password it was sent.
StepResult PasswordOutcome(HandlerStatus status, std::string_view refused,
                           std::string_view request) {
  // `refused` is the caller's whole sentence, since only the step knows what was left undone;
  // `request` names the command in the no-answer and default cases, as in "SET_PW: " followed by
  // the status text.
  switch (status) {
    case HandlerStatus::kOk: return Ok();
    case HandlerStatus::kRefused: return Failed(std::string(refused));
    case HandlerStatus::kNoReply: return Failed("the unit did not answer " + std::string(request));
    case HandlerStatus::kBusy: return Failed("another operation runs");
    default:
      return Failed(std::string(request) + ": " + std::string(HandlerStatusText(status)));
  }
}

}  // namespace

// Changes the password in three stages: both texts are taken, the unit is asked, and on success
// the supply is told the new one. The outcome is recorded even when no password was had, but not
// when the connection check ends the step first.
StepResult RunChangePassword(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  // Declared after `texts`, so it is destroyed first and wipes strings that still exist, on every
  // return path.
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Current password", "New password"},
                                  kChangePasswordLimits, texts);
  // Stands as the recorded status when no passwords were had and nothing was sent.
  HandlerStatus status = HandlerStatus::kCancelled;
  if (!none) {
    // What the unit will hold: the box sends capitals. Kept for the later steps of the run.
    std::string next;
    const SecretGuard wipeNext{&next};
    // Reserving more than the assignment below can fill keeps the string from reallocating, which
    // would leave an unwiped copy of the password in freed memory.
    next.reserve(PasswordSupply::kMaxLine + 1);
    next.assign(texts[1], 0, PasswordSupply::kMaxLine);
    UpperCaseLetters(next);
    status = ChangePassword(s.console, texts[0], texts[1]).status;
    // After a refusal or a missing answer the supply is not told, so it does not take up a
    // password the unit never confirmed.
    if (status == HandlerStatus::kOk) s.passwords->Changed(next);
  }
  RecordAccess(s, Operation::kPasswordChange, status);
  // The reason from the supply comes first; PasswordOutcome would only see kCancelled and give its
  // general text.
  if (none) return WithRecordError(s, *none);
  return WithRecordError(s, PasswordOutcome(status, "the unit refused the current password",
                                            "SET_PW"));
}

StepResult RunClearCount(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Password"}, kPasswordLimits, texts);
  // `texts` may be empty when `none` is set, so texts[0] is touched only in the other branch.
  const HandlerStatus status =
      none ? HandlerStatus::kCancelled : ClearCount(s.console, texts[0]).status;
  s.console.ShowFormValues();
  RecordAccess(s, Operation::kClearCount, status);
  if (none) return WithRecordError(s, *none);
  return WithRecordError(
      s, PasswordOutcome(status, "the unit refused the password; the counters were not cleared",
                         "CLEARCOUNT"));
}

StepResult RunKeyLock(Session& s, const Args& a) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  UnitState& state = s.console.Unit();
  // Any argument other than "on" counts as off.
  const int wanted = a[0] == "on" ? 1 : 0;
  // A lock already in the wanted state ends the step as a success: no password is asked for,
  // nothing is sent and no record is written.
  if (state.keyLock == wanted) return Ok();
  // SwitchKeyLock works on this copy, which starts as the present state, so a cancelled step
  // writes back the value it found.
  uint8_t lockState = uint8_t(state.keyLock);
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  const auto none = TakePasswords(s, {"Password"}, kPasswordLimits, texts);
  const HandlerStatus status =
      none ? HandlerStatus::kCancelled : SwitchKeyLock(s.console, lockState, texts[0]).status;
  // As the Key Lock box shows it afterwards: the state the unit reported, or the one it had.
  state.keyLock = lockState;
  s.console.ShowFormValues();
  RecordAccess(s, Operation::kKeyLock, status);
  if (none) return WithRecordError(s, *none);
  StepResult r = PasswordOutcome(status,
                                 "the unit refused the password; its key lock is unchanged",
                                 "KEYLOCK");
  // An accepted password is not enough: the reported state must match too. With "on" wanted, kOk
  // and a lockState of 0 fail the step, while any value other than 0 passes as on.
  if (r.outcome == Verdict::kOk && (lockState != 0) != (wanted != 0)) {
    return WithRecordError(s, Failed("the unit did not change its key lock"));
  }
  return WithRecordError(s, r);
}

StepResult RunReadBuffer(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  // Filled by the callback, so that after ReadBuffer returns, a password that could not be had can
  // be told from a failure of the read itself.
  std::optional<StepResult> none;
  const auto check = [&]() -> HandlerOutcome<> {
    none = TakePasswords(s, {"Password"}, kCheckPasswordLimits, texts);
    if (none) return {HandlerStatus::kCancelled};
    return CheckPassword(s.console, texts[0]);
  };
  const std::string destination = ReadBufferPath(s.console.Frame().programDirectory);
  const HandlerOutcome<std::string> read = ReadBuffer(s.console, check, destination);
  // Checked before the status, which would otherwise hide the supply's own message behind one
  // about the read.
  if (none) return *none;
  switch (read.status) {
    case HandlerStatus::kOk: break;
    case HandlerStatus::kBusy: return Failed("another operation runs");
    case HandlerStatus::kRefused:
      return Failed("the unit refused the password; nothing was read");
    case HandlerStatus::kFileError:
      return Failed("the file " + destination + " could not be written");
    case HandlerStatus::kAddress:
      return Failed("the range the unit reports is not a valid range to read");
    case HandlerStatus::kFileSize:
      return Failed(FormatText("the unit reports the range %s-%s, which does not fit its buffer "
                               "(00000000-%08X): nothing was read",
                               s.console.Form().settingStart.c_str(),
                               s.console.Form().settingEnd.c_str(), unsigned(ReadBufferEnd())));
    default:
      return Failed("the buffer was not read back whole (" +
                    std::string(HandlerStatusText(read.status)) + ")");
  }
  StepResult r;
  r.lines.push_back("written: " + read.data);
  return r;
}

// Compares the unit's buffer with the loaded image by SHA-256 over the download range. Connection,
// image and range are checked before AttestBuffer gets the password callback, so nobody is
// prompted for a job that cannot start.
StepResult RunAttestBuffer(Session& s, const Args&) {
  if (auto r = NeedsConnection(s); r.outcome != Verdict::kOk) return r;
  if (s.console.Unit().image.imageFilePath.empty()) return Failed("no data file is loaded");
  const auto range = RangeToDownload(s.console);
  if (!range) return Failed("the data range is not valid: the start address must lie below the end");
  std::vector<std::string> texts;
  const SecretGuard wipe(texts);
  std::optional<StepResult> none;
  const auto check = [&]() -> HandlerOutcome<> {
    none = TakePasswords(s, {"Password"}, kCheckPasswordLimits, texts);
    if (none) return {HandlerStatus::kCancelled};
    return CheckPassword(s.console, texts[0]);
  };
  const HandlerOutcome<BufferAttestation> a =
      AttestBuffer(s.console, check, range->first, range->second);
  // Leaves before the record below: unlike the password change, counter and key lock steps, an
  // attestation without a password writes no cancelled entry here.
  if (none) return *none;
  const std::string where = RangeText(*range);
  // These three outcomes are kept out of the records; a refusal, a missing answer or a mismatch is
  // recorded, the last with both digests.
  if (a.status != HandlerStatus::kBusy && a.status != HandlerStatus::kNotConnected &&
      a.status != HandlerStatus::kFileError) {
    AccessRecord record = AccessRecordOf(s.console, Operation::kReadBuffer, a.status, s.station);
    record.attestedRange = where;
    record.bufferSha256 = a.data.unitSha256;
    record.imageSha256 = a.data.imageSha256;
    // Write stands before the test for an earlier error, so an earlier failure does not stop this
    // record from being written; only the first error text is kept.
    if (s.recorder && !s.recorder->Write(record) && s.recordError.empty()) {
      s.recordError = s.recorder->LastError();
    }
    TellRecorderNotice(s);
  }
  // The unit's status goes with every outcome: read whole and not the image is kOk.
  const auto done = [&](StepResult r) {
    r.status = a.status;
    return WithRecordError(s, std::move(r));
  };
  switch (a.status) {
    case HandlerStatus::kOk: break;
    case HandlerStatus::kBusy: return done(Failed("another operation runs"));
    case HandlerStatus::kFileError: return done(Failed("the image over " + where + " could not be read"));
    case HandlerStatus::kRefused:
      return done(Failed("the unit refused the password; nothing was read"));
    case HandlerStatus::kFileSize:
      return done(Failed(FormatText("the range %s does not fit the unit's buffer (00000000-%08X)",
                               where.c_str(), unsigned(ReadBufferEnd()))));
    default:
      return done(Failed("the buffer was not read back whole (" +
                         std::string(HandlerStatusText(a.status)) + ")"));
  }
  // kOk says only that the buffer was read whole; whether it matches the image is decided here,
  // and a mismatch fails the step with both digests in the message.
  if (!a.data.Holds()) {
    return done(Failed("the unit's buffer over " + where + " has SHA-256 " + a.data.unitSha256 +
                  ", the image's is " + a.data.imageSha256 + ": it does not hold the job's image"));
  }
  StepResult r;
  // Set on this path alone, so a failed attestation hands its digest on only in the message and
  // the record.
  r.attestedSha256 = a.data.unitSha256;
  r.lines.push_back("attested: the unit's buffer over " + where + " has the image's SHA-256 " +
                    a.data.unitSha256);
  return done(r);
}

}  // namespace ordevan::job
