// Select Device when the device list cannot be rewritten: the operator's choice is not in the
// list, so nothing may be selected from it and nothing sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/DeviceListFile.h"
#include "catalogue/DeviceSelectionHandlers.h"
#include "support/CatalogueFinder.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

namespace fs = std::filesystem;
using testing::ChoiceNamed;
using testing::EntryNamed;
using testing::SimConsole;

std::vector<uint8_t> ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(SelectDeviceFailure, AListThatCannotBeWrittenSelectsNothingAndSendsNothing) {
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    SimConsole s;
    const fs::path list = s.Dir().Path() / "ListDevCombo.cvx";
    // An earlier run chose S3F94C8; this run has selected nothing yet.
    ASSERT_TRUE(SaveDeviceList(s.Dir().Path(), ChoiceNamed("S3F94C8")));
    LoadDeviceList(s.Con());
    if (connected) {
      ASSERT_TRUE(s.Connect());
    }
    const auto sentBefore = s.ReceivedKeywords();
    const FrameState frameBefore = s.Frame();
    const std::vector<uint8_t> listBefore = ReadAll(list);
    // Root cannot write a file where a directory stands.
    fs::create_directories(s.Dir().Path() / "ListDevCombo.cvx.tmp" / "keep");

    EXPECT_EQ(SelectDevice(s.Con(), ChoiceNamed("S3F4A0K")).status, HandlerStatus::kFileError);

    EXPECT_EQ(s.ReceivedKeywords(), sentBefore);
    EXPECT_EQ(s.Frame().deviceSelection, -1);
    EXPECT_EQ(s.Frame().deviceList, std::vector<DeviceListEntry>{EntryNamed("S3F94C8")});
    EXPECT_EQ(s.Frame().vddSelection, frameBefore.vddSelection);
    EXPECT_EQ(s.Frame().vppSelection, frameBefore.vppSelection);
    EXPECT_EQ(ReadAll(list), listBefore);
    const auto messages = s.Ui().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].kind, MessageKind::Warning);
    EXPECT_NE(messages[0].text.find("The device list " + list.string() + " could not be written."),
              std::string::npos)
        << messages[0].text;
    EXPECT_NE(messages[0].text.find("No device was selected and nothing was sent to the unit."),
              std::string::npos);

    // Once the list can be written again, the same choice goes through.
    fs::remove_all(s.Dir().Path() / "ListDevCombo.cvx.tmp");
    // Disconnected, only the form follows the device.
    EXPECT_EQ(SelectDevice(s.Con(), ChoiceNamed("S3F4A0K")).status,
              connected ? HandlerStatus::kOk : HandlerStatus::kNotConnected);
    EXPECT_EQ(s.Frame().deviceSelection, 0);
    EXPECT_EQ(s.Frame().deviceList[0], EntryNamed("S3F4A0K"));
  }
}

}  // namespace
}  // namespace ordevan
