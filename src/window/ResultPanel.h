#pragma once
// Under the form: the last operation's overall verdict, large enough to read from across the
// bench, and in production mode the yield of every socket since the job was opened.
#include <QFrame>
#include <array>

#include "window/ResultPresentation.h"
#include "records/SocketYield.h"

class QGroupBox;
class QLabel;

namespace ordevan::ui {

class ResultPanel final : public QFrame {
  Q_OBJECT

 public:
  explicit ResultPanel(QWidget* parent = nullptr);

  // The verdict of `operation`; NOT RUN when it has none to give.
  void ShowResult(Operation operation, const ResultPresentation& result);
  void Clear();

  // The yield panel: shown with the job's name while a production job is open.
  void ShowYield(const QString& jobName, const std::array<SocketTally, kSocketCount>& sockets);
  void HideYield();

  QLabel* Verdict() const { return verdict_; }
  QLabel* Caption() const { return caption_; }
  QGroupBox* Yield() const { return yield_; }
  // The figure shown for socket 1 to 8 in row "cycles", "passes" or "fails".
  QLabel* YieldCell(const char* row, int socket) const;

 private:
  QLabel* verdict_ = nullptr;
  QLabel* caption_ = nullptr;
  QGroupBox* yield_ = nullptr;
  VerdictKind shown_ = VerdictKind::kNotRun;
};

}  // namespace ordevan::ui
