// A researcher takes the coded segments of a project into a new project: codes passages in two
// cases, opens Project > Export > Coded Segments..., is refused the open project's own name and
// told about a target that cannot be written, exports every coded segment with its coding kept and the case's NAME along, and opens the new
// project to find one case per coding, the codebook and the codings inside the segments.

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "exchange/SegmentExport.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/exchange/ExportSegmentFrm.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace segment_export_journey_test {

using codingtest::CodingWindow;

namespace {

void tick(QListWidget* list, const QString& text) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    found.first()->setCheckState(Qt::Checked);
}

QString docText(TAdsTable& t, const QString& field, QStringList* codings = nullptr) {
    richtext::RichText rt;
    rt.LoadFromBytes(static_cast<TBlobField*>(t.FieldByName(field))->AsBytes());
    if (codings) *codings = rt.BookmarkList();
    return rt.Text().trimmed();
}

TEST_F(CodingWindow, JourneyExportCodedSegmentsToANewProjectAndOpenIt) {
    ExportSegmentFrm::ResetExportSegmentFrm();
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("Then the storm came"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    main->casesPane().PriorCaseBtnClick();
    const QStringList sourceCodings = codings();
    ASSERT_EQ(sourceCodings.size(), 2);

    // The grid view with a word filter shows the current case's document highlighted.
    auto* gridButton = main->findChild<QToolButton*>(QStringLiteral("GridViewBtn"));
    ASSERT_TRUE(gridButton);
    QTest::mouseClick(gridButton, Qt::LeftButton);
    TGridView& grid = main->gridView();
    ASSERT_TRUE(grid.GridViewMode());
    grid.execDialog = [](QDialog* d) {
        auto* dlg = qobject_cast<TGridFilterDlg*>(d);
        if (!dlg) return int(QDialog::Rejected);
        dlg->isTextFilter->setChecked(true);
        dlg->isCodeFilter->setChecked(false);
        dlg->SearchExpression->setEditText(QStringLiteral("harbour"));
        QTest::mouseClick(dlg->OkBtn, Qt::LeftButton);
        return int(QDialog::Accepted);
    };
    item("FilterOn")->trigger();
    auto currentCell = [&] { return grid.model().index(grid.DVGrid()->currentIndex().row(), 1).data().toString(); };
    ASSERT_TRUE(currentCell().contains(QStringLiteral("<B>HARBOUR</B>"))) << currentCell().toStdString();

    ASSERT_TRUE(item("CodedSegments")->isEnabled());
    const QString exported = path("projects/Segments.hprj");
    bool created = false, refused = false, blocked = false, again = false;
    QStringList splitItems;
    {
        kvtest::ModalSteps steps;
        steps.then<TExportSegmentDlg>([&](TExportSegmentDlg* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Export Segments to a New Project"));
            // The document variable shown in the main window comes ticked.
            EXPECT_EQ(dlg->MemoList->item(0)->text(), QStringLiteral("TEXT"));
            EXPECT_EQ(dlg->MemoList->item(0)->checkState(), Qt::Checked);
            EXPECT_FALSE(dlg->CreateBtn->isEnabled());
            tick(dlg->CodeList1, QStringLiteral("Fear"));
            tick(dlg->CodeList1, QStringLiteral("Joy"));
            tick(dlg->VarList, QStringLiteral("NAME"));
            dlg->SplitCase->setCurrentIndex(1);
            for (int i = 0; i < dlg->SplitVar->count(); ++i) splitItems << dlg->SplitVar->itemText(i);
            dlg->KeepCoding->setChecked(true);
            ASSERT_TRUE(dlg->CreateBtn->isEnabled());

            // The open project's own package is refused.
            ui.messages.clear();
            dlg->chooseProjectFile = [&](const QString&) { return study; };
            refused = !dlg->CreateBtnClick() && !ui.messages.empty() &&
                      ui.messages.back().message == QStringLiteral("Cannot create a project with the current project name.");

            // A target that cannot be written is told, and nothing is left of it.
            ui.messages.clear();
            writeFile("blocked", "a file, not a folder");
            dlg->chooseProjectFile = [&](const QString&) { return path("blocked/Segments.hpj"); };
            blocked = !dlg->CreateBtnClick() && !ui.messages.empty() &&
                      ui.messages.back().message.startsWith(QStringLiteral("File saving failed for "));

            dlg->chooseProjectFile = [&](const QString&) { return path("projects/Segments.hpj"); };
            created = dlg->CreateBtnClick();
            // Exported again under the same name, the earlier package is kept as a backup.
            const QByteArray first = readFile(exported);
            again = dlg->CreateBtnClick() && readFile(exported + ".bak") == first;
            dlg->accept();
        });
        item("CodedSegments")->trigger();
        EXPECT_TRUE(steps.done());
    }
    EXPECT_TRUE(refused);
    EXPECT_TRUE(blocked);
    EXPECT_FALSE(QFileInfo::exists(path("blocked/Segments.hprj")));
    ASSERT_TRUE(created);
    EXPECT_TRUE(again);
    EXPECT_EQ(splitItems, QStringList({"None (store in a single document)", "Other codes"}));
    ASSERT_TRUE(QFileInfo::exists(exported));
    // The open project is as it was, on the case it was on; the grid view's current row shows
    // the document again as the view holds it.
    EXPECT_EQ(codings(), sourceCodings);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
    EXPECT_FALSE(currentCell().contains(QStringLiteral("<B>"))) << currentCell().toStdString();
    EXPECT_TRUE(currentCell().contains(QStringLiteral("harbour")));
    // Opened again, the dialog has the ticks of this run; the splittings start afresh.
    {
        kvtest::ModalSteps steps;
        steps.then<TExportSegmentDlg>([&](TExportSegmentDlg* dlg) {
            EXPECT_EQ(CheckLists::checkedItems(dlg->CodeList1), QStringList({"Joy", "Fear"}));
            EXPECT_EQ(CheckLists::checkedItems(dlg->VarList), QStringList({"NAME"}));
            EXPECT_EQ(dlg->SplitCase->currentIndex(), 0);
            EXPECT_FALSE(dlg->KeepCoding->isChecked());
            EXPECT_EQ(dlg->Mode(), 10);
            dlg->reject();
        });
        item("CodedSegments")->trigger();
        EXPECT_TRUE(steps.done());
    }
    // The grid view goes, and its filter with it, before the new project is opened.
    item("Off1")->trigger();
    EXPECT_FALSE(GridViewFrm::GridFilterForAll);

    // The new project: one case per coding, in case and text order.
    main->OpenTheFile(exported);
    TAdsTable* t = CaseHost().Table1();
    ASSERT_TRUE(t && t->Active());
    ASSERT_EQ(t->AdsGetRecordCount(false), 3u);
    QStringList names;
    for (int i = 0; i < t->FieldCount(); ++i) names.append(t->Fields()[i]->FieldName());
    EXPECT_EQ(names, QStringList({"R3C_N0", "CASENO", "CASEDESC", "NAME", "CATEGORY", "CODE", "CODER", "CODEDATE",
                                  "CONTENTVAR", "SEGMENT", "MEMO"}));
    struct Expected {
        QString segment, name;
        int caseNo, code;
    };
    const Expected expected[] = {{"the harbour", "Alice", 1, 1},
                                 {"Then the storm came", "Alice", 1, 2},
                                 {"the storm", "Bruno", 2, 2}};
    QSet<QString> keys;
    t->First();
    for (const Expected& e : expected) {
        QStringList kept;
        EXPECT_EQ(docText(*t, "SEGMENT", &kept), e.segment);
        EXPECT_EQ(t->FieldByName("NAME")->AsString().trimmed(), e.name);
        EXPECT_EQ(t->FieldByName("CASENO")->AsInteger(), e.caseNo);
        EXPECT_EQ(t->FieldByName("CODE")->AsInteger(), e.code) << "the position in the list: Joy, Fear";
        EXPECT_EQ(t->FieldByName("CONTENTVAR")->AsInteger(), 1);
        EXPECT_EQ(t->FieldByName("CATEGORY")->AsInteger(), 1);
        keys.insert(t->FieldByName("R3C_N0")->AsString());
        // The coding stays in its segment under a key of its own.
        ASSERT_EQ(kept.size(), 1);
        EXPECT_FALSE(sourceCodings.contains(kept.first()));
        t->Next();
    }
    EXPECT_EQ(keys.size(), 3) << "every new case has its own record key";
    // The variables carry their labels and descriptions; the codebook came along.
    ASSERT_TRUE(KMisc::GetVar("CODE"));
    EXPECT_EQ(KMisc::GetVar("CODE")->ValueLabel, QStringList({"1 = 'Joy'", "2 = 'Fear'"}));
    EXPECT_EQ(KMisc::GetVar("CASEDESC")->Description, QStringLiteral("Case descriptor"));
    EXPECT_EQ(KMisc::GetVar("SEGMENT")->Description, QStringLiteral("Coded segment"));
    EXPECT_TRUE(coding().codebook().Tree().FindItem(QStringLiteral("Fear")));
    EXPECT_TRUE(coding().codebook().Tree().FindItem(QStringLiteral("Joy")));
}

}  // namespace

}  // namespace segment_export_journey_test
