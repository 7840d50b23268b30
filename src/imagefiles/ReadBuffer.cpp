#include "imagefiles/ReadBuffer.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>

#include "access/Passwords.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "imagefiles/HexImage.h"
#include "imagefiles/HexText.h"
#include "imagefiles/ImageFileIo.h"
#include "imagefiles/ReadBufferHex.h"
#include "link/Packet.h"

namespace ordevan {
namespace {

bool WriteText(PendingFile& file, const std::string& text) {
  return file.Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

}  // namespace

bool ReadBufferToHexFile(Console& console) {
  CCommPort& port = console.Port();
  const FormState& form = console.Form();
  Drain(port);

  const std::optional<uint32_t> start = AddressTextToNumber(form.settingStart);
  if (!start) {
    console.AppendLog("Error : Start Address");
    return false;
  }
  const std::optional<uint32_t> end = AddressTextToNumber(form.settingEnd);
  if (!end) {
    console.AppendLog("Error : End Address");
    return false;
  }
  if (*end < *start) {
    console.AppendLog("Error : Address");
    return false;
  }
  // The range is the unit's claim. Past the selected device's memory, or past the largest
  // image, it cannot be a buffer worth reading, and reading it would fill the disk.
  uint64_t limit = kMaxImageBytes - 1;
  DeviceDescriptor descriptor{};
  if (DecodeSelectedDevice(console, descriptor)) {
    limit = std::min<uint64_t>(limit, GetBe32(&descriptor[desc::kEndAddress]));
  }
  if (*end > limit) {
    console.AppendLog("Error : Address");
    return false;
  }

  console.AppendLog("Read Buffer Memory..");
  CProgressIndicator progress(console, "Read Buffer ");
  const std::string path = console.Frame().programDirectory + std::string(kReadBufferFileName);
  PendingFile file(path);
  if (!file.Ok()) {
    console.AppendLog("No File exist\n");
    return false;
  }

  ReadBufferHexBuilder builder(*start, *end);
  const auto showPercent = [&progress](int percent) {
    progress.SetPos(percent);
    progress.SetText(PercentText("Read", percent));
  };
  std::array<uint8_t, kReadBufferReplySize> reply;
  std::string records;
  while (!builder.Done()) {
    console.Ui().PumpPaint();
    uint8_t payload[readbuffer::kPayloadSize];
    PutLe32(payload + readbuffer::kAddress, builder.NextRequestAddress());
    const Packet request = BuildPacket(cmd::kReadBuffer, payload);
    port.Write(request.data(), int(request.size()));
    reply.fill(0);
    const int got = WaitReply(port, reply.data(), int(reply.size()), cmd::kReadBuffer.replyLength,
                              cmd::kReadBuffer.polls);
    // Rows from a page that did not come whole would be bytes the unit never sent.
    if (got < int(reply.size())) {
      console.AppendLog("Fail!!\r\n");
      return false;
    }
    records.clear();
    builder.AddReply(reply, records, showPercent);
    if (!WriteText(file, records)) {
      console.AppendLog("No File exist\n");
      return false;
    }
  }
  if (!WriteText(file, std::string(kHexEndOfFile)) || !file.Commit()) {
    console.AppendLog("No File exist\n");
    return false;
  }
  console.AppendLog("Completed!!");
  console.AppendLog(path);
  console.AppendLog("");
  return true;
}

void OnReadBuffer(Console& console) {
  FormState& form = console.Form();
  if (!form.connected || !form.idle) return;
  form.idle = 0;
  if (CheckPassword(console)) {
    ReadBufferToHexFile(console);
  } else {
    console.MessageBox(kPasswordErrorMessage, MessageKind::Error);
  }
  form.idle = 1;
}

}  // namespace ordevan
