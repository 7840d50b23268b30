#include "imagefiles/ReadBuffer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "catalogue/DeviceDescriptor.h"
#include "console/Console.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ReadBufferHex.h"
#include "link/Exchange.h"
#include "link/Packet.h"
#include "platform/ReplacementFile.h"

namespace ordevan {
HandlerOutcome<std::string> ReadBufferToHexFile(Console& console, const std::string& destination) {
  CCommPort& port = console.Port();
  const FormTexts& form = console.Form();

  const std::optional<uint32_t> start = AddressTextToNumber(form.settingStart);
  if (!start) {
    console.Log(LogLine::kStartAddressError);
    return {HandlerStatus::kAddress};
  }
  const std::optional<uint32_t> end = AddressTextToNumber(form.settingEnd);
  if (!end) {
    console.Log(LogLine::kEndAddressError);
    return {HandlerStatus::kAddress};
  }
  if (*end < *start) {
    console.Log(LogLine::kRangeError);
    return {HandlerStatus::kAddress};
  }
  // The range is the unit's claim. Past its buffer, or past the largest image, it cannot be a
  // buffer worth reading, and reading it would fill the disk. The selected device does not
  // bound it: the unit may hold an image for a larger one.
  const uint32_t bufferEnd = ReadBufferEnd();
  if (*end > bufferEnd) {
    console.Log(LogLine::kBufferRangeError);
    console.MessageBox(console.View().BufferRangeNotice(*start, *end, bufferEnd),
                       MessageKind::Error);
    return {HandlerStatus::kFileSize};
  }

  console.Log(LogLine::kReadBufferBegins);
  ProgressScope progress(console.Ui(), Operation::kReadBuffer, "Read Buffer ");
  // The unit's image, of whatever origin: for this user only, as the image file is.
  platform::ReplacementFile file(destination, platform::Durability::kRenameOnly,
                                 platform::TemporaryNaming::kUnique,
                                 platform::FileAccess::kOwnerOnly);
  if (!file.Ok()) {
    console.Log(LogLine::kNoFile);
    return {HandlerStatus::kFileError};
  }

  ReadBufferHexBuilder builder(*start, *end);
  const auto showPercent = [&progress](int percent) {
    progress.Show(percent, PercentText("Read", percent));
  };
  std::array<uint8_t, kReadBufferReplySize> reply;
  std::string records;
  bool first = true;
  while (!builder.Done()) {
    console.Ui().PumpPaint();
    // Between pages nothing is half-asked: a stop leaves the file as it was before.
    if (console.StopRequested()) {
      console.Log(LogLine::kFail);
      return {HandlerStatus::kStopped};
    }
    uint8_t payload[readbuffer::kPayloadSize];
    PutLe32(payload + readbuffer::kAddress, builder.NextRequestAddress());
    const WireReply got =
        Exchange(port, cmd::kReadBuffer, payload, reply, {.firstOfSeries = first});
    first = false;
    // Rows from a page that did not come whole would be bytes the unit never sent.
    if (!got.Whole()) {
      console.Log(LogLine::kFail);
      return {StatusOf(got.status)};
    }
    records.clear();
    builder.AddReply(reply, records, showPercent);
    if (!file.Write(records)) {
      console.Log(LogLine::kNoFile);
      return {HandlerStatus::kFileError};
    }
  }
  if (!file.Write(std::string(kHexEndOfFile)) || !file.Commit()) {
    console.Log(LogLine::kNoFile);
    return {HandlerStatus::kFileError};
  }
  console.Log(LogLine::kCompleted);
  console.AppendLog(destination);
  console.Log(LogLine::kEmpty);
  return {HandlerStatus::kOk, destination};
}

uint32_t ReadBufferEnd() {
  return uint32_t(std::min<uint64_t>(kMaxImageBytes - 1, LargestMemoryEnd()));
}

std::string ReadBufferPath(const std::string& programDirectory) {
  return programDirectory + std::string(kReadBufferFileName);
}

HandlerOutcome<std::string> ReadBuffer(Console& console, const PasswordCheck& checkPassword,
                                       const std::string& destination) {
  UnitState& state = console.Unit();
  if (!state.connected) return {HandlerStatus::kNotConnected};
  if (!state.idle) return {HandlerStatus::kBusy};
  state.idle = 0;
  HandlerOutcome<std::string> outcome;
  const HandlerOutcome<> checked = checkPassword();
  if (checked.Ok()) {
    outcome = ReadBufferToHexFile(console, destination);
  } else {
    console.Tell(Notice::kPasswordError, MessageKind::Error);
    outcome.status = checked.status;
  }
  state.idle = 1;
  return outcome;
}

}  // namespace ordevan
