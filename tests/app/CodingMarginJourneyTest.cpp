// Moving between cases as a researcher codes them: the coding margin shows the codings of the
// document on screen, beside the lines they mark, with labels that do not print over each
// other; a memo written from a bracket lands on that coding and is found after a reopen.

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabBar>

#include "document/CodingNames.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/commentfrm.h"

namespace coding_margin_journey_test {

namespace {

class CodingMarginJourney : public codingtest::CodingWindow {
protected:
    void makeProject() override {
        study = path("projects/Margin.hprj");
        NewFile::NewVariable notes;
        notes.name = QStringLiteral("NOTES");
        notes.dataType = QStringLiteral("Document");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Alice talked about the harbour.\r\nIt was calm.")},
             {QStringLiteral("Bruno"),
              QStringLiteral("Bruno came late.\r\nHe spoke of boats.\r\nThen he remembered the storm.")},
             {QStringLiteral("Clara"), QStringLiteral("Clara said little.\r\nShe liked the park.\r\nThe end.")},
             {QStringLiteral("Dora"), QStringLiteral("Dora has no codings at all.")}},
            {notes}));
    }

    // The coding names the margin shows, sorted.
    QStringList shown() {
        QStringList names;
        for (const MainUnit::ThvBookmarkData& e : coding().margin().LocationList) names << e.BookmarkName;
        names.sort();
        return names;
    }
    // Every bracket of the margin starts, on the screen, beside the first line of its coding.
    void expectBracketsBesideTheirLines() {
        // Whatever is left to lay out is laid out while the program is idle, and the margin follows.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QWidget* image = coding().image();
        const QWidget* viewport = memo()->viewport();
        for (const MainUnit::ThvBookmarkData& e : coding().margin().LocationList) {
            const richtext::LineRect line = memo()->View().LineRectOf(e.StartCP);
            ASSERT_TRUE(line.valid);
            const int lineOnScreen = viewport->mapToGlobal(QPoint(0, line.top)).y();
            const int bracketOnScreen = image->mapToGlobal(QPoint(0, e.StartL)).y();
            EXPECT_EQ(bracketOnScreen, lineOnScreen + 4) << e.Name.toStdString();
            // And the picture carries the bracket's stem there.
            EXPECT_NE(coding().image()->picture().pixelColor(e.MarkLevel + 4, e.StartL + 3), QColor(Qt::white))
                << e.Name.toStdString();
        }
    }
    void expectNoLabelsOverPrinted() {
        const auto& list = coding().margin().LocationList;
        for (int i = 0; i < list.size(); ++i)
            for (int j = 0; j < i; ++j)
                EXPECT_GE(std::abs(list[i].MiddleL - list[j].MiddleL), coding().margin().LabelHeight())
                    << list[i].Name.toStdString() << " over " << list[j].Name.toStdString();
    }
    bool marginBlank() {
        const QImage& picture = coding().image()->picture();
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (picture.pixelColor(x, y) != QColor(Qt::white)) return false;
        return true;
    }
    void writeMemoFromBracket(int entry, const QString& text) {
        coding().execDialog = [text](QDialog* d) {
            auto* dialog = qobject_cast<TCommentDlg*>(d);
            if (!dialog) return int(QDialog::Rejected);
            dialog->memoBox()->setPlainText(text);
            dialog->accept();
            return int(QDialog::Accepted);
        };
        popup(entry, "EdMemo");
        coding().execDialog = nullptr;
    }
    void showVariable(const QString& name) {
        auto* tabs = main->findChild<QTabBar*>(QStringLiteral("TextList3"));
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == name) {
                QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(i).center());
                return;
            }
        FAIL() << "no tab " << name.toStdString();
    }
    QString memoOf(const QString& name) { return MainUnit::MemoOfName(name).section(QChar(0x1F), 0, 0); }
};

TEST_F(CodingMarginJourney, TheMarginFollowsTheCaseOnScreenAndItsMemosLand) {
    openWithCodes();
    showVariable(QStringLiteral("TEXT"));
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    const QStringList alice = codings();
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_TRUE(shown().isEmpty()) << shown().join(u',').toStdString();
    // Two codings of the same passage, on the third line.
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Joy"));
    const QStringList bruno = codings();
    ASSERT_EQ(bruno.size(), 2);
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Clara")));
    codeText(QStringLiteral("the park"), QStringLiteral("Fear"));
    const QStringList clara = codings();

    // Back and forth: each case's own brackets, beside their lines, labels apart.
    main->casesPane().FirstCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    EXPECT_EQ(shown(), alice);
    expectBracketsBesideTheirLines();
    main->casesPane().NextCaseBtnClick();
    EXPECT_EQ(shown(), bruno);
    expectBracketsBesideTheirLines();
    expectNoLabelsOverPrinted();
    main->casesPane().NextCaseBtnClick();
    EXPECT_EQ(shown(), clara);
    expectBracketsBesideTheirLines();
    main->casesPane().NextCaseBtnClick();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Dora")));
    EXPECT_TRUE(shown().isEmpty());
    EXPECT_TRUE(marginBlank());
    main->casesPane().PriorCaseBtnClick();
    EXPECT_EQ(shown(), clara);

    // Another document variable and back: the codings are drawn again.
    showVariable(QStringLiteral("NOTES"));
    EXPECT_TRUE(shown().isEmpty());
    showVariable(QStringLiteral("TEXT"));
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Clara")));
    EXPECT_EQ(shown(), clara);
    expectBracketsBesideTheirLines();

    // A memo from a bracket of each case lands on that coding.
    main->casesPane().FirstCaseBtnClick();
    writeMemoFromBracket(0, QStringLiteral("Harbour memory."));
    main->casesPane().NextCaseBtnClick();
    writeMemoFromBracket(1, QStringLiteral("Second of the storm."));
    main->casesPane().NextCaseBtnClick();
    writeMemoFromBracket(0, QStringLiteral("Park memory."));
    const QString claraWithMemo = codings().first();

    // A coding left behind with its case takes no memo, and says so.
    MainUnit::CurrentGCodeS = alice.first();
    ui.messages.clear();
    coding().EdMemoClick();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.contains(QStringLiteral("not in the document shown")));
    EXPECT_EQ(codings(), QStringList{claraWithMemo});

    save();
    reopen();
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(memoOf(codings().first()), QStringLiteral("Harbour memory."));
    EXPECT_EQ(shown(), codings());
    main->casesPane().NextCaseBtnClick();
    QStringList memos;
    for (const QString& name : codings()) memos << memoOf(name);
    memos.sort();
    EXPECT_EQ(memos, (QStringList{QString(), QStringLiteral("Second of the storm.")}));
    main->casesPane().NextCaseBtnClick();
    ASSERT_EQ(codings().size(), 1);
    EXPECT_EQ(memoOf(codings().first()), QStringLiteral("Park memory."));
    EXPECT_TRUE(coding().margin().LocationList.at(0).AComment);
}

// A code whose shortcut is a digit codes with Ctrl+Shift and that digit as a keyboard sends it
// on X11: the key arrives as the symbol Shift makes of it ("!"), with the digit key's code.
TEST_F(CodingMarginJourney, ADigitShortcutCodesWhenShiftTurnsItIntoASymbol) {
    openWithCodes();
    codebook::Codebook& cb = coding().codebook();
    codebook::CodeTreeModel& tree = cb.Tree();
    codebook::CodeItem* emotions = tree.FindItem(QStringLiteral("Emotions"));
    ASSERT_NE(emotions, nullptr);
    tree.AddItem(emotions, {QStringLiteral("Hope"), false, 0x00FFFF, 2, false, {"", "", "", "1", "", ""}});
    cb.SaveCodebook();
    coding().FillCodeTrees();
    ASSERT_EQ(cb.ShortCutToCodeName(QLatin1Char('1')), QStringLiteral("Hope"));
    showVariable(QStringLiteral("TEXT"));

    selectByText(QStringLiteral("the harbour"));
    main->activateWindow();
    memo()->setFocus();
    QTRY_VERIFY(memo()->hasFocus());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier, 10, 0x21, 0,
                    QStringLiteral("!"));
    QApplication::sendEvent(memo(), &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(MainUnit::ShortcutKeyChar(press.key(), press.nativeScanCode()), QLatin1Char('1'));
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Hope:"))) << codings().first().toStdString();
    EXPECT_EQ(shown(), codings());
    EXPECT_EQ(doc().TextRange(0, doc().CharCount()).count(QStringLiteral("!")), 0) << "nothing typed";

    // Saved and reopened, the coding is there.
    save();
    reopen();
    ASSERT_EQ(codings().size(), 1);
    EXPECT_TRUE(codings().first().startsWith(QStringLiteral("Hope:")));
}

}  // namespace

}  // namespace coding_margin_journey_test
