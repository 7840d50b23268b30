#pragma once
// Every command of the main frame: menu, text, key, toolbar, prompt and tooltip. The frame
// builds its menus, toolbars and accelerators from this one table.
#include <span>

namespace ordevan::ui {

// Command ids, also each QAction's objectName ("command_<id>").
namespace command_id {
inline constexpr int kUsbConnect = 32963;
inline constexpr int kUsbDisconnect = 32964;
inline constexpr int kFileOpen = 57601;
inline constexpr int kAppExit = 57665;
inline constexpr int kDownload = 32769;
inline constexpr int kProgram = 32771;
inline constexpr int kVerify = 32772;
inline constexpr int kBlankCheck = 32773;
inline constexpr int kDump = 32774;
inline constexpr int kDeviceChecksum = 32775;
inline constexpr int kBufferChecksum = 32776;
inline constexpr int kErase = 32778;
inline constexpr int kReadBuffer = 32783;
inline constexpr int kOptionAutoChipErase = 32784;
inline constexpr int kOptionAutoVerification = 32785;
inline constexpr int kOptionAutoBlankChecking = 32786;
inline constexpr int kOptionAutoReadProtection = 32787;
inline constexpr int kOptionSmart = 32790;
inline constexpr int kHelpManual = 32916;
inline constexpr int kHelpWebSite = 32917;
inline constexpr int kAppAbout = 57664;
// Selector toolbar.
inline constexpr int kSelectDevice = 32918;
inline constexpr int kVddLabel = 32842;
inline constexpr int kVppLabel = 32844;
// The selectors take the place of toolbar buttons; their ids are control ids.
inline constexpr int kDeviceSelector = 1446;
inline constexpr int kVddSelector = 1448;
inline constexpr int kVppSelector = 1449;
// The window's own commands, beyond the table: production mode.
inline constexpr int kOpenJob = 32980;
inline constexpr int kLeaveProduction = 32981;
// F1: the manual that came with the program, in the window's own help window.
inline constexpr int kHelpContents = 32982;
// Production mode's cycle: Space, Enter or the configured cycle key (a foot switch).
inline constexpr int kRunCycle = 32983;
}  // namespace command_id

enum class Menu { File, Execution, ProgramOption, Help };

struct CommandItem {
  int id;
  Menu menu;
  const char* text;     // menu item text; a key after "\t" is only shown, never parsed
  const char* key;      // QKeySequence text, empty when none; F9/F10 are crossed on purpose
  const char* prompt;   // message pane while hovering; empty when none
  const char* tooltip;  // empty when none
};

// In menu order.
std::span<const CommandItem> CommandTable();
const CommandItem* FindCommand(int id);

// Main toolbar, left to right; 0 is a separator.
std::span<const int> MainToolbarLayout();

// The Execution items, which need a connected unit.
bool NeedsConnection(int id);

const char* MenuTitle(Menu menu);

}  // namespace ordevan::ui
