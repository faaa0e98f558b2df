/*
 * Connects the shared routines to live widgets. Dialog options pass through an ini section named
 * after the dialog, with one key per tagged control, so renaming a dialog or control loses its
 * stored value. Saving and loading test the control types in parallel chains, and a new type has
 * to be added to both. The placement functions collect rectangles from Qt, leave the arithmetic to
 * overloads of the same name that take rectangles, and apply the result. Many of them depend on
 * MainForm, which may return null, so they have a fallback.
 */
#include "forms/core/KMiscForms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QToolBar>
#include <exception>

#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscOptions.h"
#include "core/KMiscPlacement.h"
#include "core/UiServices.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/IniFiles.h"

namespace KMisc {

namespace {

// Searches all depths, so controls inside panels and tabs are included. The Tag test also leaves
// out the inner widgets Qt creates, such as a spin box's line edit. The name serves as the ini
// key, so a control without one is skipped.
QList<QWidget*> taggedControls(QWidget* dialog) {
    QList<QWidget*> tagged;
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->property("Tag").toInt() == 1 && !w->objectName().isEmpty()) tagged << w;
    return tagged;
}

// Only direct children count, so buttons of a nested group do not shift the index that is stored
// for this one.
QList<QRadioButton*> radioItems(QGroupBox* group) {
    return group->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly);
}

QScreen* screenOf(const QWidget* w) {
    if (w && w->screen()) return w->screen();
    return QGuiApplication::primaryScreen();
}

// A fixed rectangle stands in when Qt reports no screen, so callers can always calculate with a
// real size.
QRect mainMonitor() {
    const QWidget* main = MainForm();
    const QScreen* screen = screenOf(main);
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Searches anew on each call and keeps no pointer, so a main window that has been destroyed is not
// returned.
QWidget* MainForm() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Main")) return w;
    return nullptr;
}

void SaveFormOptions(QWidget* dialog) {
    const QString section = dialog->objectName();
    try {
        kv::rt::TMemIniFile ini(Inifilename);
        ini.WriteInteger(section, QStringLiteral("Top"), dialog->y());
        ini.WriteInteger(section, QStringLiteral("Left"), dialog->x());
        ini.WriteInteger(section, QStringLiteral("Width"), dialog->width());
        ini.WriteInteger(section, QStringLiteral("Height"), dialog->height());
        for (QWidget* w : taggedControls(dialog)) {
            const QString key = w->objectName();
            if (auto* check = qobject_cast<QCheckBox*>(w))
                ini.WriteBool(section, key, check->isChecked());
            else if (auto* number = qobject_cast<QDoubleSpinBox*>(w))
                ini.WriteFloat(section, key, number->value());
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                IniWriteUTF8(ini, section, key, edit->text());
            else if (auto* combo = qobject_cast<QComboBox*>(w))
                ini.WriteInteger(section, key, combo->currentIndex());
            else if (auto* radio = qobject_cast<QRadioButton*>(w))
                ini.WriteBool(section, key, radio->isChecked());
            else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                const QList<QRadioButton*> items = radioItems(group);
                // Stays -1 when no button is checked; loading takes -1 as nothing to restore.
                int index = -1;
                for (int i = 0; i < items.size(); ++i)
                    if (items[i]->isChecked()) index = i;
                ini.WriteInteger(section, key, index);
            } else if (auto* slider = qobject_cast<QSlider*>(w))
                ini.WriteInteger(section, key, slider->value());
            else if (auto* spin = qobject_cast<QSpinBox*>(w))
                ini.WriteInteger(section, key, spin->value());
        }
        // Comes after the last value, so an exception on the way skips this call.
        ini.UpdateFile();
    } catch (const std::exception&) {
        Ui().plainMessage(section);
    }
}

void LoadFormOptions(QWidget* dialog) {
    const QString section = dialog->objectName();
    try {
        kv::rt::TMemIniFile ini(Inifilename);
        // A fixed-size dialog has equal minimum and maximum sizes; a stored size is not applied to
        // it.
        const bool resizable = dialog->minimumSize() != dialog->maximumSize();
        if (resizable)
            dialog->resize(ini.ReadInteger(section, QStringLiteral("Width"), dialog->width()),
                           ini.ReadInteger(section, QStringLiteral("Height"), dialog->height()));
        // Setting a value that differs fires the control's change signals, so slots connected by
        // then run during loading, while later controls still hold their old values.
        for (QWidget* w : taggedControls(dialog)) {
            const QString key = w->objectName();
            // One try per control, so that a value that cannot be read does not end the loop.
            try {
                if (auto* check = qobject_cast<QCheckBox*>(w)) {
                    check->setChecked(ini.ReadBool(section, key, check->isChecked()));
                } else if (auto* number = qobject_cast<QDoubleSpinBox*>(w)) {
                    number->setValue(ini.ReadFloat(section, key, number->value()));
                } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
                    edit->setText(IniReadUTF8(ini, section, key, edit->text()));
                } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                    const int index = ini.ReadInteger(section, key, combo->currentIndex());
                    // The list may be shorter now than when it was saved. With 3 entries, a stored
                    // 5 is ignored, while -1 is accepted and clears the selection.
                    if (index >= -1 && index < combo->count()) combo->setCurrentIndex(index);
                } else if (auto* radio = qobject_cast<QRadioButton*>(w)) {
                    // A stored false never unchecks: another button of the group holds the choice.
                    if (ini.ReadBool(section, key, false)) radio->setChecked(true);
                } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
                    const QList<QRadioButton*> items = radioItems(group);
                    const int index = ini.ReadInteger(section, key, -1);
                    // Unlike the combo box, -1 is not applied here: the group keeps the choice it
                    // had.
                    if (index >= 0 && index < items.size()) items[index]->setChecked(true);
                } else if (auto* slider = qobject_cast<QSlider*>(w)) {
                    slider->setValue(ini.ReadInteger(section, key, slider->value()));
                } else if (auto* spin = qobject_cast<QSpinBox*>(w)) {
                    spin->setValue(ini.ReadInteger(section, key, spin->value()));
                }
            } catch (const kv::rt::Exception&) {
                // A bad value leaves its control as it was; the others are still restored.
            }
        }
    } catch (const std::exception& e) {
        // The dialog keeps its own sizes and values.
        ErrorMessage(QString::fromLocal8Bit(e.what()));
    }
    // Both calls stand outside the try, so the dialog is placed even when its settings could not
    // be read. The second works on the geometry the first one left, and so decides the final
    // position.
    PlaceWithinWorkArea(dialog, false);
    FormPositionToMainCenter(dialog);
}

void PlaceWithinWorkArea(QWidget* form, bool largestPartOnly) {
    QList<QRect> areas;
    // The available geometry leaves out task bars and docks, unlike the whole-screen geometry used
    // for centring.
    for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
    form->setGeometry(KMisc::PlaceWithinWorkArea(form->geometry(), areas, largestPartOnly));
}

void FormPositionToMainCenter(QWidget* form) {
    form->setGeometry(KMisc::FormPositionToMainCenter(form->geometry(), mainMonitor()));
}

void CenterToMainFormMonitor(QWidget* dialog, bool centerOnMain) {
    QWidget* main = MainForm();
    // The main window is not to be centred on itself.
    if (dialog == main) return;
    // Without a main window, the monitor's rectangle takes its place.
    const QRect mainRect = main ? main->geometry() : mainMonitor();
    dialog->setGeometry(
        KMisc::CenterToMainFormMonitor(dialog->geometry(), mainMonitor(), mainRect, centerOnMain));
}

void RefreshForm(QWidget* form) {
    // Only requests repaints, which Qt carries out later in the event loop; for an immediate
    // result the caller must let events run.
    for (QWidget* w : form->findChildren<QWidget*>()) w->update();
}

void ShowToolBarWidget(QToolBar* bar, QWidget* widget, bool visible) {
    for (QAction* a : bar->actions())
        if (bar->widgetForAction(a) == widget) a->setVisible(visible);
    widget->setVisible(visible);
}

void MinimizeApplication() {
    // Windows with a parent are left alone; only independent ones are minimized.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget()) w->showMinimized();
}

void BringBackFocus() {
    // Blocks the calling thread for 200 ms, then lets the events that piled up be handled before
    // the window is raised.
    QThread::msleep(200);
    QCoreApplication::processEvents();
    if (QWidget* main = MainForm()) {
        // Clears only the minimized bit, so a window that was maximized before comes back
        // maximized.
        main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
        main->raise();
        main->activateWindow();
        main->setFocus();
    }
}

std::array<qint32, 8> hvGetFormPosition(const QWidget* form) {
    // Without a screen the empty rectangle makes the last four numbers 0.
    const QRect monitor = screenOf(form) ? screenOf(form)->geometry() : QRect();
    // In Qt, x and y include the window frame, but width and height do not.
    return {form->height(),   form->x(),   form->y(),   form->width(),
            monitor.height(), monitor.x(), monitor.y(), monitor.width()};
}

QFont ToQFont(const TFontSpec& spec) {
    QFont font(spec.name);
    // Qt rejects sizes of 0 or less, so the font keeps its default size then. The spec's colour is
    // not carried over, as a QFont has none.
    if (spec.size > 0) font.setPointSize(spec.size);
    font.setBold(spec.bold);
    font.setItalic(spec.italic);
    font.setUnderline(spec.underline);
    font.setStrikeOut(spec.strikeout);
    return font;
}

TFontSpec FromQFont(const QFont& font, TColor color) {
    TFontSpec spec;
    spec.name = font.family();
    // This is -1 for a font whose size was set in pixels; ToQFont then falls back to the default
    // size, so such a size does not survive the round trip.
    spec.size = font.pointSize();
    spec.bold = font.bold();
    spec.italic = font.italic();
    spec.underline = font.underline();
    spec.strikeout = font.strikeOut();
    spec.color = color;
    return spec;
}

QColor ToQColor(TColor color) {
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

}  // namespace KMisc
