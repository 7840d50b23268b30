#pragma once
// The records as values: one per Download, Program, Verify, Erase and Blank Check, one per cycle
// of a station, one per change of the unit's password, counters or key lock. Built from
// outcomes, with the failure mask kept as bits and the unit's facts as numbers; words only where
// a record is written out (RecordJson), and read back only through RecordWords.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "console/FormTexts.h"
#include "console/HandlerOutcome.h"
#include "console/Operation.h"
#include "console/OperationOutcome.h"
#include "console/SocketMask.h"
#include "imagefiles/DataFileProblem.h"
#include "link/Codecs.h"

namespace ordevan {

enum class RecordKind : uint8_t { kOperation, kCycle, kAccess };

// The version of the record lines written now. Lines without a schema are version 1: the
// operation lines of earlier consoles, which readers still take. Version 3 added the record's
// id, the console's version, the time's milliseconds, the job file's SHA-256, the work order,
// the product and the hash chain; a sealed job's package SHA-256 and signer key id came
// with its package. Version 4 writes an operation's and a cycle step's sockets in the words of
// every socket result (pass, fail, and empty for a socket marked empty for the shift; readers
// take unknown too) instead of "Success", "Done" and "Fail", which readers still take in the
// lines before it; a cycle's sockets may say empty from it on.
inline constexpr int kRecordSchema = 4;

// Who works where on what, for the records: the station's name, the operator, the lot, the work
// order and the product; the job file run, and the cycle an operation belongs to. What is empty
// the console's configuration gives, where it has it.
struct RecordStation {
  std::string station;
  std::string operatorName;
  std::string lot;
  std::optional<uint64_t> cycle;
  std::string workOrder;
  std::string product;
  std::string jobSha256;  // of the job file's bytes as they were read, when a job runs
  // A sealed job's package: its SHA-256 and the id of the key that signed it.
  std::string packageSha256;
  std::string signerKeyId;
  // The sockets marked empty for the shift: their results are recorded as "empty".
  SocketMask emptySockets;
};

// The fields every kind of record starts with.
struct RecordHead {
  std::string recordId;  // a UUID of version 7, made with the record
  std::string time;      // "2024-05-06T12:03:27.118Z"
  std::string version;   // the console's
  std::string host;
  RecordStation who;  // the station's name resolved (never empty)
  std::string port;
};

// The unit as the console last heard from it.
struct UnitSnapshot {
  UnitInfo unit;  // its firmware and option bits as the console holds them, reported or not
  // A GETINFO answered: the device, the voltages, the range and the checksum are the unit's.
  bool reported = false;
};

// The data file loaded and the image made of it, as File Open left them: the range and the
// checksum as the form holds them (texts the operator may have typed), the name without its
// folder.
struct ImageIdentity {
  bool loaded = false;  // an image file is there
  std::string dataFile;
  std::string fileChecksum, dataStart, dataEnd;
  std::string fileSha256;  // of the bytes File Open read; a station's cycles carry it
  DataFileFormat format = DataFileFormat::kBinary;  // what the file was read as
  std::string imageName;  // the name its S0 header gave, else empty
};

struct UnitCounters {
  uint32_t success = 0;
  uint32_t fail = 0;
  bool operator==(const UnitCounters&) const = default;
};

struct OperationRecord {
  RecordHead head;
  UnitSnapshot unit;
  ImageIdentity image;
  Operation operation = Operation::kDownload;
  OperationOutcome outcome;
  // As the console shows them after the operation; none after a Program whose counters the
  // unit did not report (the console still shows those from before).
  std::optional<UnitCounters> counters;
  // Sockets that held no part (marked empty for the shift): "empty" whatever the unit said.
  SocketMask empty;
};

// One step of a station's cycle as it came out.
struct CycleStep {
  std::string name;  // "program", "verify", "buffer-checksum", ...
  Verdict verdict = Verdict::kFailed;
  std::optional<HandlerStatus> status;
  // A socket operation's results, when its command went out.
  std::optional<SocketResults> sockets;
  // A reading's eight values (socket-counts): information, never a socket's result.
  std::optional<SocketTexts> readings;
  std::optional<std::string> checksum;
  std::string detail;
  std::string recoveredBy;
  // Found again after the unit was lost: the writer settings sent to it again, and whether
  // another unit answered.
  std::vector<std::string> settingsRestored;
  bool otherUnit = false;
  long long durationMs = 0;
};

// One cycle of a station, one insertion of eight parts.
struct CycleRecord {
  RecordHead head;  // the time the cycle began; the cycle number in head.who
  UnitSnapshot unit;
  ImageIdentity image;
  std::optional<SocketTexts> socketIds;  // read once when the station was set up
  std::optional<UnitCounters> countersBefore, countersAfter;
  std::vector<CycleStep> steps;
  // Why the cycle ended before its last step, when it did.
  std::string detail;
  // The SHA-256 the unit's buffer attested over the job's range at the setup, when it did.
  std::string bufferSha256;
  long long durationMs = 0;

  // Sockets that held no part (marked empty for the shift): recorded as "empty", neither
  // failed nor passed.
  SocketMask empty;
  // Judged from the steps by JudgeCycle: the sockets that failed the cycle (never an empty
  // one), when it gave every socket a result.
  Verdict outcome = Verdict::kFailed;
  std::optional<SocketMask> failed;
};

// A change of the unit's password (kPasswordChange), counters (kClearCount) or key lock
// (kKeyLock). Never a password.
struct AccessRecord {
  RecordHead head;
  Operation operation = Operation::kKeyLock;
  HandlerStatus status = HandlerStatus::kOk;
  std::optional<bool> keyLock;  // the key lock's state the console then shows
  // A buffer attestation (operation kReadBuffer): the range read, the SHA-256 of the unit's
  // bytes over it (empty when they did not come whole) and of the image's.
  std::optional<std::string> attestedRange;
  std::string bufferSha256, imageSha256;
};

// A record written out before and kept as its line (a cycle's journal note), to be written
// again as it is.
struct WrittenRecord {
  std::string line;  // one JSON object, no line end
};

using Record = std::variant<OperationRecord, CycleRecord, AccessRecord, WrittenRecord>;

}  // namespace ordevan
