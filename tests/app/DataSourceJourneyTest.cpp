// A researcher hands the coding frequency to the business-intelligence tools from the running
// program: Analyze > Coding Frequency..., a search, then "Run Tableau" saved as a packaged data
// source and "Run Power BI" saved as a description over a CSV file, both under a name with
// blanks, an apostrophe, an ampersand and a non-ASCII letter; then "Run" on a desktop where no
// program takes the file. The files are read back by other readers (Python's zipfile, csv and
// json.tool, xmllint), and the export's options are kept with the project.

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

#include "core/KMiscFolders.h"
#include "core/KMiscOptions.h"
#include "forms/core/CheckLists.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/exchange/TableauExportFrm.h"
#include "forms/statistics/CodeFreqFrm.h"
#include "forms/statistics/CodeList2Frm.h"
#include "support/ModalSteps.h"

namespace data_source_journey_test {

namespace {

class DataSourceJourney : public codingtest::CodingWindow {
protected:
    // Runs a Python script over arguments; its standard output, and the exit code through rc.
    static QString python(const QString& script, const QStringList& args, int& rc) {
        QProcess p;
        p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
        if (!p.waitForFinished(60000)) return QStringLiteral("<timeout>");
        rc = p.exitCode();
        return QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
    }
    static QString tool(const QString& program, const QStringList& args, int& rc) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted(10000)) {
            rc = -2;
            return QStringLiteral("not installed");
        }
        p.waitForFinished(60000);
        rc = p.exitCode();
        return QString::fromUtf8(p.readAllStandardError());
    }
};

TEST_F(DataSourceJourney, CodingFrequencyToTableauAndPowerBIFilesReadBack) {
    CodeList2Frm::ResetCodeList2Frm();
    CodeFreqFrm::ResetCodeFreqFrm();
    codeFearInBothCasesAndJoyInAlices();

    ASSERT_TRUE(QDir().mkpath(path("out")));
    const QString stem = path(QStringLiteral("out/Zoë's codes & more"));
    QStringList opened;
    main->openUrl = [&](const QUrl& url) { opened << url.toLocalFile(); };
    ui.answers = {UiServices::mrNo, UiServices::mrNo};  // "Do you want to open the file?", twice
    int typeCarriedOver = -1;
    QStringList varsCarriedOver;
    QString refusedOpen;
    {
        kvtest::ModalSteps steps;
        steps.then<TCodeListDlg>([&](TCodeListDlg* dlg) {
            QTest::mouseClick(dlg->SearchBtn, Qt::LeftButton);
            ASSERT_TRUE(dlg->TableauBtn->isEnabled());
            QTest::mouseClick(dlg->TableauBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->PowerBIBtn, Qt::LeftButton);
            QTest::mouseClick(dlg->TableauBtn, Qt::LeftButton);
            dlg->accept();
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            e->TypeList->setCurrentIndex(1);  // "Code frequency"
            CheckLists::checkItems(e->VarList, {QStringLiteral("NAME")});
            e->chooseSaveFile = [&](const QString&) { return stem + QStringLiteral(".tdsx"); };
            QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
        });
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            typeCarriedOver = e->TypeList->currentIndex();
            varsCarriedOver = CheckLists::checkedItems(e->VarList);
            e->chooseSaveFile = [&](const QString&) { return stem; };  // the extension is forced
            QTest::mouseClick(e->SaveBtn, Qt::LeftButton);
        });
        // "Run" where no program opens a data source: the file stays, and the user is told where.
        steps.then<TTableauExportDlg>([&](TTableauExportDlg* e) {
            e->openFile = [&](const QString& file) {
                refusedOpen = file;
                return false;
            };
            QTest::mouseClick(e->RunBtn, Qt::LeftButton);
        });
        main->menuItem(QStringLiteral("List1"))->trigger();
        ASSERT_TRUE(steps.done());
    }
    EXPECT_TRUE(opened.isEmpty()) << "the user declined opening the saved files";
    EXPECT_EQ(typeCarriedOver, 1);
    EXPECT_EQ(varsCarriedOver, QStringList{QStringLiteral("NAME")}) << "the last export's variables";
    const QString runFile = KMisc::TempPath + QStringLiteral("temp.tdsx");
    EXPECT_EQ(refusedOpen, runFile);
    EXPECT_TRUE(QFile::exists(runFile));
    bool told = false;
    for (const auto& m : ui.messages)
        told = told || (m.message.startsWith(QStringLiteral("No program is registered to open this file.")) &&
                        m.message.endsWith(QDir::toNativeSeparators(runFile)));
    EXPECT_TRUE(told);

    // The package: the data source at its root, the data under "Data/", the XML well formed.
    const QString tdsx = stem + QStringLiteral(".tdsx");
    const QString unpacked = path("unpacked");
    int rc = -1;
    QString out = python(QStringLiteral("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                                        "assert z.testzip() is None\nz.extractall(sys.argv[2])\n"
                                        "sys.stdout.buffer.write('|'.join(sorted(z.namelist())).encode('utf-8'))"),
                         {tdsx, unpacked}, rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    EXPECT_EQ(out, QStringLiteral("Data/Zoë's codes & more.tab|Zoë's codes & more.tds"));
    const QString tds = unpacked + QStringLiteral("/Zoë's codes & more.tds");
    out = tool(QStringLiteral("xmllint"), {QStringLiteral("--noout"), tds}, rc);
    if (rc != -2) {
        EXPECT_EQ(rc, 0) << out.toStdString();
    }
    out = python(QStringLiteral("import sys,json\nimport xml.etree.ElementTree as ET\nr=ET.parse(sys.argv[1]).getroot()\n"
                                "rel=next(r.iter('relation'))\ncols=[(c.get('name'),c.get('datatype')) for c in r.iter('column')]\n"
                                "sys.stdout.buffer.write(json.dumps([rel.get('table'),cols],ensure_ascii=False).encode('utf-8'))"),
                 {tds}, rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    const QJsonArray declared = QJsonDocument::fromJson(out.toUtf8()).array();
    EXPECT_EQ(declared[0].toString(), QStringLiteral("[Zoë's codes & more#tab]"));
    QStringList columns;
    for (const QJsonValue& c : declared[1].toArray()) columns << c[0].toString() + u':' + c[1].toString();
    EXPECT_EQ(columns, (QStringList{"CASE#:integer", "NAME:string", "Joy:integer", "Fear:integer"}));
    const QByteArray data = kvtest::TempDirTest::readFile(unpacked + QStringLiteral("/Data/Zoë's codes & more.tab"));
    EXPECT_EQ(data, QByteArray("CASE#\tNAME\tJoy\tFear\r\n1\tAlice\t1\t1\r\n2\tBruno\t0\t1\r\n"));

    // The description: JSON for Python's tool, naming the CSV beside it, which reads back to the
    // same table.
    const QString pbids = stem + QStringLiteral(".pbids");
    out = tool(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("json.tool"), pbids}, rc);
    EXPECT_EQ(rc, 0) << out.toStdString();
    out = python(QStringLiteral("import sys,json,csv\nd=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                                "c=d['connections'][0]['details']\nassert d['version']=='0.1' and c['protocol']=='file'\n"
                                "p=c['address']['path']\nrows=list(csv.reader(open(p,newline='',encoding='utf-8')))\n"
                                "sys.stdout.buffer.write(json.dumps([p,rows],ensure_ascii=False).encode('utf-8'))"),
                 {pbids}, rc);
    ASSERT_EQ(rc, 0) << out.toStdString();
    const QJsonArray described = QJsonDocument::fromJson(out.toUtf8()).array();
    EXPECT_EQ(described[0].toString(), stem + QStringLiteral(".csv"));
    QStringList rows;
    for (const QJsonValue& r : described[1].toArray()) {
        QStringList cells;
        for (const QJsonValue& c : r.toArray()) cells << c.toString();
        rows << cells.join(u',');
    }
    EXPECT_EQ(rows, (QStringList{"CASE#,NAME,Joy,Fear", "1,Alice,1,1", "2,Bruno,0,1"}));

    // The export's choices are the project's: saved, reopened, still there.
    save();
    reopen();
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("TABLEAU"), QStringLiteral("Type"), -1), 1);
    EXPECT_EQ(KMisc::GetLpjOption(QStringLiteral("TABLEAU"), QStringLiteral("Additional variables"), QString()),
              QStringLiteral("[NAME]"));
}

}  // namespace

}  // namespace data_source_journey_test
