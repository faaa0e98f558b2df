/*
 * Builds a five-case survey project on disk and then opens the program's main window beside it, so
 * that a test can work through the real menus and grids. MakeSurveyProject defines the variables,
 * appends the cases, saves and closes; the fixture's SetUp calls it before start creates the
 * window. The project is closed when a test body begins, so a test calls open first and then
 * selects a variable. The statistics, chart and date-transform units hold state outside the
 * window, which is why it is reset before and after each test. The remaining helpers read the data
 * table or a grid back as trimmed or plain text for comparison.
 */
#pragma once

// The main window over the program's real project machinery with a small survey project made by
// the program's own steps: a name, a labelled group (Low, Mid, High), an age, a birth date and a
// document per case. For tests that describe, chart and recode variables as a user does.

#include <memory>

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "charts/ChartFreq.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ScriptedUi.h"
#include "core/ZORSupportDatabase.h"
#include "forms/mainwindow/CasesPane.h"
#include "forms/mainwindow/MainUnit.h"
#include "forms/mainwindow/ProgramProcess.h"
#include "forms/mainwindow/ProgramProject.h"
#include "forms/statistics/DateTransformFrm.h"
#include "import/data/NewFile.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "statistics/VarStatistics.h"
#include "support/TempDir.h"

namespace statisticstest {

// One row of the survey. An invalid age or birth date, or a group of 0, means that the field is
// not written at all, which gives the tests their missing values.
struct SurveyCase {
    QString name;
    int group;  // 0: none
    QVariant age;
    QDate born;
};

// Makes packageFile with the cases given; false with nothing open when a step failed.
inline bool MakeSurveyProject(MainUnit::ProjectSession& session, TDM& dm, const QString& packageFile,
                              const std::vector<SurveyCase>& cases) {
    NewFile::VariableGrid grid;
    NewFile::NewVariable name;
    name.name = QStringLiteral("NAME");
    name.dataType = QStringLiteral("Short String");
    name.stringLength = 20;
    NewFile::NewVariable group;
    group.name = QStringLiteral("GRADE");
    group.dataType = QStringLiteral("Nominal/Ordinal");
    group.values = {QStringLiteral("Low"), QStringLiteral("Mid"), QStringLiteral("High")};
    NewFile::NewVariable age;
    age.name = QStringLiteral("AGE");
    age.dataType = QStringLiteral("Numeric");
    NewFile::NewVariable born;
    born.name = QStringLiteral("BORN");
    born.dataType = QStringLiteral("Date");
    NewFile::NewVariable text;
    text.name = QStringLiteral("TEXT");
    text.dataType = QStringLiteral("Document");
    // Variables are added in this order, and the first one refused ends the function before any
    // project file is made.
    for (const NewFile::NewVariable* v : {&name, &group, &age, &born, &text})
        if (!NewFile::AddVariable(grid, *v)) return false;
    // CreateBlankProject is not handed the session, so its success is checked twice: by its result
    // and by the session now being open.
    if (!NewFile::CreateBlankProject(grid, packageFile) || !session.isOpen()) return false;
    for (const SurveyCase& c : cases) {
        dm.Table1.Append();
        dm.Table1.FieldByName(QStringLiteral("NAME"))->SetAsString(c.name);
        // The number stored is the 1-based position in group.values, so 1 is Low, 2 is Mid and 3
        // is High.
        if (c.group > 0) dm.Table1.FieldByName(QStringLiteral("GRADE"))->SetAsInteger(c.group);
        if (c.age.isValid()) dm.Table1.FieldByName(QStringLiteral("AGE"))->SetAsInteger(c.age.toInt());
        if (c.born.isValid()) dm.Table1.FieldByName(QStringLiteral("BORN"))->SetAsVariant(c.born);
        dm.Table1.FieldByName(QStringLiteral("TEXT"))->SetAsString(c.name + QStringLiteral(" answered."));
        dm.Table1.Post();
    }
    // The result is kept while the file is closed, so a failed save also leaves nothing open.
    const bool saved = session.saveProject();
    session.closeTheFile();
    return saved;
}

class StatisticsWindow : public programtest::ProgramProcessTest {
protected:
    void SetUp() override {
        // Calls TempDirTest directly and starts the program parts itself, because the units must
        // be reset between the two and path() needs the temporary folder.
        TempDirTest::SetUp();
        resetUnits();
        startProcess();
        survey = path("projects/Survey.hprj");
        // GRADE gets Low once, Mid twice, High once and one blank (Eve). AGE is blank for Dee, and
        // BORN is blank for Eve. The expected counts and percentages in the tests rest on these
        // rows.
        ASSERT_TRUE(MakeSurveyProject(parts->session(), parts->dataModule(), survey,
                                      {{"Ann", 1, 34, QDate(2001, 3, 4)},
                                       {"Bob", 2, 51, QDate(1990, 7, 1)},
                                       {"Cy", 2, 28, QDate(2001, 11, 30)},
                                       {"Dee", 3, QVariant(), QDate(1985, 1, 15)},
                                       {"Eve", 0, 34, QDate()}}))
            << (ui.messages.empty() ? std::string() : ui.messages.back().message.toStdString());
        // Messages shown while the project was made are dropped, so that a test sees just its own.
        ui.messages.clear();
        start();
    }
    void TearDown() override {
        // The window was built on the session of the process parts, so it has to go before
        // endProcess.
        main.reset();
        endProcess();
        resetUnits();
    }
    static void resetUnits() {
        VarStatisticsFrm::ResetVarStatistics();
        ChartFreqFrm::ResetChartFreq();
        DateTransformFrm::ResetDateTransform();
    }
    void start() {
        main = std::make_unique<TMain>(parts->session());
        parts->attach(*main);
        main->resize(1100, 750);
        main->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
        main->FormActivate();
    }
    void open() {
        main->OpenTheFile(survey);
        ASSERT_TRUE(parts->session().isOpen());
    }
    // Selects the row of a variable in the variables grid, as a click on it does.
    void selectVariable(const QString& name) {
        QTableWidget* grid = main->casesPane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == name) {
                grid->setCurrentCell(r, 0);
                return;
            }
        // A wrong name fails the test here but does not stop it, so the previous selection stays
        // in force.
        ADD_FAILURE() << "no variable " << name.toStdString();
    }
    QString field(const char* name) {
        return parts->dataModule().Table1.FieldByName(QString::fromLatin1(name))->AsString().trimmed();
    }
    // Collects one field over the whole table in its current order. The record number is
    // remembered first and restored afterwards, so the window's current case is not moved. A blank
    // field gives an empty string.
    QStringList column(const char* name) {
        QStringList out;
        TAdsTable& t = parts->dataModule().Table1;
        const quint32 at = t.AdsGetRecordNum();
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(QString::fromLatin1(name))->AsString().trimmed();
        t.AdsGotoRecord(at);
        return out;
    }
    QAction* item(const char* name) const { return main->menuItem(QString::fromLatin1(name)); }
    // A cell without an item becomes an empty string, so the list has one entry per column and
    // positions stay comparable.
    static QStringList gridRow(QTableWidget* grid, int row) {
        QStringList out;
        for (int c = 0; c < grid->columnCount(); ++c)
            out << (grid->item(row, c) ? grid->item(row, c)->text() : QString());
        return out;
    }

    ScriptedUi ui;
    std::unique_ptr<TMain> main;
    QString survey;
};

}  // namespace statisticstest
