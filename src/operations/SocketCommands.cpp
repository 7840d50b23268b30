// Verify, Erase, Blank Check and the two checksums: one socket command each.
#include "console/Console.h"
#include "link/Packet.h"
#include "operations/Operations.h"
#include "operations/SocketResults.h"

namespace ordevan {
namespace {

// Verify, Erase and Blank Check: the mask says which sockets failed.
bool RunMaskExchange(Console& console, std::string_view header, SocketTexts opening,
                     const CommandSpec& command, std::string_view successText,
                     const char* progressCaption) {
  SocketExchange exchange{header, std::move(opening), command, progressCaption,
                          [&console, successText](std::span<const uint8_t> reply) {
                            ShowSocketResults(console, successText, kFailText,
                                              reply[result::kFailureMask]);
                            console.AppendLog("   complete!!\r\n");
                          }};
  return RunSocketExchange(console, exchange);
}

bool RunChecksumExchange(Console& console, std::string_view header, const CommandSpec& command) {
  if (!console.Form().connected) return false;
  SocketExchange exchange{header, SocketLabels(), command, nullptr,
                          [&console](std::span<const uint8_t> reply) {
                            const unsigned sum = GetBe16(&reply[result::kChecksum]);
                            console.AppendLog(FormatText("  : %04X\r\n", sum));
                          }};
  return RunSocketExchange(console, exchange);
}

bool ConnectedAndIdle(Console& console) {
  const FormState& form = console.Form();
  return form.connected && form.idle;
}

}  // namespace

bool VerifySockets(Console& console) {
  return RunMaskExchange(console, " [  Verify  ] ", SocketLabels(), cmd::kVerify, kSuccessText,
                         "Verify..");
}

bool EraseSockets(Console& console) {
  return RunMaskExchange(console, " [  Chip Erase  ] ", SocketLabels(), cmd::kErase, kDoneText,
                         nullptr);
}

bool BlankCheckSockets(Console& console) {
  return RunMaskExchange(console, " [  Blank Check  ] ", AllSockets(kBlankCheckText),
                         cmd::kBlankCheck, kSuccessText, nullptr);
}

bool ReadDeviceChecksum(Console& console) {
  return RunChecksumExchange(console, " [ Device Checksum ] ", cmd::kChecksum);
}

bool ReadBufferChecksum(Console& console) {
  return RunChecksumExchange(console, " [ Buffer Checksum ] ", cmd::kBufChecksum);
}

void OnVerify(Console& console) {
  if (!ConnectedAndIdle(console)) return;
  console.Form().idle = 0;
  VerifySockets(console);
  console.Form().idle = 1;
}

// Erase leaves the idle flag alone.
void OnErase(Console& console) {
  if (!ConnectedAndIdle(console)) return;
  EraseSockets(console);
}

void OnBlankCheck(Console& console) {
  if (!ConnectedAndIdle(console)) return;
  console.Form().idle = 0;
  BlankCheckSockets(console);
  console.Form().idle = 1;
}

void OnDeviceChecksum(Console& console) {
  if (!ConnectedAndIdle(console)) return;
  console.Form().idle = 0;
  ReadDeviceChecksum(console);
  console.Form().idle = 1;
}

// The exchange itself ends at once when disconnected; the idle flag stays as it is.
void OnBufferChecksum(Console& console) {
  if (!console.Form().idle) return;
  ReadBufferChecksum(console);
}

}  // namespace ordevan
