#pragma once
// Where every control of the form sits in the window, as JSON: for the layout test under a real
// X server, which compares it with the screenshot taken at the same moment.
#include <QByteArray>
#include <QString>

namespace ordevan::ui {

class CMainFrame;

// Rectangles are in window coordinates (those of the window's own picture); the form's dialog
// units and the window's size and pixel ratio come with them.
QByteArray FormGeometryJson(const CMainFrame& frame);
bool WriteFormGeometry(const CMainFrame& frame, const QString& path);

}  // namespace ordevan::ui
