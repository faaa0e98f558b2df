/*
 * Runs segment searches in the hit list window over a two-case project and checks its columns,
 * title, remembered variables and hand-over to an outside program. The fixture's search() builds a
 * fresh window each time and replaces its modal run with a function that shows the window, lets
 * the test read it and returns. Whatever carries over from one search to the next therefore comes
 * from the main window or the settings, not from the hit window. Results must be copied out inside
 * the reading function, because the window is destroyed when search() ends.
 */
#include <QAction>
#include <QMenu>
#include <QTableWidget>
#include <QToolButton>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include "platform/dbf/DbfTestUtil.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/retrieval/HitFrm.h"
#include "textmining/CompanionHandOver.h"

namespace hit_dlg_test {

namespace {

// Alice (AGE 1) and Bruno (AGE 2) both have "the storm" coded Fear; Alice has "calm" coded Joy.
class HitDlgWindow : public codingtest::CodingWindow {
protected:
    // The variable is set in the constructor because SetUp opens the project, and googletest
    // constructs the fixture before calling SetUp.
    HitDlgWindow() {
        NewFile::NewVariable age;
        age.name = QStringLiteral("AGE");
        age.dataType = QStringLiteral("Numeric");
        extraVariables = {age};
    }
    void SetUp() override {
        CodingWindow::SetUp();
        openWithCodes();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
        codeText(QStringLiteral("calm"), QStringLiteral("Joy"));
        // codeText works on the case being shown, so the move to Bruno has to come between the
        // codings. Bruno stays the current case.
        main->casesPane().NextCaseBtnClick();
        codeText(QStringLiteral("the storm"), QStringLiteral("Fear"));
    }
    // One search in a new window; the window is read while it is shown.
    void search(const QStringList& codes, const QString& toShow, const std::optional<QStringList>& values,
                const std::function<void(THitDlg&)>& read) {
        THitDlg dlg(*main, main->windowServices(), nullptr);
        // Set before SearchSegments, which starts the search and ends in execDialog.
        dlg.searchedVars = {QStringLiteral("TEXT")};
        dlg.execDialog = [&](QDialog* d) {
            // Only the hit window itself is read; another dialog run through this hook returns 0
            // at once, as if cancelled.
            if (d == &dlg) {
                dlg.show();
                read(dlg);
            }
            return 0;
        };
        // NAME is the grouping variable. Without values the search covers every case; with them,
        // only the cases whose name is listed.
        dlg.SearchSegments(QStringLiteral("NAME"), codes, toShow, values);
    }
    static QStringList column(THitDlg& dlg, const QString& title) {
        QStringList out;
        // GetColPos gives -1 for an unknown title, and the loop condition then yields an empty
        // list. A missing cell adds an empty string, so positions still match the rows.
        const int c = dlg.GetColPos(title);
        for (int r = 0; r < dlg.HitGrid->rowCount() && c >= 0; ++r)
            out << (dlg.HitGrid->item(r, c) ? dlg.HitGrid->item(r, c)->text() : QString());
        return out;
    }
};

TEST_F(HitDlgWindow, AVariableAddedOnceComesBackInTheNextList) {
    QStringList ages, agesAgain, names;
    // The code and one name are in another letter case, and Bruno is given first. The hits still
    // come back as Alice then Bruno, so the order of the values does not set the order of the
    // rows.
    search({"fear"}, QStringLiteral(";AGE;"), QStringList{"Bruno", "alice"}, [&](THitDlg& dlg) {
        names = column(dlg, QStringLiteral("NAME"));
        ages = column(dlg, QStringLiteral("AGE"));
        EXPECT_EQ(dlg.VarListText(), QStringLiteral("[AGE]"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("List of hits - 2 Hits"));
    });
    EXPECT_EQ(names, (QStringList{"Alice", "Bruno"})) << "group values match whatever their letter case";
    EXPECT_EQ(ages, (QStringList{"1", "2"}));
    EXPECT_EQ(main->retrievalChoices().hitListAddedVars, QStringLiteral(";AGE;"));
    QString titleAgain = QStringLiteral("unread");
    // No variable is asked for here, so the AGE column can only come from the choice kept by the
    // main window. Joy is coded in Alice's text alone, hence the single "1".
    search({"Joy"}, QString(), std::nullopt, [&](THitDlg& dlg) {
        agesAgain = column(dlg, QStringLiteral("AGE"));
        titleAgain = dlg.title();
    });
    EXPECT_EQ(agesAgain, (QStringList{"1"}));
    // The report and print title of a list over every case is its own, not the last grouped one's.
    EXPECT_FALSE(titleAgain.contains(QStringLiteral("Bruno"))) << titleAgain.toStdString();
}

TEST_F(HitDlgWindow, UntickingAVariableTakesItsColumnAwayAndNoHitSaysZero) {
    int columnsBefore = 0, columnsAfter = 0;
    search({"Fear"}, QStringLiteral("AGE"), std::nullopt, [&](THitDlg& dlg) {
        columnsBefore = dlg.HitGrid->columnCount();
        // Changing the ticks is not enough: VarListClose, called directly here, applies them to
        // the grid. The count is taken before DeleteCol removes a further column, so the
        // difference stays at one.
        for (QAction* a : dlg.VarMenu->actions()) a->setChecked(false);
        dlg.VarListClose();
        columnsAfter = dlg.HitGrid->columnCount();
        dlg.DeleteCol(QStringLiteral("Coder"));
        EXPECT_EQ(dlg.GetColPos(QStringLiteral("Coder")), -1);
    });
    EXPECT_EQ(columnsAfter, columnsBefore - 1);
    EXPECT_EQ(main->retrievalChoices().hitListAddedVars, QStringLiteral(";;"));
    QString caption;
    // No text is coded Anger, so this search runs through to an empty list.
    search({"Anger"}, QString(), std::nullopt, [&](THitDlg& dlg) { caption = dlg.windowTitle(); });
    EXPECT_EQ(caption, QStringLiteral("List of hits - 0 Hits"));
}

// The list's hand-over to the text-mining companion: disabled with the reason while none is set
// up; then the list goes over with its text as a memo field and every other column numbered, the
// hidden key column left out, and the files are gone afterwards. The AI question stays disabled
// while no AI engine is set up.
TEST_F(HitDlgWindow, TheListIsHandedToTheCompanionAndReadBack) {
    // The settings file is switched to one inside the test's own folder, so the companion set
    // below is not written to the real settings. The old name is put back at the end.
    const QString saved = KMisc::Inifilename;
    KMisc::Inifilename = path("settings/Korvadel.ini");
    QDir().mkpath(path("settings"));
    bool disabledWithoutCompanion = false, aiDisabled = false;
    QString hint;
    search({"Fear"}, QString(), std::nullopt, [&](THitDlg& dlg) {
        auto* handOver = dlg.findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
        auto* ai = dlg.findChild<QToolButton*>(QStringLiteral("AIQueryBtn"));
        // An assert inside this function leaves only the function, not the test, so the outer
        // checks still run on the starting values.
        ASSERT_NE(handOver, nullptr);
        ASSERT_NE(ai, nullptr);
        disabledWithoutCompanion = !handOver->isEnabled();
        hint = handOver->toolTip();
        aiDisabled = !ai->isEnabled();
    });
    EXPECT_TRUE(disabledWithoutCompanion);
    EXPECT_TRUE(hint.contains(QStringLiteral("Lexmetra is not installed"))) << hint.toStdString();
    EXPECT_TRUE(aiDisabled);

    const QString program = path("companions/Lexmetra.sh");
    // Stands in for the companion: it copies the table it receives, because the handed-over files
    // are deleted afterwards. "${1%.*}" drops the extension, so "x/list.dbf" gives "x/list", and
    // the memo file is tried as both .fpt and .FPT since file names can be case-sensitive.
    writeFile("companions/Lexmetra.sh", "#!/bin/sh\ncp \"$1\" \"" + path("seen.dbf").toUtf8() +
                                            "\"\nb=\"${1%.*}\"\nfor m in \"$b.fpt\" \"$b.FPT\"; do [ -f \"$m\" ] && cp \"$m\" \"" +
                                            path("seen.fpt").toUtf8() + "\"; done\n");
    // The script must be executable to be started as a program. It is registered before the next
    // search, whose new window then finds the companion available.
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    KMisc::SetProgramOption(QStringLiteral("COMPANIONS"), QStringLiteral("Lexmetra"), program);
    search({"Fear"}, QString(), std::nullopt, [&](THitDlg& dlg) {
        auto* handOver = dlg.findChild<QToolButton*>(QStringLiteral("RunLexmetra"));
        ASSERT_TRUE(handOver->isEnabled());
        QTest::mouseClick(handOver, Qt::LeftButton);
    });
    EXPECT_FALSE(QFile::exists(textmining::HandOverTablePath(KMisc::TempPath)));
    ASSERT_TRUE(kvtest::dbf::pythonHasModule(QStringLiteral("dbfread"))) << "python3-dbfread is not installed";
    QString error;
    // Reads the copied table with an independent DBF reader and prints a two-part JSON array: the
    // field names, then the rows. Bytes are decoded first because JSON cannot hold them.
    const QString out = kvtest::dbf::runPython(
        QStringLiteral("import sys, json, dbfread\n"
                       "t = dbfread.DBF(sys.argv[1], load=True, encoding='cp1252')\n"
                       "def conv(v):\n"
                       "    if isinstance(v, (bytes, bytearray)): return v.decode('utf-8', 'replace')\n"
                       "    return v\n"
                       "print(json.dumps([t.field_names, [[conv(v) for v in r.values()] for r in t.records]]))\n"),
        {path("seen.dbf")}, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    const QJsonArray table = QJsonDocument::fromJson(out.toUtf8()).array();
    ASSERT_EQ(table.size(), 2);
    QStringList fields;
    for (const QJsonValue& f : table.at(0).toArray()) fields << f.toString();
    // The key column is hidden and the code is one for every row: neither goes over.
    EXPECT_FALSE(fields.contains(QStringLiteral("CODE")));
    // Fields are found by name, as their order is not part of the check; -1 stops the test before
    // it is used as an index.
    const int text = int(fields.indexOf(QStringLiteral("TEXT")));
    const int name = int(fields.indexOf(QStringLiteral("NAME")));
    ASSERT_GE(text, 0) << fields.join(u',').toStdString();
    ASSERT_GE(name, 0) << fields.join(u',').toStdString();
    const QJsonArray rows = table.at(1).toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0).toArray().at(text).toString(), QStringLiteral("the storm"));
    EXPECT_EQ(rows.at(0).toArray().at(name).toInt(), 1);  // Alice
    EXPECT_EQ(rows.at(1).toArray().at(name).toInt(), 2);  // Bruno
    KMisc::Inifilename = saved;
}

}  // namespace

}  // namespace hit_dlg_test
