#pragma once

#include <QList>
#include <QRect>

// Where dialogs go: kept on visible monitors and centred on the main window's monitor. Pure
// geometry, so that the rules are checked without a screen.
namespace KMisc {

// The form moved so that it is visible on the monitors' work areas.
QRect PlaceWithinWorkArea(const QRect& form, const QList<QRect>& workAreas, bool largestPartOnly);
// The form shrunk to fit the monitor (less 50 pixels) and centred on it.
QRect FormPositionToMainCenter(const QRect& form, const QRect& monitor);
// A dialog outside the main window's monitor is brought back and centred there; with
// centerOnMain it is centred on the main window, as far as the monitor allows.
QRect CenterToMainFormMonitor(const QRect& dialog, const QRect& monitor, const QRect& mainWindow,
                              bool centerOnMain);

}  // namespace KMisc
