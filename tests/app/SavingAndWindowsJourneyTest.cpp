// What the main window shows after saving and after other windows close: Ctrl+S keeps the
// case the user was on, marked in the case list; closing the Timeline and then Link Retrieval
// with the window manager gives the main window its mouse back.

#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTableView>
#include <QTreeWidget>

#include <utility>

#include "forms/document/CodingWindowFixture.h"
#include "forms/document/DocumentLinks.h"
#include "forms/document/HyperlinkFrm.h"
#include "forms/geo/ExportToGoogleFrm.h"
#include "forms/geo/LinkRetrievalFrm.h"
#include "forms/geo/TimelineFrm.h"
#include "forms/mainwindow/CasesPane.h"
#include "support/ModalSteps.h"

namespace saving_and_windows_journey_test {

namespace {

using codingtest::CodingWindow;

class SavingAndWindows : public CodingWindow {
protected:
    // The text of the case the case list marks.
    QString markedCase() {
        TCasesPane& cases = main->casesPane();
        if (cases.descriptor().tree) {
            QTreeWidgetItem* item = cases.recordList()->currentItem();
            return item ? item->text(0).trimmed() : QString();
        }
        return cases.flatList()->currentIndex().data().toString().trimmed();
    }
    // A click on a case of the list, where the user clicks.
    void clickCase(int row) {
        TCasesPane& cases = main->casesPane();
        if (cases.descriptor().tree) {
            QTreeWidget* list = cases.recordList();
            QTreeWidgetItem* item = nullptr;
            for (QTreeWidgetItemIterator it(list); *it; ++it)
                if ((*it)->childCount() == 0 && row-- == 0) {
                    item = *it;
                    break;
                }
            ASSERT_NE(item, nullptr);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        } else {
            QTableView* list = cases.flatList();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(list->model()->index(row, 0)).center());
        }
    }
    int currentRecord() { return int(parts->dataModule().Table1.AdsGetRecordNum()); }
};

TEST_F(SavingAndWindows, JourneyCtrlSKeepsTheCaseShownAndMarked) {
    openWithCodes();
    main->casesPane().NextCaseBtnClick();
    ASSERT_EQ(currentRecord(), 2);
    ASSERT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
    const QString marked = markedCase();
    ASSERT_FALSE(marked.isEmpty());
    codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    ASSERT_EQ(item("Save1")->shortcut(), QKeySequence(QKeySequence::Save));
    item("Save1")->trigger();
    EXPECT_FALSE(parts->session().isModified());
    // The case list, the document and the table agree on Bruno's case.
    EXPECT_EQ(currentRecord(), 2);
    EXPECT_EQ(markedCase(), marked);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno"))) << doc().Text().toStdString();
    // And the next step from there goes on from Bruno's case, not from the first.
    main->casesPane().PriorCaseBtnClick();
    EXPECT_EQ(currentRecord(), 1);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Alice")));
}

TEST_F(SavingAndWindows, JourneyClosingTheTimelineThenLinkRetrievalLeavesTheMainWindowTakingClicks) {
    openWithCodes();
    // A coding of Alice's interview points at Brest, in the spring of 1925.
    selectByText(QStringLiteral("the harbour"));
    chooseCode(QStringLiteral("Joy"));
    QTest::mouseClick(coding().codeBtn(), Qt::LeftButton);
    coding().links().execLinkDialog = [](THyperLinkDlg* d) {
        d->Linktype->setCurrentIndex(2);
        d->LinkText->setText(QStringLiteral("Brest"));
        d->GLongitude->setText(QStringLiteral("-4.49"));
        d->GLatitude->setText(QStringLiteral("48.38"));
        d->isDate1->setChecked(true);
        d->GDate1->setDate(QDate(1925, 3, 7));
        d->OkBtnClick();
        return d->result();
    };
    popup(0, "CreateLink");
    coding().links().execLinkDialog = nullptr;
    save();

    bool stillOpen = false;
    kvtest::ModalSteps steps;
    steps.then<TLinkRetrievalDlg>([&](TLinkRetrievalDlg* dlg) {
             QTest::mouseClick(dlg->RunBtn, Qt::LeftButton);
             ASSERT_TRUE(dlg->TimeLineBtn->isEnabled());
             QTest::mouseClick(dlg->TimeLineBtn, Qt::LeftButton);
         })
        .then<TExportToGoogleDlg>([](TExportToGoogleDlg* d) { QTest::mouseClick(d->OkBtn, Qt::LeftButton); })
        // Closed with the window manager: a close event, as the title bar's button sends.
        .then<TTimeLineDlg>([](TTimeLineDlg* t) { t->close(); })
        .then<TLinkRetrievalDlg>([&](TLinkRetrievalDlg* dlg) {
            stillOpen = dlg->isVisible();
            dlg->close();
        });
    item("Listcoding1")->trigger();
    EXPECT_TRUE(steps.done()) << "Link Retrieval stays open when its timeline closes; " << steps.remaining()
                              << " steps left";
    EXPECT_TRUE(stillOpen);
    QApplication::processEvents();
    // Nothing stays modal or holds the mouse: a click on the case list changes the case.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    EXPECT_TRUE(main->isEnabled());
    main->casesPane().MoveToRecord(1);
    ASSERT_EQ(currentRecord(), 1);
    clickCase(1);
    EXPECT_EQ(currentRecord(), 2);
    EXPECT_TRUE(doc().Text().startsWith(QStringLiteral("Bruno")));
}

}  // namespace

}  // namespace saving_and_windows_journey_test
