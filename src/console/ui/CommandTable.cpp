#include "console/ui/CommandTable.h"

#include <algorithm>
#include <array>

namespace ordevan::ui {
namespace {

using enum Menu;

// Texts, prompts and tooltips are the operator's familiar ones, typing slips included.
constexpr std::array<CommandItem, 21> kCommands{{
    {cmd::kUsbConnect, File, "USB Connect", "", "Connect USB", "USB Connection"},
    {cmd::kUsbDisconnect, File, "USB Disconnect", "", "Disconnect USB", "USB Disconnection"},
    {cmd::kFileOpen, File, "&File Open", "Ctrl+O", "Open an hex filet", "Open"},
    {cmd::kAppExit, File, "E&xit", "", "Quit the Programmer", "Exit"},
    {cmd::kDownload, Execution, "Download\tF4", "F4", "Download",
     "Download a selected file to the buffer memory of Ordevan"},
    {cmd::kProgram, Execution, "Program\tF5", "F5", "Program",
     "Program the buffer Memory to devices"},
    {cmd::kVerify, Execution, "Verify\tF6", "F6", "Verify", "Compare devices wiht the buffer memory"},
    {cmd::kErase, Execution, "Erase\tF7", "F7", "Erase", "Erase devices"},
    {cmd::kBlankCheck, Execution, "BlankCheck\tF8", "F8", "Blank Check",
     "Check if devices are blank data (FF)"},
    // The keys of the two checksums are crossed against their menu texts, as operators know them.
    {cmd::kDeviceChecksum, Execution, "Device Checksum\tF9", "F10", "Device Checksum",
     "Get checksum from devices "},
    {cmd::kBufferChecksum, Execution, "Buffer Checksum\tF10", "F9", "Buffer Checksum",
     "Get checksum from the buffer memory"},
    {cmd::kDump, Execution, "Dump\tF11", "F11", "Dump",
     "View the data of device or data of buffer memory on PC screen."},
    {cmd::kReadBuffer, Execution, "Read Buffer\tF12", "F12", "Read Buffer",
     "Copy data in the the buffer memory to Intel hex format."},
    {cmd::kOptionAutoChipErase, ProgramOption, "Auto Chip Erase", "", "", ""},
    {cmd::kOptionAutoVerification, ProgramOption, "Auto Verification", "", "", ""},
    {cmd::kOptionAutoBlankChecking, ProgramOption, "Auto Blank Checking", "", "", ""},
    {cmd::kOptionAutoReadProtection, ProgramOption, "Auto Read Protection", "", "", ""},
    {cmd::kOptionSmart, ProgramOption, "SMART Option", "", "", ""},
    {cmd::kHelpManual, Help, "User's Manual", "", "", ""},
    {cmd::kHelpWebSite, Help, nullptr, "", "", ""},  // its text is the web address
    {cmd::kAppAbout, Help, "&About Ordevan...", "",
     "Display program information, version number and copyright", "About"},
}};

constexpr std::array<int, 16> kMainToolbar{
    cmd::kUsbConnect, cmd::kUsbDisconnect, 0,       cmd::kFileOpen,    cmd::kAppExit,
    0,                cmd::kDownload,      0,       cmd::kProgram,     cmd::kVerify,
    cmd::kErase,      cmd::kBlankCheck,    cmd::kDeviceChecksum,       cmd::kBufferChecksum,
    cmd::kDump,       cmd::kReadBuffer,
};

}  // namespace

std::span<const CommandItem> CommandTable() { return kCommands; }

// Scans from the front and returns the first row with this id, so ids must stay unique. The result
// is null for an id without a row, such as kOpenJob or the selectors, and for the toolbar's 0. A
// found row may still have a null text, as kHelpWebSite does.
const CommandItem* FindCommand(int id) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [id](const CommandItem& c) { return c.id == id; });
  return it == kCommands.end() ? nullptr : &*it;
}

std::span<const int> MainToolbarLayout() { return kMainToolbar; }

// kDownload is in the Execution menu and gives true; kUsbDisconnect is in File and gives false. An
// id without a row, such as kOpenJob, also gives false.
bool NeedsConnection(int id) {
  const CommandItem* c = FindCommand(id);
  return c && c->menu == Menu::Execution;
}

const char* MenuTitle(Menu menu) {
  // Without a default case, a compiler can warn when a new Menu value has no title here. The
  // ampersands mark the keyboard mnemonic.
  switch (menu) {
    case File: return "&File";
    case Execution: return "Execution";
    case ProgramOption: return "Program Option";
    case Help: return "&Help";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

}  // namespace ordevan::ui
