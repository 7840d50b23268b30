#include "window/FormGeometry.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <utility>

#include "window/CMainFrame.h"
#include "window/CMelvanView.h"
#include "window/ResultPanel.h"
#include "window/SocketTile.h"

namespace ordevan::ui {
namespace {

QJsonObject RectIn(const QWidget& window, const QWidget& w) {
  const QPoint at = w.mapTo(&window, QPoint(0, 0));
  return {{"x", at.x()}, {"y", at.y()}, {"w", w.width()}, {"h", w.height()}};
}

// "edit_1010" is 1010; the group boxes have no id.
int IdOf(const QString& name) {
  if (name.startsWith(QLatin1String("group_"))) return 0;
  bool ok = false;
  const int id = name.section(QLatin1Char('_'), -1).toInt(&ok);
  return ok ? id : 0;
}

QString TextOf(const QWidget& w) {
  if (const auto* group = qobject_cast<const QGroupBox*>(&w)) return group->title();
  if (const auto* label = qobject_cast<const QLabel*>(&w)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(&w)) return button->text();
  return {};
}

}  // namespace

QByteArray FormGeometryJson(const CMainFrame& frame) {
  const CMelvanView& view = *frame.View();
  // The window with the window manager's frame, and the screen's room for windows, both in
  // the screen's coordinates.
  const QRect outer = frame.frameGeometry();
  const QRect room = frame.screen() ? frame.screen()->availableGeometry() : QRect();
  QJsonObject window{{"w", frame.width()},
                     {"h", frame.height()},
                     {"dpr", frame.devicePixelRatioF()},
                     {"frame", QJsonObject{{"x", outer.x()}, {"y", outer.y()},
                                           {"w", outer.width()}, {"h", outer.height()}}},
                     {"screen", QJsonObject{{"x", room.x()}, {"y", room.y()},
                                            {"w", room.width()}, {"h", room.height()}}}};
  QJsonArray bars;
  const std::pair<const char*, const QWidget*> barWidgets[] = {
      {"menu_bar", frame.menuBar()},
      {"main_toolbar", frame.MainToolbar()},
      {"selector_toolbar", frame.SelectorToolbar()},
      {"status_bar", frame.StatusBar()},
      {"results", frame.Results()},
      {"workspace", frame.Workspace()},
      {"abort", frame.AbortButton()},
      {"tiles", frame.Results()->Tiles()},
      {"verdict", frame.Results()->Verdict()}};
  for (const auto& [name, bar] : barWidgets) {
    if (!bar || !bar->isVisible()) continue;
    QJsonObject b = RectIn(frame, *bar);
    b.insert("name", QString::fromLatin1(name));
    bars.append(b);
  }
  // What each toolbar shows: its buttons and selectors, and the button that opens its overflow
  // (shown only when something did not fit).
  QJsonArray toolbarItems;
  for (const QToolBar* bar : {frame.MainToolbar(), frame.SelectorToolbar()}) {
    if (!bar) continue;
    for (QAction* action : bar->actions()) {
      if (action->isSeparator()) continue;
      const QWidget* w = bar->widgetForAction(action);
      if (!w) continue;
      QJsonObject item = RectIn(frame, *w);
      item.insert("toolbar", bar->objectName());
      item.insert("name", qobject_cast<const QToolButton*>(w) ? action->objectName()
                                                               : w->objectName());
      item.insert("visible", w->isVisible());
      toolbarItems.append(item);
    }
    if (const auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
      QJsonObject item = RectIn(frame, *more);
      item.insert("toolbar", bar->objectName());
      item.insert("name", QStringLiteral("overflow"));
      item.insert("visible", more->isVisible());
      toolbarItems.append(item);
    }
  }
  QJsonArray controls;
  for (const QWidget* w : view.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (w->objectName().isEmpty()) continue;
    QJsonObject c = RectIn(frame, *w);
    c.insert("name", w->objectName());
    c.insert("id", IdOf(w->objectName()));
    c.insert("class", QString::fromLatin1(w->metaObject()->className()));
    c.insert("text", TextOf(*w));
    c.insert("visible", w->isVisible());
    controls.append(c);
  }
  // The socket tiles, shown in production mode.
  QJsonArray tiles;
  for (int socket = 1; socket <= kSocketCount; ++socket) {
    const SocketTile* tile = frame.Results()->Tile(socket);
    if (!tile->isVisible()) continue;
    QJsonObject t = RectIn(frame, *tile);
    t.insert("name", tile->objectName());
    t.insert("text", tile->Word());
    t.insert("glyph_px", tile->GlyphFont().pixelSize());
    tiles.append(t);
  }
  QJsonObject form = RectIn(frame, view);
  form.insert("visible", view.isVisible());
  form.insert("baseX", view.Units().baseX);
  form.insert("baseY", view.Units().baseY);
  const QJsonObject root{
      {"window", window},    {"form", form},         {"bars", bars},
      {"controls", controls}, {"toolbar_items", toolbarItems}, {"tiles", tiles}};
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

bool WriteFormGeometry(const CMainFrame& frame, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(FormGeometryJson(frame));
  return file.commit();
}

}  // namespace ordevan::ui
