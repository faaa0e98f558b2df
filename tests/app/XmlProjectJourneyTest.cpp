// A researcher carries a project through the program's own XML format and writes its documents
// to files: codes overlapping passages, exports the project from Project > Export > "Project
// File..." as XML, makes a new project from that file through New > Import, finds the cases, the
// codebook and the codings again, saves it and opens it once more; then Project > Export >
// "Documents..." writes every case's document, and a logged export comes back with its options.

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscOptions.h"
#include "document/CodingNames.h"
#include "exchange/DocumentExport.h"
#include "forms/document/CodingWindowFixture.h"
#include "forms/exchange/ExportDocFrm.h"
#include "forms/import/NewFrm.h"
#include "mainwindow/ProjectExport.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "support/ModalSteps.h"

namespace xml_project_journey_test {

using codingtest::CodingWindow;

namespace {

// Each coding of a document as "code: covered text", in document order.
QStringList codedTexts(const QByteArray& stored) {
    richtext::RichText doc;
    doc.LoadFromBytes(stored);
    QStringList out;
    for (const richtext::BookmarkSpan& s : doc.Bookmarks())
        out << MainUnit::CodeOfName(s.name) + QStringLiteral(": ") +
                   richtext::PlainTextOfFlat(doc.TextRange(s.textStart(), s.endMarker - s.textStart()));
    out.sort();
    return out;
}

void pick(kvtest::ModalSteps& steps, const QString& file) {
    steps.then<QFileDialog>([file](QFileDialog* d) {
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(file);
        static_cast<QDialog*>(d)->accept();
    });
}

TEST_F(CodingWindow, JourneyCarryTheProjectThroughXmlAndExportItsDocuments) {
    ExportDocFrm::ResetExportDocFrm();
    openWithCodes();
    codeText(QStringLiteral("the harbour"), QStringLiteral("Joy"));
    codeText(QStringLiteral("harbour. It was"), QStringLiteral("Fear"));  // overlaps Joy's end
    codeText(QStringLiteral("Then the storm"), QStringLiteral("Fear"));
    main->casesPane().NextCaseBtnClick();
    codeText(QStringLiteral("the storm"), QStringLiteral("Joy"));
    main->casesPane().PriorCaseBtnClick();
    item("Save1")->trigger();
    TAdsTable& cases = parts->dataModule().Table1;
    std::vector<QStringList> before;
    for (cases.First(); !cases.Eof(); cases.Next())
        before.push_back(codedTexts(static_cast<TBlobField*>(cases.FieldByName("TEXT"))->AsBytes()));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0], QStringList({"Fear: Then the storm", "Fear: harbour. It was", "Joy: the harbour"}));

    // Project > Export > "Project File..." as XML.
    const int entry = int(ProjectExport::ExportFilters().indexOf(QStringLiteral("XML (*.xml)"))) + 1;
    ASSERT_GT(entry, 0);
    QDir().mkpath(path("out"));
    main->chooseExportFile = [&] { return std::pair{path("out/Study.xml"), entry}; };
    ui.errors.clear();
    item("Projectfile1")->trigger();
    EXPECT_TRUE(ui.errors.empty()) << (ui.errors.empty() ? std::string() : ui.errors.front().toStdString());
    const QString xml = path("out/Study.xml");
    ASSERT_TRUE(QFileInfo::exists(xml));
    EXPECT_TRUE(logged().contains(QStringLiteral("PEX")));
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    ASSERT_FALSE(xmllint.isEmpty()) << "xmllint is not installed (package libxml2-utils)";
    QProcess lint;
    lint.start(xmllint, {QStringLiteral("--noout"), xml});
    ASSERT_TRUE(lint.waitForFinished(60000));
    EXPECT_EQ(lint.exitCode(), 0) << lint.readAllStandardError().toStdString();

    // File > New > Import, "KVD XML": a new project from the file.
    const QString again = path("projects/Again.hprj");
    {
        kvtest::ModalSteps steps;
        steps.then<TNewDlg>([](TNewDlg* d) {
            QTest::mouseClick(d->ImportBtn, Qt::LeftButton);
            d->PopupMenu1->close();
            d->SourceItem(27)->trigger();
        });
        pick(steps, xml);
        pick(steps, again);
        item("Newproject1")->trigger();
        EXPECT_TRUE(steps.done()) << steps.remaining() << " steps left";
    }
    ASSERT_TRUE(parts->session().isOpen());
    ASSERT_TRUE(QFileInfo::exists(again));
    auto check = [&] {
        TAdsTable& t = parts->dataModule().Table1;
        ASSERT_EQ(t.RecordCount(), 2);
        int i = 0;
        for (t.First(); !t.Eof(); t.Next(), ++i) {
            EXPECT_EQ(t.FieldByName("NAME")->AsString().trimmed(), i == 0 ? QStringLiteral("Alice") : QStringLiteral("Bruno"));
            EXPECT_EQ(codedTexts(static_cast<TBlobField*>(t.FieldByName("TEXT"))->AsBytes()), before[size_t(i)]);
        }
        const QStringList codes = codebook::GetIniSection(KMisc::LpjFile, QStringLiteral("[CODES]"), false);
        ASSERT_GE(codes.size(), 3);
        EXPECT_EQ(codes[0].section(u'\t', 0, 0), QStringLiteral("Emotions"));
        EXPECT_EQ(codes[1].section(u'\t', 0, 0), QStringLiteral("\\Joy"));
        EXPECT_EQ(codes[2].section(u'\t', 0, 0), QStringLiteral("\\Fear"));
        EXPECT_TRUE(coding().codebook().CodeNameExists(QStringLiteral("Fear")));
    };
    check();
    EXPECT_TRUE(logged().contains(QStringLiteral("PIM")));
    item("Save1")->trigger();
    main->OpenTheFile(study);
    main->OpenTheFile(again);
    ASSERT_TRUE(parts->session().isOpen());
    check();

    // Project > Export > "Documents...": both cases' documents as UTF-8 text named by variable and
    // case number; with the one variable ticked, the descriptor alone is offered.
    ASSERT_TRUE(item("ExportDocuments")->isEnabled());
    main->chooseExportFolder = [&](const QString&, const QString&) { return path("docs"); };
    QDir().mkpath(path("docs"));
    bool ran = false;
    {
        kvtest::ModalSteps steps;
        steps.then<TExportDocDlg>([&](TExportDocDlg* dlg) {
            EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Export Documents"));
            EXPECT_EQ(dlg->Ticked(), QStringList({"TEXT"}));
            EXPECT_TRUE(dlg->OkEnabled());
            EXPECT_TRUE(dlg->DescriptorOffered());
            dlg->SetFormat(DocumentExport::FormatUtf8);
            dlg->SetNaming(DocumentExport::NameByVariableAndNumber);
            ran = dlg->OkBtnClick();
            dlg->accept();
        });
        item("ExportDocuments")->trigger();
        EXPECT_TRUE(steps.done());
    }
    EXPECT_TRUE(ran);
    EXPECT_EQ(QDir(path("docs")).entryList(QDir::Files, QDir::Name), QStringList({"TEXT - #1.TXT", "TEXT - #2.TXT"}));
    QFile first(path("docs/TEXT - #1.TXT"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), QByteArray("\xEF\xBB\xBF") + "Alice talked about the harbour. It was calm.\r\nThen the storm came.");
    EXPECT_TRUE(logged().contains(QStringLiteral("PED")));

    // The logged export run again: its variables, format and naming come back.
    LogFrm::LogOptionList = {"Documents in: [TEXT]", "File format: HTML Files",
                             "Document names: Variable name & case descriptor", "Folder: " + path("docs")};
    {
        kvtest::ModalSteps steps;
        steps.then<TExportDocDlg>([&](TExportDocDlg* dlg) {
            EXPECT_EQ(dlg->Ticked(), QStringList({"TEXT"}));
            EXPECT_EQ(dlg->Format(), int(DocumentExport::FormatHtml));
            EXPECT_EQ(dlg->Naming(), int(DocumentExport::NameByVariableAndDescriptor));
            dlg->reject();
        });
        main->ExportDocumentsClick(true);
        EXPECT_TRUE(steps.done());
    }
    LogFrm::LogOptionList.clear();
}

}  // namespace

}  // namespace xml_project_journey_test
