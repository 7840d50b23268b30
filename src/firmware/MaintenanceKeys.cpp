// Enter in the two address boxes of the main form: the file checksum, or while connected one
// of the maintenance functions that have no menu item or button.
#include "console/Console.h"
#include "firmware/Firmware.h"
#include "imagefiles/FileChecksum.h"
#include "imagefiles/HexText.h"

namespace ordevan {
namespace {

void ShowFileChecksum(Console& console) {
  FormState& form = console.Form();
  ComputeFileChecksum(form.image, form.dataInfo, console.ImageSink());
  console.TakeFormValues();
  form.dataInfo.checksum = ChecksumToText(form.image.fileChecksum);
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

  FormState& form = console.Form();
  console.TakeFormValues();
  if (form.connected) {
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
