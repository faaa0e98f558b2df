// The "Report" window's composing interface on the real editor, its saved rich text read back
// by LibreOffice, and the grid exports' snapshot of a table widget with the clipboard copies.

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "forms/core/Reportd.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/richtext/WPRichText.h"

namespace report_window_test {

// Gives each test its own report window and puts the settings shared through Reportd back to their
// defaults on both sides of it, since tests change ColorText and RefColor. The window is a member,
// so it is constructed before SetUp runs the first reset.
class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override { Reportd::ResetReportd(); }
    void TearDown() override { Reportd::ResetReportd(); }
    QTextDocument* doc() { return dlg.Editor()->Memo().document(); }
    QTextBlock block(int n) { return doc()->findBlockByNumber(n); }
    // A cursor reports the format of the character before it, so it steps over the block's first
    // character to read that one's format. The block must not be empty, or the step would lead
    // into the next block.
    QTextCharFormat charAt(int n) {
        QTextCursor c(block(n));
        c.movePosition(QTextCursor::NextCharacter);
        return c.charFormat();
    }
    QByteArray rtf() { return dlg.Editor()->Memo().SaveToRtf(); }
    TReportDlg dlg;
};

TEST_F(ReportWindow, ParagraphsTakeTheirAlignmentStyleAndColour) {
    dlg.ClearText();
    EXPECT_EQ(doc()->defaultFont().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(doc()->defaultFont().pointSizeF(), 9);
    EXPECT_EQ(dlg.PageMargins[0], 720);
    dlg.AddTitle(QStringLiteral("Coded segments"), 12);
    // Colours carry red in the lowest byte and blue in the highest, so 0x0000FF is red and
    // 0xFF0000 is blue.
    dlg.AddText(QStringLiteral("plain"), 300, 0x0000FF);  // red ignored while the switch is off
    // The bold text keeps its blue even though ColorText is still off; the switch holds back the
    // colour of AddText, as the black paragraph before it shows.
    dlg.AddBoldText(QStringLiteral("bold"), 0, 0xFF0000, 0);
    dlg.AddItalicText(QStringLiteral("italic"), 150);
    dlg.AddRightText(QStringLiteral("right"));
    Reportd::ColorText = true;
    dlg.AddText(QStringLiteral("red"), 0, 0x0000FF);

    // Six calls make six blocks, so the first one fills the cleared document's empty block instead
    // of leaving a blank line above the title.
    ASSERT_EQ(doc()->blockCount(), 6);
    EXPECT_EQ(block(0).text(), QStringLiteral("Coded segments"));
    // The mask leaves only the horizontal part, so a vertical flag in the alignment cannot upset
    // the comparison.
    EXPECT_EQ(block(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(charAt(0).fontWeight(), QFont::Bold);
    EXPECT_EQ(charAt(0).fontPointSize(), 12);
    EXPECT_EQ(block(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    EXPECT_EQ(charAt(1).fontPointSize(), 10);
    EXPECT_EQ(charAt(1).foreground().color(), QColor(Qt::black));
    EXPECT_EQ(charAt(2).fontWeight(), QFont::Bold);
    EXPECT_EQ(charAt(2).foreground().color(), QColor(0, 0, 255));
    EXPECT_TRUE(charAt(3).fontItalic());
    EXPECT_EQ(block(4).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(charAt(5).foreground().color(), QColor(255, 0, 0));
    // Indents in twips reach the rich text as they were given.
    const QByteArray r = rtf();
    EXPECT_TRUE(r.contains("\\li300")) << r.toStdString();
    EXPECT_TRUE(r.contains("\\li150")) << r.toStdString();
}

TEST_F(ReportWindow, ReferencesAppendedInTheReferenceColourWithTabStops) {
    // The lowest byte is red: 199 * 65536 + 96 * 256 + 3 = 13066243.
    Reportd::RefColor = 13066243;  // red 3, green 96, blue 199
    dlg.ClearText();
    // An empty text opens the paragraph that the tab stops and the appended pieces then go into.
    dlg.AddText(QString(), 0, 0);
    dlg.InsertTab(6, 0);
    dlg.InsertTab(12, 0);
    // Kind 3 writes in bold and kind 1 in normal weight, both in the reference colour.
    dlg.AppendText(QStringLiteral("Case: "), 3);
    dlg.AppendText(QStringLiteral("Alice"), 1);
    dlg.InsertPlainText(QStringLiteral("segment"));
    // The space before "segment" is in neither string passed in; it is added between the reference
    // and the plain text.
    EXPECT_EQ(block(0).text(), QStringLiteral("Case: Alice segment"));
    const QByteArray r = rtf();
    // 6 and 12 times 568 twips.
    EXPECT_TRUE(r.contains("\\tx3408")) << r.toStdString();
    EXPECT_TRUE(r.contains("\\tx6816")) << r.toStdString();
    QTextCursor c(block(0));
    // Each position reads the character before it: 2 is the "a" of "Case", 8 the "l" of "Alice"
    // and 15 the "g" of "segment", so each lies well inside its own piece.
    c.setPosition(block(0).position() + 2);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(3, 96, 199));
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(block(0).position() + 8);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(3, 96, 199));
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Normal);
    c.setPosition(block(0).position() + 15);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(Qt::black));
    // Kind 4 centres its paragraph at 14 points.
    dlg.AddText(QString(), 0, 0);
    dlg.AppendText(QStringLiteral("Total"), 4);
    EXPECT_EQ(block(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(charAt(1).fontPointSize(), 14);
}

TEST_F(ReportWindow, ClearButtonsBlanksTheFormattingButtons) {
    dlg.ClearButtons();
    for (QToolButton* b : dlg.formatBar()->findChildren<QToolButton*>())
        if (b != dlg.AppendBtn) {
            // Only the text has to be blank, the buttons themselves remain on the bar. AppendBtn
            // is passed over, so its caption is not checked here.
            EXPECT_TRUE(b->text().isEmpty()) << b->objectName().toStdString();
        }
}

TEST_F(ReportWindow, NewEmptiesAndAppendHandsOverTheRichText) {
    dlg.AddTitle(QStringLiteral("T"), 14);
    QByteArray handed;
    // The window passes the report out through this callback as rich text bytes, and the copy in
    // handed outlives the call.
    dlg.appendToReport = [&](const QByteArray& r) { handed = r; };
    QTest::mouseClick(dlg.AppendBtn, Qt::LeftButton);
    EXPECT_TRUE(handed.startsWith("{\\rtf")) << handed.toStdString();
    dlg.findChild<QAction*>(QStringLiteral("New1"))->trigger();
    // Trimmed because a cleared editor may still give back a line end for its one empty paragraph.
    EXPECT_TRUE(dlg.Editor()->Memo().Text().trimmed().isEmpty());
}

TEST_F(ReportWindow, SavedReportOpensInLibreOffice) {
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(soffice.isEmpty()) << "LibreOffice is in deps/debian-packages.txt";
    QTemporaryDir dir;
    dlg.ClearText();
    dlg.AddTitle(QStringLiteral("Coded segments \u00e9"), 12);
    dlg.AddText(QStringLiteral("First line"), 0, 0);
    dlg.AddBoldText(QStringLiteral("Second"), 200, 0, 0);
    const QString file = dir.filePath(QStringLiteral("report.rtf"));
    // Stands in for the file dialog, so the save action runs without a user and writes to the
    // temporary folder.
    dlg.chooseSaveFile = [&](const QString&) { return file; };
    dlg.findChild<QAction*>(QStringLiteral("Saveas1"))->trigger();
    // A profile of its own keeps this run apart from a LibreOffice that is already open, which
    // would otherwise take over the request and let the new process end early.
    QTemporaryDir profile;
    QProcess p;
    p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + profile.path(), QStringLiteral("--headless"),
                      QStringLiteral("--convert-to"), QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("--outdir"),
                      dir.path(), file});
    // Waits up to three minutes. Success here says only that the process ended; it is opening
    // report.txt below that shows the conversion produced a file.
    ASSERT_TRUE(p.waitForFinished(180000));
    QFile txt(dir.filePath(QStringLiteral("report.txt")));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(txt.readAll());
    // The converted text can begin with a byte order mark, which would make the first line differ
    // from the title.
    text.remove(QChar(0xFEFF));
    EXPECT_EQ(text.split(QRegularExpression(QStringLiteral("\\r?\\n")), Qt::SkipEmptyParts),
              QStringList({QStringLiteral("Coded segments \u00e9"), QStringLiteral("First line"), QStringLiteral("Second")}));
}

TEST(GridSnapshot, ShownRowsVisibleColumnsAndSelection) {
    QTableWidget t(4, 4);
    t.setHorizontalHeaderLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
    // Each cell is named by its column letter and row number, so "c1" is the third column of the
    // second row and any misplaced cell shows at once.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) t.setItem(r, c, new QTableWidgetItem(QStringLiteral("%1%2").arg(QChar(u'a' + c)).arg(r)));
    t.verticalHeader()->hide();
    t.setColumnHidden(1, true);
    // Without this the header would widen the 3 pixel column below to the style's minimum.
    t.horizontalHeader()->setMinimumSectionSize(0);
    t.setColumnWidth(3, 3);
    t.setRowHidden(2, true);
    t.setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The range is given as top, left, bottom, right: row 1, columns C and D.
    t.setRangeSelected(QTableWidgetSelectionRange(1, 2, 1, 3), true);
    const GridIOUnit::TExportGrid g = GridIOUnit::SnapshotOf(&t);
    ASSERT_EQ(g.rowCount(), 4);  // the header and three shown rows
    // Index 0 is the header and row 2 is hidden, so index 3 holds table row 3. The cells of the
    // hidden and the very narrow column are kept in the snapshot.
    EXPECT_EQ(g.cells[3], QStringList({"a3", "b3", "c3", "d3"}));
    EXPECT_EQ(g.columns[3].width, 3);
    EXPECT_TRUE(g.columns[1].hidden);
    // One flag per snapshot row: the header, row 0, the selected row 1, and row 3.
    EXPECT_EQ(g.selected, std::vector<bool>({false, false, true, false}));
    GridIOUnit::ToClipboard(&t, true);
    // B is hidden and D is only 3 wide, so both are left out of the text. With true all shown rows
    // are copied, with false the header and the selected rows.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A\tC\r\na0\tc0\r\na1\tc1\r\na3\tc3\r\n"));
    GridIOUnit::ToClipboard(&t, false);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A\tC\r\na1\tc1\r\n"));
    // "Cells & headers": the block under its header row.
    GridIOUnit::CopySelectionWithHeaders(&t);
    // The selection covers C and D, but D drops out here as well because of its width.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("C\r\nc1\r\n"));
}

// A grid that hides its column header draws its first row as the header: that row heads the
// copy, and the header's own numbering is not exported.
TEST(GridSnapshot, FirstRowIsTheHeaderWhenTheColumnHeaderIsHidden) {
    QTableWidget t(3, 2);
    const QStringList texts = {"", "Low", "young", "1", "old", ""};
    // The texts fill the table row by row: index 3, the "1", lands in row 1, column 1.
    for (int i = 0; i < texts.size(); ++i) t.setItem(i / 2, i % 2, new QTableWidgetItem(texts[i]));
    t.horizontalHeader()->hide();
    t.verticalHeader()->hide();
    t.setSelectionMode(QAbstractItemView::ExtendedSelection);
    t.setRangeSelected(QTableWidgetSelectionRange(1, 1, 1, 1), true);
    const GridIOUnit::TExportGrid g = GridIOUnit::SnapshotOf(&t);
    // Three and not four: no extra header row is put in front of the table's own rows.
    ASSERT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.cells[0], QStringList({"", "Low"}));
    EXPECT_EQ(g.selected, std::vector<bool>({false, true, false}));
    GridIOUnit::CopySelectionWithHeaders(&t);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Low\r\n1\r\n"));
}

}  // namespace report_window_test
