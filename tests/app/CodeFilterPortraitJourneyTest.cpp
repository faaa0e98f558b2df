// A researcher narrows the cases by their codings: codes a passage in one case, opens Cases >
// Code Filter..., keeps the coded documents, then those holding both of two codes, then lets
// the code filter go, and after saving and reopening finds the count variable kept. Another
// turns on the Coding Overview beside the document, sees one band per code with a bar where
// each coding lies, clicks a bar to select its passage, and turns the overview off again.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

#include "core/CaseTableHost.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/retrieval/CodeFilteringFrm.h"
#include "forms/retrieval/DocPortraitFrm.h"
#include "mainwindow/CaseFilter.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "retrieval/coding/CodeFilter.h"
#include "support/ModalSteps.h"

namespace code_filter_portrait_journey_test {

namespace {

using codingtest::CodingWindow;

// Each case's NO_CODES value, by case order, with the filter off for the moment.
QVector<int> noCodes() {
    QVector<int> out;
    TAdsTable* t = CaseHost().Table1();
    if (!t || !t->FindField(QStringLiteral("NO_CODES"))) return out;
    const bool filtered = t->Filtered();
    const quint32 record = t->AdsGetRecordNum();
    t->SetFiltered(false);
    for (t->First(); !t->Eof(); t->Next()) out << t->FieldByName(QStringLiteral("NO_CODES"))->AsInteger();
    t->SetFiltered(filtered);
    t->AdsGotoRecord(record);
    return out;
}

int listedCases() {
    TAdsTable* t = CaseHost().Table1();
    int n = 0;
    for (t->First(); !t->Eof(); t->Next()) ++n;
    return n;
}

TEST_F(CodingWindow, JourneyFilterCasesByTheirCodesAndLetTheFilterGo) {
    FilterEx::ResetFilterEx();
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Fear"));
    codeText(QStringLiteral("the storm"), QStringLiteral("Joy"));
    ASSERT_TRUE(item("Codefilter1")->isEnabled());

    auto runFilter = [&](const std::function<void(TCodeFilteringDlg*)>& act) {
        kvtest::ModalSteps steps;
        steps.then<TCodeFilteringDlg>(act);
        item("Codefilter1")->trigger();
        ASSERT_TRUE(steps.done());
    };
    runFilter([](TCodeFilteringDlg* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Code filtering"));
        EXPECT_EQ(d->Var1->currentText(), QStringLiteral("TEXT"));
        d->ConditionList->setCurrentIndex(CodeFilteringFrm::LessThan);
        d->NbCodes->setValue(0);
        EXPECT_EQ(d->NbCodes->value(), 1) << "has less than 0 becomes 1";
        d->ConditionList->setCurrentIndex(CodeFilteringFrm::Coded);
        EXPECT_FALSE(d->CodesList->isVisible());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("(NO_CODES > 0)"));
    EXPECT_EQ(noCodes(), (QVector<int>{2, 0}));
    EXPECT_EQ(listedCases(), 1) << "only Alice's document is coded";

    // Both codes: the first condition makes way for the new one.
    runFilter([](TCodeFilteringDlg* d) {
        EXPECT_EQ(d->ConditionList->currentIndex(), CodeFilteringFrm::Coded) << "the condition chosen last";
        d->ConditionList->setCurrentIndex(CodeFilteringFrm::All);
        EXPECT_FALSE(d->OKBtn->isEnabled()) << "no code chosen yet";
        for (const char* code : {"Joy", "Fear"})
            d->CodesList->findItems(QString::fromLatin1(code), Qt::MatchExactly).first()->setCheckState(Qt::Checked);
        EXPECT_TRUE(d->OKBtn->isEnabled());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("(NO_CODES = 2)"));
    EXPECT_EQ(listedCases(), 1);

    // Codes that neither document holds all of: the uncoded document counts as holding none.
    runFilter([](TCodeFilteringDlg* d) {
        d->ConditionList->setCurrentIndex(CodeFilteringFrm::NoneOf);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(FilterEx::CaseFilterExpression, QStringLiteral("(NO_CODES = 0)"));
    EXPECT_EQ(listedCases(), 1) << "only Bruno's document holds none of Joy and Fear";

    // Ignore lets the code condition go.
    runFilter([](TCodeFilteringDlg* d) { QTest::mouseClick(d->BitBtn2, Qt::LeftButton); });
    EXPECT_TRUE(FilterEx::CaseFilterExpression.isEmpty());
    EXPECT_EQ(listedCases(), 2);

    save();
    reopen();
    EXPECT_EQ(noCodes(), (QVector<int>{2, 0})) << "the count variable is saved with the project";
}

TEST_F(CodingWindow, JourneyTheCodingOverviewShowsWhereEachCodingLies) {
    openWithCodes();
    codeText(QStringLiteral("Alice talked"), QStringLiteral("Joy"));
    codeText(QStringLiteral("the storm came"), QStringLiteral("Fear"));
    ASSERT_TRUE(item("Overview1")->isEnabled());
    TDocPortraitDlg& portrait = main->portrait();
    EXPECT_TRUE(portrait.isHidden());
    item("Overview1")->trigger();
    ASSERT_FALSE(portrait.isHidden());
    QTest::qWait(20);
    portrait.DrawPortrait();
    ASSERT_EQ(portrait.portrait().Codes(), (QStringList{"Fear", "Joy"}));
    const QImage picture = portrait.Image->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Joy (green) at the start of the text in the lower band, Fear (blue) near its end above.
    const DocPortraitFrm::Bar* joy = nullptr;
    const DocPortraitFrm::Bar* fear = nullptr;
    for (const DocPortraitFrm::Bar& b : portrait.portrait().Bars()) (b.code == QLatin1String("Joy") ? joy : fear) = &b;
    ASSERT_TRUE(joy && fear);
    EXPECT_EQ(QColor(picture.pixel(joy->rect.center())), QColor(0, 255, 0));
    EXPECT_EQ(QColor(picture.pixel(fear->rect.center())), QColor(0, 0, 255));
    EXPECT_LT(joy->rect.left(), fear->rect.left());
    EXPECT_GT(joy->rect.top(), fear->rect.top());
    EXPECT_EQ(portrait.HintAt(fear->rect.center()), QStringLiteral("Fear"));

    // A click on a bar selects its passage.
    QTest::mouseClick(portrait.Image, Qt::LeftButton, Qt::NoModifier, joy->rect.center());
    EXPECT_EQ(doc().SelText(), QStringLiteral("Alice talked"));

    // Zoom stops at sixteen.
    for (int i = 0; i < 6; ++i) QTest::mouseClick(portrait.ZoomInBtn, Qt::LeftButton);
    EXPECT_EQ(portrait.Zoom(), 16);
    EXPECT_FALSE(portrait.ZoomInBtn->isEnabled());

    item("Overview1")->trigger();
    EXPECT_TRUE(portrait.isHidden());
}

}  // namespace

}  // namespace code_filter_portrait_journey_test
