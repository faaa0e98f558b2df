/*
 * Feeds plain values to the rules that turn a key press into a command, shorten a menu caption and
 * judge dropped files. No window is built: key codes, modifiers, rectangles, paths and flags go in
 * as arguments, and an enum, a flag, a list or a message comes back. The drop tests cover the
 * extension, the point under the mouse, the sorting of several files, the refusal text and finally
 * the pane that takes the drop. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "mainwindow/MainDispatch.h"

namespace main_dispatch_test {

using namespace MainUnit;

namespace {

// One key press and the command it must give; name is printed when the row fails, and screens is
// the number of monitors passed to MainKeyCommand.
struct KeyCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    int screens;
    TMainKey expected;
};

// Modifiers must match as a whole set, so Ctrl+Alt+PgUp gives neither the Alt command nor the Ctrl
// one. F2 is the exception and works with Ctrl and Alt held. Ctrl+1 also depends on the monitor
// count: with one monitor it gives None.
TEST(MainKeys, EachKeyRunsItsCommandWithExactlyItsModifiers) {
    const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
                                shift = Qt::ShiftModifier;
    const KeyCase cases[] = {
        {"F1 alone", Qt::Key_F1, none, 1, TMainKey::HelpContents},
        {"F1 with Shift", Qt::Key_F1, shift, 1, TMainKey::None},
        {"F2 with anything", Qt::Key_F2, ctrl | alt, 1, TMainKey::AIAssistant},
        {"F3", Qt::Key_F3, none, 1, TMainKey::NormalTopLeft},
        {"Alt+PgUp", Qt::Key_PageUp, alt, 1, TMainKey::PriorNonEmpty},
        {"Alt+PgDn", Qt::Key_PageDown, alt, 1, TMainKey::NextNonEmpty},
        {"Ctrl+Alt+PgUp is neither", Qt::Key_PageUp, ctrl | alt, 1, TMainKey::None},
        {"Alt+F", Qt::Key_F, alt, 1, TMainKey::CaseFilter},
        {"Ctrl+PgUp", Qt::Key_PageUp, ctrl, 1, TMainKey::PriorRecord},
        {"Ctrl+PgDn", Qt::Key_PageDown, ctrl, 1, TMainKey::NextRecord},
        {"Ctrl+1 with one monitor", Qt::Key_1, ctrl, 1, TMainKey::None},
        {"Ctrl+1 with two", Qt::Key_1, ctrl, 2, TMainKey::FirstMonitor},
        {"Ctrl+2 with two", Qt::Key_2, ctrl, 2, TMainKey::SecondMonitor},
        {"Ctrl+P", Qt::Key_P, ctrl, 1, TMainKey::FixParagraphs},
        {"Ctrl+Shift+A", Qt::Key_A, ctrl | shift, 1, TMainKey::CodeShortcut},
        {"Ctrl+Shift+0", Qt::Key_0, ctrl | shift, 1, TMainKey::CodeShortcut},
        {"Ctrl+Shift+Alt+A is no code", Qt::Key_A, ctrl | shift | alt, 1, TMainKey::None},
        {"Ctrl+Shift+F5 is no code", Qt::Key_F5, ctrl | shift, 1, TMainKey::None},
        {"a plain letter", Qt::Key_A, none, 1, TMainKey::None},
        // Keypad and other flags do not change the set compared.
        {"Ctrl+PgDn on the keypad", Qt::Key_PageDown, ctrl | Qt::KeypadModifier, 1, TMainKey::NextRecord},
    };
    for (const KeyCase& c : cases) EXPECT_EQ(MainKeyCommand(c.key, c.modifiers, c.screens), c.expected) << c.name;
    EXPECT_TRUE(IsApplicationKey(Qt::Key_F5));
    EXPECT_FALSE(IsApplicationKey(Qt::Key_F2));
}

// The text is cut at the first three dots, not the last, so "A...b..." becomes "A" and not
// "A...b". The ampersand is removed even when the caption has no dots.
TEST(MainKeys, NoDotsCutsAtTheFirstEllipsisAndDropsAccelerators) {
    EXPECT_EQ(NoDots(QStringLiteral("&Coding Co-occurrences...")), QStringLiteral("Coding Co-occurrences"));
    EXPECT_EQ(NoDots(QStringLiteral("Case &Similarity")), QStringLiteral("Case Similarity"));
    EXPECT_EQ(NoDots(QStringLiteral("A...b...")), QStringLiteral("A"));
}

// Case is ignored, and the whole extension has to match: ".tx", ".h" and ".oc" are mere pieces of
// longer extensions and are refused. A dot in a folder name, as in "/in/dir.d/a", gives the file
// no extension.
TEST(Drops, ExtensionsAreCheckedAgainstTheirLists) {
    const struct {
        const char* file;
        bool document, picture;
    } cases[] = {
        {"/in/a.docx", true, false}, {"/in/a.HTM", true, false},  {"/in/a.txt", true, false},
        {"/in/a.tx", false, false},  {"/in/noext", false, false}, {"/in/a.png", false, true},
        {"/in/a.JPG", false, true},  {"/in/a.jpeg", false, false}, {"/in/a.xls", false, false},
        {"/in/a.h", false, false},   {"/in/a.oc", false, false},  {"/in/dir.d/a", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidDocExtension(QString::fromLatin1(c.file)), c.document) << c.file;
        EXPECT_EQ(ValidGraphicExtension(QString::fromLatin1(c.file)), c.picture) << c.file;
    }
}

TEST(Drops, TheClientAreaIncludesAllFourEdges) {
    // QRect counts pixels, so right() is 109 and bottom() is 69 here, and QRect::contains would
    // refuse (110, 70). DropOn must accept it, because it takes the edges as left plus width and
    // top plus height.
    const QRect client(10, 20, 100, 50);
    EXPECT_TRUE(DropOn(client, {10, 20}));
    EXPECT_TRUE(DropOn(client, {110, 70}));
    EXPECT_FALSE(DropOn(client, {111, 70}));
    EXPECT_FALSE(DropOn(client, {9, 40}));
    EXPECT_FALSE(DropOn(client, {50, 71}));
}

// Both lists keep the order of the drop, and a path without an extension counts as rejected. The
// message puts a blank line after its heading and then one path on each line.
TEST(Drops, CasesAreImportedOnlyWhenEveryFileIsKnown) {
    const TDropSplit split = SplitDroppedCases({"/in/a.docx", "/in/b.xls", "/in/c.png", "/in/d"});
    EXPECT_EQ(split.accepted, QStringList({"/in/a.docx", "/in/c.png"}));
    EXPECT_EQ(split.rejected, QStringList({"/in/b.xls", "/in/d"}));
    EXPECT_EQ(UnknownExtensionMessage(split.rejected), QStringLiteral("Unknown file extension\n\n/in/b.xls\n/in/d"));
}

// The flag chooses the list: false for documents, true for pictures. An empty result means the
// drop is accepted. Two known files are still refused, and pictures get the same wording as
// documents.
TEST(Drops, OnlyOneKnownFileReplacesADocumentOrAPicture) {
    EXPECT_EQ(SingleDropRefusal({"/a.txt", "/b.txt"}, false), QStringLiteral("Cannot drop more than one document"));
    EXPECT_EQ(SingleDropRefusal({"/a.png", "/b.png"}, true), QStringLiteral("Cannot drop more than one document"));
    EXPECT_EQ(SingleDropRefusal({"/a.png"}, false), QStringLiteral("Unknown file extension"));
    EXPECT_EQ(SingleDropRefusal({"/a.txt"}, true), QStringLiteral("Unknown file extension"));
    EXPECT_TRUE(SingleDropRefusal({"/a.rtf"}, false).isEmpty());
    EXPECT_TRUE(SingleDropRefusal({"/a.bmp"}, true).isEmpty());
}

TEST(Drops, WhereADropLands) {
    TDropPlaces p;
    p.projectOpen = p.casesPaneVisible = true;
    p.onCaseGrid = true;
    EXPECT_EQ(DropTargetOf(p), TDropTarget::CaseGrid);
    p.onCaseGrid = false;
    p.onDocument = true;
    EXPECT_EQ(DropTargetOf(p), TDropTarget::Nothing);  // the text panel is hidden
    p.documentShown = true;
    EXPECT_EQ(DropTargetOf(p), TDropTarget::Document);
    // Clears the document flags left from the steps above, so that Picture can come from the
    // picture flags alone.
    p = {};
    p.projectOpen = p.casesPaneVisible = p.onPicture = p.pictureShown = true;
    EXPECT_EQ(DropTargetOf(p), TDropTarget::Picture);
    p.casesPaneVisible = false;  // a hidden cases pane ignores every drop
    EXPECT_EQ(DropTargetOf(p), TDropTarget::Nothing);
    p.casesPaneVisible = true;
    p.projectOpen = false;
    EXPECT_EQ(DropTargetOf(p), TDropTarget::Nothing);
}

}  // namespace

}  // namespace main_dispatch_test
