#pragma once
// What the image file operations need from the console: the operator log, the form's data
// exchange and the progress indicator. They work on the console's ImageState and Data
// Information texts, which they are handed by reference.
#include <string_view>

#include "console/FormTexts.h"
#include "console/OperatorView.h"
#include "console/Progress.h"
#include "console/UnitState.h"

namespace ordevan {

// The operations take the ImageState and DataInformationTexts by reference; the console passes
// its own unit state and form texts, so that TakeFormValues / ShowFormValues exchange those
// very structs with the controls.
class ImageFileSink : public ProgressSink {
 public:
  virtual ~ImageFileSink() = default;
  // One line of the operator log, without its CR LF (AppendLog adds that): a fixed line as the
  // console's view words it, or a text of the file's own (its path).
  virtual void Log(LogLine line) { Log(StandardView().Text(line)); }
  virtual void Log(std::string_view text) = 0;
  virtual void TakeFormValues() {}
  virtual void ShowFormValues() {}
  // The status-bar progress indicator (ShowProgress): the operations open it with a
  // ProgressScope; by default nothing shows.
  void ShowProgress(const ProgressEvent&) override {}
  // A message box with the error icon: what the log line alone cannot say, such as the
  // system's reason a file could not be written.
  virtual void ShowError(std::string_view text) { (void)text; }
};

}  // namespace ordevan
