#include "window/CommandTable.h"

#include <algorithm>
#include <array>

namespace ordevan::ui {
namespace {

using enum Menu;

// Texts, prompts and tooltips are the operator's familiar ones, typing slips included.
constexpr std::array<CommandItem, 21> kCommands{{
    {command_id::kUsbConnect, File, "USB Connect", "", "Connect USB", "USB Connection"},
    {command_id::kUsbDisconnect, File, "USB Disconnect", "", "Disconnect USB", "USB Disconnection"},
    {command_id::kFileOpen, File, "&File Open", "Ctrl+O", "Open an hex filet", "Open"},
    {command_id::kAppExit, File, "E&xit", "", "Quit the Programmer", "Exit"},
    {command_id::kDownload, Execution, "Download\tF4", "F4", "Download",
     "Download a selected file to the buffer memory of Ordevan"},
    {command_id::kProgram, Execution, "Program\tF5", "F5", "Program",
     "Program the buffer Memory to devices"},
    {command_id::kVerify, Execution, "Verify\tF6", "F6", "Verify", "Compare devices wiht the buffer memory"},
    {command_id::kErase, Execution, "Erase\tF7", "F7", "Erase", "Erase devices"},
    {command_id::kBlankCheck, Execution, "BlankCheck\tF8", "F8", "Blank Check",
     "Check if devices are blank data (FF)"},
    // The keys of the two checksums are crossed against their menu texts, as operators know them.
    {command_id::kDeviceChecksum, Execution, "Device Checksum\tF9", "F10", "Device Checksum",
     "Get checksum from devices "},
    {command_id::kBufferChecksum, Execution, "Buffer Checksum\tF10", "F9", "Buffer Checksum",
     "Get checksum from the buffer memory"},
    {command_id::kDump, Execution, "Dump\tF11", "F11", "Dump",
     "View the data of device or data of buffer memory on PC screen."},
    {command_id::kReadBuffer, Execution, "Read Buffer\tF12", "F12", "Read Buffer",
     "Copy data in the the buffer memory to Intel hex format."},
    {command_id::kOptionAutoChipErase, ProgramOption, "Auto Chip Erase", "", "", ""},
    {command_id::kOptionAutoVerification, ProgramOption, "Auto Verification", "", "", ""},
    {command_id::kOptionAutoBlankChecking, ProgramOption, "Auto Blank Checking", "", "", ""},
    {command_id::kOptionAutoReadProtection, ProgramOption, "Auto Read Protection", "", "", ""},
    {command_id::kOptionSmart, ProgramOption, "SMART Option", "", "", ""},
    {command_id::kHelpManual, Help, "User's Manual", "", "", ""},
    {command_id::kHelpWebSite, Help, nullptr, "", "", ""},  // its text is the web address
    {command_id::kAppAbout, Help, "&About Ordevan...", "",
     "Display program information, version number and copyright", "About"},
}};

constexpr std::array<int, 16> kMainToolbar{
    command_id::kUsbConnect, command_id::kUsbDisconnect, 0,       command_id::kFileOpen,    command_id::kAppExit,
    0,                command_id::kDownload,      0,       command_id::kProgram,     command_id::kVerify,
    command_id::kErase,      command_id::kBlankCheck,    command_id::kDeviceChecksum,       command_id::kBufferChecksum,
    command_id::kDump,       command_id::kReadBuffer,
};

}  // namespace

std::span<const CommandItem> CommandTable() { return kCommands; }

const CommandItem* FindCommand(int id) {
  const auto it = std::find_if(kCommands.begin(), kCommands.end(),
                               [id](const CommandItem& c) { return c.id == id; });
  return it == kCommands.end() ? nullptr : &*it;
}

std::span<const int> MainToolbarLayout() { return kMainToolbar; }

bool NeedsConnection(int id) {
  const CommandItem* c = FindCommand(id);
  return c && c->menu == Menu::Execution;
}

const char* MenuTitle(Menu menu) {
  switch (menu) {
    case File: return "&File";
    // The Alt letters of these two are the window's own.
    case Execution: return "&Execution";
    case ProgramOption: return "&Program Option";
    case Help: return "&Help";
  }
  return "";
}

}  // namespace ordevan::ui
