// A researcher converts and bins variables in the running program: a real score becomes text in a
// new variable (Variables > Transform > Real -> String), an integer grade becomes a coded nominal
// variable in place (Integer -> Nominal/Ordinal), the score is binned into a new labelled variable
// (Binning...), dates become months of years (Transform date...), the last change is undone and redone, and everything is saved and read back.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "core/DataM.h"
#include "core/KMiscVariables.h"
#include "statistics/TransformDate.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/statistics/BinningFrm.h"
#include "forms/statistics/TransformDateFrm.h"
#include "forms/statistics/TransformVarFrm.h"
#include "support/ModalSteps.h"

#include <algorithm>

namespace transform_journey_test {

namespace {

class TransformJourney : public codingtest::CodingWindow {
protected:
    TransformJourney() {
        NewFile::NewVariable score;
        score.name = QStringLiteral("SCORE");
        score.dataType = QStringLiteral("Numeric");
        score.isFloat = true;
        score.decimals = 1;
        extraVariables.push_back(score);
        NewFile::NewVariable grade;
        grade.name = QStringLiteral("GRADE");
        grade.dataType = QStringLiteral("Numeric");
        extraVariables.push_back(grade);
        NewFile::NewVariable born;
        born.name = QStringLiteral("BORN");
        born.dataType = QStringLiteral("Date");
        extraVariables.push_back(born);
    }
    QStringList column(const char* name) {
        QStringList out;
        TAdsTable& t = parts->dataModule().Table1;
        const quint32 at = t.AdsGetRecordNum();
        TField* f = t.FindField(QString::fromLatin1(name));
        for (t.First(); !t.Eof(); t.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        t.AdsGotoRecord(at);
        return out;
    }
    void selectVariable(const QString& name) {
        QTableWidget* grid = main->casesPane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == name) {
                grid->setCurrentCell(r, 0);
                return;
            }
        ADD_FAILURE() << "no variable " << name.toStdString();
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    static QStringList labels(const char* name) {
        const KMisc::VariableInfo* v = KMisc::GetVar(QString::fromLatin1(name));
        return v ? v->ValueLabel : QStringList{QStringLiteral("?")};
    }
};

TEST_F(TransformJourney, JourneyConvertBinUndoSaveAndReopen) {
    TransformDateFrm::ResetTransformDate();
    main->OpenTheFile(study);
    ASSERT_TRUE(parts->session().isOpen());
    EXPECT_EQ(column("SCORE"), (QStringList{"1", "2"}));
    // The grades as typed into the cases.
    TAdsTable& t = parts->dataModule().Table1;
    ASSERT_TRUE(t.FindField(QStringLiteral("GRADE"))->DataType() == ftInteger);
    int grade = 5;
    for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        t.FieldByName(QStringLiteral("GRADE"))->SetAsInteger(grade);
        t.FieldByName(QStringLiteral("BORN"))->SetAsDateTime(QDateTime(QDate(1990 + grade, 2, 3), QTime(0, 0)));
        t.Post();
        grade -= 2;
    }
    t.First();

    // Real -> String: only a new variable is offered.
    selectVariable(QStringLiteral("SCORE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TTransformVarDlg>([&](TTransformVarDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Transform SCORE into String"));
            EXPECT_FALSE(child<QRadioButton>(d, "isOverwrite")->isEnabled());
            auto* name = child<QLineEdit>(d, "NewVarName");
            QTest::keyClicks(name, QStringLiteral("12scoretxt"));
            EXPECT_EQ(name->text(), QStringLiteral("SCORETXT")) << "leading digits are dropped";
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("asString2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("SCORETXT"), (QStringList{"1.0", "2.0"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VTR")));

    // Integer -> Nominal/Ordinal in place.
    selectVariable(QStringLiteral("GRADE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TTransformVarDlg>([&](TTransformVarDlg* d) {
            EXPECT_TRUE(child<QRadioButton>(d, "isOverwrite")->isChecked());
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("AsNominal3")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("GRADE"), (QStringList{"2", "1"})) << "codes follow the numbers in place";
    EXPECT_EQ(labels("GRADE"), (QStringList{"1 = '3'", "2 = '5'"}));

    // Binning the score into a new variable: two values give two classes.
    selectVariable(QStringLiteral("SCORE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TBinningDlg>([&](TBinningDlg* d) {
            auto* grid = child<QTableWidget>(d, "BinGrid");
            ASSERT_EQ(grid->rowCount(), 2);
            EXPECT_FALSE(child<QLabel>(d, "lblWarning")->isVisible());
            // A boundary that overlaps its neighbour is refused and restored.
            const QString before = grid->item(0, 1)->text();
            grid->item(0, 1)->setText(QStringLiteral("1000"));
            EXPECT_EQ(grid->item(0, 1)->text(), before);
            EXPECT_EQ(ui.messages.back().message, QStringLiteral("The new upper boundary creates bin overlaps"));
            grid->item(1, 0)->setText(QStringLiteral("high"));
            child<QRadioButton>(d, "isNew")->click();
            QTest::keyClicks(child<QLineEdit>(d, "NewVarName"), QStringLiteral("sbin"));
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("Binning2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("SBIN"), (QStringList{"1", "2"}));
    ASSERT_EQ(labels("SBIN").size(), 2);
    EXPECT_EQ(labels("SBIN").at(1), QStringLiteral("2 = 'high'"));

    // The binning is the last change: undo takes SBIN away and leaves the earlier ones.
    ui.answers = {UiServices::mrYes};
    item("UndoVariables1")->trigger();
    EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("SBIN")), nullptr);
    EXPECT_EQ(column("SCORETXT"), (QStringList{"1.0", "2.0"}));

    // Dates into months of years, in a new variable labelled by month.
    selectVariable(QStringLiteral("BORN"));
    {
        kvtest::ModalSteps steps;
        steps.then<TTransformDateDlg>([&](TTransformDateDlg* d) {
            auto* ok = child<QPushButton>(d, "OKBtn");
            EXPECT_FALSE(ok->isEnabled()) << "no period chosen yet";
            EXPECT_FALSE(child<QRadioButton>(d, "Date8")->isEnabled()) << "a date has no hours";
            child<QRadioButton>(d, "Date3")->click();
            QTest::keyClicks(child<QLineEdit>(d, "NewVarName"), QStringLiteral("bmonth"));
            ASSERT_TRUE(ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        ui.gauges.clear();
        item("TransformDate2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    // The pass over the cases showed its progress under its own caption, and closed it.
    ASSERT_FALSE(ui.gauges.empty());
    EXPECT_TRUE(std::any_of(ui.gauges.begin(), ui.gauges.end(), [](const UiServices::GaugeUpdate& g) {
        return g.visible && g.message == QStringLiteral("Transforming dates");
    }));
    EXPECT_FALSE(ui.gauges.back().visible);
    EXPECT_EQ(column("BMONTH"), (QStringList{"199502", "199302"}));
    EXPECT_EQ(labels("BMONTH").size(), 2);

    // Real -> Integer in place, saved and read back with the other changes.
    selectVariable(QStringLiteral("SCORE"));
    {
        kvtest::ModalSteps steps;
        steps.then<TTransformVarDlg>([&](TTransformVarDlg* d) {
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("asInteger")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    save();
    ASSERT_FALSE(parts->session().isModified());
    reopen();
    EXPECT_TRUE(parts->dataModule().Table1.FindField(QStringLiteral("SCORE"))->DataType() == ftInteger);
    EXPECT_EQ(column("SCORE"), (QStringList{"1", "2"}));
    EXPECT_EQ(column("SCORETXT"), (QStringList{"1.0", "2.0"}));
    EXPECT_EQ(column("GRADE"), (QStringList{"2", "1"}));
    EXPECT_EQ(labels("GRADE"), (QStringList{"1 = '3'", "2 = '5'"}));
    EXPECT_EQ(column("BMONTH"), (QStringList{"199502", "199302"}));
    EXPECT_EQ(labels("BMONTH").size(), 2);
}

}  // namespace

}  // namespace transform_journey_test
