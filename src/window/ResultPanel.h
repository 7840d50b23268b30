#pragma once
// Beside the form: the overall verdict, large enough to read from across the bench, and in
// production mode the eight socket tiles over it and the yield of every socket since the job
// was opened under it. No result outlives what it stood for: while an operation runs the panel
// names it, and once the unit is gone it says so.
#include <QFrame>
#include <QLabel>
#include <array>
#include <chrono>

#include "window/ResultPresentation.h"
#include "records/SocketYield.h"

class QBoxLayout;
class QGroupBox;
class QToolButton;

namespace ordevan::ui {

class SocketTile;

// A label whose text shrinks to its width instead of widening the window: its size is that of
// the longest text it is meant for (SetReserve), at its own font.
class VerdictLabel final : public QLabel {
 public:
  explicit VerdictLabel(QWidget* parent = nullptr);

  // The font at which the text is shown whenever it fits, and the text the label's size is
  // made for.
  void SetNominal(const QFont& font, const QString& reserve);
  void SetVerdictText(const QString& text);
  QFont Nominal() const { return nominal_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fit();

  QFont nominal_;
  QString reserve_;
};

class ResultPanel final : public QFrame {
  Q_OBJECT

 public:
  // Outside production mode: the verdict and its caption side by side (under the form), or
  // one over the other (beside it, where the screen is too short for the form and the panel).
  enum class Arrangement { kRow, kColumn };

  // Capitals of the verdict in production mode are at least this tall.
  static constexpr int kProductionVerdictGlyphHeight = 48;

  explicit ResultPanel(QWidget* parent = nullptr);

  // The verdict of `operation`; NOT RUN when it has none to give. The tiles take its marks.
  void ShowResult(Operation operation, const ResultPresentation& result);
  // An operation runs: the tiles neutral, the verdict naming it and its time so far.
  void ShowRunning(const QString& operation, std::chrono::seconds elapsed);
  // No result stands: NOT RUN, with why under it.
  void ShowNoResult(const QString& why);
  // The unit is no longer there: the verdict says so; the tiles keep the last marks.
  void ShowUnitGone(const QString& why);
  void Clear();

  void SetProduction(bool production);
  bool Production() const { return production_; }
  void SetArrangement(Arrangement arrangement);
  Arrangement CurrentArrangement() const { return arrangement_; }

  // The yield panel: shown with the job's name while a production job is open.
  void ShowYield(const QString& jobName, const std::array<SocketTally, kSocketCount>& sockets);
  void HideYield();

  QLabel* Verdict() const { return verdict_; }
  QLabel* Caption() const { return caption_; }
  QGroupBox* Yield() const { return yield_; }
  // The figure shown for socket 1 to 8 in row "cycles", "passes" or "fails".
  QLabel* YieldCell(const char* row, int socket) const;
  SocketTile* Tile(int socket) const { return tiles_[std::size_t(socket - 1)]; }  // 1 to 8
  QWidget* Tiles() const { return tileArea_; }
  // Production mode's switch that unfolds the form (log and settings) beside the tiles.
  QToolButton* DetailsButton() const { return details_; }

  // The caption wraps inside whatever room the panel is given; the panel's height does not
  // follow its width, so that the form beside it is never pushed past the window's room.
  bool hasHeightForWidth() const override { return false; }

 signals:
  void detailsToggled(bool shown);

 private:
  enum class Look { kNotRun, kPass, kFail, kNoResult, kRunning, kGone };
  // What the verdict shows, kept so that it can be shown anew in the other mode's words.
  struct Shown {
    Look look = Look::kNotRun;
    Operation operation = Operation::kProgram;
    ResultPresentation result;
    QString text;  // running and gone: their own words
  };

  void Render();
  void SetTiles(const std::array<SocketMark, kSocketCount>& marks, Operation operation);
  void SetAllTiles(TileState state);

  VerdictLabel* verdict_ = nullptr;
  QLabel* caption_ = nullptr;
  QGroupBox* yield_ = nullptr;
  QWidget* tileArea_ = nullptr;
  QToolButton* details_ = nullptr;
  QBoxLayout* row_ = nullptr;
  std::array<SocketTile*, kSocketCount> tiles_{};
  Shown shown_;
  Look styled_ = Look::kPass;  // the look whose style sheet is set; differs at first
  bool production_ = false;
  Arrangement arrangement_ = Arrangement::kRow;
};

}  // namespace ordevan::ui
