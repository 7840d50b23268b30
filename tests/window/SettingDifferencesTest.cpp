// Which fields of the Setting Information group differ from what the window shows: the unit's
// device and voltages against the selectors, its data range and checksum against the Data
// Information group; a field the window says nothing about is never a difference.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "window/SettingDifferences.h"
#include "support/CatalogueFinder.h"

namespace ordevan::ui::testing {
namespace {

using ordevan::testing::EntryNamed;
using Field = SettingField;

// The form's texts beside what the unit reported.
struct Shown : FormTexts {
  UnitInfo unit;
};

// A unit that reported S3F94C8 at 5.0 V and 11.0 V with data 0-0FFF, checksum 1A2B; a window
// that shows exactly that.
struct Agreeing {
  Shown form;
  FrameState frame;
  Agreeing() {
    form.unit.partName = "S3F94C8";
    form.unit.vdd = 50;
    form.unit.vpp = 110;
    form.unit.dataStart = 0;
    form.unit.dataEnd = 0xFFF;
    form.unit.dataChecksum = 0x1A2B;
    form.settingDevice = "S3F94C8";
    form.settingVdd = "5.0";
    form.settingVpp = "11.0";
    form.settingStart = "00000000";
    form.settingEnd = "00000FFF";
    form.settingChecksum = "1A2B";
    form.dataInfo = {"00000000", "00000FFF", "1A2B"};
    frame.deviceList = {EntryNamed("S3F4A0K"), EntryNamed("S3F94C8")};
    frame.deviceSelection = 1;
    frame.vddSelection = 1;   // 5.0V
    frame.vppSelection = 77;  // 11.0V
  }
};

TEST(SettingDifferences, EachFieldIsComparedWithWhatTheWindowShows) {
  const struct {
    const char* what;
    std::function<void(Shown&, FrameState&)> change;
    std::vector<SettingDifference> expected;
  } cases[] = {
      {"all agree", [](Shown&, FrameState&) {}, {}},
      {"another device selected", [](Shown&, FrameState& f) { f.deviceSelection = 0; },
       {{Field::kDevice, "S3F94C8", "S3F4A0K"}}},
      {"the unit holds no device", [](Shown& f, FrameState&) {
         f.unit.partName.clear();
         f.settingDevice.clear();
       },
       {{Field::kDevice, "", "S3F94C8"}}},
      {"VDD 3.3V selected", [](Shown&, FrameState& f) { f.vddSelection = 0; },
       {{Field::kVdd, "5.0", "3.3V"}}},
      {"VPP 5.0V selected", [](Shown&, FrameState& f) { f.vppSelection = 17; },
       {{Field::kVpp, "11.0", "5.0V"}}},
      {"another start address typed", [](Shown& f, FrameState&) {
         f.dataInfo.startAddress = "100";
       },
       {{Field::kStartAddress, "00000000", "100"}}},
      {"another file loaded", [](Shown& f, FrameState&) {
         f.dataInfo = {"00000000", "00001FFF", "BEEF"};
       },
       {{Field::kEndAddress, "00000FFF", "00001FFF"}, {Field::kChecksum, "1A2B", "BEEF"}}},
      {"short texts name the same numbers", [](Shown& f, FrameState&) {
         f.dataInfo = {"0", "fff", "1a2b"};
       },
       {}},
      // Nothing selected, nothing loaded, or a text that names no address: nothing to compare.
      {"nothing selected", [](Shown&, FrameState& f) {
         f.deviceSelection = -1;
         f.vddSelection = -1;
         f.vppSelection = -1;
       },
       {}},
      {"no file loaded", [](Shown& f, FrameState&) { f.dataInfo = {}; }, {}},
      {"an address being typed", [](Shown& f, FrameState&) {
         f.dataInfo.startAddress = "12G4";
       },
       {}},
      {"a selection past the list", [](Shown&, FrameState& f) {
         f.deviceSelection = 5;
         f.vppSelection = 93;
       },
       {}},
      // Before the first GETINFO the group shows nothing to differ from.
      {"nothing reported yet", [](Shown& f, FrameState& fr) {
         f = Shown{};
         f.dataInfo = {"00000000", "00000FFF", "1A2B"};
         fr.vddSelection = 0;
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Agreeing a;
    c.change(a.form, a.frame);
    EXPECT_EQ(DifferingSettings(a.form, a.form.unit, a.frame), c.expected);
  }
}

}  // namespace
}  // namespace ordevan::ui::testing
