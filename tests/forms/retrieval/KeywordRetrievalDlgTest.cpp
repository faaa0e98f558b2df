// The Keyword Retrieval window driven from the main window over a real project: the codebook's
// keywords offered as a model, the enabling rules of the thresholds and the second row, the
// And/Or/Not search, "No hit!", showing a hit, a model that cannot be read, and a logged run
// opened again.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/KMiscText.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "retrieval/coding/HitList.h"

namespace keyword_retrieval_dlg_test {

namespace {

using codingtest::CodingWindow;
using namespace KeywordRetrievalFrm;

// Base for the tests below. Every test gets a fresh window from CodingWindow and reaches the
// dialog through the main window that owns it. Helpers that use ASSERT_ leave only the helper when
// they fail, not the test that called them.
class KeywordRetrievalWindow : public CodingWindow {
protected:
    void SetUp() override {
        // The base goes first. The two resets after it clear state kept outside this object, which
        // would otherwise carry over from an earlier test.
        CodingWindow::SetUp();
        QueryFrm::ResetQueryFrm();
        HitList::ForgetDeletedRow();
    }
    TKeywordRetrievalDlg& dlg() { return main->keywordRetrievalDlg(); }
    // The codebook gets Weather (storm, harbour) and Calmness (calm) as keywords.
    void openWithKeywords() {
        openWithCodes();
        codebook::Codebook& cb = coding().codebook();
        codebook::CodeTreeModel& tree = cb.Tree();
        // Weather stands for the whole set: if it is already in the codebook nothing is added, so
        // a repeated call makes no duplicates.
        if (!tree.FindItem(QStringLiteral("Weather"))) {
            codebook::CodeItem* topics = tree.AddItem(tree.Root(), {QStringLiteral("Topics"), true, 0, 0, false, {}});
            tree.AddItem(topics, {QStringLiteral("Weather"), false, 0x0000FF, 2, false,
                                       {"", "", "storm\nharbour", "", "", ""}});
            // The third string holds "old" and the sixth "calm". The Not search below drops the
            // paragraph with "calm" in it, so it is the sixth string that counts here; for
            // Weather, whose sixth is empty, the third serves, one keyword per line.
            tree.AddItem(topics, {QStringLiteral("Calmness"), false, 0x00FFFF, 2, false,
                                       {"", "", "old", "", "", "calm"}});
            cb.SaveCodebook();
        }
    }
    void open() {
        main->menuItem(QStringLiteral("KeywordRetrieval1"))->trigger();
        ASSERT_TRUE(dlg().isVisible());
    }
    // Qt sends activated only when a user picks an entry, not on setCurrentIndex, so it is emitted
    // by hand. An unknown entry gives -1, which clears the choice.
    void chooseModel(const QString& entry) {
        const int at = dlg().CategorizationModel->findText(entry);
        dlg().CategorizationModel->setCurrentIndex(at);
        emit dlg().CategorizationModel->activated(at);
    }
    static void tick(QListWidget* list, const QString& name, bool on = true) {
        const auto items = list->findItems(name, Qt::MatchExactly);
        ASSERT_FALSE(items.isEmpty()) << name.toStdString();
        items.first()->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Row 0 of the hit list holds the column titles, so hits count from 1. The title is looked up
    // there; an unknown title or a row past the end yields an empty string rather than a crash.
    QString cell(int row, const QString& title) {
        const HitList::Rows& rows = dlg().hitList().rows();
        return rows.value(row).value(int(rows.value(0).indexOf(title)));
    }
};

// Runs four searches on the same window, each building on the ticks and the operator left by the
// one before, so the order of the steps matters. Weather is found in three paragraphs: the one
// with the harbour, "Then the storm came." and Bruno's.
TEST_F(KeywordRetrievalWindow, CodebookKeywordsAreOfferedAndSearchedWithNot) {
    openWithKeywords();
    open();
    EXPECT_EQ(dlg().CategorizationModel->itemText(0), kCodebookModel);
    EXPECT_TRUE(QFile::exists(KMisc::TempPath + kCodebookModelFile));
    // isHidden reads the widget's own flag, so the result does not depend on which tab page is in
    // front.
    EXPECT_FALSE(dlg().Memo1->isHidden()) << "instructions while no model is chosen";
    EXPECT_TRUE(dlg().RunBtn->isHidden());

    chooseModel(kCodebookModel);
    EXPECT_TRUE(dlg().Memo1->isHidden());
    ASSERT_EQ(dlg().KeywordList->count(), 2);
    // Weather was added first, yet Calmness heads the list: names are shown in upper case and not
    // in the order they were added.
    EXPECT_EQ(dlg().KeywordList->item(0)->text(), QStringLiteral("CALMNESS"));
    EXPECT_FALSE(dlg().RunBtn->isEnabled()) << "no keyword ticked";

    // The threshold's maximum follows the ticks.
    tick(dlg().KeywordList, "CALMNESS");
    tick(dlg().KeywordList, "WEATHER");
    EXPECT_EQ(dlg().SpinNBCat->maximum(), 2);
    dlg().SpinNBCat->setValue(2);
    // Unticking lowers the maximum from 2 to 1, and the spin box pulls its value of 2 down with
    // it, so the threshold never asks for more keywords than are ticked.
    tick(dlg().KeywordList, "CALMNESS", false);
    EXPECT_EQ(dlg().SpinNBCat->value(), 1);
    EXPECT_TRUE(dlg().RunBtn->isEnabled());

    // The second row without a ticked keyword disables the search.
    QTest::mouseClick(dlg().Button1, Qt::LeftButton);
    EXPECT_EQ(dlg().Button1->text(), QStringLiteral("« Less"));
    EXPECT_FALSE(dlg().RunBtn->isEnabled());
    dlg().TheBoolean->setCurrentIndex(OpNot);
    tick(dlg().KeywordList2, "CALMNESS");
    ASSERT_TRUE(dlg().RunBtn->isEnabled());
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    // Of the three Weather paragraphs, the harbour one also contains "calm" and is dropped by Not,
    // which leaves 2.
    ASSERT_EQ(dlg().windowTitle(), QStringLiteral("Keyword Retrieval - 2 Hits"));
    EXPECT_EQ(cell(1, "Text"), QStringLiteral("Then the <B>STORM</B> came."));
    EXPECT_EQ(cell(2, "Text"), QStringLiteral("Bruno remembered the <B>STORM</B>."));
    EXPECT_EQ(cell(2, "Case #"), QStringLiteral("2"));
    EXPECT_EQ(dlg().OvcNotebook1->currentIndex(), 1);
    // The first column is only hidden in the grid; its values stay in the rows.
    EXPECT_TRUE(dlg().HitGrid->isColumnHidden(0));
    // The selected hit is shown in the main window.
    EXPECT_EQ(doc().SelText(), QStringLiteral("Then the storm came."));
    // Row 2 belongs to another case, so selecting it also has to switch the document in the main
    // window.
    dlg().hitList().SelectRow(2);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    EXPECT_EQ(doc().SelText(), QStringLiteral("Bruno remembered the storm."));

    // With Or nothing is dropped; with And nothing passes and "No hit!" is said.
    dlg().TheBoolean->setCurrentIndex(OpOr);
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Keyword Retrieval - 3 Hits"));
    dlg().TheBoolean->setCurrentIndex(OpAnd);
    // The rows swap keywords: Calmness above, Weather below. Only the harbour paragraph has both,
    // hence 1 hit. By sentence, "calm" and "harbour" fall apart and none is left.
    tick(dlg().KeywordList2, "CALMNESS", false);
    tick(dlg().KeywordList2, "WEATHER");
    tick(dlg().KeywordList, "WEATHER", false);
    tick(dlg().KeywordList, "CALMNESS");
    ui.messages.clear();
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Keyword Retrieval - 1 Hit"));
    dlg().SearchUnit->setCurrentIndex(UnitSentences);
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("No hit!"));
    EXPECT_FALSE(dlg().OvcNotebook1->isTabEnabled(1));
    // One entry per run: Not, Or, And by paragraph, And by sentence. The run without a hit is
    // logged too.
    EXPECT_EQ(logged().count(QStringLiteral("AKR")), 4);
}

// The window is closed before the options are loaded, so its being visible afterwards shows that
// loading opened it. Each log line is a label and a value; the label of the last line, "Not",
// carries the operator and brings back the second row.
TEST_F(KeywordRetrievalWindow, ALoggedRunOpensTheWindowWithItsSettings) {
    openWithKeywords();
    open();
    chooseModel(kCodebookModel);
    dlg().close();
    LogFrm::LogOptionList = {"Categorization model: <keywords in the codebook>", "Search in: [TEXT]",
                             "Search unit: Sentence", "If it includes at least: 1 of these keywords: [WEATHER]",
                             "Not: 1 of these keywords: [CALMNESS]"};
    dlg().LoadLogOptions();
    ASSERT_TRUE(dlg().isVisible());
    const KeywordQuery q = dlg().Query();
    EXPECT_EQ(q.model, kCodebookModel);
    EXPECT_EQ(q.unit, UnitSentences);
    EXPECT_EQ(q.keywords1, QStringList{"WEATHER"});
    EXPECT_TRUE(q.second);
    EXPECT_EQ(q.op, OpNot);
    EXPECT_EQ(q.keywords2, QStringList{"CALMNESS"});
    EXPECT_EQ(dlg().Button1->text(), QStringLiteral("« Less"));
    QTest::mouseClick(dlg().RunBtn, Qt::LeftButton);
    // "Alice talked about the harbour." has no calm of its own, unlike its paragraph.
    EXPECT_EQ(dlg().windowTitle(), QStringLiteral("Keyword Retrieval - 3 Hits"));

    // A model the log names that is gone leaves no model chosen.
    LogFrm::LogOptionList = {"Categorization model: Vanished"};
    dlg().LoadLogOptions();
    EXPECT_EQ(dlg().CategorizationModel->currentIndex(), -1);
    EXPECT_FALSE(dlg().Memo1->isHidden());
    // The list outlives the test, so it is emptied to keep these options from reaching another
    // one.
    LogFrm::LogOptionList.clear();
}

// The file is offered by its name alone, without being read; the damage shows only when the model
// is chosen. The choice must then fall back to none, with the instructions visible again.
TEST_F(KeywordRetrievalWindow, ADamagedModelFileIsReportedAndLeavesNoModel) {
    openWithKeywords();
    const QString models = path("models/");
    ASSERT_TRUE(QDir().mkpath(models));
    {
        QFile f(models + "Broken.lcat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first four bytes are the signature of a zip archive, but no archive follows, so a
        // check of the signature alone would let it pass.
        f.write("PK\x03\x04 not really");
    }
    const QString saved = KMisc::ModelsPath;
    // Set before the window opens, since the list of models is checked right after, and put back
    // only once the model has been chosen, because the file is read at that point.
    KMisc::ModelsPath = models;
    open();
    ASSERT_GE(dlg().CategorizationModel->findText("Broken"), 0);
    ui.messages.clear();
    chooseModel("Broken");
    KMisc::ModelsPath = saved;
    EXPECT_EQ(dlg().CategorizationModel->currentIndex(), -1);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.contains("Broken.lcat")) << ui.messages.back().message.toStdString();
    EXPECT_FALSE(dlg().Memo1->isHidden());
}

}  // namespace

}  // namespace keyword_retrieval_dlg_test
