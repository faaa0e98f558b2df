// Text-wide work in the running main window on a project of five interviews: Replace All from
// the third case on, Find through the cases (and kept to one document with Alt), redaction of a
// selection and of every coding of a code, the project notepad and the printed codebook; each
// saved, reopened and found again.

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "core/ProjectPackage.h"
#include "document/Redaction.h"
#include "document/TakeNote.h"
#include "forms/codebook/PrintTreeFrm.h"
#include "forms/codebook/CodebookCommands.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/document/FindDialog.h"
#include "forms/document/commentfrm.h"
#include "forms/document/KeepNote.h"
#include "forms/document/PrintDocFrm.h"
#include "forms/document/RedactFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "platform/pdf/PdfText.h"

namespace text_operations_journey_test {

namespace {

// Each test drives one main window over a five-case project. The member study names the package
// under test: makeProject sets it, anyFileHolds unpacks it, and a test that moves on to another
// package assigns it first, so that the helpers and the open project agree.
class TextOperations : public codingtest::CodingWindow {
protected:
    // The five texts differ in the name at the front, so counts can be worked out: each case holds
    // "cat" twice and "Zanzibar" once. Adding another such word to the template changes the
    // expected totals, for example the 6 replacements over cases 3 to 5.
    void makeProject() override {
        study = path("projects/Study.hprj");
        std::vector<kvtest::StudyCase> cases;
        const char* names[] = {"Alice", "Bruno", "Chen", "Dana", "Emil"};
        for (int i = 0; i < 5; ++i)
            cases.push_back({QString::fromLatin1(names[i]),
                             QStringLiteral("%1 saw the cat near Zanzibar.\r\nThen the cat slept.").arg(names[i])});
        // Index 4 is the fifth case. No other case has "zebra", so a search begun in case 1 has to
        // cross every document to reach it.
        cases[4].document += QStringLiteral(" A zebra passed.");
        ASSERT_TRUE(kvtest::MakeStudyProject(parts->session(), parts->dataModule(), study, cases));
    }
    // Cases are counted from 1. The walk restarts at the first case and clicks Next n - 1 times,
    // so goToCase(3) clicks twice and the case shown before does not matter. Nothing here checks n
    // against the number of cases.
    void goToCase(int n) {
        main->casesPane().FirstCaseBtnClick();
        for (int i = 1; i < n; ++i) main->casesPane().NextCaseBtnClick();
    }
    // Reading a case also moves the window to it and leaves it there. A loop over caseText ends on
    // its last case, so later steps on doc() or codings() act on that one unless goToCase is
    // called again.
    QString caseText(int n) {
        goToCase(n);
        return doc().Text();
    }
    // Gives an empty string when no message has been shown, so a comparison with an expected text
    // fails normally instead of calling back() on an empty list.
    QString lastMessage() const { return ui.messages.empty() ? QString() : ui.messages.back().message; }
    // Every byte of the saved package and of the working files, and of the package unpacked.
    bool anyFileHolds(const QByteArray& word) {
        const QString unpacked = path("unpacked");
        QDir().mkpath(unpacked);
        ProjectPackage::Extract(study, unpacked, {});
        // The package is searched as it lies on disk as well as unpacked, so a word is noticed
        // whether it shows in the raw bytes or in an extracted file.
        QStringList files{study};
        // The second folder is taken from KMisc::DbfFile at the time of the call. Both folders are
        // walked with their subfolders.
        for (const QString& folder : {unpacked, QFileInfo(KMisc::DbfFile).absolutePath()}) {
            QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) files << it.next();
        }
        for (const QString& name : files) {
            {
                QFile f(name);
                if (f.open(QIODevice::ReadOnly) && f.readAll().contains(word)) {
                    // The failure is recorded here because the returned bool cannot tell which
                    // file held the word. The search stops at the first hit.
                    ADD_FAILURE() << f.fileName().toStdString() << " holds " << word.toStdString();
                    return true;
                }
            }
        }
        return false;
    }
};

// A passage is coded before the replacement, so the test can tell whether its range follows text
// of a different length. The same passage is then looked up again by name after reopening, before
// the test turns to Find and single replacements.
TEST_F(TextOperations, JourneyReplaceAllFromTheThirdCaseKeepsCodingsAndFindGoesThroughTheCases) {
    openWithCodes();
    goToCase(3);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Chen")));
    // "the cat" coded with Joy in the third case.
    selectByText(QStringLiteral("the cat near"));
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    ASSERT_EQ(codings().size(), 1);
    // The coding is remembered by its bookmark name, not by position or text, since the
    // replacement changes the text. The name has to stay valid through save and reopen for the
    // second BookmarkSelect.
    const QString joy = codings().first();
    // Drops the selection left by coding and puts the caret at the top, with both of Chen's
    // matches ahead of it.
    doc().SetSelection(0, 0);

    item("Replacetext1")->trigger();
    TFindDialog* replace = main->replaceDialog();
    ASSERT_NE(replace, nullptr);
    ASSERT_TRUE(replace->isVisible());
    replace->findEdit()->setText(QStringLiteral("cat"));
    replace->replaceEdit()->setText(QStringLiteral("lion"));
    QTest::mouseClick(replace->findChild<QPushButton*>(QStringLiteral("ReplaceAll")), Qt::LeftButton);
    // Cases 3, 4 and 5 with two "cat" each give 3 x 2 = 6. Starting from the first case would give
    // 10.
    EXPECT_EQ(lastMessage(), QStringLiteral("6 replacements"));
    EXPECT_FALSE(replace->isVisible());
    // Back on the third case, its coding grown with the text.
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Chen saw the lion")));
    // The bookmark was set on "the cat near", 12 characters, and must now select 13. A range that
    // kept its old length would lose the final "r".
    ASSERT_TRUE(doc().BookmarkSelect(joy, true));
    EXPECT_EQ(doc().SelText(), QStringLiteral("the lion near"));

    save();
    reopen();
    // Comparing the whole text, line break included, shows that a case before the starting one was
    // left exactly as it was made.
    EXPECT_EQ(caseText(1), QStringLiteral("Alice saw the cat near Zanzibar.\r\nThen the cat slept."));
    EXPECT_TRUE(caseText(2).contains(QStringLiteral("the cat")));
    for (int n = 3; n <= 5; ++n) {
        // The absence of "cat" covers both places in the text, and the next check shows that the
        // second sentence was rewritten, not lost.
        EXPECT_FALSE(caseText(n).contains(QStringLiteral("cat"))) << n;
        EXPECT_TRUE(caseText(n).contains(QStringLiteral("Then the lion slept."))) << n;
    }
    // The loop above ended on case 5, while the bookmark belongs to the document of case 3.
    goToCase(3);
    ASSERT_TRUE(doc().BookmarkSelect(joy, true));
    EXPECT_EQ(doc().SelText(), QStringLiteral("the lion near"));

    // Find with Alt held stays in the first document.
    goToCase(1);
    // Alt is set just around the trigger and released before FindNext is clicked. The search must
    // still stay in one document, so the scope is settled when the dialog is opened, not when the
    // button is pressed.
    ui.modifiers = Qt::AltModifier;
    item("Searchtext1")->trigger();
    ui.modifiers = Qt::NoModifier;
    TFindDialog* find = main->findDialog();
    ASSERT_NE(find, nullptr);
    find->findEdit()->setText(QStringLiteral("zebra"));
    // Old messages are dropped so that the text checked next can come from this click alone.
    ui.messages.clear();
    QTest::mouseClick(find->findChild<QPushButton*>(QStringLiteral("FindNext")), Qt::LeftButton);
    EXPECT_EQ(lastMessage(), QStringLiteral("Search string not found!"));
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    // Without Alt it goes on to the fifth case and selects the match there.
    item("Searchtext1")->trigger();
    // Without this the "not found" message of the previous search would still be in the list, and
    // the check for an empty list would fail.
    ui.messages.clear();
    QTest::mouseClick(find->findChild<QPushButton*>(QStringLiteral("FindNext")), Qt::LeftButton);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Emil")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("zebra"));
    // "^p" finds a paragraph end.
    doc().SetSelection(0, 0);
    // The pattern spans the line break: "^p" stands for the two characters "\r\n" between
    // "Zanzibar." and "Then", as the expected selection shows.
    find->findEdit()->setText(QStringLiteral(".^pThen"));
    QTest::mouseClick(find->findChild<QPushButton*>(QStringLiteral("FindNext")), Qt::LeftButton);
    EXPECT_EQ(doc().SelText(), QStringLiteral(".\r\nThen"));
    find->close();

    // One replacement at a time: the first Replace finds, the next replaces and finds on.
    doc().SetSelection(0, 0);
    item("Replacetext1")->trigger();
    // The replace dialog obtained before the reopen is used again here, now on Emil's text, which
    // holds "lion" twice since the earlier Replace All.
    replace->findEdit()->setText(QStringLiteral("lion"));
    replace->replaceEdit()->setText(QStringLiteral("tiger"));
    QPushButton* one = replace->findChild<QPushButton*>(QStringLiteral("Replace"));
    QTest::mouseClick(one, Qt::LeftButton);
    EXPECT_EQ(doc().SelText(), QStringLiteral("lion"));
    // The first click had nothing matching selected, so it just moved to a "lion". This one turns
    // it into "tiger" and selects the second "lion", which is why the selection reads the same
    // after both clicks.
    QTest::mouseClick(one, Qt::LeftButton);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Emil saw the tiger near")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("lion"));
    replace->close();
}

// Redaction is tried in two ways: on a selection in the open project, and by code into a copy.
// Which project is open and what was saved before the copy decide which cases still hold the word
// at each step.
TEST_F(TextOperations, JourneyRedactedWordsAreGoneFromEveryFileAndFromUndo) {
    openWithCodes();
    goToCase(2);
    selectByText(QStringLiteral("Zanzibar"));
    item("RedactSelection")->trigger();
    EXPECT_FALSE(doc().Text().contains(QStringLiteral("Zanzibar")));
    EXPECT_TRUE(doc().Text().contains(RedactFrm::kBlock));
    // An ordinary edit would come back here. Redacted text must not, or the word would still be
    // kept in the undo data.
    doc().Undo();
    EXPECT_FALSE(doc().Text().contains(QStringLiteral("Zanzibar")));

    // Every coding of Fear in the document variable: the code's passages in cases 4 and 5.
    for (int n : {4, 5}) {
        goToCase(n);
        selectByText(QStringLiteral("Zanzibar"));
        chooseCode(QStringLiteral("Fear"));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    }
    // Saving now puts the redaction of case 2 and the two Fear codings into the original package.
    // The checks on Study.hprj further down rely on this state.
    save();
    // Takes the place of running the dialog modally, so the test can work its controls. A dialog
    // of another type is turned down at once and cannot hold up the run.
    main->execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TRedactDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->show();
        EXPECT_FALSE(dialog->OkBtn()->isEnabled());
        // Matching on the end of the entry finds the code even if the list puts something before
        // its name. If nothing matched, the index would be -1 and the check on the OK button would
        // catch it.
        dialog->CodeList3()->setCurrentIndex(dialog->CodeList3()->findText(QStringLiteral("Fear"), Qt::MatchEndsWith));
        EXPECT_TRUE(dialog->OkBtn()->isEnabled());
        dialog->isInNewFile()->setChecked(true);
        QTest::mouseClick(dialog->OkBtn(), Qt::LeftButton);
        return dialog->result();
    };
    const QString copy = path("projects/Redacted.hprj");
    // Answers the question for a file name that the new-file option leads to. The lambda holds
    // copy by reference, so copy must outlive the redaction.
    parts->session().choosers.saveAsName = [&](const QString&) { return copy; };
    item("Redact1")->trigger();
    // Two passages: one "Zanzibar" coded Fear in case 4 and one in case 5.
    EXPECT_EQ(main->redactDlg().redacted(), 2);
    // The redaction worked on the copy, now open; the original project keeps its words.
    EXPECT_EQ(QFileInfo(main->project().projectFile()).canonicalFilePath(), QFileInfo(copy).canonicalFilePath());
    save();
    EXPECT_FALSE(caseText(4).contains(QStringLiteral("Zanzibar")));
    // The window is still on case 4 from the line before. Redaction blacks out the words but
    // leaves the coding on the passage.
    EXPECT_EQ(codings().size(), 1);
    study = copy;
    reopen();
    // In the copy, case 2 was redacted by selection and cases 4 and 5 through Fear, so the word
    // survives in cases 1 and 3 alone.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(caseText(n).contains(QStringLiteral("Zanzibar")), n == 1 || n == 3) << n;
    main->OpenTheFile(path("projects/Study.hprj"));
    EXPECT_TRUE(caseText(4).contains(QStringLiteral("Zanzibar")));
    // The original lacks the word in case 2 because that redaction was saved before the copy was
    // made, while case 4 was changed in the copy only.
    EXPECT_FALSE(caseText(2).contains(QStringLiteral("Zanzibar")));

    // No file of the redacted project holds the words redacted in it.
    goToCase(1);
    // Case 2 of this project is already done, so redacting cases 1, 3, 4 and 5 removes the last
    // four places where the word stands.
    selectByText(QStringLiteral("Zanzibar"));
    item("RedactSelection")->trigger();
    goToCase(3);
    selectByText(QStringLiteral("Zanzibar"));
    item("RedactSelection")->trigger();
    for (int n : {4, 5}) {
        goToCase(n);
        selectByText(QStringLiteral("Zanzibar"));
        item("RedactSelection")->trigger();
    }
    save();
    // study still names the redacted copy, where cases 1 and 3 keep the word. It has to point at
    // the open project again before its files are searched, and the save above has to come first
    // so that the package on disk is current.
    study = path("projects/Study.hprj");
    EXPECT_FALSE(anyFileHolds("Zanzibar"));
}

TEST_F(TextOperations, JourneyNotepadKeptInTheProjectAndCodebookPrinted) {
    openWithCodes();
    ASSERT_EQ(parts->dataModule().FindMiscData(TakeNote::kNoteType), std::nullopt);
    item("Notepad1")->trigger();
    TKeepNote* note = main->notepad();
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->windowTitle(), QStringLiteral("Notes on project STUDY"));
    // Opening a notepad the project does not have yet makes its row.
    EXPECT_NE(parts->dataModule().FindMiscData(TakeNote::kNoteType), std::nullopt);
    note->Memo1()->setFocus();
    QTest::keyClicks(note->Memo1(), QStringLiteral("Ask Dana about the storm"));
    // With everything selected, the inserted date and time replace the typed sentence. That is why
    // the text must then begin with "[" and no longer contain "Dana".
    note->Memo1()->Memo().SelectAll();
    note->action(QStringLiteral("InsertDateTime1"))->trigger();
    EXPECT_TRUE(note->Memo1()->Memo().Text().startsWith(u'['));
    EXPECT_FALSE(note->Memo1()->Memo().Text().contains(QStringLiteral("Dana")));
    note->Memo1()->Memo().SelectAll();
    // The stamp depends on the clock, so a fixed sentence is put back for the exact comparison
    // after reopening.
    note->Memo1()->Memo().InsertText(QStringLiteral("Ask Dana about the storm"));
    note->action(QStringLiteral("Close1"))->trigger();
    EXPECT_FALSE(note->isVisible());
    // Read before the project is saved: closing the notepad is what hands its text to the data
    // module, and save() then stores it.
    EXPECT_TRUE(parts->dataModule().FindMiscData(TakeNote::kNoteType)->contains(QStringLiteral("Ask Dana")));
    save();
    reopen();
    item("Notepad1")->trigger();
    EXPECT_EQ(main->notepad()->Memo1()->Memo().Text(), QStringLiteral("Ask Dana about the storm"));
    main->notepad()->close();

    // The codebook printed to a PDF file in two columns with keywords.
    const QString pdf = path("codebook.pdf");
    // The hook is static and would outlast this test, so it is cleared after printing. The path is
    // captured by value and does not depend on a local variable.
    TPrintTreeDlg::PreparePrinter = [pdf](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    main->execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TPrintTreeDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        EXPECT_EQ(dialog->TitleText()->text(), QStringLiteral("Codebook of Study"));
        dialog->box("isTitle")->setChecked(true);
        dialog->box("isFooter")->setChecked(false);
        // Checked after the footer has been switched off: the date box is then not available.
        EXPECT_FALSE(dialog->box("isDate")->isEnabled());
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("PrintBtn")), Qt::LeftButton);
        EXPECT_EQ(dialog->pagesPrinted(), 1);
        return dialog->result();
    };
    item("Print3")->trigger();
    TPrintTreeDlg::PreparePrinter = nullptr;
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(kv::pdf::PdfPageCount(pdf), 1);
    const QString text = kv::pdf::PdfPlainText(pdf);
    for (const char* word : {"Codebook of Study", "Emotions", "Joy", "Fear"})
        EXPECT_TRUE(text.contains(QLatin1String(word))) << word << " in " << text.toStdString();
    // The settings belong to the project.
    EXPECT_TRUE(KMisc::GetLpjOption(QStringLiteral("Printing"), QStringLiteral("Title"), false));
    // The default passed in is the opposite of the expected answer, here and for the title, so a
    // setting that was never stored would fail the check.
    EXPECT_FALSE(KMisc::GetLpjOption(QStringLiteral("Printing"), QStringLiteral("Footer"), true));

    // The code tree's popup prints the codebook too.
    int opened = 0;
    main->execDialog = [&](QDialog* d) {
        // Counts codebook dialogs and then refuses them, so the popup's route is shown to reach
        // the dialog without printing a second time.
        opened += qobject_cast<TPrintTreeDlg*>(d) != nullptr;
        return int(QDialog::Rejected);
    };
    QMenu* popup = main->codebookCommands().CodePopup();
    // Called directly because the menu is never opened on screen. It comes before the check that
    // the print item is visible and enabled.
    main->codebookCommands().CodePopupPopup();
    QAction* print = popup->findChild<QAction*>(QStringLiteral("PrintCodebook1"));
    ASSERT_NE(print, nullptr);
    EXPECT_TRUE(print->isVisible() && print->isEnabled());
    print->trigger();
    main->execDialog = nullptr;
    EXPECT_EQ(opened, 1);
}

TEST_F(TextOperations, JourneyNotepadFindsReplacesSwitchesLayoutAndPrintsOnTheChosenPrinter) {
    openWithCodes();
    item("Notepad1")->trigger();
    TKeepNote* note = main->notepad();
    ASSERT_NE(note, nullptr);
    // A reference into the notepad's own text, used up to the close. After the project is reopened
    // the text is fetched again through main->notepad().
    richtext::RichText& text = note->Memo1()->Memo();
    // "storm" and "Storm" differ in case, so reaching both shows that the search ignores it by
    // default.
    text.InsertText(QStringLiteral("The storm came. Then the Storm left."));
    text.SetSelStart(0);

    // Edit > Find... goes from match to match in the notepad alone, then says it found no more.
    note->action(QStringLiteral("Find1"))->trigger();
    // The notepad has its own dialogs, found by object name among its children. They are not the
    // ones main->findDialog() and main->replaceDialog() return.
    auto* find = note->findChild<TFindDialog*>(QStringLiteral("dlgFind"));
    ASSERT_NE(find, nullptr);
    ASSERT_TRUE(find->isVisible());
    find->findEdit()->setText(QStringLiteral("storm"));
    auto* next = find->findChild<QPushButton*>(QStringLiteral("FindNext"));
    QTest::mouseClick(next, Qt::LeftButton);
    // "The " takes positions 0 to 3, so the first match starts at 4.
    EXPECT_EQ(text.SelStart(), 4);
    EXPECT_EQ(text.SelText(), QStringLiteral("storm"));
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(text.SelText(), QStringLiteral("Storm"));
    ui.messages.clear();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(lastMessage(), QStringLiteral("Search string not found!"));
    // The main window's document was not searched or touched.
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice saw the cat")));
    find->close();

    // Edit > Replace...: one replacement of the selected match, then all the rest, counted.
    text.SetSelStart(0);
    note->action(QStringLiteral("Replace1"))->trigger();
    auto* replace = note->findChild<TFindDialog*>(QStringLiteral("dlgReplace"));
    ASSERT_NE(replace, nullptr);
    replace->findEdit()->setText(QStringLiteral("storm"));
    replace->replaceEdit()->setText(QStringLiteral("rain^t"));
    // Finding first means a match is already selected when Replace is clicked, so that click
    // replaces at once instead of just searching.
    QTest::mouseClick(replace->findChild<QPushButton*>(QStringLiteral("FindNext")), Qt::LeftButton);
    QTest::mouseClick(replace->findChild<QPushButton*>(QStringLiteral("Replace")), Qt::LeftButton);
    // "^t" in the replacement becomes a tab. The space that followed "storm" stays, which gives
    // "rain", tab, space, "came".
    EXPECT_EQ(text.Text(), QStringLiteral("The rain\t came. Then the Storm left."));
    EXPECT_EQ(text.SelText(), QStringLiteral("Storm")) << "Replace goes on to the next match";
    replace->replaceEdit()->setText(QStringLiteral("wind"));
    QTest::mouseClick(replace->findChild<QPushButton*>(QStringLiteral("ReplaceAll")), Qt::LeftButton);
    // The first "storm" is already "rain", so one match is left to count.
    EXPECT_EQ(lastMessage(), QStringLiteral("1 replacements"));
    EXPECT_EQ(text.Text(), QStringLiteral("The rain\t came. Then the wind left."));
    replace->close();

    // View > Page mode and back to Draft mode, the ticks following.
    note->action(QStringLiteral("PageMode1"))->trigger();
    EXPECT_EQ(note->Memo1()->View().Layout(), richtext::LayoutMode::Page);
    EXPECT_TRUE(note->action(QStringLiteral("PageMode1"))->isChecked());
    EXPECT_FALSE(note->action(QStringLiteral("DraftMode1"))->isChecked());
    note->action(QStringLiteral("DraftMode1"))->trigger();
    EXPECT_EQ(note->Memo1()->View().Layout(), richtext::LayoutMode::Draft);
    EXPECT_FALSE(note->action(QStringLiteral("PageMode1"))->isChecked());

    // The text popup of a right click: Cut and Copy only with a selection; Copy copies it.
    int shown = 0;
    // Receives the menu instead of showing it. The selection is read afresh on each call, so the
    // same handler checks the request without a selection and the one with it, and shown proves
    // that both arrived.
    note->popupMenu = [&](QMenu* menu, const QPoint&) {
        ++shown;
        EXPECT_EQ(menu, note->TextPopup());
        const bool selected = text.SelLength() > 0;
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("PopCut1"))->isEnabled(), selected);
        EXPECT_EQ(menu->findChild<QAction*>(QStringLiteral("PopCopy1"))->isEnabled(), selected);
        for (const char* name : {"PopFont1", "PopParagraph1", "PopPage1", "PopPrint1"})
            EXPECT_NE(menu->findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;
        if (selected) menu->findChild<QAction*>(QStringLiteral("PopCopy1"))->trigger();
    };
    text.ClearSelection();
    emit note->Memo1()->customContextMenuRequested(QPoint(10, 10));
    text.SetSelection(text.Text().indexOf(QStringLiteral("wind")), 4);
    emit note->Memo1()->customContextMenuRequested(QPoint(10, 10));
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("wind"));

    // File > Printer setup... chooses the printer that File > Print then prints on, unasked.
    const QString pdf = path("notepad.pdf");
    int setups = 0;
    // Stands in for the system's printer dialog, and true reports that the user accepted. The
    // count stays at 1 after Print1, so printing reuses the chosen printer without asking again.
    note->setUpPrinter = [&](QPrinter& p) {
        ++setups;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    note->action(QStringLiteral("PrinterSetup1"))->trigger();
    EXPECT_EQ(setups, 1);
    note->action(QStringLiteral("Print1"))->trigger();
    EXPECT_EQ(setups, 1);
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_TRUE(kv::pdf::PdfPlainText(pdf).contains(QStringLiteral("wind left"))) << kv::pdf::PdfPlainText(pdf).toStdString();

    // Closed, saved and reopened, the replaced text is the project's.
    note->close();
    save();
    reopen();
    item("Notepad1")->trigger();
    EXPECT_EQ(main->notepad()->Memo1()->Memo().Text(), QStringLiteral("The rain\t came. Then the wind left."));
    main->notepad()->close();
}

// The note numbers exist just while printing draws the margin, so the test listens to the drawing
// and keeps a copy to compare with the margin's list afterwards.
TEST_F(TextOperations, JourneyMemosPrintedAsNotesNumberTheMarginLabels) {
    openWithCodes();
    goToCase(1);
    codeText(QStringLiteral("the cat"), QStringLiteral("Joy"));
    codeText(QStringLiteral("slept"), QStringLiteral("Fear"));
    // The memo dialog runs through the coding window's own hook, not through main->execDialog,
    // which serves the print dialog below.
    coding().execDialog = [](QDialog* d) {
        auto* dialog = qobject_cast<TCommentDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->memoBox()->setPlainText(QStringLiteral("An island memo"));
        dialog->accept();
        return int(QDialog::Accepted);
    };
    for (int entry = 0; entry < 2; ++entry) popup(entry, "EdMemo");
    coding().execDialog = nullptr;
    ASSERT_EQ(coding().margin().LocationList.size(), 2);
    ASSERT_TRUE(coding().margin().LocationList[0].AComment && coding().margin().LocationList[1].AComment);

    // While the margin is captured each label with a memo carries its note's number.
    QHash<QString, int> numbersSeen;
    // The handler already in place is kept, called first from the new one, and put back after
    // printing, because the new one refers to local variables.
    const std::function<void()> drawn = coding().marksDrawn;
    coding().marksDrawn = [&] {
        if (drawn) drawn();
        // Copied only when there are numbers. Drawing again after they are cleared would otherwise
        // overwrite the copy with an empty table.
        if (!coding().printNoteNumbers.isEmpty()) numbersSeen = coding().printNoteNumbers;
    };
    const QString pdf = path("memos.pdf");
    TPrintDocDlg::PreparePrinter = [pdf](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    main->execDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<TPrintDocDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        dialog->isCurrentDocument()->setChecked(true);
        dialog->box("isCodeMarks")->setChecked(true);
        dialog->box("isPrintFootnote")->setChecked(true);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("PrintBtn")), Qt::LeftButton);
        return dialog->result();
    };
    item("DocumentCodes1")->trigger();
    TPrintDocDlg::PreparePrinter = nullptr;
    main->execDialog = nullptr;
    coding().marksDrawn = drawn;
    ASSERT_EQ(numbersSeen.size(), 2);
    const auto& list = coding().margin().LocationList;
    // The numbers are looked up by bookmark name and run from 1 in the order of the margin's list.
    EXPECT_EQ(numbersSeen.value(list[0].BookmarkName), 1);
    EXPECT_EQ(numbersSeen.value(list[1].BookmarkName), 2);
    EXPECT_EQ(kv::pdf::PdfPageCount(pdf), 1);
    // After printing the labels are plain again.
    EXPECT_TRUE(coding().printNoteNumbers.isEmpty());
}

TEST_F(TextOperations, JourneyDocumentsPrintedWithHeaderEveryCaseOnItsOwnPages) {
    openWithCodes();
    goToCase(2);
    selectByText(QStringLiteral("Zanzibar"));
    chooseCode(QStringLiteral("Fear"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    const QString pdf = path("documents.pdf");
    TPrintDocDlg::PreparePrinter = [pdf](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
    };
    int pages = 0;
    bool all = false;
    // One handler serves both print runs: all is captured by reference, so setting it to true
    // later switches the choice from the current document to every document.
    main->execDialog = [&](QDialog* d) {
        auto* dialog = qobject_cast<TPrintDocDlg*>(d);
        if (!dialog) return int(QDialog::Rejected);
        (all ? dialog->isAllDocuments() : dialog->isCurrentDocument())->setChecked(true);
        // With the current document alone, endnotes must not be available. When all documents are
        // printed, this line demands nothing.
        EXPECT_FALSE(dialog->box("isEndnotes")->isEnabled() && !all);
        // Fear blacked out while printing.
        for (int i = 0; i < dialog->CodesList()->count(); ++i)
            if (dialog->CodesList()->item(i)->text() == QStringLiteral("Fear"))
                dialog->CodesList()->item(i)->setCheckState(Qt::Checked);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("PrintBtn")), Qt::LeftButton);
        pages = dialog->pagesPrinted();
        return dialog->result();
    };
    // Taken while case 2 is shown, since the printed header is expected to carry that case's
    // description.
    const QString header = main->casesPane().GetDesc().trimmed();
    item("DocumentCodes1")->trigger();
    EXPECT_EQ(pages, 1);
    ASSERT_TRUE(QFile::exists(pdf));
    EXPECT_EQ(kv::pdf::PdfPageCount(pdf), 1);
    EXPECT_TRUE(kv::pdf::PdfPlainText(pdf).contains(header)) << header.toStdString() << " in " << kv::pdf::PdfPlainText(pdf).toStdString();
    // Closing the dialog puts the view back in its normal mode.
    EXPECT_EQ(coding().CodeViewMode(), 0);
    EXPECT_TRUE(coding().redactCodes.isEmpty());

    all = true;
    // The first run's file has to go, so that the page count below can only come from the second
    // run.
    QFile::remove(pdf);
    item("DocumentCodes1")->trigger();
    TPrintDocDlg::PreparePrinter = nullptr;
    // Each case is short enough for one page and starts on a new one, so five cases give five
    // pages.
    EXPECT_EQ(pages, 5);
    EXPECT_EQ(kv::pdf::PdfPageCount(pdf), 5);
    // Back on the case it started from, the settings kept.
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    // Asking with a default of true and getting false shows that the setting was really stored.
    EXPECT_FALSE(KMisc::GetProgramOption(QStringLiteral("PRINTING"), QStringLiteral("Document only"), true));
}

}  // namespace

}  // namespace text_operations_journey_test
