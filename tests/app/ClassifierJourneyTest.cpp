// A researcher classifies documents with a classifier model in the running program: the model
// (made beforehand from the study's storm and calm words) lies in the models folder beside a
// damaged one. Retrieve > Text Retrieval... lists every document, "Classify" docks the
// classification panel under the hits, the damaged model is refused with a message, the good one
// classifies both documents; the Min Ratio filter hides the undecided one and shows it again
// without a new run, and selecting rows keeps the hits and the panel together after sorting.
// "Code all hits" adds the model's category with one code per class and codes each document with
// its class; "Store result(s) as variable(s)" writes the predicted class and the scores. After
// saving and reopening, the codes, codings, variables, labels and values are all there.

#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <zip.h>

#include <algorithm>

#include "codebook/Codebook.h"
#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/HitListFrm.h"
#include "forms/retrieval/KeywordRetrievalFrm.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/retrieval/TextRetrievalFrm.h"
#include "forms/textmining/ClassifyFrm.h"
#include "forms/textmining/SaveClassFrm.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/HitList.h"
#include "textmining/NewLXClass.h"

namespace classifier_journey_test {

namespace {

using codingtest::CodingWindow;

// A model of the older kind: storm words make WEATHER, calm words MOOD, and a naive Bayes
// classifier tells "Stormy" from "Quiet" texts by them.
const char* const kModel =
    "x\t1\t\t\t\tFFFFFFFFFFFF\t\t\t\t\t7\t\r\n"
    "not read\r\n"
    "[Categorization list]\r\nSTORM\tWEATHER\t1\r\nCALM\tMOOD\t1\r\n"
    "[Rules]\r\n[Rule words]\r\n"
    "[Statistics]\r\nc\t2\r\nw\t20\r\np\t20\r\n"
    "[Categories]\r\nWEATHER\t1\r\nMOOD\t1\r\n"
    "[Classifier settings]\r\nm\tNaive Bayes\r\nd\t1\r\nw\t1\r\nk\t3\r\nu\tT\r\n"
    "[Attributes]\r\nWEATHER\t10\r\nMOOD\t10\r\n"
    "[Labels]\r\nQuiet\tQuiet\r\nStormy\tStormy\r\n"
    "[Naive bayes]\r\nh\t5\tQuiet\r\nf\t1\t9\r\nh\t5\tStormy\r\nf\t9\t1\r\n"
    "[End]\r\n";

bool writeModel(const QString& file, const QByteArray& text, const QByteArray& password) {
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(file).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) return false;
    zip_source_t* src = zip_source_buffer(z, text.constData(), zip_uint64_t(text.size()), 0);
    const zip_int64_t at = src ? zip_file_add(z, "MODEL.TXT", src, ZIP_FL_OVERWRITE) : -1;
    if (at < 0 || zip_file_set_encryption(z, zip_uint64_t(at), ZIP_EM_TRAD_PKWARE, password.constData()) != 0) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

class ClassifierJourney : public CodingWindow {
protected:
    template <typename W>
    W* panelWidget(TClassifyDlg& panel, const char* name) {
        W* w = panel.findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

TEST_F(ClassifierJourney, JourneyClassifyDocumentsCodeThemAndStoreTheClasses) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    KMisc::ModelsPath = path("models/");
    ASSERT_TRUE(QDir().mkpath(KMisc::ModelsPath));
    ASSERT_TRUE(writeModel(KMisc::ModelsPath + QStringLiteral("Weather.lclas"), kModel,
                           NewLXClass::ModelPasswords().value(0).toLatin1()));
    {
        QFile broken(KMisc::ModelsPath + QStringLiteral("Broken.lclas"));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("PK\x03\x04 this archive was cut short");
    }

    // Retrieve > Text Retrieval..., every document.
    main->menuItem(QStringLiteral("Textretrieval1"))->trigger();
    TSearchDlg& dlg = main->searchDlg();
    ASSERT_TRUE(dlg.isVisible());
    dlg.SearchUnit->setCurrentIndex(TextRetrievalFrm::UnitDocuments);
    dlg.isRetrieveAll->setChecked(true);
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Text Retrieval - 2 Hits"));

    // "Classify" docks the panel under the hits with the models of the folder.
    ASSERT_TRUE(dlg.ClassifyBtn->isVisibleTo(&dlg));
    QTest::mouseClick(dlg.ClassifyBtn, Qt::LeftButton);
    TClassifyDlg& panel = dlg.classifyPanel();
    ASSERT_TRUE(panel.isVisible());
    auto* models = panelWidget<QComboBox>(panel, "ClassificationModel");
    auto* classify = panelWidget<QPushButton>(panel, "ClassifyBtn");
    auto* minRatio = panelWidget<QSpinBox>(panel, "MinRatio");
    auto* grid = panelWidget<QTableWidget>(panel, "CGrid");
    ASSERT_TRUE(models && classify && minRatio && grid);
    ASSERT_EQ(models->count(), 2);
    EXPECT_EQ(models->itemText(0), QStringLiteral("Broken"));
    EXPECT_FALSE(classify->isEnabled());

    // The damaged model is refused with a message naming it; nothing stays chosen.
    ui.messages.clear();
    models->setCurrentIndex(0);
    emit models->activated(0);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_TRUE(ui.messages.back().message.contains(QStringLiteral("Broken.lclas"))) << ui.messages.back().message.toStdString();
    EXPECT_EQ(models->currentIndex(), -1);
    EXPECT_FALSE(classify->isEnabled());

    models->setCurrentIndex(1);
    emit models->activated(1);
    ASSERT_TRUE(classify->isEnabled());
    QTest::mouseClick(classify, Qt::LeftButton);

    // The columns: the case, the class, the ratio, one score per class, the hidden key.
    ASSERT_EQ(grid->columnCount(), 6);
    const QStringList titles = {"Case", "Predicted class", "Ratio", "Quiet", "Stormy"};
    for (int c = 0; c < 5; ++c) EXPECT_EQ(grid->horizontalHeaderItem(c)->text(), titles[c]);
    EXPECT_TRUE(grid->isColumnHidden(5));
    ASSERT_EQ(grid->rowCount(), 2);
    // Sorted by ratio: Bruno's storm decides clearly, Alice's storm and calm not at all.
    // Column 0 names the case as the hit list does: Alice's is the first, Bruno's the second.
    QStringList bruno = panel.RowCells(0), alice = panel.RowCells(1);
    EXPECT_EQ(bruno[0].trimmed(), QStringLiteral("Case #2"));
    EXPECT_EQ(bruno[1], QStringLiteral("Stormy"));
    EXPECT_GT(bruno[2].toDouble(), 100.0);
    EXPECT_EQ(alice[0].trimmed(), QStringLiteral("Case #1"));
    EXPECT_EQ(alice.mid(1, 4), (QStringList{"Quiet", "1.0", "0.5000", "0.5000"}));
    // Min Ratio 2 hides Alice; 1 shows her again without a new run.
    EXPECT_EQ(panel.VisibleRows(), QVector<int>{0});
    minRatio->setValue(1);
    EXPECT_EQ(panel.VisibleRows(), (QVector<int>{0, 1}));
    EXPECT_EQ(panel.RowCells(1), alice);

    // After sorting by name, selecting a row shows its hit, and the other way round.
    grid->sortItems(0, Qt::AscendingOrder);
    ASSERT_EQ(panel.RowCells(0).value(0), alice[0]);
    grid->setCurrentCell(1, 0);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno"))) << doc().Text().toStdString();
    EXPECT_EQ(dlg.hitList().rows().value(dlg.hitList().CurrentRow()).value(2), bruno[0]);
    const int aliceHit = dlg.hitList().rows().value(1).value(2) == alice[0] ? 1 : 2;
    dlg.HitGrid->setCurrentCell(dlg.hitList().GridRowOf(aliceHit), 1);
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    // Ctrl+Shift with a code's shortcut in the result grid codes what the main window selected.
    QTest::keyClick(grid, Qt::Key_J, Qt::ControlModifier | Qt::ShiftModifier);
    const QStringList afterShortcut = codings();
    EXPECT_TRUE(std::any_of(afterShortcut.begin(), afterShortcut.end(),
                            [](const QString& n) { return n.startsWith(QStringLiteral("Joy:")); }))
        << afterShortcut.join(u' ').toStdString();

    // Code all hits: the model's category with both classes as new codes.
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(panelWidget<QToolButton>(panel, "AutoCodeBtn"), Qt::LeftButton);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message,
              QStringLiteral("Are you sure you want to autocode retrieved text segments using 2 new codes?"));
    codebook::CodeTreeModel& tree = coding().codebook().Tree();
    const codebook::CodeItem* category = tree.FindItem(QStringLiteral("Weather"));
    ASSERT_NE(category, nullptr);
    EXPECT_TRUE(category->IsCategory());
    ASSERT_EQ(category->ChildCount(), 2);
    EXPECT_EQ(category->Child(0)->Name(), QStringLiteral("Quiet"));
    EXPECT_EQ(category->Child(1)->Name(), QStringLiteral("Stormy"));
    EXPECT_EQ(category->Child(0)->Column(0), QStringLiteral("From automatic document classification model"));
    EXPECT_TRUE(category->Child(0)->Column(1).startsWith(QStringLiteral("0-")));

    // Store result(s) as variable(s): the predicted class and both scores.
    main->execDialog = [](QDialog* d) {
        auto* save = qobject_cast<TSaveClassDlg*>(d);
        if (!save) return int(QDialog::Rejected);
        save->findChild<QLineEdit*>(QStringLiteral("VarName"))->setText(QStringLiteral("PREDICT"));
        save->findChild<QCheckBox*>(QStringLiteral("isSaveScores"))->setChecked(true);
        save->findChild<QLineEdit*>(QStringLiteral("VarPrefix"))->setText(QStringLiteral("SCORE"));
        QTest::mouseClick(save->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        return save->result();
    };
    auto* store = panelWidget<QToolButton>(panel, "ComputeVarBtn");
    ASSERT_TRUE(store->isEnabled());
    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(store, Qt::LeftButton);
    main->execDialog = nullptr;
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Overwrite 0 variables and create 3 variables"));

    save();
    dlg.ClassifyBtn->setChecked(false);
    EXPECT_FALSE(panel.isVisible());
    dlg.close();
    reopen();

    // Read back: variables, labels, values, codes and codings.
    const KMisc::VariableInfo* predicted = KMisc::GetVar(QStringLiteral("PREDICT"));
    ASSERT_NE(predicted, nullptr);
    EXPECT_EQ(predicted->Description, QStringLiteral("Predicted class of Weather"));
    EXPECT_EQ(predicted->ValueLabel, (QStringList{"1 = 'Quiet'", "2 = 'Stormy'"}));
    ASSERT_NE(KMisc::GetVar(QStringLiteral("SCORE2")), nullptr);
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("SCORE2"))->Description, QStringLiteral("Classification score for Stormy"));
    EXPECT_EQ(KMisc::GetVar(QStringLiteral("SCORE2"))->Decimal, 3);
    TAdsTable& table = parts->dataModule().Table1;
    QMap<QString, QStringList> values;
    for (table.First(); !table.Eof(); table.Next())
        values[table.FieldByName(QStringLiteral("NAME"))->AsString().trimmed()] =
            QStringList{table.FieldByName(QStringLiteral("PREDICT"))->AsString(),
                        QString::number(table.FieldByName(QStringLiteral("SCORE1"))->AsFloat(), 'f', 2),
                        QString::number(table.FieldByName(QStringLiteral("SCORE2"))->AsFloat(), 'f', 2)};
    EXPECT_EQ(values.value(QStringLiteral("Alice")), (QStringList{"1", "0.50", "0.50"}));
    EXPECT_EQ(values.value(QStringLiteral("Bruno")), (QStringList{"2", "0.00", "1.00"}));

    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Stormy")), nullptr);
    table.First();
    main->casesPane().ReadRecord(true, false, true);
    auto codedWith = [&](const QString& code) {
        for (const QString& name : codings())
            if (name.startsWith(code + u':')) return true;
        return false;
    };
    EXPECT_TRUE(codedWith(QStringLiteral("Quiet"))) << codings().join(u' ').toStdString();
    EXPECT_TRUE(codedWith(QStringLiteral("Joy"))) << codings().join(u' ').toStdString();
    main->casesPane().NextCaseBtnClick();
    EXPECT_TRUE(codedWith(QStringLiteral("Stormy"))) << codings().join(u' ').toStdString();
}

// Keyword retrieval docks the same panel: the storm paragraphs found by the codebook's keywords
// are classified by their text and coded with their class, which the reopened project keeps.
TEST_F(ClassifierJourney, JourneyClassifyKeywordHitsAndCodeTheirPassages) {
    QueryFrm::ResetQueryFrm();
    HitList::ForgetDeletedRow();
    openWithCodes();
    codebook::Codebook& cb = coding().codebook();
    codebook::CodeItem* topics = cb.Tree().AddItem(cb.Tree().Root(), {QStringLiteral("Topics"), true, 0, 0, false, {}});
    cb.Tree().AddItem(topics, {QStringLiteral("Storms"), false, 0x0000FF, 2, false, {"", "", "storm", "", "", ""}});
    cb.Tree().AddItem(topics, {QStringLiteral("Calmness"), false, 0x00FFFF, 2, false, {"", "", "calm", "", "", ""}});
    cb.SaveCodebook();
    KMisc::ModelsPath = path("models/");
    ASSERT_TRUE(QDir().mkpath(KMisc::ModelsPath));
    ASSERT_TRUE(writeModel(KMisc::ModelsPath + QStringLiteral("Weather.lclas"), kModel,
                           NewLXClass::ModelPasswords().value(0).toLatin1()));

    main->menuItem(QStringLiteral("KeywordRetrieval1"))->trigger();
    TKeywordRetrievalDlg& dlg = main->keywordRetrievalDlg();
    ASSERT_TRUE(dlg.isVisible());
    const int entry = dlg.CategorizationModel->findText(KeywordRetrievalFrm::kCodebookModel);
    ASSERT_GE(entry, 0);
    dlg.CategorizationModel->setCurrentIndex(entry);
    emit dlg.CategorizationModel->activated(entry);
    // Storm paragraphs without calm ones.
    dlg.KeywordList->findItems(QStringLiteral("STORMS"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.Button1, Qt::LeftButton);
    dlg.TheBoolean->setCurrentIndex(KeywordRetrievalFrm::OpNot);
    dlg.KeywordList2->findItems(QStringLiteral("CALMNESS"), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    QTest::mouseClick(dlg.RunBtn, Qt::LeftButton);
    ASSERT_EQ(dlg.windowTitle(), QStringLiteral("Keyword Retrieval - 2 Hits"));

    QTest::mouseClick(dlg.ClassifyBtn, Qt::LeftButton);
    TClassifyDlg& panel = dlg.classifyPanel();
    ASSERT_TRUE(panel.isVisible());
    auto* models = panelWidget<QComboBox>(panel, "ClassificationModel");
    auto* grid = panelWidget<QTableWidget>(panel, "CGrid");
    ASSERT_TRUE(models && grid);
    ASSERT_EQ(models->findText(QStringLiteral("Weather")), 0);
    models->setCurrentIndex(0);
    emit models->activated(0);
    QTest::mouseClick(panelWidget<QPushButton>(panel, "ClassifyBtn"), Qt::LeftButton);
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), QStringLiteral("Text"));
    ASSERT_EQ(panel.VisibleRows().size(), 2);
    QStringList texts;
    for (int r : panel.VisibleRows()) {
        // The hit's text without the marks of the words found (which the hit list shows upper case).
        EXPECT_FALSE(panel.RowCells(r).value(0).contains(QStringLiteral("<B>")));
        texts << panel.RowCells(r).value(0).toLower();
        EXPECT_EQ(panel.RowCells(r).value(1), QStringLiteral("Stormy"));
    }
    texts.sort();
    EXPECT_EQ(texts, (QStringList{"bruno remembered the storm.", "then the storm came."}));
    // Hits coded from the hits page's panel, without the Store command (no whole documents).
    EXPECT_FALSE(panelWidget<QToolButton>(panel, "ComputeVarBtn")->isEnabled());

    ui.answers = {UiServices::mrYes};
    QTest::mouseClick(panelWidget<QToolButton>(panel, "AutoCodeBtn"), Qt::LeftButton);
    EXPECT_EQ(ui.messages.back().message,
              QStringLiteral("Are you sure you want to autocode retrieved text segments using 2 new codes?"));
    save();
    dlg.ClassifyBtn->setChecked(false);
    dlg.close();
    reopen();

    ASSERT_NE(coding().codebook().Tree().FindItem(QStringLiteral("Stormy")), nullptr);
    TAdsTable& table = parts->dataModule().Table1;
    table.First();
    main->casesPane().ReadRecord(true, false, true);
    QString stormy;
    for (const QString& name : codings())
        if (name.startsWith(QStringLiteral("Stormy:"))) stormy = name;
    ASSERT_FALSE(stormy.isEmpty()) << codings().join(u' ').toStdString();
    ASSERT_TRUE(doc().BookmarkSelect(stormy, true));
    EXPECT_EQ(doc().SelText().trimmed(), QStringLiteral("Then the storm came."));
}

}  // namespace

}  // namespace classifier_journey_test
