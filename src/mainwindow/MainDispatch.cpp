/*
 * Decides from plain values what a key press or a file drop should do. MainKeyCommand turns key,
 * modifiers and monitor count into one command or None. For drops, DropTargetOf picks the target
 * from a set of flags, and SplitDroppedCases or SingleDropRefusal judges the files by their
 * extension. No state is kept between calls, so each answer depends on the arguments alone.
 */
#include "mainwindow/MainDispatch.h"

#include <QFileInfo>

#include "core/KMiscText.h"

namespace MainUnit {

namespace {

// Each entry needs a dot on both sides, the last one too, because extensionIn searches for the
// extension with both dots.
const QString kDocExtensions = QStringLiteral(".DOC.DOCX.PDF.TXT.HTML.RTF.HTML.HTM.");
const QString kGraphicExtensions = QStringLiteral(".BMP.WMF.JPG.PNG.");

bool extensionIn(const QString& fileName, const QString& list) {
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty()) return false;
    // The extension with its dot and one appended: ".TXT." is found in the list, ".TX." is not.
    const QString ext = QLatin1Char('.') + suffix.toUpper() + QLatin1Char('.');
    // The size counts both dots, so a one-letter suffix such as ".C." (3) is refused before the
    // search.
    return ext.size() >= 4 && list.contains(ext);
}

}  // namespace

bool IsApplicationKey(int key) {
    return key == Qt::Key_F5;
}

TMainKey MainKeyCommand(int key, Qt::KeyboardModifiers modifiers, int screens) {
    // Other modifier bits, such as the keypad's, are dropped here so that they cannot spoil the
    // exact comparisons below.
    const Qt::KeyboardModifiers m = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (key) {
    // F1 with a modifier ends here as None, while F2 and F3 ignore the modifiers.
    case Qt::Key_F1: return m == Qt::NoModifier ? TMainKey::HelpContents : TMainKey::None;
    case Qt::Key_F2: return TMainKey::AIAssistant;
    case Qt::Key_F3: return TMainKey::NormalTopLeft;
    default: break;
    }
    if (m == Qt::AltModifier) {
        if (key == Qt::Key_PageUp) return TMainKey::PriorNonEmpty;
        if (key == Qt::Key_PageDown) return TMainKey::NextNonEmpty;
        if (key == Qt::Key_F) return TMainKey::CaseFilter;
    }
    if (m == Qt::ControlModifier) {
        if (key == Qt::Key_PageUp) return TMainKey::PriorRecord;
        if (key == Qt::Key_PageDown) return TMainKey::NextRecord;
        if (key == Qt::Key_1 && screens >= 2) return TMainKey::FirstMonitor;
        if (key == Qt::Key_2 && screens >= 2) return TMainKey::SecondMonitor;
        if (key == Qt::Key_P) return TMainKey::FixParagraphs;
    }
    if (m == (Qt::ControlModifier | Qt::ShiftModifier) &&
        ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)))
        return TMainKey::CodeShortcut;
    return TMainKey::None;
}

QString NoDots(const QString& caption) {
    const qsizetype dots = caption.indexOf(QStringLiteral("..."));
    return KMisc::NoAccel(dots < 0 ? caption : caption.left(dots));
}

bool ValidDocExtension(const QString& fileName) {
    return extensionIn(fileName, kDocExtensions);
}

bool ValidGraphicExtension(const QString& fileName) {
    return extensionIn(fileName, kGraphicExtensions);
}

// QRect::right() is left + width - 1, so it is not used: with left 10 and width 100, x = 110 still
// counts.
bool DropOn(const QRect& clientInScreen, const QPoint& point) {
    // Both far edges count, as the left and top ones do.
    return point.x() >= clientInScreen.left() && point.y() >= clientInScreen.top() &&
           point.x() <= clientInScreen.left() + clientInScreen.width() &&
           point.y() <= clientInScreen.top() + clientInScreen.height();
}

QString UnknownExtensionMessage(const QStringList& rejected) {
    QString message = QStringLiteral("Unknown file extension\n");
    for (const QString& file : rejected) message += QLatin1Char('\n') + file;
    return message;
}

TDropTarget DropTargetOf(const TDropPlaces& p) {
    // A hidden cases pane blocks drops on the document and the picture as well.
    if (!p.projectOpen || !p.casesPaneVisible) return TDropTarget::Nothing;
    if (p.onCaseGrid) return TDropTarget::CaseGrid;
    if (p.onDocument && p.documentShown) return TDropTarget::Document;
    if (p.onPicture && p.pictureShown) return TDropTarget::Picture;
    return TDropTarget::Nothing;
}

TDropSplit SplitDroppedCases(const QStringList& files) {
    TDropSplit split;
    // The conditional yields one of the two lists itself, not a copy, so the file is appended to
    // the list in split.
    for (const QString& f : files)
        (ValidDocExtension(f) || ValidGraphicExtension(f) ? split.accepted : split.rejected) << f;
    return split;
}

QString SingleDropRefusal(const QStringList& files, bool picture) {
    // The count is tested before the kind, so two unsuitable files get this message. The empty
    // test must come before first(), which needs an element.
    if (files.size() > 1) return QStringLiteral("Cannot drop more than one document");
    if (files.isEmpty()) return QStringLiteral("Unknown file extension");
    const bool valid = picture ? ValidGraphicExtension(files.first()) : ValidDocExtension(files.first());
    return valid ? QString() : QStringLiteral("Unknown file extension");
}

}  // namespace MainUnit
