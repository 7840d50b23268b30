#include "console/ui/CommandHandlers.h"

#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "session/SelectorHandlers.h"
#include "console/ui/CMainFrame.h"
#include "console/ui/CMelvanView.h"
#include "console/ui/CommandTable.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/ReadBuffer.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"
#include "records/CycleRecorder.h"

namespace ordevan::ui {

void InstallCommandHandlers(CMainFrame& frame, Console& console, CycleRecorder* recorder) {
  Console* c = &console;

  frame.SetHandler(cmd::kUsbConnect, [c] { OnUsbConnect(*c); });
  frame.SetHandler(cmd::kUsbDisconnect, [c] { OnUsbDisconnect(*c); });

  // Device, VDD and VPP.
  frame.SetHandler(cmd::kSelectDevice, [c] { OnSelectDevice(*c); });
  frame.SetHandler(cmd::kDeviceSelector, [c] { OnDeviceSelChange(*c); });
  frame.SetHandler(cmd::kVddSelector, [c] { OnVddSelChange(*c); });
  frame.SetHandler(cmd::kVppSelector, [c] { OnVppSelChange(*c); });

  // Program options: the check boxes, and the menu items with their update handlers.
  for (int id : kOptionCheckIds) frame.SetHandler(id, [c] { OnProgramOptionClicked(*c); });
  const struct {
    int id;
    std::size_t option;
  } menuOptions[] = {
      {cmd::kOptionAutoChipErase, option_bit::kAutoChipErase},
      {cmd::kOptionAutoVerification, option_bit::kAutoVerification},
      {cmd::kOptionAutoBlankChecking, option_bit::kAutoBlankChecking},
      {cmd::kOptionAutoReadProtection, option_bit::kAutoReadProtection},
      {cmd::kOptionSmart, option_bit::kSmartOption},
  };
  for (const auto& item : menuOptions) {
    const std::size_t option = item.option;
    frame.SetHandler(item.id, [c, option] { OnToggleProgramOption(*c, option); });
    frame.SetUpdateHandler(item.id, [c, option] {
      const MenuItemState state = UpdateProgramOptionItem(*c, option);
      return CommandState{state.enabled, state.checked};
    });
  }

  frame.SetHandler(cmd::kFileOpen, [c] { OnFileOpen(*c); });

  // Execution.
  // Download and the socket operations, each leaving its cycle record when recording.
  const struct {
    int id;
    Operation operation;
  } recorded[] = {{cmd::kDownload, Operation::kDownload},
                  {cmd::kProgram, Operation::kProgram},
                  {cmd::kVerify, Operation::kVerify},
                  {cmd::kErase, Operation::kErase},
                  {cmd::kBlankCheck, Operation::kBlankCheck}};
  for (const auto& item : recorded) {
    const Operation operation = item.operation;
    frame.SetHandler(item.id, [c, operation, recorder] { RunAndRecord(*c, operation, recorder); });
  }
  frame.SetHandler(cmd::kDeviceChecksum, [c] { OnDeviceChecksum(*c); });
  frame.SetHandler(cmd::kBufferChecksum, [c] { OnBufferChecksum(*c); });

  frame.SetHandler(cmd::kDump, [c] { OnDump(*c); });
  frame.SetHandler(cmd::kReadBuffer, [c] { OnReadBuffer(*c); });

  // The form's buttons and the Key Lock box.
  frame.SetHandler(ctl::kClearCount, [c] { OnClearCount(*c); });
  frame.SetHandler(ctl::kPasswordChange, [c] { OnPasswordChange(*c); });
  frame.SetHandler(ctl::kKeyLock, [c] { OnKeyLockClicked(*c); });

  // Enter in the address boxes. The box lets the key go on to the form whatever the filter
  // decides, and the form does nothing more with it, so a key the filter leaves is passed on.
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) {
    frame.SetHandler(id, [c, id] {
      OnFormKeyDown(*c, FormKeyMessage{FormKeyMessage::Kind::KeyDown, true, id});
    });
  }
}

}  // namespace ordevan::ui
