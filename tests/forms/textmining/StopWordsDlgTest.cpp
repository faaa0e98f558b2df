/*
 * Checks the stop word window and its entry box: how typed and pasted words are rewritten, and how
 * adding, editing, removing and importing change the list shown. The project's list,
 * CustomStopList, is global; the dialog works on its own copy and writes back when accepted. Hooks
 * on the dialog replace the entry box and the file question, so the buttons can be clicked without
 * a second modal window.
 */
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/ScriptedUi.h"
#include "forms/textmining/Newwdlg.h"
#include "forms/textmining/StopWordsFrm.h"
#include "support/TempDir.h"
#include "textmining/StopWordsFrm.h"

namespace stop_words_dlg_test {

namespace {

class StopWordsDlgTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        // The stop list is shared by the whole program, so each test starts from the unit's
        // initial state.
        StopWordsFrm::ResetStopWords();
    }
    void TearDown() override { StopWordsFrm::ResetStopWords(); }

    // Replaces the current selection with the given entries. Each text must be in the list exactly
    // as written, since the first match is used without a check.
    static void select(QListWidget* list, const QStringList& texts) {
        list->clearSelection();
        for (const QString& t : texts) list->findItems(t, Qt::MatchExactly).front()->setSelected(true);
    }
};

TEST_F(StopWordsDlgTest, TypingUpperCasesAndTurnsBlanksIntoUnderscores) {
    TNewWord dlg;
    dlg.show();
    QTest::keyClicks(dlg.Edit1, "new york");
    EXPECT_EQ(dlg.Edit1->toPlainText(), "NEW_YORK");
    // A pasted text keeps its blanks and is upper-cased when Ctrl is released.
    dlg.Edit1->clear();
    // Inserting text directly sends no key events, so nothing is converted until the key release.
    // The leading line break is kept as an empty first line.
    dlg.Edit1->insertPlainText("\nlos angeles");
    QTest::keyRelease(dlg.Edit1, Qt::Key_Control);
    EXPECT_EQ(dlg.Lines(), QStringList({"", "LOS ANGELES"}));
    EXPECT_EQ(dlg.minimumSize(), QSize(188, 300));
}

TEST_F(StopWordsDlgTest, AddEditRemoveAndImportChangeTheListOnlyOnOk) {
    // Untidy on purpose: loading trims the blanks around "of", drops the empty entry and sorts
    // without regard to case.
    StopWordsFrm::CustomStopList = {"THE", "  of ", ""};
    TStopwordsDlg dlg;
    QStringList typed = {"new york", "the", "  and  "};
    // The hook reads typed by reference, so changing that list changes what the next click enters.
    dlg.RunEntryDialog = [&](TNewWord& entry) {
        entry.Edit1->setPlainText(typed.join(u'\n'));
        return true;
    };
    dlg.LoadFromCustomList();
    EXPECT_EQ(dlg.Items(), QStringList({"of", "THE"}));
    EXPECT_FALSE(dlg.Editbtn->isEnabled());
    EXPECT_FALSE(dlg.RemoveBtn->isEnabled());

    QTest::mouseClick(dlg.AddExclusionBtn, Qt::LeftButton);
    // "the" is already present as THE and adds nothing; "new york" gets its underscore and "  and
    // " loses its outer blanks.
    EXPECT_EQ(dlg.Items(), QStringList({"AND", "NEW_YORK", "of", "THE"}));

    select(dlg.StopListView2, {"AND", "of"});
    EXPECT_TRUE(dlg.Editbtn->isEnabled());
    QString editedFrom, editTitle;
    typed = {"but", "or"};
    dlg.RunEntryDialog = [&](TNewWord& entry) {
        editedFrom = entry.Edit1->toPlainText();
        editTitle = entry.windowTitle();
        entry.Edit1->setPlainText(typed.join(u'\n'));
        return true;
    };
    QTest::mouseClick(dlg.Editbtn, Qt::LeftButton);
    EXPECT_EQ(editedFrom, "AND\nof");
    EXPECT_EQ(editTitle, "Edit stop words");
    // The two edited entries are replaced by the two typed ones, and the list is sorted again.
    EXPECT_EQ(dlg.Items(), QStringList({"BUT", "NEW_YORK", "OR", "THE"}));

    select(dlg.StopListView2, {"OR", "THE"});
    QTest::mouseClick(dlg.RemoveBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.Items(), QStringList({"BUT", "NEW_YORK"}));
    EXPECT_FALSE(dlg.RemoveBtn->isEnabled());

    // Starts with a UTF-8 byte order mark, which must not end up in the first word. "but"
    // duplicates BUT, "the" is new again after the removal, and imported words keep their case.
    const QString file = writeFile("English.stop", "\xEF\xBB\xBFthe\nbut\nUnited States\n");
    dlg.ChooseImportFile = [&] { return file; };
    QTest::mouseClick(dlg.ImportBtn, Qt::LeftButton);
    EXPECT_EQ(dlg.Items(), QStringList({"BUT", "NEW_YORK", "the", "United_States"}));

    // Nothing reached the project's list yet; OK applies and normalises it.
    EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList({"THE", "  of ", ""}));
    // Execute runs its own event loop, so the click is queued beforehand and takes place once the
    // dialog is up.
    QTimer::singleShot(0, &dlg, [&] { dlg.OKBtn->click(); });
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList({"of", "THE"}));  // Execute reloads first

    dlg.LoadFromCustomList();
    // Still uses the second hook, so BUT and OR are added to the freshly loaded "of" and THE.
    QTest::mouseClick(dlg.AddExclusionBtn, Qt::LeftButton);
    dlg.ApplyToCustomList();
    EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList({"BUT", "of", "OR", "THE"}));
    // All four entries are single words, so the longest stop phrase is one word.
    EXPECT_EQ(StopWordsFrm::StopPhraseMaxWords, 1);
}

TEST_F(StopWordsDlgTest, CancelLeavesTheListAndABadImportIsReported) {
    ScriptedUi ui;
    StopWordsFrm::CustomStopList = {"THE"};
    TStopwordsDlg dlg;
    dlg.ChooseImportFile = [&] { return path("missing.stop"); };
    // Both clicks happen inside Execute: the import fails first and reports its error, then the
    // dialog is cancelled.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.ImportBtn->click();
        dlg.CancelBtn->click();
    });
    EXPECT_FALSE(dlg.Execute());
    EXPECT_EQ(StopWordsFrm::CustomStopList, QStringList({"THE"}));
    EXPECT_EQ(ui.errors.size(), 1u);
}

}  // namespace

}  // namespace stop_words_dlg_test
