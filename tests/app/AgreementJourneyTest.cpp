// Two coders of one project compare their work in the running program: each codes passages of
// the same documents, Analyze > Coding Agreement... measures how far their segments overlap, the
// query is saved, the project saved and reopened, and the query brings back the same table.

#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include "core/Encryp.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/QueryFrm.h"
#include "forms/statistics/CoderStatFrm.h"
#include "platform/runtime/IniFiles.h"
#include "retrieval/coding/SavedQueries.h"
#include "forms/mainwindow/GridExport.h"
#include "support/ModalSteps.h"

namespace agreement_journey_test {

namespace {

using codingtest::CodingWindow;

QStringList tableRow(const QTableWidget* grid, int r) {
    QStringList cells;
    for (int c = 0; c < grid->columnCount(); ++c) cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
    return cells;
}

TEST_F(CodingWindow, JourneyTwoCodersMeasureTheirAgreementAndFindItAgainAfterReopening) {
    QueryFrm::ResetQueryFrm();
    openWithCodes();
    {
        // The project's two users, as the user administration stores them.
        kv::rt::TIniFile ini(KMisc::LpjFile);
        ini.WriteString(QStringLiteral("COLORS"), QStringLiteral("Foreground"), QStringLiteral("2"));
        ini.WriteString(QStringLiteral("COLORS"), QStringLiteral("Colour #1"),
                        Encryp::EncryptW(QStringLiteral("Ann/pw/111/255/"), Encryp::CoderListKey()));
        ini.WriteString(QStringLiteral("COLORS"), QStringLiteral("Colour #2"),
                        Encryp::EncryptW(QStringLiteral("Bob/pw/111/65280/"), Encryp::CoderListKey()));
    }
    auto codeAs = [&](const char* coder, const char* text, const char* code) {
        MainUnit::CurrentUser = QString::fromLatin1(coder);
        selectByText(QString::fromLatin1(text));
        chooseCode(QString::fromLatin1(code));
        QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    };
    // Ann and Bob both code the storm as Fear in each document; only Ann codes Alice's harbour Joy.
    codeAs("Ann", "the harbour", "Joy");
    codeAs("Ann", "the storm", "Fear");
    codeAs("Bob", "the storm", "Fear");
    main->casesPane().NextCaseBtnClick();
    codeAs("Ann", "the storm", "Fear");
    codeAs("Bob", "the storm", "Fear");
    MainUnit::CurrentUser = QStringLiteral("Admin");

    const QStringList fear = {"Fear", "1", "2", "0", "100.0%", "1.000"};
    const QStringList joy = {"Joy", "2", "0", "1", "0.0%", "-1.000"};
    // The agreement table is printed and appended to the report; the segment list saved.
    QStringList printed;
    main->askPrintTitle = [](QString&) { return true; };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        printed << title << (g.cells.size() > 1 ? g.cells[1].join(u'|') : QString());
    };
    QString savedTitle;
    main->chooseTableFile = [&](const QString& title) {
        savedTitle = title;
        return std::pair{path("segments.csv"), int(GridIOUnit::teCsv)};
    };
    ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
    TDataSet* pages = parts->dataModule().OutTable;
    auto pageCount = [pages] {
        int n = 0;
        for (pages->First(); !pages->Eof(); pages->Next()) ++n;
        return n;
    };
    const int pagesBefore = pageCount();
    kvtest::ModalSteps steps;
    steps.then<TCoderStat>([&](TCoderStat* dlg) {
        dlg->AgreeType->setCurrentIndex(CoderStatFrm::SegmentsOverlap);
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(tableRow(dlg->CrossGrid, 0), fear);
        EXPECT_EQ(tableRow(dlg->CrossGrid, 1), joy);
        ASSERT_TRUE(dlg->PrintBtn->isEnabled());
        QTest::mouseClick(dlg->PrintBtn, Qt::LeftButton);
        QTest::mouseClick(dlg->SaveToReport, Qt::LeftButton);
        dlg->PageControl->setCurrentIndex(1);
        QTest::mouseClick(dlg->SaveItem, Qt::LeftButton);
        TQueryDlg& q = main->queryDlg();
        q.execDialog = [&](QDialog*) {
            q.NameEdit->setText(QStringLiteral("Storm agreement"));
            q.SaveBtnClick();
            return q.result();
        };
        QTest::mouseClick(dlg->SaveQueryBtn, Qt::LeftButton);
        dlg->reject();
    });
    main->menuItem(QStringLiteral("Bycoders1"))->trigger();
    ASSERT_TRUE(steps.done());
    EXPECT_EQ(printed, (QStringList{"Coders agreement", fear.join(u'|')}));
    EXPECT_EQ(savedTitle, QStringLiteral("Coders segments"));
    EXPECT_GT(QFileInfo(path("segments.csv")).size(), 0);
    EXPECT_EQ(pageCount(), pagesBefore + 1);

    save();
    reopen();

    // After reopening, the saved query sets the window up again and the search gives the same table.
    kvtest::ModalSteps again;
    again.then<TCoderStat>([&](TCoderStat* dlg) {
        dlg->AgreeType->setCurrentIndex(CoderStatFrm::PresenceInCase);
        ASSERT_TRUE(dlg->LoadQueryBtn->isEnabled());
        TQueryDlg& q = main->queryDlg();
        q.execDialog = [&](QDialog*) {
            q.NameCombo->setEditText(QStringLiteral("Storm agreement"));
            q.accept();
            return q.result();
        };
        QTest::mouseClick(dlg->LoadQueryBtn, Qt::LeftButton);
        EXPECT_EQ(dlg->AgreeType->currentIndex(), int(CoderStatFrm::SegmentsOverlap));
        QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
        EXPECT_EQ(tableRow(dlg->CrossGrid, 0), fear);
        EXPECT_EQ(tableRow(dlg->CrossGrid, 1), joy);
        dlg->reject();
    });
    main->menuItem(QStringLiteral("Bycoders1"))->trigger();
    ASSERT_TRUE(again.done());
    EXPECT_EQ(logged().count(QStringLiteral("AAG")), 2) << "each search is in the project's log";
}

}  // namespace

}  // namespace agreement_journey_test
