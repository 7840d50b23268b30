#include "console/ui/CommandHandlers.h"

#include "catalogue/DeviceSelectionHandlers.h"
#include "console/Console.h"
#include "console/SelectorHandlers.h"
#include "console/ui/CMainFrame.h"
#include "console/ui/CMelvanView.h"
#include "console/ui/CommandTable.h"
#include "imagefiles/FileOpen.h"
#include "link/Connection.h"
#include "link/WriterSettings.h"
#include "operations/Operations.h"

namespace ordevan::ui {

void InstallCommandHandlers(CMainFrame& frame, Console& console) {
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
  frame.SetHandler(cmd::kDownload, [c] { OnDownload(*c); });
  frame.SetHandler(cmd::kProgram, [c] { OnProgram(*c); });
  frame.SetHandler(cmd::kVerify, [c] { OnVerify(*c); });
  frame.SetHandler(cmd::kErase, [c] { OnErase(*c); });
  frame.SetHandler(cmd::kBlankCheck, [c] { OnBlankCheck(*c); });
  frame.SetHandler(cmd::kDeviceChecksum, [c] { OnDeviceChecksum(*c); });
  frame.SetHandler(cmd::kBufferChecksum, [c] { OnBufferChecksum(*c); });

  // Still to come with their subsystems: Dump (32774), Read Buffer (32783),
  // Clear Count (1149), Password Change (1151), Key Lock (1210) and Enter in the address
  // boxes (1010, 1011).
}

}  // namespace ordevan::ui
