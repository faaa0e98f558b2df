// A researcher chooses the spelling dictionaries in the running main window: Document, Spell
// Checking, Settings; ticks French beside the defaults, saves the project, reopens it and finds
// the choice kept with the project, and the program's speller built from it. Then checks the
// spelling of the shown document by hand, corrects a misspelt word in every document through the
// correction table, and keeps a thesaurus category for text retrieval.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include "core/KMiscOptions.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/ThesaurusEditorFrm.h"
#include "forms/textmining/ThesaurusFrm.h"
#include "forms/textmining/UnknownWordsFrm.h"
#include "forms/textmining/hvSpellCheckerFrm.h"
#include "forms/textmining/hvSpellConfigFrm.h"
#include "textmining/Thesaurus.h"
#include "textmining/HunspellDictionary.h"
#include "textmining/HvSpellcheck.h"
#include "textmining/SpellerSettings.h"

namespace spelling_journey_test {

namespace {

using codingtest::CodingWindow;

// The names come back in list order, and the comparisons in the test below depend on that order.
QStringList TickedIn(TSpellConfigDlg* d) {
    auto* list = d->findChild<QListWidget*>(QStringLiteral("DictionaryList"));
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked) out << list->item(i)->text();
    return out;
}

TEST_F(CodingWindow, JourneyChooseSpellingDictionariesSaveAndReopen) {
    QDir().mkpath(path("program/proof"));
    QDir().mkpath(path("shared/proof"));
    // File names are appended directly to these paths, so they must end in a slash.
    KMisc::ProofPath = path("program/proof/");
    KMisc::CommonProofPath = path("shared/proof/");
    // The word lists differ on purpose: of the three, "port" is in French alone and "storm" in
    // American alone. Finding both words at the end of the test shows that the speller was built
    // from the two dictionaries together.
    for (const auto& [name, words] : {std::pair{"American", "harbour\nstorm\n"}, {"British", "harbour\n"},
                                      {"French", "port\n"}}) {
        THvSpeller s(true);
        s.AddWords(QString::fromLatin1(words), true);
        ASSERT_TRUE(s.SaveToFile(KMisc::ProofPath + QString::fromLatin1(name) + ".hdct"));
    }
    openWithCodes();

    QStringList shown;
    // The hook takes the place of the dialog's modal loop, so it has to show, drive and hide the
    // dialog itself and return its result. Another kind of dialog is answered with Rejected.
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellConfigDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        shown = TickedIn(d);
        auto* list = d->findChild<QListWidget*>(QStringLiteral("DictionaryList"));
        // The list holds American, British and French at rows 0, 1 and 2.
        list->item(2)->setCheckState(Qt::Checked);  // French
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("BitBtn1")), Qt::LeftButton);
        d->hide();
        return d->result();
    };
    item("Settings1")->trigger();
    EXPECT_EQ(shown, (QStringList{"American", "British"}));
    // The choice belongs to the project, so accepting it has to mark the project modified for the
    // save that follows.
    EXPECT_TRUE(parts->session().isModified());

    save();
    reopen();
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellConfigDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        shown = TickedIn(d);
        // The speller is loaded from what the reopened dialog holds, while the dialog still
        // exists. It goes into the shared KMisc::ASpeller, which is queried after the hook has
        // returned. The dialog is then rejected, so this second visit changes no choice.
        EXPECT_TRUE(KMisc::SetHvDictionaryOptions(KMisc::ASpeller, KMisc::SpellerLoaded, d->Choice()));
        d->reject();
        d->hide();
        return d->result();
    };
    item("Settings1")->trigger();
    EXPECT_EQ(shown, (QStringList{"American", "British", "French"}));
    ASSERT_TRUE(KMisc::ASpeller);
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("port")));
    EXPECT_TRUE(KMisc::ASpeller->WordExists(QStringLiteral("storm")));
}

// The study project with misspelt words, and an American dictionary that knows the right ones.
class SpellingWindow : public CodingWindow {
protected:
    // The texts hold each kind of spelling the tests need: a capitalised Teh, a lower-case teh,
    // words all in capitals and a number. The word remembred occurs three times, once in Alice's
    // text and twice in Bruno's, where one is REMEMBRED.
    void makeProject() override {
        study = path("projects/Study.hprj");
        ASSERT_TRUE(kvtest::MakeStudyProject(
            parts->session(), parts->dataModule(), study,
            {{QStringLiteral("Alice"), QStringLiteral("Teh harbour was calm in 2023. Alice remembred teh storm."), {1}},
             {QStringLiteral("Bruno"), QStringLiteral("Bruno remembred it. TEH STORM, REMEMBRED!"), {2}}},
            extraVariables));
    }
    // Both dictionary paths point to one folder, which holds American.hdct alone. The settings
    // path also lies in the test's own folder, so the correction table and the thesaurus are
    // written there and can be read back by the tests.
    void SetUp() override {
        CodingWindow::SetUp();
        QDir().mkpath(path("program/proof"));
        QDir().mkpath(path("settings"));
        KMisc::ProofPath = path("program/proof/");
        KMisc::CommonProofPath = path("program/proof/");
        KMisc::IniPath = path("settings/");
        THvSpeller s(true);
        // The list has both the and The, so the replacement typed by hand in the first test is
        // itself a known word. None of the misspelt forms is in it.
        s.AddWords(QStringLiteral("the\nThe\nharbour\nwas\ncalm\nin\nAlice\nBruno\nremembered\nit\nstorm\n"), true);
        ASSERT_TRUE(s.SaveToFile(KMisc::ProofPath + "American.hdct"));
    }
    // The plain text of a case's document, read from the case table.
    QString caseText(const QString& name) {
        // An inactive table gives an empty text, as does a name that no case has, so a comparison
        // with the expected text fails instead of the helper.
        TAdsTable* t = parts->dataModule().Table1.Active() ? &parts->dataModule().Table1 : nullptr;
        if (!t) return {};
        // The scan moves the cursor of the table the main window works with. The record number is
        // kept here and restored at the end, so that reading a text does not change the current
        // case.
        const quint32 back = t->AdsGetRecordNum();
        QString text;
        for (t->First(); !t->Eof(); t->Next()) {
            // The stored name is trimmed before it is compared. The loop does not stop at a match,
            // so with two cases of the same name the text of the later one would be returned.
            if (t->FieldByName("NAME")->AsString().trimmed() != name) continue;
            richtext::RichText rt;
            rt.LoadFromBytes(static_cast<TBlobField*>(t->FieldByName("TEXT"))->AsBytes(), richtext::LoadFormat::Auto);
            text = rt.Text();
        }
        t->AdsGotoRecord(back);
        return text;
    }
    // The text a coding covers in the shown document.
    QString codedText() {
        const auto spans = doc().Bookmarks();
        // Without a coding the result is empty, which also keeps spans[0] from being read in an
        // empty list. With several codings the first one alone is looked at.
        if (spans.isEmpty()) return {};
        QString t = doc().TextRange(spans[0].textStart(), spans[0].endMarker - spans[0].textStart());
        // Characters 2 and 3 are taken out of the range, so that the words alone are compared.
        t.remove(QChar(2)).remove(QChar(3));
        return t;
    }
};

TEST_F(SpellingWindow, JourneyCheckTheShownDocumentByHand) {
    openWithCodes();
    // The coded passage contains two misspelt words, so the corrections change text inside it. Its
    // length grows from 19 to 20 characters, and the coding's end has to move with it.
    codeText(QStringLiteral("remembred teh storm"), QStringLiteral("Fear"));
    QStringList asked;
    // The hook runs once for each word the checker stops at and picks its action by that word. The
    // order of the stops is kept in asked and compared after the check.
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellCheckDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        asked << d->NotFound->text();
        if (d->NotFound->text() == QStringLiteral("Teh")) {
            // No suggestion for the capitalised spelling: the user types the word.
            EXPECT_FALSE(d->btnChange->isEnabled() && d->Suggestions->count() == 0);
            d->NotFound->setText(QStringLiteral("The"));
            // The dialog is never shown in this hook, so isVisible would be false for each of its
            // buttons. isHidden tells whether the button itself was hidden.
            EXPECT_FALSE(d->btnUndoEdit->isHidden());
            EXPECT_FALSE(d->btnIgnoreAll->isEnabled());
            // The typed word is The, yet the later teh has to become the in lower case: the
            // replacement follows the case of the word it replaces.
            QTest::mouseClick(d->BtnChangeAll, Qt::LeftButton);
        } else if (d->NotFound->text() == QStringLiteral("remembred")) {
            EXPECT_EQ(d->Suggestions->currentItem() ? d->Suggestions->currentItem()->text() : QString(),
                      QStringLiteral("remembered"));
            QTest::mouseClick(d->btnChange, Qt::LeftButton);
        } else {
            // An unexpected word is ignored so that the check can run to its end; the comparison
            // of asked then names it.
            QTest::mouseClick(d->BtnIgnoreOnce, Qt::LeftButton);
        }
        return d->result();
    };
    item("Currentdocument1")->trigger();
    // The later teh follows the Change All without a dialog; the year is no word.
    EXPECT_EQ(asked, (QStringList{"Teh", "remembred"}));
    EXPECT_EQ(doc().Text(), QStringLiteral("The harbour was calm in 2023. Alice remembered the storm."));
    EXPECT_EQ(codedText(), QStringLiteral("remembered the storm"));
    main->execDialog = nullptr;

    save();
    reopen();
    EXPECT_EQ(caseText("Alice"), QStringLiteral("The harbour was calm in 2023. Alice remembered the storm."));
    // The command covers the shown document, so Bruno's misspellings must still be there after the
    // save.
    EXPECT_EQ(caseText("Bruno"), QStringLiteral("Bruno remembred it. TEH STORM, REMEMBRED!"));
    EXPECT_EQ(codedText(), QStringLiteral("remembered the storm"));
}

// A fresh install has no dictionary of its own: the shown document is checked with the
// system's English dictionary, which knows "The" and suggests the words misspelt.
class FreshInstallSpelling : public SpellingWindow {
protected:
    // The base SetUp writes American.hdct, so the file can be removed only after it has run. The
    // speller settings are then reset so that a dictionary loaded earlier is not used in place of
    // the system's.
    void SetUp() override {
        SpellingWindow::SetUp();
        QFile::remove(KMisc::ProofPath + "American.hdct");
        KMisc::ResetSpellerSettings();
    }
    void TearDown() override {
        // The speller is shared by the whole program, so it is reset here too and the system
        // dictionary does not carry over into the next test.
        KMisc::ResetSpellerSettings();
        SpellingWindow::TearDown();
    }
};

TEST_F(FreshInstallSpelling, JourneyTheSystemDictionaryChecksTheShownDocument) {
    // The result depends on what the machine has installed, so without an en_US dictionary the
    // test is skipped and does not fail.
    if (KMisc::HunspellDictionaries(KMisc::SystemDictionaryFolder, QStringLiteral("en_US")).isEmpty())
        GTEST_SKIP() << "no system dictionary (Debian package hunspell-en-us)";
    openWithCodes();
    QStringList asked;
    QMap<QString, QStringList> suggested;
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TSpellCheckDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        asked << d->NotFound->text();
        // A word that is asked twice gets its suggestions appended twice, which does no harm
        // because the checks below just look for a word in the list. A word without suggestions
        // gets no entry and reads as an empty list.
        for (int i = 0; i < d->Suggestions->count(); ++i) suggested[d->NotFound->text()] << d->Suggestions->item(i)->text();
        QTest::mouseClick(d->BtnIgnoreOnce, Qt::LeftButton);
        return d->result();
    };
    item("Currentdocument1")->trigger();
    main->execDialog = nullptr;
    ASSERT_TRUE(KMisc::ASpeller);
    EXPECT_GT(KMisc::ASpeller->WordCount(), 50000);
    // Hunspell dictionaries commonly store stems with affix rules. Words such as walked and
    // unhappy therefore test that derived forms are known, not just the stems.
    for (const char* known : {"the", "was", "calm", "storm", "remembered", "children", "walked", "unhappy"})
        EXPECT_TRUE(KMisc::ASpeller->WordExists(QString::fromLatin1(known))) << known;
    for (const char* known : {"calm", "storm", "was", "in"}) EXPECT_FALSE(asked.contains(QString::fromLatin1(known))) << known;
    EXPECT_TRUE(asked.contains(QStringLiteral("remembred"))) << asked.join(u',').toStdString();
    EXPECT_TRUE(suggested.value(QStringLiteral("remembred")).contains(QStringLiteral("remembered")))
        << suggested.value(QStringLiteral("remembred")).join(u',').toStdString();
    // The suggestion may come capitalised or not, so the case is left out of the comparison.
    EXPECT_TRUE(suggested.value(QStringLiteral("teh")).contains(QStringLiteral("the"), Qt::CaseInsensitive))
        << suggested.value(QStringLiteral("teh")).join(u',').toStdString();
    // Checking changed nothing that was ignored; the project saves and opens as it was.
    EXPECT_EQ(doc().Text(), QStringLiteral("Teh harbour was calm in 2023. Alice remembred teh storm."));
    save();
    reopen();
    EXPECT_EQ(caseText("Alice"), QStringLiteral("Teh harbour was calm in 2023. Alice remembred teh storm."));
}

TEST_F(SpellingWindow, JourneyCorrectAWordInEveryDocumentThroughTheCorrectionTable) {
    openWithCodes();
    codeText(QStringLiteral("remembred teh storm"), QStringLiteral("Fear"));
    // Saving now clears the change made by the coding, so that the modified flag checked after the
    // dialog stems from the replacement.
    save();
    int shown = 0;
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TUnknownWordsDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        ++shown;
        d->show();
        EXPECT_EQ(d->MemoList->count(), 1);
        EXPECT_TRUE(d->RunBtn->isEnabled());
        QTest::mouseClick(d->RunBtn, Qt::LeftButton);
        // The spellings remembred and REMEMBRED are one row, with the dictionary's word.
        const auto found = d->WGrid->findItems(QStringLiteral("remembred"), Qt::MatchExactly);
        EXPECT_EQ(found.size(), 1);
        EXPECT_TRUE(d->WGrid->findItems(QStringLiteral("REMEMBRED"), Qt::MatchExactly).isEmpty());
        // The hook returns an int, and ASSERT macros work only in functions returning void. A
        // plain condition therefore guards found[0].
        if (found.size() == 1) {
            const int row = found[0]->row();
            EXPECT_EQ(d->WGrid->item(row, 1)->text(), QStringLiteral("remembered"));
            // The count covers every document and both spellings: one in Alice's text plus
            // remembred and REMEMBRED in Bruno's make 3.
            EXPECT_EQ(d->WGrid->item(row, 2)->text(), QStringLiteral("3"));
            d->WGrid->selectRow(row);
            EXPECT_TRUE(d->ReplaceBtn->isEnabled());
            // Replace does not touch the documents yet. It moves the word from the grid to the
            // list of pending actions, which Apply Changes then carries out and empties.
            QTest::mouseClick(d->ReplaceBtn, Qt::LeftButton);
        }
        EXPECT_EQ(d->ActionList->count(), 1);
        EXPECT_EQ(d->ActionList->item(0)->text(), QStringLiteral("REPLACE: remembred -> remembered"));
        EXPECT_TRUE(d->WGrid->findItems(QStringLiteral("remembred"), Qt::MatchExactly).isEmpty());
        QTest::mouseClick(d->ApplyChangesBtn, Qt::LeftButton);
        EXPECT_EQ(d->ActionList->count(), 0);
        d->accept();
        d->hide();
        return d->result();
    };
    item("Unknowwords1")->trigger();
    // The checks in the hook run only if the window opens, so the openings are counted.
    EXPECT_EQ(shown, 1);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("3 replacements!"));
    EXPECT_FALSE(KMisc::SpellerLoaded) << "the window frees the speller";
    EXPECT_TRUE(parts->session().isModified());
    // One correction entered in lower case serves both spellings: REMEMBRED becomes REMEMBERED and
    // keeps its capitals. TEH stays, as no replacement was asked for it.
    EXPECT_EQ(caseText("Bruno"), QStringLiteral("Bruno remembered it. TEH STORM, REMEMBERED!"));
    // The correction is kept for later searches.
    QFile corrections(path("settings/Autocorrect.usr"));
    ASSERT_TRUE(corrections.open(QIODevice::ReadOnly));
    // The file starts with a UTF-8 byte order mark. Each correction is a line with the wrong word,
    // a tab, the right word and CR LF, and the two spellings share one line.
    EXPECT_EQ(corrections.readAll(), QByteArray("\xEF\xBB\xBFremembred\tremembered\r\n"));
    // The shown document follows at once, its coding stretched over the longer word.
    EXPECT_EQ(doc().Text(), QStringLiteral("Teh harbour was calm in 2023. Alice remembered teh storm."));
    EXPECT_EQ(codedText(), QStringLiteral("remembered teh storm"));
    main->execDialog = nullptr;

    save();
    EXPECT_FALSE(parts->session().isModified());
    reopen();
    EXPECT_EQ(caseText("Alice"), QStringLiteral("Teh harbour was calm in 2023. Alice remembered teh storm."));
    EXPECT_EQ(caseText("Bruno"), QStringLiteral("Bruno remembered it. TEH STORM, REMEMBERED!"));
    EXPECT_EQ(codedText(), QStringLiteral("remembered teh storm"));

    // A second search offers the prior correction once; the word is gone from the documents, so
    // nothing is counted, and the question does not come again.
    ui.answers = {UiServices::mrYes};
    // The number of messages is noted first, so that a question asked during the second search
    // would show up as a difference.
    const size_t before = ui.messages.size();
    main->execDialog = [&](QDialog* dialog) {
        auto* d = qobject_cast<TUnknownWordsDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        QTest::mouseClick(d->RunBtn, Qt::LeftButton);
        EXPECT_EQ(d->ActionList->count(), 0);
        d->reject();
        d->hide();
        return d->result();
    };
    item("Unknowwords1")->trigger();
    EXPECT_EQ(ui.messages.size(), before) << "no prior correction names a word still in the documents";
    // The queued Yes was not used and is removed, so that it cannot answer a later question.
    ui.answers.clear();
}

TEST_F(SpellingWindow, JourneyKeepAThesaurusCategoryForTextRetrieval) {
    openWithCodes();
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& search = main->searchDlg();
    ASSERT_TRUE(search.isVisible());
    // The expression starts empty, so that what the thesaurus inserts is the whole of it
    // afterwards.
    search.ExpressionStr->setEditText(QString());
    int editors = 0;
    // One hook serves two nested dialogs. The click on New in the thesaurus window opens the
    // editor, so the hook is entered again before that click returns; the editor is handled by the
    // first branch and counted.
    main->execDialog = [&](QDialog* dialog) {
        if (auto* e = qobject_cast<TThesaurusEditorDlg*>(dialog)) {
            ++editors;
            e->show();
            QTest::keyClicks(e->CatName, QStringLiteral("wea ther"));  // the blank is refused
            EXPECT_EQ(e->CatName->text(), QStringLiteral("WEATHER"));
            // A name alone is not enough: OK stays disabled until the category has words.
            EXPECT_FALSE(e->OKBtn->isEnabled());
            // Blanks and line ends both separate words, the double blank adds no empty one, and
            // the repeated storm is kept once. The four words typed thus become three, stored in
            // the order Calm, harbour, storm.
            e->CatContent->setPlainText(QStringLiteral("storm  Calm\nstorm harbour"));
            EXPECT_TRUE(e->OKBtn->isEnabled());
            QTest::mouseClick(e->OKBtn, Qt::LeftButton);
            e->hide();
            return e->result();
        }
        auto* d = qobject_cast<TThesaurusDlg*>(dialog);
        if (!d) return int(QDialog::Rejected);
        d->show();
        // There is no category yet, so nothing can be inserted. New selects the category it makes,
        // and that enables the button.
        EXPECT_FALSE(d->InsertBtn->isEnabled());
        QTest::mouseClick(d->NewBtn, Qt::LeftButton);
        EXPECT_EQ(d->CatList->count(), 1);
        EXPECT_EQ(d->WordList->count(), 3) << "the new category is selected and shown";
        EXPECT_TRUE(d->InsertBtn->isEnabled());
        QTest::mouseClick(d->InsertBtn, Qt::LeftButton);
        d->hide();
        return d->result();
    };
    QTest::mouseClick(search.ThesaurusBtn, Qt::LeftButton);
    EXPECT_EQ(editors, 1);
    // The category goes into the expression as a reference, its name after an @, and not as its
    // words.
    EXPECT_EQ(search.ExpressionStr->currentText(), QStringLiteral("@WEATHER"));
    EXPECT_EQ(KMisc::Thesaurus, QStringList{QStringLiteral("WEATHER\tCalm|harbour|storm|")});
    main->execDialog = nullptr;

    // The category is expanded when the search runs: every paragraph with one of its words.
    QTest::keyClick(search.ExpressionStr->lineEdit(), Qt::Key_Return);
    // Alice's paragraph holds all three words but counts once. Bruno's matches through STORM, so
    // the case of the letters does not matter, and the total is 2.
    EXPECT_EQ(search.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));
    search.close();

    // Closing the program writes the thesaurus to the user's settings folder.
    ui.answers = {UiServices::mrNo, UiServices::mrNo, UiServices::mrNo};
    ASSERT_TRUE(main->close());
    QFile file(path("settings/KORVADEL.THS"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is a UTF-8 byte order mark followed by the same line as in KMisc::Thesaurus, ended
    // with CR LF. The bar after the last word belongs to the format.
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBFWEATHER\tCalm|harbour|storm|\r\n"));
}

}  // namespace

}  // namespace spelling_journey_test
