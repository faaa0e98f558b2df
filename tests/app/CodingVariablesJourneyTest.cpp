// A researcher turns codings into variables in the running program: codes passages in two
// cases, computes which codes each case holds (Variables > Compute...), extracts the coded text
// (Variables > Extract...), converts a string variable to numbers in place and takes that back
// (Variables > Transform > String -> Numeric, then Undo), saves, reopens and reads the new
// variables back; and exports the code statistics (Project > Export > Code Statistics...) to a
// CSV file that Python's csv module reads back, with the value labels beside it.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>

#include "core/DataM.h"
#include "core/KMiscVariables.h"
#include "forms/codebook/CodebookDialogs.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/FilterEx.h"
#include "forms/statistics/ComputeVarFrm.h"
#include "forms/statistics/ExportStatFrm.h"
#include "forms/statistics/StringToNumericFrm.h"
#include "forms/teamwork/LogFrm.h"
#include "support/ModalSteps.h"

namespace coding_variables_journey_test {

namespace {

// Drives the whole main window through its menu commands, with modal dialogs answered by steps
// queued beforehand, and then judges the result from the data table and not from the dialogs. Each
// action has the same shape: queue the steps, put the expected confirmation into ui.answers,
// trigger the menu item, then check that no step is left over. The tests share one data table and
// its single cursor, one list of answers and one command log, so the order of the blocks matters.
// Later blocks read variables that earlier ones created, and values are checked again after saving
// and reopening.
class CodingVariablesJourney : public codingtest::CodingWindow {
protected:
    // The constructor runs before googletest calls SetUp, so AMOUNT is already in the list when
    // any setup step there reads it. It is declared as a string although its cells read 1 and 2,
    // which gives the numeric conversion something it can convert and undo.
    CodingVariablesJourney() {
        NewFile::NewVariable amount;
        amount.name = QStringLiteral("AMOUNT");
        amount.dataType = QStringLiteral("Short String");
        amount.stringLength = 12;
        extraVariables.push_back(amount);
    }
    // Reads one variable for the cases in table order, trimmed, so padding never shows in a
    // comparison. While a filter is on, only the cases it lets through are walked, so callers who
    // want every case switch it off first.
    QStringList column(const char* name) {
        QStringList out;
        TAdsTable& t = parts->dataModule().Table1;
        // The walk moves the table's shared cursor, so the current record is remembered here and
        // restored at the end; otherwise reading a column would also change the current case.
        const quint32 at = t.AdsGetRecordNum();
        // An absent variable gives "?" for each case, so the caller's comparison fails with a
        // readable list instead of stopping on a null field.
        TField* f = t.FindField(QString::fromLatin1(name));
        for (t.First(); !t.Eof(); t.Next()) out << (f ? f->AsString().trimmed() : QStringLiteral("?"));
        t.AdsGotoRecord(at);
        return out;
    }
    // Makes the variable current in the grid, matching the text of the first column exactly. Call
    // it before a command that works on the current variable. An unknown name is recorded as a
    // failure, but the test goes on.
    void selectVariable(const QString& name) {
        QTableWidget* grid = main->casesPane().dataGrid();
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0) && grid->item(r, 0)->text() == name) {
                grid->setCurrentCell(r, 0);
                return;
            }
        ADD_FAILURE() << "no variable " << name.toStdString();
    }
    // Sets every row, not just the named ones, so ticks the dialog remembered from an earlier use
    // are cleared. The order of the names has no effect, and a name that is not in the list is
    // passed over silently.
    static void tick(QListWidget* list, const QStringList& names) {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(names.contains(list->item(i)->text()) ? Qt::Checked : Qt::Unchecked);
    }
    template <class T>
    static T* child(QWidget* w, const char* name) {
        // EXPECT is used because googletest's ASSERT macros only compile in functions returning
        // void. A wrong widget name or type is therefore reported by name, and the null pointer
        // still goes back to the caller.
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Variables > Compute...: a measure of some codes into variables named by the prefix.
    void compute(const QString& measure, const QStringList& codes, const QString& prefix) {
        // Steps have to be queued before the menu item is triggered, because the trigger does not
        // return until the modal dialog has closed.
        kvtest::ModalSteps steps;
        steps.then<TComputeVarDlg>([&](TComputeVarDlg* d) {
            auto* stat = child<QComboBox>(d, "cbStatType");
            stat->setCurrentIndex(stat->findText(measure));
            tick(child<QListWidget>(d, "CodesList"), codes);
            // One variable per code: dichotomous for occurrence, numeric otherwise.
            child<QRadioButton>(d, stat->currentIndex() == 0 ? "Occ1" : "rbMultiNumeric")->click();
            auto* isPrefix = child<QRadioButton>(d, "isPrefix");
            isPrefix->click();
            isPrefix->click();  // a second click on the chosen option keeps it chosen
            // A failing ASSERT inside a step leaves only the lambda, not compute() or the test.
            ASSERT_TRUE(isPrefix->isChecked());
            auto* name = child<QLineEdit>(d, "VarName");
            name->clear();
            QTest::keyClicks(name, prefix);
            // The answer must be in place before OK is clicked, since the confirmation is asked
            // during that click. Assigning the whole list also drops answers left from earlier
            // actions.
            ui.answers = {UiServices::mrYes};
            auto* ok = child<QPushButton>(d, "OKBtn");
            ASSERT_TRUE(ok->isEnabled()) << name->text().toStdString();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        item("Compute1")->trigger();
        // This ASSERT returns from compute() only, so the calling test carries on and checks the
        // column itself.
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
};

TEST_F(CodingVariablesJourney, JourneyCodingsBecomeVariablesSavedReopenedAndExported) {
    // The export dialog keeps its options from one opening to the next, as checked further down,
    // so both dialogs are reset before anything is clicked.
    ComputeVarFrm::ResetComputeVarFrm();
    ExportStatFrm::ResetExportStatFrm();
    codeFearInBothCasesAndJoyInAlices();
    save();

    // Compute: one dichotomous variable per code, named after the codes.
    ASSERT_TRUE(item("Compute1")->isEnabled());
    {
        kvtest::ModalSteps steps;
        // The two steps are nested, not consecutive: the click on sbSelectCodes opens the code
        // tree while this lambda is still running, the second step answers it, and control then
        // returns here to read the updated ticks.
        steps.then<TComputeVarDlg>([&](TComputeVarDlg* d) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Compute variables"));
            auto* codes = child<QListWidget>(d, "CodesList");
            auto* ok = child<QPushButton>(d, "OKBtn");
            EXPECT_FALSE(ok->isEnabled()) << "no code ticked yet";
            tick(codes, {QStringLiteral("Fear")});
            // Joy is ticked in the code-selection tree, which starts from the list's ticks.
            QTest::mouseClick(child<QToolButton>(d, "sbSelectCodes"), Qt::LeftButton);
            QStringList ticked = CheckLists::checkedItems(codes);
            // Sorted so that the comparison does not depend on the order of the list.
            ticked.sort();
            EXPECT_EQ(ticked, (QStringList{QStringLiteral("Fear"), QStringLiteral("Joy")}));
            child<QRadioButton>(d, "Occ1")->click();
            child<QRadioButton>(d, "isCodeName")->click();
            ASSERT_TRUE(ok->isEnabled());
            // The preview shows the values without changing anything.
            QTest::mouseClick(child<QPushButton>(d, "PreviewBtn"), Qt::LeftButton);
            auto* grid = child<QTableWidget>(d, "DGrid");
            ASSERT_EQ(grid->rowCount(), 2);
            EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), QStringLiteral("JOY")) << "the codebook's order";
            QStringList shown;
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->columnCount(); ++c)
                    shown << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
            // Cells are joined row by row, three to a case: the case label, JOY, FEAR. Case #2
            // therefore reads 0 for Joy and 1 for Fear. The space before "Case" belongs to the
            // cell text.
            EXPECT_EQ(shown.join(u'|'), QStringLiteral(" Case #1|1|1| Case #2|0|1")) << "Bruno has no Joy";
            EXPECT_EQ(parts->dataModule().Table1.FindField(QStringLiteral("FEAR")), nullptr);
            ui.answers = {UiServices::mrYes};  // create 2 variables
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        steps.then<TSelectTreeForm>([](TSelectTreeForm* form) {
            EXPECT_EQ(form->windowTitle(), QStringLiteral("Code selection"));
            EXPECT_EQ(form->CheckedCodes(), QStringList{QStringLiteral("Fear")});
            // Without MatchRecursive, findItems looks at top-level items only and would miss codes
            // nested below them. The size check guards the call to first().
            const auto joy =
                form->tree()->findItems(QStringLiteral("Joy"), Qt::MatchExactly | Qt::MatchRecursive);
            ASSERT_EQ(joy.size(), 1);
            joy.first()->setCheckState(0, Qt::Checked);
            QTest::mouseClick(form->OkBtn(), Qt::LeftButton);
        });
        item("Compute1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("FEAR"), (QStringList{"1", "1"}));
    // A case without the code gets 0, not an empty cell.
    EXPECT_EQ(column("JOY"), (QStringList{"1", "0"}));
    EXPECT_TRUE(logged().contains(QStringLiteral("VCO")));

    // The command log's Repeat opens the dialog again with the codes and documents it ran on.
    {
        kvtest::ModalSteps steps;
        steps.then<TLogDlg>([&](TLogDlg* dlg) {
            auto* grid = child<QTableView>(dlg, "LGrid");
            int row = -1;
            // Searches from the bottom so that the last matching entry wins; the row < 0 test ends
            // the loop at the first hit.
            for (int r = grid->model()->rowCount() - 1; r >= 0 && row < 0; --r)
                if (grid->model()->index(r, 3).data().toString() == QStringLiteral("Compute variables"))
                    row = r;
            ASSERT_GE(row, 0);
            grid->setCurrentIndex(grid->model()->index(row, 0));
            auto* rerun = child<QToolButton>(dlg, "RerunBtn");
            ASSERT_TRUE(rerun->isEnabled());
            QTest::mouseClick(rerun, Qt::LeftButton);
            dlg->reject();
        });
        steps.then<TComputeVarDlg>([&](TComputeVarDlg* d) {
            QStringList ticked = CheckLists::checkedItems(child<QListWidget>(d, "CodesList"));
            ticked.sort();
            EXPECT_EQ(ticked, (QStringList{QStringLiteral("Fear"), QStringLiteral("Joy")}));
            EXPECT_EQ(CheckLists::checkedItems(child<QListWidget>(d, "MemoList")),
                      QStringList{QStringLiteral("TEXT")});
            EXPECT_TRUE(child<QPushButton>(d, "OKBtn")->isEnabled());
            // Rejected, so the repeat only shows its options and computes nothing.
            d->reject();
        });
        item("Log1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }

    // Extract: the coded text of Fear into a string variable named by the prefix.
    {
        kvtest::ModalSteps steps;
        steps.then<TComputeVarDlg>([&](TComputeVarDlg* d) {
            // Extract uses the same dialog class as Compute, so the window title is what tells the
            // two apart.
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Extract Variables"));
            tick(child<QListWidget>(d, "CodesList"), {QStringLiteral("Fear")});
            auto* type = child<QComboBox>(d, "cbVarType");
            type->setCurrentIndex(type->findText(QStringLiteral("String")));
            child<QRadioButton>(d, "isPrefix")->click();
            auto* name = child<QLineEdit>(d, "VarName");
            name->clear();
            QTest::keyClicks(name, QStringLiteral("said"));
            // The name is typed in lower case and the box turns it into capitals, which is why the
            // column is read as SAID.
            EXPECT_EQ(name->text(), QStringLiteral("SAID"));
            ui.answers = {UiServices::mrYes};
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("Extract1")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_EQ(column("SAID"), (QStringList{"the storm", "the storm"}));

    // String -> Numeric in place, then undone.
    EXPECT_EQ(column("AMOUNT"), (QStringList{"1", "2"}));
    // The conversion has no variable picker in this step; it takes the variable that is current in
    // the grid.
    selectVariable(QStringLiteral("AMOUNT"));
    {
        kvtest::ModalSteps steps;
        steps.then<TStringToNumericDlg>([&](TStringToNumericDlg* d) {
            child<QRadioButton>(d, "isOverwrite")->click();
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("StringNumeric2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    EXPECT_TRUE(parts->dataModule().Table1.FindField(QStringLiteral("AMOUNT"))->DataType() == ftInteger);
    ui.answers = {UiServices::mrYes};  // undo?
    item("UndoVariables1")->trigger();
    // This only shows that the field is no longer an integer; the next check shows that its values
    // came back too.
    EXPECT_TRUE(parts->dataModule().Table1.FindField(QStringLiteral("AMOUNT"))->DataType() != ftInteger);
    EXPECT_EQ(column("AMOUNT"), (QStringList{"1", "2"}));
    EXPECT_EQ(column("SAID"), (QStringList{"the storm", "the storm"})) << "only the last change is undone";

    save();
    // With nothing left unsaved, the values read after reopening must come from the project file.
    ASSERT_FALSE(parts->session().isModified());
    reopen();
    EXPECT_EQ(column("FEAR"), (QStringList{"1", "1"}));
    EXPECT_EQ(column("JOY"), (QStringList{"1", "0"}));
    EXPECT_EQ(column("SAID"), (QStringList{"the storm", "the storm"}));
    EXPECT_EQ(KMisc::GetVarDesc(QStringLiteral("JOY")), QStringLiteral("Occurrence of Joy"));

    // Export: polynomial codes per case, saved as CSV with the value labels beside it.
    const QString table = path("codes.csv");
    // Replaces the file prompt and returns the path together with the format as an int. It
    // captures the path by reference, so the path is declared at test level and not inside the
    // block below.
    main->chooseTableFile = [&](const QString& title) {
        EXPECT_EQ(title, QStringLiteral("Save code statistics"));
        return std::pair{table, int(GridIOUnit::teCsv)};
    };
    {
        kvtest::ModalSteps steps;
        steps.then<TExportStatDlg>([&](TExportStatDlg* d) {
            tick(child<QListWidget>(d, "CodesList"), {QStringLiteral("Joy"), QStringLiteral("Fear")});
            // A click toggles the box, so this relies on the reset at the start of the test having
            // left it unticked.
            child<QCheckBox>(d, "isCaseDesc")->click();
            child<QCheckBox>(d, "isTotalCodes")->click();
            // Two code columns are enough here: Alice holds two codes and Bruno one.
            child<QSpinBox>(d, "NbVar")->setValue(2);
            ui.answers = {UiServices::mrNo};  // "Do you want to open the file?"
            QTest::mouseClick(child<QPushButton>(d, "OKBtn"), Qt::LeftButton);
        });
        item("Codestatistics2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    ASSERT_TRUE(QFile::exists(table));
    // The labels file takes its name from the chosen one, codes.csv giving codes.labels, without a
    // second prompt.
    const QString labels = path("codes.labels");
    ASSERT_TRUE(QFile::exists(labels));
    QFile lf(labels);
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(lf.readAll()).startsWith(QStringLiteral("Value labels for CODE #1 to CODE #2")));
    EXPECT_TRUE(logged().contains(QStringLiteral("PES")));
    // The dialog comes back with the options it had; Cancel saves nothing.
    {
        kvtest::ModalSteps steps;
        steps.then<TExportStatDlg>([&](TExportStatDlg* d) {
            EXPECT_TRUE(child<QCheckBox>(d, "isCaseDesc")->isChecked());
            EXPECT_EQ(child<QSpinBox>(d, "NbVar")->value(), 2);
            EXPECT_TRUE(child<QRadioButton>(d, "Occ2")->isChecked());
            QTest::mouseClick(child<QPushButton>(d, "CancelBtn"), Qt::LeftButton);
        });
        // Installed before the trigger, so any request for a file during the cancelled run fails
        // the test. The returned pair only satisfies the hook's return type.
        main->chooseTableFile = [&](const QString&) {
            ADD_FAILURE() << "a cancelled export asks for no file";
            return std::pair{QString(), 0};
        };
        item("Codestatistics2")->trigger();
        ASSERT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }

    // Python's csv module reads the table back as a spreadsheet would.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Comes last because GTEST_SKIP leaves the test at once; all checks of the program itself have
    // run by then.
    if (python.isEmpty()) GTEST_SKIP() << "python3 is not installed";
    QProcess p;
    // The script accepts either separator, taking a semicolon if the first line contains one and a
    // comma otherwise, and utf-8-sig drops a byte order mark if present. It prints cells joined by
    // commas and rows by bars, so the checks below hold for both separators.
    p.start(python,
            {QStringLiteral("-c"),
             QStringLiteral(
                 "import csv,sys\n"
                 "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig'),"
                 "delimiter=';' if ';' in open(sys.argv[1],encoding='utf-8-sig').readline() else ','))\n"
                 "print('|'.join(','.join(r) for r in rows))"),
             table});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString read = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const QStringList rows = read.split(u'|');
    // One heading and two cases. If the script fails it prints no table, the split gives a single
    // piece and the test stops here.
    ASSERT_EQ(rows.size(), 3) << read.toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("CASE,CODES_1,CODES_2,TOTAL CODES"));
    // Only the end of the row is compared, as the first cell holds the case's own description. Joy
    // is value 1 and Fear value 2: Alice has both, giving 1,2 and a total of 2, while Bruno has
    // only Fear, giving 2, an empty cell and a total of 1.
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral(",1,2,2"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].endsWith(QStringLiteral(",2,,1"))) << rows[2].toStdString();
}

// With a case filter set, a computation that replaces a variable refills only the cases the
// filter lets through; the others keep their values, and the whole change can be taken back.
TEST_F(CodingVariablesJourney, JourneyReplacingUnderACaseFilterAndUndoingIt) {
    ComputeVarFrm::ResetComputeVarFrm();
    codeFearInBothCasesAndJoyInAlices();
    save();
    compute(QStringLiteral("Occurrence"), {QStringLiteral("Fear")}, QStringLiteral("mark"));
    // Both cases start at 1, so a later 0 for Bruno can only come from the second computation.
    EXPECT_EQ(column("MARK"), (QStringList{"1", "1"}));

    // Cases > Filter: NAME contains "Bruno".
    {
        kvtest::ModalSteps filter;
        filter.then<TSimpleQuery>([](TSimpleQuery* q) {
            q->SetVar(QStringLiteral("NAME"), 1);
            q->SetOperator(QStringLiteral("contains"), 1);
            q->criteria(1)->setEditText(QStringLiteral("Bruno"));
            QTest::mouseClick(q->findChild<QPushButton*>(QStringLiteral("OKBtn")), Qt::LeftButton);
        });
        item("FilterCmd")->trigger();
        ASSERT_TRUE(filter.done());
    }
    ASSERT_TRUE(parts->dataModule().Table1.Filtered());

    // Joy's frequency into MARK: Bruno has none; Alice, hidden by the filter, keeps her 1.
    compute(QStringLiteral("Frequency"), {QStringLiteral("Joy")}, QStringLiteral("mark"));
    TAdsTable& t = parts->dataModule().Table1;
    // The filter is lifted just for reading, so that Alice's row is visible, and set again so that
    // the undo runs under the same filter as the computation.
    t.SetFiltered(false);
    EXPECT_EQ(column("MARK"), (QStringList{"1", "0"}));
    t.SetFiltered(true);

    ui.answers = {UiServices::mrYes};
    item("UndoVariables1")->trigger();
    t.SetFiltered(false);
    EXPECT_EQ(column("MARK"), (QStringList{"1", "1"}));
    t.SetFiltered(true);
    // Emptied so that the last message can only come from the second undo.
    ui.messages.clear();
    // Undo goes back one change only: the earlier computation that created MARK is not offered,
    // and the values just restored stay.
    item("UndoVariables1")->trigger();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Nothing to undo"));

    save();
    reopen();
    // Switched off explicitly, so both cases are read whether or not the filter came back with the
    // project.
    t.SetFiltered(false);
    EXPECT_EQ(column("MARK"), (QStringList{"1", "1"}));
}

}  // namespace

}  // namespace coding_variables_journey_test
