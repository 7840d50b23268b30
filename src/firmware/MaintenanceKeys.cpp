// Enter in the two address boxes of the main form: the file checksum, or while connected one
// of the maintenance functions that have no menu item or button.
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"

namespace ordevan {
namespace {

void ShowFileChecksum(Console& console) {
  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  ComputeFileChecksum(state.image, form.dataInfo, console.ImageSink());
  console.TakeFormValues();
  form.dataInfo.checksum = ChecksumToText(state.image.fileChecksum);
  console.ShowFormValues();
}

}  // namespace

bool OnFormKeyDown(Console& console, const FormKeyMessage& message) {
  if (message.kind != FormKeyMessage::Kind::KeyDown || !message.enter) return false;
  if (message.focusControl == form_control::kEndAddress) {
    ShowFileChecksum(console);
    return true;
  }
  if (message.focusControl != form_control::kStartAddress) return false;

  FormTexts& form = console.Form();
  UnitState& state = console.Unit();
  console.TakeFormValues();
  if (state.connected) {
    for (const MaintenanceKeyword& keyword : kMaintenanceKeywords) {
      if (form.dataInfo.startAddress == keyword.text) {
        keyword.function(console);
        return true;
      }
    }
  }
  // The form's own handling of Enter does nothing more here.
  ShowFileChecksum(console);
  return false;
}

}  // namespace ordevan
