#pragma once

#include <array>

#include <QColor>
#include <QFont>

#include "core/KMiscColors.h"

class QToolBar;
class QWidget;

// The window side of the shared routines: dialog state kept in the program settings file,
// placement on the monitors, repainting and focus.
namespace KMisc {

// Writes the dialog's position, size and the value of every control whose "Tag" property is 1
// into the dialog's section of the program settings file. A failure shows the dialog's name.
void SaveFormOptions(QWidget* dialog);
// Restores what SaveFormOptions wrote (the size only for resizable dialogs; the position is
// never applied) and places the dialog centred on the main window's monitor.
void LoadFormOptions(QWidget* dialog);

void PlaceWithinWorkArea(QWidget* form, bool largestPartOnly);
void FormPositionToMainCenter(QWidget* form);
void CenterToMainFormMonitor(QWidget* dialog, bool centerOnMain);

void RefreshForm(QWidget* form);
// Shows or hides a widget a tool bar holds. The bar shows its widgets by their actions at every
// lay-out, so hiding only the widget would last until the bar is next laid out; the widget is set
// too so that it is right at once.
void ShowToolBarWidget(QToolBar* bar, QWidget* widget, bool visible);
// After an outside program ran: brings the program and its main window back to the front.
void BringBackFocus();

// Minimizes every shown top-level window of the program, to get out of the user's way.
void MinimizeApplication();

// The main window, found by its object name "Main"; null before it exists.
QWidget* MainForm();

// Height, left, top and width of the form, then of the monitor that shows it.
std::array<qint32, 8> hvGetFormPosition(const QWidget* form);

QFont ToQFont(const TFontSpec& spec);
TFontSpec FromQFont(const QFont& font, TColor color);
QColor ToQColor(TColor color);

}  // namespace KMisc
