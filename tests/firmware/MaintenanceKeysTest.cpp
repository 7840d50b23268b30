#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "FirmwareFixture.h"
#include "firmware/Firmware.h"
#include "session/Connection.h"

namespace ordevan {
namespace {

using testing::ConnectQuietly;
using testing::SimConsole;
using Kind = FormKeyMessage::Kind;

FormKeyMessage Enter(int control) { return {Kind::KeyDown, true, control}; }

// The image 01 02 03 04 loaded as File Open leaves it.
void LoadFourBytes(SimConsole& s, std::string start, std::string end) {
  const std::string path = (s.Dir().Path() / "corvexa.bin").string();
  std::ofstream(path, std::ios::binary).write("\x01\x02\x03\x04", 4);
  s.Unit().image.imageFilePath = path;
  s.Form().dataInfo.startAddress = std::move(start);
  s.Form().dataInfo.endAddress = std::move(end);
  s.Form().dataInfo.checksum = "FFFF";
}

TEST(MaintenanceKeys, EachKeywordStartsItsFunctionWhileConnected) {
  struct Case {
    const char* keyword;
    const char* firstCommand;
  };
  const Case cases[] = {
      {"WOLMK", "FWUPGRADE"}, {"XQVJ", "FPGACODE"}, {"JV", "SOCKET ID"}, {"WJQ", "SOCKET CNT"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    unitsim::Options o;
    o.faults.replies["FWUPGRADE"].status = uint8_t('N');  // a quick refusal is enough here
    SimConsole s(o);
    ConnectQuietly(s);
    LoadFourBytes(s, c.keyword, "3");
    // A keyword consumes the key, while a plain checksum from this same box lets it through.
    EXPECT_TRUE(OnFormKeyDown(s.Con(), Enter(form_control::kStartAddress)));
    const auto keywords = s.ReceivedKeywords();
    ASSERT_FALSE(keywords.empty());
    EXPECT_EQ(keywords[0], c.firstCommand);
    // No checksum: nothing logged of it and the text left as it was; the keyword stays.
    for (const auto& line : s.LogLines()) EXPECT_NE(line, "File Checksum..");
    EXPECT_EQ(s.Form().dataInfo.checksum, "FFFF");
    EXPECT_EQ(s.Form().dataInfo.startAddress, c.keyword);
  }
}

// One console takes the same key twice, so only the connection state can explain the different
// results.
TEST(MaintenanceKeys, JvFillsTheSocketPanelWhileConnectedAndIsAnAddressOtherwise) {
  SimConsole s;
  ConnectQuietly(s);
  LoadFourBytes(s, "JV", "3");
  EXPECT_TRUE(OnFormKeyDown(s.Con(), Enter(form_control::kStartAddress)));
  EXPECT_EQ(s.Form().socketTexts[0], "SOCKET1");
  EXPECT_EQ(s.Form().socketTexts[7], "SOCKET8");
  EXPECT_TRUE(s.LogLines().empty());

  OnUsbDisconnect(s.Con());
  s.Sim().ClearRecord();
  s.Form().logText.clear();
  // Overwrites the SOCKET1 left by the first press; otherwise a second filling of the panel would
  // go unnoticed.
  s.Form().socketTexts[0] = "kept";
  // Not a keyword now: the file checksum, which cannot read "JV" as an address; the key goes
  // on to the form.
  EXPECT_FALSE(OnFormKeyDown(s.Con(), Enter(form_control::kStartAddress)));
  EXPECT_EQ(s.LogLines(), (std::vector<std::string>{"File Checksum..", "Error : Start Address"}));
  EXPECT_EQ(s.Form().dataInfo.checksum, "0000");
  EXPECT_EQ(s.Form().socketTexts[0], "kept");
  EXPECT_TRUE(s.Sim().Received().empty());
}

TEST(MaintenanceKeys, EnterInAnAddressBoxRecomputesTheChecksum) {
  struct Case {
    const char* name;
    bool connect;
    int control;
    const char* start;
    const char* end;
    const char* checksum;
    bool consumed;
  };
  // Both addresses are inclusive and the sum is shown as four hex digits. 0 to 3 gives 1 + 2 + 3 +
  // 4 = 10, or 000A; 1 to 2 gives 2 + 3 = 5. Up to 7, the four places past the image count as 0xFF
  // each: 10 + 4 * 255 = 1030, or 0406.
  const Case cases[] = {
      {"end address", false, form_control::kEndAddress, "0", "3", "000A", true},
      {"end address past the image", true, form_control::kEndAddress, "0", "7", "0406", true},
      {"start address", false, form_control::kStartAddress, "1", "2", "0005", false},
      // Only the exact keywords: the box itself turns typed letters into capitals.
      {"start address, small letters", true, form_control::kStartAddress, "jv", "3", "0000",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimConsole s;
    if (c.connect) ConnectQuietly(s);
    LoadFourBytes(s, c.start, c.end);
    EXPECT_EQ(OnFormKeyDown(s.Con(), Enter(c.control)), c.consumed);
    EXPECT_EQ(s.Form().dataInfo.checksum, c.checksum);
    EXPECT_EQ(s.LogLines().at(0), "File Checksum..");
    // Holds for the connected cases too: the checksum comes from the file alone, without asking
    // the unit.
    EXPECT_TRUE(s.Sim().Received().empty());
  }
}

TEST(MaintenanceKeys, OtherKeysAndControlsGoOnToTheForm) {
  // Each message misses in one respect: the kind of event, the key flag or the control.
  const FormKeyMessage messages[] = {
      {Kind::KeyUp, true, form_control::kStartAddress},
      {Kind::Character, true, form_control::kEndAddress},
      {Kind::KeyDown, false, form_control::kStartAddress},
      {Kind::KeyDown, true, 1176},  // a socket box
  };
  SimConsole s;
  ConnectQuietly(s);
  // With JV in the box and the unit connected, a start address message wrongly taken for Enter
  // would send a request, and one wrongly taken in the end box would replace FFFF.
  LoadFourBytes(s, "JV", "3");
  for (const FormKeyMessage& m : messages) {
    EXPECT_FALSE(OnFormKeyDown(s.Con(), m));
  }
  EXPECT_TRUE(s.Sim().Received().empty());
  EXPECT_TRUE(s.LogLines().empty());
  EXPECT_EQ(s.Form().dataInfo.checksum, "FFFF");
}

}  // namespace
}  // namespace ordevan
