#include "window/SettingDifferences.h"

#include <cstring>
#include <optional>

#include "catalogue/Catalogue.h"
#include "catalogue/DeviceDescriptor.h"
#include "catalogue/DeviceSelection.h"
#include "imagefiles/HexText.h"

namespace ordevan::ui {
namespace {

// The part name SETINFO would send for the selected entry, as GETINFO reports it back (up to
// its first zero byte); nothing when no catalogue device is selected.
std::optional<std::string> SelectedPartName(const FrameState& frame) {
  DeviceDescriptor d{};
  if (!DecodeSelectedDevice(frame.deviceList, frame.deviceSelection, d)) return std::nullopt;
  // An entry of an unknown manufacturer decodes to nothing the unit would be sent.
  if (DescriptorManufacturerCode(d) == kManufacturerCodeNone) return std::nullopt;
  const char* name = reinterpret_cast<const char*>(d.data() + desc::kPartName);
  return std::string(name, strnlen(name, desc::kPartNameSize));
}

// A Data Information text as a number; nothing when it is empty or names none.
std::optional<uint32_t> Number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return AddressTextToNumber(text);
}

}  // namespace

std::vector<SettingDifference> DifferingSettings(const FormTexts& form, const UnitInfo& unit,
                                                const FrameState& frame) {
  std::vector<SettingDifference> out;
  // GETINFO always fills the voltage texts; until then the group shows nothing.
  if (form.settingVdd.empty()) return out;

  if (const auto name = SelectedPartName(frame); name && *name != unit.partName) {
    out.push_back({SettingField::kDevice, form.settingDevice, *name});
  }
  const struct {
    SettingField field;
    const std::string& text;
    uint32_t unitValue;
    const std::string& shown;
  } data[] = {
      {SettingField::kStartAddress, form.dataInfo.startAddress, unit.dataStart, form.settingStart},
      {SettingField::kEndAddress, form.dataInfo.endAddress, unit.dataEnd, form.settingEnd},
      {SettingField::kChecksum, form.dataInfo.checksum, unit.dataChecksum, form.settingChecksum},
  };
  for (const auto& d : data) {
    if (const auto value = Number(d.text); value && *value != d.unitValue) {
      out.push_back({d.field, d.shown, d.text});
    }
  }
  if (frame.vddSelection >= 0 && frame.vddSelection < kVddCount) {
    const int tenths = frame.vddSelection == kVddIndex33 ? 33 : 50;
    if (tenths != unit.vdd) {
      out.push_back({SettingField::kVdd, form.settingVdd,
                     std::string(VddList()[std::size_t(frame.vddSelection)])});
    }
  }
  if (frame.vppSelection >= 0 && frame.vppSelection < kVppCount) {
    if (VppValueOfIndex(frame.vppSelection) != unit.vpp) {
      out.push_back(
          {SettingField::kVpp, form.settingVpp, VppList()[std::size_t(frame.vppSelection)]});
    }
  }
  return out;
}

void PrintTo(const SettingDifference& difference, std::ostream* out) {
  static const char* const kNames[] = {"Device", "Start Address", "End Address",
                                       "Checksum", "VDD",          "VPP"};
  *out << kNames[int(difference.field)] << ": unit \"" << difference.unitValue
       << "\", window \"" << difference.windowValue << "\"";
}

}  // namespace ordevan::ui
