#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>

// The main window's rules for keys and dropped files, without any window: which command a key
// runs, which files a drop accepts and where a drop lands.
namespace MainUnit {

// The commands the main window's own keys run (the menu shortcuts are the menu's).
enum class TMainKey {
    None,
    AIAssistant,     // F2 (F5 is taken application-wide before any window sees it)
    HelpContents,    // F1 alone
    NormalTopLeft,   // F3: normal state at left 1, top 1
    PriorNonEmpty,   // Alt+PgUp
    NextNonEmpty,    // Alt+PgDn
    CaseFilter,      // Alt+F
    PriorRecord,     // Ctrl+PgUp
    NextRecord,      // Ctrl+PgDn
    FirstMonitor,    // Ctrl+1 with two monitors or more
    SecondMonitor,   // Ctrl+2 with two monitors or more
    FixParagraphs,   // Ctrl+P
    CodeShortcut,    // Ctrl+Shift with a digit or a letter
};

// The command of a key pressed while the main window is active; modifier sets are compared
// exactly (Ctrl+Alt+PgUp is no Ctrl+PgUp). screens: the number of monitors.
TMainKey MainKeyCommand(int key, Qt::KeyboardModifiers modifiers, int screens);

// Whether the application-wide filter takes the key before anything else (F5, whatever the
// modifiers).
bool IsApplicationKey(int key);

// The caption up to its first "...", without accelerator ampersands.
QString NoDots(const QString& caption);

// Drops: a document (".DOC.DOCX.PDF.TXT.HTML.RTF.HTML.HTM.") or a picture (".BMP.WMF.JPG.PNG.")
// by its extension, in any case; a name without extension fails both.
bool ValidDocExtension(const QString& fileName);
bool ValidGraphicExtension(const QString& fileName);

// Whether a screen point lies in a control's client area given in screen coordinates, the
// edges included on all four sides.
bool DropOn(const QRect& clientInScreen, const QPoint& point);

// "Unknown file extension" with a line per rejected file (a drop of several cases).
QString UnknownExtensionMessage(const QStringList& rejected);

// Where a drop lands, tested in this order: the case grid, the document view while the text
// panel shows, the picture while the image panel shows.
enum class TDropTarget { Nothing, CaseGrid, Document, Picture };
struct TDropPlaces {
    bool projectOpen = false;
    bool casesPaneVisible = false;
    bool onCaseGrid = false;
    bool onDocument = false, documentShown = false;
    bool onPicture = false, pictureShown = false;
};
TDropTarget DropTargetOf(const TDropPlaces& places);

// The files of a drop on the case grid: those of the accepted kinds, in drop order, and those
// rejected.
struct TDropSplit {
    QStringList accepted, rejected;
};
TDropSplit SplitDroppedCases(const QStringList& files);

// What a drop on the document view or the picture does: an empty text when the file may
// replace it, otherwise the message.
QString SingleDropRefusal(const QStringList& files, bool picture);

}  // namespace MainUnit
