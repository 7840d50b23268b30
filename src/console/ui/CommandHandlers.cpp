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
#include "console/ui/ResultPresentation.h"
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

  frame.SetHandler(command_id::kUsbConnect, [c] { OnUsbConnect(*c); });
  frame.SetHandler(command_id::kUsbDisconnect, [c] { OnUsbDisconnect(*c); });

  // Device, VDD and VPP.
  frame.SetHandler(command_id::kSelectDevice, [c] { OnSelectDevice(*c); });
  frame.SetHandler(command_id::kDeviceSelector, [c] { OnDeviceSelChange(*c); });
  frame.SetHandler(command_id::kVddSelector, [c] { OnVddSelChange(*c); });
  frame.SetHandler(command_id::kVppSelector, [c] { OnVppSelChange(*c); });

  // Program options: the check boxes, and the menu items with their update handlers.
  for (int id : kOptionCheckIds) frame.SetHandler(id, [c] { OnProgramOptionClicked(*c); });
  const struct {
    int id;
    std::size_t option;
  } menuOptions[] = {
      {command_id::kOptionAutoChipErase, option_bit::kAutoChipErase},
      {command_id::kOptionAutoVerification, option_bit::kAutoVerification},
      {command_id::kOptionAutoBlankChecking, option_bit::kAutoBlankChecking},
      {command_id::kOptionAutoReadProtection, option_bit::kAutoReadProtection},
      {command_id::kOptionSmart, option_bit::kSmartOption},
  };
  for (const auto& item : menuOptions) {
    const std::size_t option = item.option;
    frame.SetHandler(item.id, [c, option] { OnToggleProgramOption(*c, option); });
    frame.SetUpdateHandler(item.id, [c, option] {
      const MenuItemState state = UpdateProgramOptionItem(*c, option);
      return CommandState{state.enabled, state.checked};
    });
  }

  frame.SetHandler(command_id::kFileOpen, [c] { OnFileOpen(*c); });

  // Execution.
  // Download and the socket operations, each leaving its cycle record when recording.
  const struct {
    int id;
    Operation operation;
  } recorded[] = {{command_id::kDownload, Operation::kDownload},
                  {command_id::kProgram, Operation::kProgram},
                  {command_id::kVerify, Operation::kVerify},
                  {command_id::kErase, Operation::kErase},
                  {command_id::kBlankCheck, Operation::kBlankCheck}};
  CMainFrame* f = &frame;
  for (const auto& item : recorded) {
    const Operation operation = item.operation;
    frame.SetHandler(item.id, [c, f, operation, recorder] {
      if (HasSocketResults(operation)) f->ClearSocketResults();
      const OperationOutcome outcome = RunAndRecord(*c, operation, recorder);
      f->ShowOperationResult(operation, outcome.status, outcome.failureMask);
    });
  }
  // The checksums show the socket labels anew: the last marks no longer stand beside them.
  frame.SetHandler(command_id::kDeviceChecksum, [c, f] {
    f->ClearSocketResults();
    f->ShowOperationResult(Operation::kDeviceChecksum, OnDeviceChecksum(*c).status, {});
  });
  frame.SetHandler(command_id::kBufferChecksum, [c, f] {
    f->ClearSocketResults();
    f->ShowOperationResult(Operation::kBufferChecksum, OnBufferChecksum(*c).status, {});
  });

  frame.SetHandler(command_id::kDump, [c] { OnDump(*c); });
  frame.SetHandler(command_id::kReadBuffer, [c, f] {
    f->ShowOperationResult(Operation::kReadBuffer, OnReadBuffer(*c).status, {});
  });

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
