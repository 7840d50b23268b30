/*
 * Checks the SETINFO packet that carries voltages, device, options and data range to the unit, and
 * the handlers that cause it to be sent. A mask names the groups being changed; the rest of the
 * record repeats what the unit last reported through GETINFO. The tests therefore connect to a
 * unit with known values, send a group, fetch the last packet with LastSetInfo and compare both
 * the changed and the untouched fields. Later tests go through the device choice, the voltage
 * selectors and the program options, where a change made while connected is followed by a fresh
 * GETINFO.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "catalogue/DeviceSelectionHandlers.h"
#include "session/SelectorHandlers.h"
#include "session/Connection.h"
#include "link/Codecs.h"
#include "link/Packet.h"
#include "session/WriterSettings.h"
#include "support/CatalogueFinder.h"
#include "support/SimConsole.h"

namespace ordevan {
namespace {

using testing::ChoiceNamed;
using testing::SimConsole;

// The unit as GETINFO reports it before each case.
unitsim::Options KnownUnit() {
  // The fields set here are non-zero, so a field that was left empty instead of filled from the
  // unit's report shows up. VPP and its cap differ, so a mix-up of the two shows as well.
  unitsim::Options o;
  o.state.dataStart = 0x100;
  o.state.dataEnd = 0x1FF;
  o.state.dataChecksum = 0xABCD;
  o.state.deviceType = 1;
  o.state.vdd = 50;
  o.state.vpp = 110;
  o.state.cappedVpp = 100;
  o.state.optionBits = 0x03;
  o.state.memoryEnd = 0x3FFF;
  o.state.secondAddress = 0x12345678;
  o.state.manufacturer = 1;
  o.state.SetPartName("S3F94C8");
  return o;
}

// Walks all recorded frames and keeps the latest SETINFO packet. The result is empty if none
// arrived, so callers that index it rely on one having been sent.
std::vector<uint8_t> LastSetInfo(SimConsole& s) {
  std::vector<uint8_t> last;
  for (const auto& f : s.Sim().Received()) {
    if (f.kind == unitsim::FrameKind::kPacket && f.keyword == "SETINFO") last = f.bytes;
  }
  return last;
}

// Checks that groups absent from the mask still carry KnownUnit's values. It suits just those
// cases whose unit started from KnownUnit, and p has to hold all 64 bytes.
void ExpectUnitValuesOutsideMask(const std::vector<uint8_t>& p, uint8_t mask) {
  using namespace setinfo;
  if (!(mask & kDataRange)) {
    EXPECT_EQ(GetBe32(&p[kDataStart]), 0x100u);
    EXPECT_EQ(GetBe32(&p[kDataEnd]), 0x1FFu);
    EXPECT_EQ(GetBe32(&p[kChecksum]), 0xABCDu);
  }
  if (!(mask & kDevice)) {
    EXPECT_EQ(p[kDeviceType], 1);
    EXPECT_EQ(GetBe32(&p[kMemoryEnd]), 0x3FFFu);
    EXPECT_EQ(GetBe32(&p[kSecondAddress]), 0x12345678u);
    EXPECT_EQ(GetBe16(&p[kManufacturerCode]), 1);
    // Eight bytes are compared for a name of seven letters, so the zero after it is checked too.
    EXPECT_EQ(std::string(p.begin() + kPartName, p.begin() + kPartName + 8),
              std::string("S3F94C8\0", 8));
  }
  if (!(mask & kVdd)) EXPECT_EQ(p[kVddValue], 50);
  if (!(mask & kVpp)) EXPECT_EQ(p[kVppValue], 110);
  // The cap depends on two groups, the chosen VPP and the device's ceiling, so it keeps the unit's
  // value when neither is being sent.
  if (!(mask & (kVpp | kDevice))) EXPECT_EQ(p[kCappedVpp], 100);
  if (!(mask & kOptions)) EXPECT_EQ(p[kOptionBits], 0x03);
  for (size_t i = kRecordEnd; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[kMask], mask);
  EXPECT_EQ(p[kZero], 0);
}

TEST(WriterSettings, VddGroupAloneSends33AndTheUnitsValues) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  // The selector holds a list index, not a voltage; the packet has to carry 33, the voltage in
  // tenths.
  s.Frame().vddSelection = kVddIndex33;
  s.Clock().ResetCounts();
  // The data of the result is non-zero when the unit accepted the settings.
  EXPECT_NE(SendWriterSettings(s.Con(), setinfo::kVdd).data, 0);
  EXPECT_EQ(s.Clock().Sleeps(), 1);  // the 1 s pause before the reply poll
  const auto p = LastSetInfo(s);
  ASSERT_EQ(p.size(), 64u);
  EXPECT_EQ(p[setinfo::kVddValue], 33);
  ExpectUnitValuesOutsideMask(p, setinfo::kVdd);
  EXPECT_TRUE(s.Sim().Violations().empty());
}

TEST(WriterSettings, OptionsGroupSendsTheFormsBits) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  // Elements 1 and 6 become bits 1 and 6: 0x02 + 0x40 = 0x42, in place of the 0x03 the unit
  // reported.
  s.Unit().options = {0, 1, 0, 0, 0, 0, 1};
  SendWriterSettings(s.Con(), setinfo::kOptions);
  const auto p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kOptionBits], 0x42);
  ExpectUnitValuesOutsideMask(p, setinfo::kOptions);
}

TEST(WriterSettings, VppGroupKeepsTheUnitsCapWhenRaisingAboveIt) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  // Index plus offset gives tenths of a volt. The cap sent along is the lower of the new VPP and
  // the unit's cap of 100: a VPP of 125 leaves it at 100, while 80 in the second half brings it
  // down to 80.
  s.Frame().vppSelection = 125 - kVppIndexOffset;
  SendWriterSettings(s.Con(), setinfo::kVpp);
  auto p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kVppValue], 125);
  EXPECT_EQ(p[setinfo::kCappedVpp], 100);
  ExpectUnitValuesOutsideMask(p, setinfo::kVpp);
  // Below the cap, the new value is its own cap.
  s.Frame().vppSelection = 80 - kVppIndexOffset;
  SendWriterSettings(s.Con(), setinfo::kVpp);
  p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kCappedVpp], 80);
}

TEST(WriterSettings, DeviceSelectionWorkedExample) {
  struct Case {
    int vppIndex;
    uint8_t vpp, capped;
  };
  // The device's ceiling of 110 now sets the cap, not the 100 the unit reported. Index 77 gives
  // 110, which equals the ceiling; index 92 gives 125, which is sent as it is with a cap of 110.
  for (const Case c : {Case{77, 110, 110}, Case{92, 125, 110}}) {
    SimConsole s(KnownUnit());
    ASSERT_TRUE(s.Connect());
    SelectDevice(s.Con(), ChoiceNamed("S3F94C8"));  // VPP ceiling 11.0 V
    // Set after SelectDevice, because choosing a device moves both voltage selectors itself.
    s.Frame().vddSelection = kVddIndex50;
    s.Frame().vppSelection = c.vppIndex;
    SendWriterSettings(s.Con(), setinfo::kDeviceSelection, {}, *SelectedDeviceOf(s.Con()));
    // SelectDevice has already sent a SETINFO of its own while connected, so the last packet is
    // the one to look at.
    const auto p = LastSetInfo(s);
    EXPECT_EQ(p[setinfo::kVddValue], 50);
    EXPECT_EQ(p[setinfo::kVppValue], c.vpp);
    EXPECT_EQ(p[setinfo::kCappedVpp], c.capped);
    EXPECT_EQ(std::string(p.begin() + setinfo::kPartName, p.begin() + setinfo::kPartName + 7),
              "S3F94C8");
    ExpectUnitValuesOutsideMask(p, setinfo::kDeviceSelection);
  }
}

TEST(WriterSettings, AllGroupsSendTheCallersDataRangeAndLogIt) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  SelectDevice(s.Con(), ChoiceNamed("S3F94C8"));
  // The range travels as a value: what the address boxes hold is not read again.
  s.Form().dataInfo.startAddress = "200";
  s.Form().dataInfo.endAddress = "100";
  SendWriterSettings(s.Con(), setinfo::kAll, {0x10, 0x1FFF, 0x1234});
  const auto p = LastSetInfo(s);
  EXPECT_EQ(GetBe32(&p[setinfo::kDataStart]), 0x10u);
  EXPECT_EQ(GetBe32(&p[setinfo::kDataEnd]), 0x1FFFu);
  EXPECT_EQ(GetBe32(&p[setinfo::kChecksum]), 0x1234u);
  // The reversed range in the boxes, 200 to 100, was neither sent nor corrected: sending leaves
  // the operator's text alone.
  EXPECT_EQ(s.Form().dataInfo.endAddress, "100");
  EXPECT_EQ(s.LogLines().back(), "Buffer Checksum...");
  // With all groups in the mask, what remains to be checked here is the zero tail, the mask byte
  // and the zero byte.
  ExpectUnitValuesOutsideMask(p, setinfo::kAll);
}

// The device travels as a value too: the selector is not decoded again.
TEST(WriterSettings, TheDeviceGroupSendsTheCallersDevice) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  SelectDevice(s.Con(), ChoiceNamed("S3F94C8"));
  // Differs from the device chosen above in its name, codes and addresses, so a packet built from
  // the selector instead of this argument would be noticed.
  SelectedDevice device;
  device.manufacturerCode = 2;
  device.deviceType = 5;
  device.vppCeiling = 40;
  device.memoryEnd = 0x7FFFF;
  device.secondAddress = 0x100000;
  // The explicit length keeps the eleven zeros after the five letters; a string built from the
  // literal alone would stop at the first zero.
  device.partName = std::string("OTHER\0\0\0\0\0\0\0\0\0\0\0", 16);
  SendWriterSettings(s.Con(), setinfo::kDevice, {}, device);
  const auto p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kDeviceType], 5);
  EXPECT_EQ(GetBe32(&p[setinfo::kMemoryEnd]), 0x7FFFFu);
  EXPECT_EQ(GetBe32(&p[setinfo::kSecondAddress]), 0x100000u);
  EXPECT_EQ(GetBe16(&p[setinfo::kManufacturerCode]), 2);
  // The VPP group is not being sent, yet the cap changes with the device: its ceiling of 40 is
  // lower than the VPP of 110 that stays in the record.
  EXPECT_EQ(p[setinfo::kCappedVpp], 40);
  EXPECT_EQ(std::string(p.begin() + setinfo::kPartName, p.begin() + setinfo::kPartName + 16),
            device.partName);
  ExpectUnitValuesOutsideMask(p, setinfo::kDevice);
}

TEST(WriterSettings, ARangeGoesOutOnlyWithItsGroup) {
  SimConsole s(KnownUnit());
  ASSERT_TRUE(s.Connect());
  s.Frame().vddSelection = kVddIndex33;
  // A range is passed although the mask names just VDD. It must be ignored: the record keeps the
  // unit's own range, and the checksum line is not logged.
  SendWriterSettings(s.Con(), setinfo::kVdd, {0x10, 0x1FFF, 0x1234});
  ExpectUnitValuesOutsideMask(LastSetInfo(s), setinfo::kVdd);
  EXPECT_NE(s.LogLines().back(), "Buffer Checksum...");
}

TEST(WriterSettings, AZeroOrMissingReplyIsAFailure) {
  for (bool silent : {false, true}) {
    SimConsole s(KnownUnit());
    ASSERT_TRUE(s.Connect());
    s.Sim().MutateFaults([&](unitsim::Faults& f) {
      // Two ways to fail: the unit keeps quiet, or it answers with status 0. The caller gets 0 in
      // both cases and cannot tell them apart by that value.
      if (silent) {
        f.replies["SETINFO"].silent = true;
      } else {
        f.replies["SETINFO"].status = 0;
      }
    });
    // Without the reset, the empty polls made while connecting would be added to the exact count
    // checked below.
    s.Clock().ResetCounts();
    EXPECT_EQ(SendWriterSettings(s.Con(), setinfo::kVdd).data, 0);
    if (silent) EXPECT_EQ(s.Clock().EmptyWaits(), 1 + 1000);  // drain, then 1000 polls
  }
}

TEST(DeviceSelection, ChoosingADeviceWithoutAListFile) {
  SimConsole s;
  SelectDevice(s.Con(), ChoiceNamed("S3F94C8"));
  std::ifstream in(s.Dir().Path() / "ListDevCombo.cvx", std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  const std::vector<uint8_t> expect{0x43, 0x4C, 0, 0, 0, 0, 0, 3, 0, 0x0A};
  EXPECT_EQ(bytes, expect);
  ASSERT_EQ(s.Frame().deviceList.size(), 1u);
  EXPECT_EQ(s.Frame().deviceSelection, 0);
  // The choice also presets the voltages: 5.0 V for VDD, and for VPP the device's ceiling of 11.0
  // V.
  EXPECT_EQ(s.Frame().vddSelection, kVddIndex50);
  EXPECT_EQ(VppList()[s.Frame().vppSelection], "11.0V");
  EXPECT_TRUE(s.ReceivedKeywords().empty());  // not connected: nothing sent
}

TEST(DeviceSelection, WhileConnectedSendsDeviceVoltagesAndOptionsThenReadsBack) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  SelectDevice(s.Con(), ChoiceNamed("S3F94C8"));
  const std::vector<std::string> expect{"GETINFO", "SETINFO", "GETINFO"};
  EXPECT_EQ(s.ReceivedKeywords(), expect);
  // 30 is 2 + 4 + 8 + 16, four groups in one packet, of which 4 is VDD. One choice thus costs a
  // single SETINFO, followed by the GETINFO that refreshes the form.
  EXPECT_EQ(LastSetInfo(s)[setinfo::kMask], 30);
  EXPECT_EQ(s.Form().settingDevice, "S3F94C8");  // the unit stored and reported it
  EXPECT_EQ(s.Form().settingVpp, "11.0");
}

// The dialog does not open (the window asks SelectDeviceRefusal first), and a choice made
// anyway changes nothing.
TEST(DeviceSelection, RefusedWhileBusyOrKeyLocked) {
  SimConsole s;
  s.Unit().idle = 0;
  EXPECT_EQ(SelectDeviceRefusal(s.Con()), HandlerStatus::kBusy);
  EXPECT_EQ(SelectDevice(s.Con(), ChoiceNamed("S3F94C8")).status, HandlerStatus::kBusy);
  // Being busy is refused silently, whereas the key lock further down is explained to the operator
  // by a message that SelectDeviceRefusal itself puts up.
  EXPECT_TRUE(s.Ui().Messages().empty());
  s.Unit().idle = 1;
  s.Unit().keyLock = 1;
  EXPECT_EQ(SelectDeviceRefusal(s.Con()), HandlerStatus::kKeyLocked);
  // SelectDevice was called once above while busy. Neither a list file nor a list entry may exist,
  // so the refusal has to come before anything is stored.
  EXPECT_FALSE(std::filesystem::exists(s.Dir().Path() / "ListDevCombo.cvx"));
  EXPECT_TRUE(s.Frame().deviceList.empty());
  const auto messages = s.Ui().Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text,
            "Key Locked!!\r\nIf you use this function, you must disable 'Key Lock'.");
  EXPECT_EQ(messages[0].kind, MessageKind::Plain);
}

TEST(DeviceSelection, ListIsLoadedAtStartUpWithNothingSelected) {
  // The list file is copied here while the first console still exists, so the second one can load
  // it from a directory that does not depend on the first.
  testing::TempDir keep;
  {
    SimConsole first;
    SelectDevice(first.Con(), ChoiceNamed("S3F94C8"));
    std::filesystem::copy_file(first.Dir().Path() / "ListDevCombo.cvx",
                               keep.Path() / "ListDevCombo.cvx");
  }
  MemoryUi ui;
  testing::FakeClock clock;
  Console console(ui, clock, ConsoleOptions{{}, keep.WithSeparator(), {}});
  OnInitialUpdate(console);
  EXPECT_EQ(console.Frame().deviceList.size(), 1u);
  // The list comes back from the file, but the earlier choice does not: -1 means that no entry is
  // selected.
  EXPECT_EQ(console.Frame().deviceSelection, -1);
}

// Element i of both arrays belongs to the option with bit number i.
struct OptionCase {
  const char* device;
  std::array<bool, 7> enabled;   // after the selection
  // Disabled does not imply cleared: element 5 is disabled in each case below and still keeps its
  // 1.
  std::array<int, 7> checked;    // starting from all set
};

TEST(DeviceSelection, ProgramOptionsFollowTheDevice) {
  using namespace option_bit;
  const OptionCase cases[] = {
      // OTP part (device type 0): chip erase, JTAG and SMART cleared and disabled.
      {"S3P9228", {false, true, true, true, false, false, false}, {0, 1, 1, 1, 0, 1, 0}},
      // ARM7: JTAG protection offered.
      {"S3F4A0K", {true, true, true, true, true, false, true}, {1, 1, 1, 1, 1, 1, 1}},
      // Option flag set: SMART Option cleared and disabled.
      {"S3FM04D", {true, true, true, true, true, false, false}, {1, 1, 1, 1, 1, 1, 0}},
      {"S3FM02G", {true, true, true, true, true, false, true}, {1, 1, 1, 1, 1, 1, 1}},
      // The second manufacturer: read protection, JTAG and SMART cleared and disabled.
      {"MB9AF132K/L", {true, true, true, false, false, false, false}, {1, 1, 1, 0, 0, 1, 0}},
  };
  for (const OptionCase& c : cases) {
    SimConsole s;
    // All options start set, so each 0 in the expected values was cleared by the device choice.
    s.Unit().options = {1, 1, 1, 1, 1, 1, 1};
    SelectDevice(s.Con(), ChoiceNamed(c.device));
    EXPECT_EQ(s.Unit().optionEnabled, c.enabled) << c.device;
    EXPECT_EQ(s.Unit().options, c.checked) << c.device;
  }
}

TEST(Selectors, Vdd50RaisesALowVpp) {
  struct Case {
    int vdd, vppBefore, vppAfter;
  };
  // VPP index 3 is "3.6V", 10 "4.3V", 11 "4.4V", 17 "5.0V".
  for (const Case c : {Case{kVddIndex50, 3, 17}, Case{kVddIndex33, 3, 3},
                       Case{kVddIndex50, 10, 17}, Case{kVddIndex50, 11, 11}}) {
    SimConsole s;
    s.Frame().vddSelection = c.vdd;
    s.Frame().vppSelection = c.vppBefore;
    OnVddSelChange(s.Con());
    EXPECT_EQ(s.Frame().vppSelection, c.vppAfter) << c.vdd << " " << c.vppBefore;
    // The first handler may have raised the value, so it is put back. The same rule has to hold
    // whichever of the two selectors is moved.
    s.Frame().vppSelection = c.vppBefore;
    OnVppSelChange(s.Con());
    EXPECT_EQ(s.Frame().vppSelection, c.vppAfter) << c.vdd << " " << c.vppBefore;
    EXPECT_TRUE(s.ReceivedKeywords().empty());
  }
}

TEST(Selectors, ConnectedChangesSendTheirGroupOnly) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  s.Frame().vddSelection = kVddIndex50;
  // Index 3 is 3.6 V, low enough for the VDD change to raise the selector to index 17.
  s.Frame().vppSelection = 3;
  OnVddSelChange(s.Con());
  // The VPP raised by the VDD change is not in mask 4; it goes with the next VPP change.
  auto p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kMask], setinfo::kVdd);
  EXPECT_EQ(p[setinfo::kVppValue], uint8_t(s.Sim().State().vpp));
  OnVppSelChange(s.Con());
  p = LastSetInfo(s);
  EXPECT_EQ(p[setinfo::kMask], setinfo::kVpp);
  // 50 comes from the raised selector, so the GETINFO after the first change must not have set the
  // selector back to the unit's old VPP.
  EXPECT_EQ(p[setinfo::kVppValue], 50);
  const std::vector<std::string> expect{"GETINFO", "SETINFO", "GETINFO", "SETINFO", "GETINFO"};
  EXPECT_EQ(s.ReceivedKeywords(), expect);
}

TEST(ProgramOptions, ClickWhileDisconnectedOrLockedSendsNothing) {
  SimConsole s;
  OnProgramOptionClicked(s.Con());
  EXPECT_TRUE(s.ReceivedKeywords().empty());
  ASSERT_TRUE(s.Connect());
  s.Unit().keyLock = 1;
  OnProgramOptionClicked(s.Con());
  // The one request is the GETINFO from connecting; the click under key lock added none.
  EXPECT_EQ(s.ReceivedKeywords().size(), 1u);
  ASSERT_EQ(s.Ui().Messages().size(), 1u);
}

TEST(ProgramOptions, MenuToggleSendsAtOnceWhenConnected) {
  SimConsole s;
  ASSERT_TRUE(s.Connect());
  // Turns element 1 from 0 to 1, which is bit value 0x02. The checks follow it through the packet,
  // the unit's stored state and the console's options after the read-back.
  OnToggleProgramOption(s.Con(), option_bit::kAutoVerification);
  EXPECT_EQ(LastSetInfo(s)[setinfo::kOptionBits], 0x02);
  EXPECT_EQ(s.Sim().State().optionBits, 0x02);
  EXPECT_EQ(s.Unit().options[option_bit::kAutoVerification], 1);
}

TEST(ProgramOptions, MenuToggleWhileDisconnectedKeepsTheNewValue) {
  SimConsole s;
  OnToggleProgramOption(s.Con(), option_bit::kAutoBlankChecking);
  // There is no unit to ask, so no GETINFO overwrites the toggled value.
  EXPECT_EQ(s.Unit().options[option_bit::kAutoBlankChecking], 1);
  EXPECT_TRUE(s.ReceivedKeywords().empty());
}

TEST(ProgramOptions, MenuItemsFollowTheDeviceType) {
  SimConsole s;
  s.Unit().options = {1, 1, 1, 1, 0, 0, 1};
  s.Frame().currentDeviceType = 0;
  // More than a query: for device type 0 the call also clears the stored option, so asking how the
  // menu item looks can change what is sent later.
  auto chip = UpdateProgramOptionItem(s.Con(), option_bit::kAutoChipErase);
  EXPECT_FALSE(chip.enabled);
  EXPECT_FALSE(chip.checked);
  EXPECT_EQ(s.Unit().options[option_bit::kAutoChipErase], 0);
  EXPECT_FALSE(UpdateProgramOptionItem(s.Con(), option_bit::kSmartOption).enabled);
  auto verify = UpdateProgramOptionItem(s.Con(), option_bit::kAutoVerification);
  EXPECT_TRUE(verify.enabled);
  EXPECT_TRUE(verify.checked);
  s.Frame().currentDeviceType = 1;
  // Set anew, so that the result for type 1 does not depend on what the call for type 0 did to
  // this option.
  s.Unit().options[option_bit::kSmartOption] = 1;
  auto smart = UpdateProgramOptionItem(s.Con(), option_bit::kSmartOption);
  EXPECT_TRUE(smart.enabled);
  EXPECT_TRUE(smart.checked);
}

}  // namespace
}  // namespace ordevan
