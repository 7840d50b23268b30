#include "window/CommandHandlers.h"

#include "access/Counters.h"
#include "access/KeyLock.h"
#include "access/Passwords.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "session/SelectorHandlers.h"
#include "window/CMainFrame.h"
#include "window/CMelvanView.h"
#include "window/AuditTrail.h"
#include "window/CommandTable.h"
#include "window/ProductionJob.h"
#include "window/ProductionLock.h"
#include "window/QtUi.h"
#include "window/ResultPanel.h"
#include "window/ResultPresentation.h"
#include "dump/DumpData.h"
#include "firmware/Firmware.h"
#include "imagefiles/FileOpen.h"
#include "imagefiles/ReadBuffer.h"
#include "session/Connection.h"
#include "session/WriterSettings.h"
#include "operations/Operations.h"
#include "records/RecordFile.h"

namespace ordevan::ui {

namespace {

// USB Connect; under the "ask" policy the operator answers the maintenance question.
void UsbConnect(Console& console, QtUi& ui) {
  const ConnectOutcome found = OnUsbConnect(console);
  if (found.status != HandlerStatus::kMaintenanceAsked) return;
  MaintainAtConnect(console, found, ui.ConfirmMaintenance(MaintenanceQuestion(found.data)));
}

void SelectDeviceCommand(Console& console, QtUi& ui) {
  if (SelectDeviceRefusal(console) != HandlerStatus::kOk) return;
  if (const std::optional<DeviceChoice> choice = ui.RunSelectDeviceDialog()) {
    SelectDevice(console, *choice);
  }
}

// The status bar names the format the file was read as, or why it was refused.
void FileOpenCommand(CMainFrame& frame, Console& console, QtUi& ui) {
  if (!console.Unit().idle) return;
  const std::optional<DataFileChoice> choice = ui.ChooseDataFile();
  if (!choice) return;
  const HandlerOutcome<DataFileProblem> opened = LoadDataFile(console, *choice);
  const std::string line = FileOpenStatusLine(opened, console.Unit().image);
  if (!line.empty()) frame.ShowActivity(QString::fromStdString(line));
}

void DumpCommand(Console& console, QtUi& ui) {
  if (DumpRefusal(console) != HandlerStatus::kOk) return;
  DumpDataModel model(console);
  model.Open();
  ui.RunDumpDialog(model);
}

// Read Buffer's password check is the Check Password dialog, opened once Read Buffer's own
// checks have passed: its one press is CHECK_PW, "Cancel" a check that was not passed. The
// transfer runs once the dialog has closed.
HandlerStatus ReadBufferCommand(Console& console, QtUi& ui, ProductionLock& lock) {
  const auto check = [&console, &ui, &lock] {
    HandlerOutcome<> checked{HandlerStatus::kCancelled};
    ui.RunCheckPasswordDialog([&](std::string& password) {
      checked.status = lock.SendPassword([&] { return CheckPassword(console, password).status; });
      return checked.Ok();
    });
    return checked;
  };
  return ReadBuffer(console, check, ReadBufferPath(console.Frame().programDirectory)).status;
}

// The dialogs that stay open after a press the unit refused: each press is one operation, the
// last one's outcome is the command's; "Exit" before any press is kCancelled.
// While production mode holds, each press is one of its password tries.
HandlerStatus PasswordChangeCommand(Console& console, QtUi& ui, ProductionLock& lock) {
  HandlerOutcome<> last{HandlerStatus::kCancelled};
  ui.RunPasswordChangeDialog([&](std::string& current, std::string& next) {
    last.status = lock.SendPassword([&] { return ChangePassword(console, current, next).status; });
    return last.Ok();
  });
  return last.status;
}

HandlerStatus ClearCountCommand(Console& console, QtUi& ui, ProductionLock& lock) {
  HandlerOutcome<> last{HandlerStatus::kCancelled};
  ui.RunClearCountDialog([&](std::string& password) {
    last.status = lock.SendPassword([&] { return ClearCount(console, password).status; });
    return last.Ok();
  });
  console.ShowFormValues();
  return last.status;
}

// The Key Lock box has already changed its mark when its click arrives: it holds the state
// asked for, the unit is in the other one. When the dialog closes the box shows the unit's
// state as the dialog left it: after "Exit" the one it had, after a press that worked the one
// the unit reported.
HandlerOutcome<uint8_t> KeyLockCommand(Console& console, QtUi& ui, ProductionLock& lock) {
  UnitState& state = console.Unit();
  console.TakeFormValues();
  uint8_t lockState = uint8_t(state.keyLock ^ 1);
  HandlerOutcome<> last{HandlerStatus::kCancelled};
  ui.RunKeyLockDialog([&lockState] { return KeyLockCaption(lockState); },
                      [&](std::string& password) {
                        last.status = lock.SendPassword([&] {
                          return SwitchKeyLock(console, lockState, password).status;
                        });
                        return last.Ok();
                      });
  state.keyLock = lockState;
  console.ShowFormValues();
  return {last.status, lockState};
}

}  // namespace

void InstallCommandHandlers(CMainFrame& frame, Console& console, QtUi& ui,
                            ProductionMode& production, ProductionLock& lock) {
  Console* c = &console;
  CMainFrame* f = &frame;
  ProductionMode* p = &production;
  ProductionLock* l = &lock;

  // Another unit may answer after these: the job checks it again. A job production mode holds
  // but has not opened yet opens on the unit found.
  frame.SetHandler(command_id::kUsbConnect, [c, &ui, p, l] {
    UsbConnect(*c, ui);
    p->UnitChanged();
    l->UnitConnected();
  });
  frame.SetHandler(command_id::kUsbDisconnect, [c, p] {
    OnUsbDisconnect(*c);
    p->UnitChanged();
  });
  frame.SetHandler(command_id::kOpenJob, [l] { l->OpenJob(); });
  frame.SetHandler(command_id::kLeaveProduction, [l] { l->Leave(); });
  frame.SetHandler(command_id::kRunCycle, [l] { l->RunCycle(); });

  // Device, VDD and VPP.
  frame.SetHandler(command_id::kSelectDevice, [c, &ui] { SelectDeviceCommand(*c, ui); });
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

  frame.SetHandler(command_id::kFileOpen, [c, f, &ui] { FileOpenCommand(*f, *c, ui); });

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
  for (const auto& item : recorded) {
    const Operation operation = item.operation;
    frame.SetHandler(item.id, [l, operation] { l->RunOperation(operation); });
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

  frame.SetHandler(command_id::kDump, [c, &ui] { DumpCommand(*c, ui); });
  // Where the window shows a bare "Error : Password!", the status bar says why and what now.
  const auto passwordLine = [f, l](Operation operation, HandlerStatus status) {
    if (const QString line = l->PasswordLine(operation, status); !line.isEmpty()) {
      f->ShowActivity(line);
    }
  };
  frame.SetHandler(command_id::kReadBuffer, [c, f, &ui, l, passwordLine] {
    const HandlerStatus status = ReadBufferCommand(*c, ui, *l);
    f->ShowOperationResult(Operation::kReadBuffer, status, {});
    passwordLine(Operation::kReadBuffer, status);
  });

  // The form's buttons and the Key Lock box.
  frame.SetHandler(ctl::kClearCount, [c, &ui, p, l, passwordLine] {
    const HandlerStatus status = ClearCountCommand(*c, ui, *l);
    RecordAccessChange(p->Recorder(), l->Station(), *c, Operation::kClearCount, status);
    passwordLine(Operation::kClearCount, status);
  });
  frame.SetHandler(ctl::kPasswordChange, [c, &ui, p, l, passwordLine] {
    const HandlerStatus status = PasswordChangeCommand(*c, ui, *l);
    RecordAccessChange(p->Recorder(), l->Station(), *c, Operation::kPasswordChange, status);
    passwordLine(Operation::kPasswordChange, status);
  });
  frame.SetHandler(ctl::kKeyLock, [c, &ui, p, l, passwordLine] {
    const HandlerOutcome<uint8_t> switched = KeyLockCommand(*c, ui, *l);
    RecordAccessChange(p->Recorder(), l->Station(), *c, Operation::kKeyLock, switched.status,
                       switched.data);
    passwordLine(Operation::kKeyLock, switched.status);
  });

  // Enter in the address boxes. The box lets the key go on to the form whatever the filter
  // decides, and the form does nothing more with it, so a key the filter leaves is passed on.
  for (int id : {ctl::kStartAddress, ctl::kEndAddress}) {
    frame.SetHandler(id, [c, id] {
      OnFormKeyDown(*c, FormKeyMessage{FormKeyMessage::Kind::KeyDown, true, id});
    });
  }
}

}  // namespace ordevan::ui
