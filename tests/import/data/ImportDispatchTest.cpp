// The new-project dispatch: which importer a data file reaches, the conversion into the working
// table, and the steps that make a project of it.

#include "import/data/ImportDispatch.h"
#include "import/data/NewProjectSupport.h"
#include "platform/dbf/DbfTable.h"

#include <QFile>

#include <gtest/gtest.h>

using NewFrm::Importer;

namespace kvtest::import_dispatch_test {
namespace {

using DispatchTest = NewProjectTest;

TEST_F(DispatchTest, TheTableIsTriedInItsOrder) {
    const auto& rules = NewFrm::DispatchTable();
    ASSERT_EQ(rules.size(), 20u);
    for (size_t i = 0; i < rules.size(); ++i) EXPECT_EQ(rules[i].order, int(i) + 1);
    EXPECT_EQ(rules.back().importer, Importer::Unknown);

    const QString tsv = NewFrm::ImportFilter(4), csv = NewFrm::ImportFilter(3);
    struct Case {
        const char* file;
        QByteArray content;  // written for ".xml" names, whose flavour comes from their text
        QString filter;
        Importer expected;
    };
    const Case cases[] = {
        {"data.xml.csv", "<rows><row/></rows>", csv, Importer::GenericXml},
        {"notes.txt", "", tsv, Importer::DelimitedText},
        {"notes.txt", "", csv, Importer::Unknown},
        {"survey.xls", "", {}, Importer::Spreadsheet},
        {"survey.xlsx", "", {}, Importer::Spreadsheet},
        {"survey.ods", "", {}, Importer::OpenDocument},
        {"noextension", "", {}, Importer::Unknown},
        {"study.xml", "<?xml?><sss version=\"1.2\">", {}, Importer::TripleS},
        {"interview.xml", "<TransanaData>", {}, Importer::Transana},
        {"project.xml", "<Korvadel version=\"1\">", {}, Importer::ProjectXml},
        {"hu.xml", "<storedHU>", {}, Importer::AtlasTi},
        {"plain.xml", "<a/>", {}, Importer::GenericXml},
        {"mail.mbox", "", {}, Importer::MBox},
        {"pilot.ffd", "", {}, Importer::Ethnograph},
        {"p.hpr6", "", {}, Importer::AtlasTi},
        {"x.qdpx", "", {}, Importer::RefiQda},
        {"lib.enlx", "", {}, Importer::EndNote},
        {"auto.dta", "", {}, Importer::Stata},
        {"refs.ris", "", {}, Importer::Ris},
        {"db.mdb", "", {}, Importer::Access},
        {"set.sss", "", {}, Importer::TripleS},
        {"spss.sav", "", {}, Importer::Spss},
        {"numbers.dat", "", {}, Importer::DelimitedText},
        {"a.tsv", "", {}, Importer::DelimitedText},
        {"a.tab", "", {}, Importer::DelimitedText},
        // The token is searched in the whole path: a folder name counts, and earlier rows win.
        {"exports.csv/answers.sav", "", {}, Importer::Spss},
        {"old.sav.backup/list.csv", "", {}, Importer::Spss},
        {"archive.dta/readme", "", {}, Importer::Stata},
    };
    for (const Case& c : cases) {
        const QString file = writeFile(QStringLiteral("in/") + QString::fromLatin1(c.file), c.content);
        NewFrm::DispatchInput in;
        in.upperPath = file.toUpper();
        if (in.upperPath.contains(QStringLiteral(".XML"))) in.xmlFlavour = NewFrm::GetXMLFormat(file);
        in.dialogFilter = c.filter;
        EXPECT_EQ(NewFrm::ChooseImporter(in), c.expected) << c.file;
    }
}

TEST_F(DispatchTest, XmlFlavoursAreReadInTheirEncoding) {
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : QStringLiteral("<x>Sémato</x>")) utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    EXPECT_EQ(NewFrm::GetXMLFormat(writeFile("a.xml", utf16)), NewFrm::xmlProject);
    EXPECT_EQ(NewFrm::GetXMLFormat(writeFile("b.xml", "<x>S\xE9mato</x>")), NewFrm::xmlProject);
    EXPECT_EQ(NewFrm::GetXMLFormat(writeFile("c.xml", "\xEF\xBB\xBF<x>S\xC3\xA9mato</x>")), NewFrm::xmlProject);
    // The first mark in the list decides, not the first in the file.
    EXPECT_EQ(NewFrm::GetXMLFormat(writeFile("d.xml", "<sss version> TransanaData")), NewFrm::xmlTransana);
    EXPECT_EQ(NewFrm::GetXMLFormat(path("missing.xml")), NewFrm::xmlGeneric);
}

TEST_F(DispatchTest, TheProposedProjectFileFollowsTheDataFile) {
    EXPECT_EQ(NewFrm::ProposedProjectFile(path("Pilot/session.ffd")), path("Pilot/Pilot.hprj"));
    EXPECT_EQ(NewFrm::ProposedProjectFile(path("in/survey.2024.csv")), path("in/survey.2024.hprj"));
    EXPECT_EQ(NewFrm::ImportFilter(9), QString());
    // Each filter names the format it opens.
    const struct {
        int tag;
        const char* filter;
    } named[] = {{27, "KVD XML (*.xml)|*.xml"}, {28, "REFI-QDA Project (*.qdpx)|*.qdpx"}};
    for (const auto& n : named) EXPECT_EQ(NewFrm::ImportFilter(n.tag), QString::fromLatin1(n.filter)) << n.tag;
}

TEST_F(DispatchTest, ConvertingWritesTheWorkingTableAndClearsWhatAnEarlierTryLeft) {
    const QString stale = writeFile("work/KVD_Temp/KVDProj.STR", "stale");
    const QString oldProject = writeFile("out/Survey.hprj", "old package");
    const QString csv = writeFile("in/Survey.csv", "Name,Age\nAna,31\nBo,28\n");
    ASSERT_TRUE(NewFrm::ConvertDataFile(csv, oldProject, NewFrm::ImportFilter(3)));
    EXPECT_FALSE(QFile::exists(stale));
    // The project of that name is replaced only when the new one is complete.
    EXPECT_EQ(readFile(oldProject), QByteArray("old package"));
    kv::dbf::DbfTable t;
    t.open(KMisc::TempPath2 + "KVDProj.DBF", kv::dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t.fieldCount(), 3);
    EXPECT_EQ(t.recordCount(false), 2u);
    EXPECT_EQ(KMisc::StringFieldType, QStringLiteral("NVARCHAR"));
}

TEST_F(DispatchTest, ImportersBuiltElsewhereAreReachedThroughTheirSeam) {
    const QString ris = writeFile("in/refs.ris", "x");
    // Not installed: the user is told, nothing is converted.
    EXPECT_FALSE(NewFrm::ConvertDataFile(ris, path("out/refs.hprj"), {}));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_FALSE(NewFrm::ImporterAvailable(Importer::Ris));

    NewFrm::ImportRequest seen;
    NewFrm::SetImporter(Importer::Ris, [&](const NewFrm::ImportRequest& r) {
        seen = r;
        return true;
    });
    EXPECT_TRUE(NewFrm::ImporterAvailable(Importer::Ris));
    EXPECT_TRUE(NewFrm::ConvertDataFile(ris, path("out/refs.hprj"), {}));
    EXPECT_EQ(seen.dataFile, ris);
    EXPECT_EQ(seen.remaining, KMisc::TempPath2 + "KVDProj");
    EXPECT_EQ(seen.projectFile, path("out/refs.hprj"));

    // The generic XML importer leaves a tab file that the delimited-text reader takes on.
    NewFrm::SetImporter(Importer::GenericXml, [&](const NewFrm::ImportRequest&) {
        writeFile("work/KVDImport.tab", "ID\tTEXT\n1\tfirst\n2\tsecond\n");
        return true;
    });
    ASSERT_TRUE(NewFrm::ConvertDataFile(writeFile("in/data.xml.csv", "<a/>"), path("out/d.hprj"), {}));
    kv::dbf::DbfTable t;
    t.open(KMisc::TempPath2 + "KVDProj.DBF", kv::dbf::OpenMode::ReadOnly);
    EXPECT_EQ(t.fieldName(2), QStringLiteral("TEXT"));
    EXPECT_EQ(t.recordCount(false), 2u);
}

TEST_F(DispatchTest, AnUnknownExtensionIsAnErrorBox) {
    EXPECT_FALSE(NewFrm::ConvertDataFile(writeFile("in/notes.txt", "a\tb\n"), path("out/n.hprj"), NewFrm::ImportFilter(3)));
    EXPECT_EQ(ui.errors, std::vector<QString>{QStringLiteral("Unknown file extension")});
    // The same file after the tab-separated source is delimited text.
    EXPECT_TRUE(NewFrm::ConvertDataFile(path("in/notes.txt"), path("out/n.hprj"), NewFrm::ImportFilter(4)));
}

TEST_F(DispatchTest, FinishingMakesOpensLogsAndRecordsTheSourceForMonitoring) {
    const QString csv = writeFile("in/Survey.csv", "Name,Age\nAna,31\n");
    ASSERT_TRUE(NewFrm::ConvertDataFile(csv, path("out/Survey.hprj"), {}));
    // The opened project's case table is the one the host holds.
    makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,3;AGE,I,4"));
    RecordingServices services;
    ASSERT_TRUE(NewFrm::FinishNewProject(csv, path("out/Survey.hprj")));
    const QString package = path("out/Survey.hprj");
    EXPECT_EQ(services.calls, QStringList({"unmodified", "lpj " + KMisc::TempPath2 + "KVDProj.DBF 0",
                                           "pack " + KMisc::TempPath2 + ' ' + package + " 0", "close",
                                           "open " + package, "log PIM " + csv + " 2", "save", "unmodified",
                                           "enable"}));
    EXPECT_EQ(KMisc::GetLpjOption("OPTIONS", "SUP Modified", ""), QStringLiteral("F"));
    EXPECT_EQ(KMisc::GetLpjOption("MONITOR", "Monitor file", ""), csv);
    // Each field name with its tab, the last one included (the options reader trims it away).
    EXPECT_TRUE(readFile(KMisc::LpjFile).contains("Fields=NAME\tAGE\t\r\n")) << readFile(KMisc::LpjFile).toStdString();
    const QStringList source = KMisc::GetLpjOption("MONITOR", "Source", "").split(u'\t');
    ASSERT_EQ(source.size(), 4);
    EXPECT_EQ(source[0], QStringLiteral("File"));
    EXPECT_EQ(source[1], csv);
    EXPECT_GT(source[2].toLongLong(), 45000);  // a day number of this century
    EXPECT_EQ(source[3], QString::number(QFile(csv).size()));

    // An EndNote library chooses its own options template.
    services.calls.clear();
    NewFrm::FinishNewProject(path("in/lib.enl"), path("out/lib.hprj"));
    EXPECT_TRUE(services.calls.value(1).endsWith(QStringLiteral(" 1")));
}

TEST_F(DispatchTest, AFailedImportOrPackLeavesAnOlderProjectOfThatNameAsItWas) {
    const QString oldProject = writeFile("out/Survey.hprj", "old package");
    const QString oldTable = writeFile("out/Survey.DBF", "old table");
    EXPECT_FALSE(NewFrm::ConvertDataFile(writeFile("in/Survey.xyz", "?"), oldProject, {}));
    EXPECT_FALSE(NewFrm::ConvertDataFile(writeFile("in/Survey.dta", "x"), oldProject, {}));
    EXPECT_EQ(readFile(oldProject), QByteArray("old package"));

    const QString csv = writeFile("in/Survey.csv", "Name,Age\nAna,31\n");
    ASSERT_TRUE(NewFrm::ConvertDataFile(csv, oldProject, {}));
    makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,3;AGE,I,4"));
    RecordingServices services;
    services.packResult = false;
    EXPECT_FALSE(NewFrm::FinishNewProject(csv, oldProject));
    EXPECT_FALSE(services.calls.join(' ').contains(QStringLiteral("open ")));
    EXPECT_EQ(readFile(oldProject), QByteArray("old package"));
    EXPECT_EQ(readFile(oldTable), QByteArray("old table"));

    // Once the new package stands, the loose tables of the old project go.
    services.packResult = true;
    EXPECT_TRUE(NewFrm::FinishNewProject(csv, oldProject));
    EXPECT_FALSE(QFile::exists(oldTable));
}

// What an import leaves for after its project opens (its pictures) belongs to that import: when
// its project cannot be made or opened the step never runs, and the next import (the mail store
// makes its working table itself) does not run it in its own project.
TEST_F(DispatchTest, AnImportsStepAfterOpeningRunsInItsOwnProjectOrNowhere) {
    const QString ris = writeFile("in/refs.ris", "x");
    int ran = 0;
    NewFrm::SetImporter(Importer::Ris, [&](NewFrm::ImportRequest& r) {
        r.afterOpen = [&ran] { ++ran; };
        return true;
    });
    makeTable(QStringLiteral("R3C_N0,C,12;NAME,NVARCHAR,3"));
    RecordingServices services;
    const struct {
        const char* name;
        bool pack, open;
        int ran;
    } rows[] = {{"the package cannot be written", false, true, 0},
                {"the new project cannot be opened", true, false, 0},
                {"the project is made", true, true, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ran = 0;
        std::function<void()> step;
        ASSERT_TRUE(NewFrm::ConvertDataFile(ris, path("out/refs.hprj"), {}, nullptr, &step));
        EXPECT_EQ(ran, 0);  // not before the project is open
        services.packResult = row.pack;
        services.openResult = row.open;
        EXPECT_EQ(NewFrm::FinishNewProject(ris, path("out/refs.hprj"), step), row.pack && row.open);
        EXPECT_EQ(ran, row.ran);
        services.packResult = services.openResult = true;
        ASSERT_TRUE(NewFrm::FinishNewProject(path("in/mail.pst"), path("out/mail.hprj")));
        EXPECT_EQ(ran, row.ran);
    }
    // A conversion that fails hands over no step.
    NewFrm::SetImporter(Importer::Ris, [&](NewFrm::ImportRequest& r) {
        r.afterOpen = [&ran] { ++ran; };
        return false;
    });
    std::function<void()> step = [] {};
    EXPECT_FALSE(NewFrm::ConvertDataFile(ris, path("out/refs.hprj"), {}, nullptr, &step));
    EXPECT_FALSE(step);
}

TEST_F(DispatchTest, WithoutTheProjectLifecycleNoProjectIsMade) {
    EXPECT_FALSE(NewFrm::FinishNewProject(path("in/x.csv"), path("out/x.hprj")));
    EXPECT_EQ(ui.errors.size(), 1u);
    EXPECT_EQ(NewFrm::MonitorFields({"R3C_N0"}), QString());
    EXPECT_EQ(NewFrm::MonitorSource("/d/x.csv", 46000.75, 12), QStringLiteral("File\t/d/x.csv\t46000\t12"));
}

}  // namespace
}  // namespace kvtest::import_dispatch_test

namespace kvtest::import_dispatch_test {
namespace {

TEST_F(DispatchTest, LibrarySourcesSayInOneLineThatTheyAreNotAvailable) {
    RecordingServices services;
    EXPECT_EQ(NewFrm::LibrarySourceName(24), QStringLiteral("Qualtrics"));
    EXPECT_EQ(NewFrm::LibrarySourceName(3), QString());
    EXPECT_EQ(NewFrm::ImportLibrarySource(24), QString());
    EXPECT_EQ(NewFrm::ImportFromQuery(), QString());
    EXPECT_EQ(NewFrm::ImportNews(true), QString());
    EXPECT_EQ(NewFrm::RunConversionWizard(), QString());
    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(ui.messages[0].message, QStringLiteral("Qualtrics is not available in this version"));
    EXPECT_EQ(ui.messages[2].message, QStringLiteral("Factiva is not available in this version"));
    // Cancelling (or lacking) the wizard still logs it.
    EXPECT_EQ(services.calls, QStringList{"log PWZ  2"});
}

}  // namespace
}  // namespace kvtest::import_dispatch_test
