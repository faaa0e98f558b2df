// A researcher keeps the grid view's table: saves it as a workbook and as comma-separated text
// from the grid's own buttons, prints it with a title, and appends it to the report pages, which
// are still there after the project is saved and reopened.

#include <sys/stat.h>

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>
#include <QToolButton>

#include "core/DataM.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/mainwindow/GridExport.h"
#include "forms/mainwindow/GridViewFrm.h"
#include "mainwindow/CaseFilter.h"
#include "import/data/StataObj2.h"
#include "mainwindow/GridIOUnit.h"
#include "mainwindow/ProjectExport.h"
#include "core/KMiscContainers.h"
#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "core/ProjectPackage.h"
#include "platform/dbf/AdsTable.h"
#include <QDir>
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "platform/office/OfficePackage.h"
#include <QXmlStreamReader>
#include <map>
#include "support/ReferenceScript.h"

namespace grid_export_journey_test {

using codingtest::CodingWindow;

QByteArray fileBytes(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class GridExportJourney : public CodingWindow {
protected:
    TGridView& grid() { return main->gridView(); }
    QToolButton* gridButton() { return main->findChild<QToolButton*>(QStringLiteral("GridViewBtn")); }
    // The last report page: its info, type, description and content.
    struct Page {
        QString info, comment;
        int type = -1;
        QByteArray content;
    };
    Page lastPage() {
        TDataSet* out = parts->dataModule().OutTable;
        out->Last();
        return {out->FieldByName(QStringLiteral("PageInfo"))->AsString(),
                out->FieldByName(QStringLiteral("PageComment"))->AsString(),
                out->FieldByName(QStringLiteral("PageType"))->AsInteger(),
                static_cast<TBlobField*>(out->FieldByName(QStringLiteral("PageContent")))->AsBytes()};
    }
    int pageCount() {
        TDataSet* out = parts->dataModule().OutTable;
        int n = 0;
        for (out->First(); !out->Eof(); out->Next()) ++n;
        return n;
    }
};

TEST_F(GridExportJourney, SavePrintAndAppendTheGrid) {
    openWithCodes();
    QTest::mouseClick(gridButton(), Qt::LeftButton);
    ASSERT_TRUE(grid().GridViewMode());
    ASSERT_EQ(grid().model().rowCount(), 2);
    QTableView* view = grid().DVGrid();
    int visible = 0;
    for (int c = 0; c < grid().model().columnCount(); ++c) visible += view->isColumnHidden(c) ? 0 : 1;
    ASSERT_LT(visible, grid().model().columnCount());

    // "Save retrieved text to disk": a name typed as .xlsx wins over the first entry.
    QString askedTitle = QStringLiteral("unset");
    main->chooseTableFile = [&](const QString& title) {
        askedTitle = title;
        return std::pair{path("grid.xlsx"), int(GridIOUnit::teText)};
    };
    QStringList opened;
    main->openFile = [&](const QString& f) { opened << f; };
    ui.answers = {UiServices::mrYes};
    ui.messages.clear();
    QTest::mouseClick(grid().SaveBtn2, Qt::LeftButton);
    EXPECT_EQ(askedTitle, QString());
    ASSERT_TRUE(QFile::exists(path("grid.xlsx")));
    {
        // An ordinary file of the user, as the umask makes every new file.
        const mode_t mask = ::umask(022);
        ::umask(mask);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path("grid.xlsx")).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
    }
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to open the file?"));
    EXPECT_EQ(opened, QStringList{path("grid.xlsx")});
    QProcess py;
    py.start(kvtest::SystemPython(),
             {QStringLiteral("-c"),
              QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1])['Korvadel']\n"
                             "print(ws.max_row, ws.max_column)\nprint(ws['B1'].value)\nprint(ws['B2'].value[:5])"),
              path("grid.xlsx")});
    ASSERT_TRUE(py.waitForFinished(120000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()),
              QStringLiteral("3 %1\nTEXT\nAlice\n").arg(visible));

    // A tab-delimited save never asks to open the file.
    main->chooseTableFile = [&](const QString&) { return std::pair{path("grid.tsv"), int(GridIOUnit::teXlsx)}; };
    ui.messages.clear();
    QTest::mouseClick(grid().SaveBtn2, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(path("grid.tsv")));
    EXPECT_TRUE(ui.messages.empty());
    const QList<QByteArray> lines = fileBytes(path("grid.tsv")).split('\n');
    EXPECT_TRUE(lines.value(0).contains("\tTEXT\t"));
    EXPECT_TRUE(lines.value(1).contains("Alice"));

    // Stata 14 from the same button: the grid's texts decide each variable's kind, and the file
    // holds the two rows.
    main->chooseTableFile = [&](const QString&) { return std::pair{path("grid.dta"), int(GridIOUnit::teStata14)}; };
    ui.answers = {UiServices::mrNo};
    ui.messages.clear();
    QTest::mouseClick(grid().SaveBtn2, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(path("grid.dta")));
    {
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(path("grid.dta")));
        EXPECT_EQ(st.obsCount(), 2);
        EXPECT_EQ(st.varCount(), visible);
        const int text = st.IndexOfVar(QStringLiteral("TEXT"));
        ASSERT_GE(text, 0);
        st.First();
        EXPECT_TRUE(st.ReadVarAsString(text, false).startsWith(QStringLiteral("Alice")));
    }

    // Cancel in the dialog writes nothing.
    main->chooseTableFile = [](const QString&) { return std::pair{QString(), 0}; };
    EXPECT_EQ(main->SaveTableToDisk(true, QString(), view, true, true), QString());

    // "Print retrieved text": the title asked for heads the printed table.
    main->askPrintTitle = [](QString& title) {
        EXPECT_EQ(title, QString());
        title = QStringLiteral("Harbour stories");
        return true;
    };
    main->printGrid = [&](const GridIOUnit::TExportGrid& g, const QString& title) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path("grid.pdf"));
        GridIOUnit::PrintGrid(g, title, printer);
    };
    QTest::mouseClick(grid().PrintBtn2, Qt::LeftButton);
    ASSERT_TRUE(QFile::exists(path("grid.pdf")));
    QProcess pdf;
    pdf.start(QStringLiteral("pdftotext"), {path("grid.pdf"), QStringLiteral("-")});
    ASSERT_TRUE(pdf.waitForFinished(60000));
    const QString printed = QString::fromUtf8(pdf.readAllStandardOutput());
    EXPECT_TRUE(printed.contains(QStringLiteral("Harbour stories"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Alice"))) << printed.toStdString();
    // Cancel in the title box prints nothing.
    QFile::remove(path("grid.pdf"));
    main->askPrintTitle = [](QString&) { return false; };
    QTest::mouseClick(grid().PrintBtn2, Qt::LeftButton);
    EXPECT_FALSE(QFile::exists(path("grid.pdf")));

    // "Append table to report": a grid page of the visible columns, with the filter in front of
    // its description while a case filter is set.
    const int before = pageCount();
    FilterEx::CaseFilterExpression = QStringLiteral("AGE > 3");
    QFile::remove(path("work/KVTree.new"));
    QTest::mouseClick(grid().SaveToReport, Qt::LeftButton);
    FilterEx::CaseFilterExpression.clear();
    EXPECT_EQ(pageCount(), before + 1);
    const Page page = lastPage();
    EXPECT_EQ(page.type, 1);
    EXPECT_TRUE(page.info.startsWith(QStringLiteral("Q\t"))) << page.info.toStdString();
    EXPECT_TRUE(page.info.endsWith(QStringLiteral("\tGrid view"))) << page.info.toStdString();
    EXPECT_EQ(page.comment, QStringLiteral("FILTER: AGE > 3\r\n\r\n"));
    GridIOUnit::TExportGrid stored;
    ASSERT_TRUE(GridIOUnit::ReadGridPageStream(page.content, stored));
    EXPECT_EQ(stored.colCount(), visible);
    EXPECT_EQ(stored.rowCount(), 3);
    EXPECT_EQ(fileBytes(path("work/KVTree.new")), QByteArray("1"));
    // The grid on screen still hides what it hid.
    int visibleAfter = 0;
    for (int c = 0; c < grid().model().columnCount(); ++c) visibleAfter += view->isColumnHidden(c) ? 0 : 1;
    EXPECT_EQ(visibleAfter, visible);

    // Saved and reopened, the page is still there.
    save();
    reopen();
    EXPECT_EQ(pageCount(), before + 1);
    EXPECT_EQ(lastPage().type, 1);
}

// Project > Export > "Project File...": the cases as comma-separated text and as a workbook.
TEST_F(GridExportJourney, ExportTheProjectCases) {
    openWithCodes();
    QAction* exportItem = item("Projectfile1");
    ASSERT_TRUE(exportItem->isEnabled());

    // With a case filter set the user is warned first; No stops the command.
    FilterEx::CaseFilterExpression = QStringLiteral("AGE > 3");
    bool asked = false;
    main->chooseExportFile = [&] {
        asked = true;
        return std::pair{path("cases"), 8};
    };
    ui.messages.clear();
    ui.answers = {UiServices::mrNo};
    exportItem->trigger();
    FilterEx::CaseFilterExpression.clear();
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].message,
              QStringLiteral("The exported data will only contain currently filtered cases. Do you wish to proceed?"));
    EXPECT_FALSE(asked);

    // A name typed without extension gets the chosen entry's: "Comma delimited" gives ".csv".
    exportItem->trigger();
    ASSERT_TRUE(QFile::exists(path("cases.csv")));
    QProcess csv;
    csv.start(kvtest::SystemPython(),
              {QStringLiteral("-c"),
               QStringLiteral("import csv,sys\nrows=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline='')))\n"
                              "print(len(rows), rows[0][0] if rows else '')"),
               path("cases.csv")});
    ASSERT_TRUE(csv.waitForFinished(60000));
    const QStringList csvOut = QString::fromUtf8(csv.readAllStandardOutput()).trimmed().split(u' ');
    ASSERT_EQ(csvOut.size(), 2);
    EXPECT_EQ(csvOut[0], QStringLiteral("3"));  // the names and the two cases

    // The workbook: the field names but the case id, then one row per case.
    main->chooseExportFile = [&] { return std::pair{path("cases.xlsx"), 1}; };
    QStringList opened;
    main->openFile = [&](const QString& f) { opened << f; };
    ui.answers = {UiServices::mrYes};
    exportItem->trigger();
    ASSERT_TRUE(QFile::exists(path("cases.xlsx")));
    EXPECT_EQ(opened, QStringList{path("cases.xlsx")});
    QProcess py;
    py.start(kvtest::SystemPython(),
             {QStringLiteral("-c"),
              QStringLiteral("import openpyxl,sys\nws=openpyxl.load_workbook(sys.argv[1])['Korvadel']\n"
                             "rows=list(ws.iter_rows(values_only=True))\nprint(len(rows))\n"
                             "print('TEXT' in rows[0])\nprint(any(str(v).startswith('Bruno') for v in rows[2] if v))"),
              path("cases.xlsx")});
    ASSERT_TRUE(py.waitForFinished(120000));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), QStringLiteral("3\nTrue\nTrue\n"));

    // An extension no writer takes: "File extension unknown!", nothing written.
    main->chooseExportFile = [&] { return std::pair{path("cases.foo"), 1}; };
    ui.errors.clear();
    exportItem->trigger();
    EXPECT_FALSE(QFile::exists(path("cases.foo")));
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_EQ(ui.errors.back(), QStringLiteral("File extension unknown!"));
}

// Project > Export > "Project File..." with "REFI-QDA Project (*.qdpx)": the cases, the codebook
// and the codings the user just made (not yet saved) go into the package, each selection
// pointing at the coded text of its source's plain-text file, past a paragraph end too.
TEST_F(GridExportJourney, ExportTheProjectAsARefiQdaPackage) {
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("Then the storm"), QStringLiteral("Fear"));
    const int entry = int(ProjectExport::ExportFilters().indexOf(QStringLiteral("REFI-QDA Project (*.qdpx)"))) + 1;
    ASSERT_GT(entry, 0);
    main->chooseExportFile = [&] { return std::pair{path("out/Shared"), entry}; };
    QDir().mkpath(path("out"));
    ui.errors.clear();
    item("Projectfile1")->trigger();
    EXPECT_TRUE(ui.errors.empty()) << (ui.errors.empty() ? std::string() : ui.errors.front().toStdString());
    ASSERT_TRUE(QFile::exists(path("out/Shared.qdpx")));
    EXPECT_TRUE(logged().contains(QStringLiteral("PEX")));

    const auto package = kv::office::OfficePackage::open(path("out/Shared.qdpx"));
    const QByteArray qde = package->read(QStringLiteral("project.qde"), 16 << 20);
    QXmlStreamReader xml(qde);
    QStringList cases, codes;
    QString plainPath;
    std::vector<std::pair<int, int>> selections;
    std::map<QString, QString> codeOf;  // code guid -> name
    QStringList codedWith;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("Case")) cases << a.value("name").toString();
        if (xml.name() == QLatin1String("Code")) codeOf[a.value("guid").toString()] = a.value("name").toString();
        if (xml.name() == QLatin1String("TextSource") && plainPath.isEmpty()) plainPath = a.value("plainTextPath").toString();
        if (xml.name() == QLatin1String("PlainTextSelection") && selections.size() < 2 && plainPath.size())
            selections.push_back({a.value("startPosition").toInt(), a.value("endPosition").toInt()});
        if (xml.name() == QLatin1String("CodeRef")) codedWith << codeOf[a.value("targetGUID").toString()];
    }
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(cases.size(), 2);
    EXPECT_EQ(codedWith, QStringList({"Joy", "Fear"}));
    ASSERT_TRUE(plainPath.startsWith(QStringLiteral("internal://")));
    const QString plain = QString::fromUtf8(package->read(QStringLiteral("Sources/") + plainPath.mid(11), 1 << 20));
    EXPECT_EQ(plain, QStringLiteral("Alice talked about the harbour. It was calm.\r\nThen the storm came.\r\n"));
    ASSERT_EQ(selections.size(), 2u);
    EXPECT_EQ(plain.mid(selections[0].first, selections[0].second - selections[0].first), QStringLiteral("the harbour"));
    EXPECT_EQ(plain.mid(selections[1].first, selections[1].second - selections[1].first), QStringLiteral("Then the storm"));
}

// The other entries of Project > Export > "Project File...", and Teamwork's "Duplicate...": copies
// of the project as packages of the three kinds, the reader package, an xBase table and a
// Triple-S survey, each read back; with a case filter set the copies hold the passing cases only.
TEST_F(GridExportJourney, ExportTheProjectAsPackagesAndTables) {
    openWithCodes();
    QAction* exportItem = item("Projectfile1");
    TAdsTable& cases = parts->dataModule().Table1;
    const auto entryOf = [](const char* filterStart) {
        const QStringList filters = ProjectExport::ExportFilters();
        for (int i = 0; i < filters.size(); ++i)
            if (filters[i].startsWith(QLatin1String(filterStart))) return i + 1;
        return 0;
    };
    const auto extract = [&](const QString& package, const QString& into, const QStringList& passwords) {
        QDir().mkpath(into);
        return ProjectPackage::Extract(package, into, passwords, {});
    };
    const auto namesIn = [](const QString& table) {
        TAdsTable t;
        t.TableName = table;
        t.Open();
        QStringList names;
        for (t.First(); !t.Eof(); t.Next()) names << t.FieldByName(QStringLiteral("NAME"))->AsString().trimmed();
        return names;
    };

    // Only Bruno passes the filter; the user agrees to export the filtered cases.
    FilterEx::CaseFilterExpression = QStringLiteral("NAME = \"Bruno\"");
    cases.SetFilter(FilterEx::CaseFilterExpression);
    cases.SetFiltered(true);
    ui.answers = {UiServices::mrYes};
    main->chooseExportFile = [&] { return std::pair{path("out/Copy"), 1}; };
    QDir().mkpath(path("out"));
    exportItem->trigger();
    ASSERT_TRUE(QFile::exists(path("out/Copy.hprj")));
    extract(path("out/Copy.hprj"), path("x/hprj"), {QString()});
    EXPECT_EQ(namesIn(path("x/hprj/KVDProj.DBF")), QStringList{QStringLiteral("Bruno")});
    ASSERT_TRUE(QFile::exists(path("x/hprj/KVDProj.LPJ")));
    EXPECT_FALSE(fileBytes(path("x/hprj/KVDProj.LPJ")).toUpper().contains("[FILTER]"));
    EXPECT_TRUE(QFile::exists(path("x/hprj/KVDProj.SUP")));

    // The reader package: its first byte is a space; with "P" put back it is an enciphered
    // archive of the "KVDReader" files.
    ui.answers = {UiServices::mrYes};
    main->chooseExportFile = [&] { return std::pair{path("out/Reader"), entryOf("Korvadel Reader")}; };
    exportItem->trigger();
    FilterEx::CaseFilterExpression.clear();
    cases.SetFiltered(false);
    QByteArray lpz = fileBytes(path("out/Reader.lpz"));
    ASSERT_FALSE(lpz.isEmpty());
    EXPECT_EQ(lpz.at(0), ' ');
    lpz[0] = 'P';
    {
        QFile f(path("out/Reader.zip"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(lpz);
    }
    EXPECT_THROW(extract(path("out/Reader.zip"), path("x/nopass"), {QString()}), KMisc::EZipError);
    extract(path("out/Reader.zip"), path("x/lpz"), {QStringLiteral("pQrStU")});
    EXPECT_EQ(namesIn(path("x/lpz/KVDReader.DBF")), QStringList{QStringLiteral("Bruno")});
    EXPECT_TRUE(QFile::exists(path("x/lpz/KVDReader.STR")));
    // No copy is left behind in the work folder.
    EXPECT_TRUE(KMisc::FindFilesNoCase(KMisc::TempPath2, QStringLiteral("KVDReader.DBF")).isEmpty());

    // The older kind: the copy's strings are 8-bit, while the open project stays of its kind.
    ASSERT_FALSE(KMisc::LegacyAnsiProject);
    main->chooseExportFile = [&] { return std::pair{path("out/Old"), entryOf("Korvadel 4.0")}; };
    exportItem->trigger();
    EXPECT_FALSE(KMisc::LegacyAnsiProject);
    extract(path("out/Old.hpj"), path("x/hpj"), {QString()});
    {
        TAdsTable t;
        t.TableName = path("x/hpj/KVDProj.DBF");
        t.Open();
        EXPECT_EQ(t.FieldByName(QStringLiteral("NAME"))->DataType(), ftString);
    }
    EXPECT_EQ(namesIn(path("x/hpj/KVDProj.DBF")), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bruno")}));
    EXPECT_EQ(cases.FieldByName(QStringLiteral("NAME"))->DataType(), ftWideString);

    // The light edition's package opens only with its password.
    main->chooseExportFile = [&] { return std::pair{path("out/Lite"), entryOf("Korvadel Lite")}; };
    exportItem->trigger();
    ASSERT_TRUE(QFile::exists(path("out/Lite.klt")));
    EXPECT_THROW(extract(path("out/Lite.klt"), path("x/kltnopass"), {QString()}), KMisc::EZipError);
    extract(path("out/Lite.klt"), path("x/klt"), {QStringLiteral("pQrStU")});
    EXPECT_EQ(namesIn(path("x/klt/KVDProj.DBF")).size(), 2);

    // An xBase table of the cases, documents as their text.
    main->chooseExportFile = [&] { return std::pair{path("out/Table"), entryOf("xBase")}; };
    exportItem->trigger();
    ASSERT_TRUE(QFile::exists(path("out/Table.dbf")));
    EXPECT_FALSE(QFile::exists(path("out/Table.TAB")));
    EXPECT_EQ(namesIn(path("out/Table.dbf")), (QStringList{QStringLiteral("Alice"), QStringLiteral("Bruno")}));

    // A Triple-S survey: its definition and data files.
    main->chooseExportFile = [&] { return std::pair{path("out/Survey"), entryOf("Triple-S")}; };
    exportItem->trigger();
    EXPECT_TRUE(QFile::exists(path("out/Survey.sss")));
    EXPECT_TRUE(fileBytes(path("out/Survey.sss")).contains("<sss"));

    // The program's own XML format: the codebook and both cases.
    main->chooseExportFile = [&] { return std::pair{path("out/Project"), entryOf("XML")}; };
    exportItem->trigger();
    const QByteArray xml = fileBytes(path("out/Project.xml"));
    EXPECT_TRUE(xml.contains("<code name=\"Joy\""));
    EXPECT_EQ(xml.count("<unit>"), 2);

    // Teamwork's "Duplicate..." offers the current package kind only.
    QStringList offered;
    main->chooseExportFile = [&] {
        offered = main->exportFilters();
        return std::pair{path("out/Team"), 1};
    };
    QAction* duplicate = item("Duplicate1");
    ASSERT_TRUE(duplicate->isEnabled());
    duplicate->trigger();
    EXPECT_EQ(offered, QStringList{QStringLiteral("Korvadel project (*.hprj)")});
    EXPECT_EQ(main->exportFilters(), ProjectExport::ExportFilters());
    ASSERT_TRUE(QFile::exists(path("out/Team.hprj")));

    // Never over the open project's own package.
    const QByteArray original = fileBytes(study);
    main->chooseExportFile = [&] { return std::pair{study, 1}; };
    ui.errors.clear();
    duplicate->trigger();
    ASSERT_FALSE(ui.errors.empty());
    EXPECT_EQ(ui.errors.back(), QStringLiteral("The open project cannot be exported onto itself. Please choose another name."));
    EXPECT_EQ(fileBytes(study), original);

    // The duplicate opens as a project of its own, with both cases.
    ASSERT_TRUE(parts->session().openProject(path("out/Team.hprj")));
    EXPECT_EQ(parts->dataModule().Table1.AdsGetRecordCount(false), 2u);
}

}  // namespace grid_export_journey_test
