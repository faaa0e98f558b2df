// Combining the variables of each case into one document: the document's paragraphs for each
// choice (same line or not, names or descriptions, selected variables, labels, documents with or
// without their formatting and codings), the document variable made, reused or put in place of
// another, the case filter, and the files of a report with names no description can lead astray.

#include "core/DataModuleFixture.h"
#include "core/KMiscFolders.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/richtext/RichText.h"
#include "statistics/CombineDoc.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace combine_doc_test {

namespace {

const QString kCombineFields = QStringLiteral(
    "R3C_N0,CHAR,10;NAME,NVARCHAR,20;AREA,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;DOC,BINARY,10;NOTE,CHAR,10;");

QByteArray CodedDoc() {
    richtext::RichText r;
    r.InsertText(QStringLiteral("first\r\n\r\nsecond\r\n\r\n"));
    r.SetSelection(0, 5);
    r.BookmarkInput(QStringLiteral("C1_1"));
    return r.SaveToRtf();
}

QStringList Lines(const QByteArray& rtf) {
    richtext::RichText r;
    r.LoadFromBytes(rtf);
    return r.Text().split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
}

class CombineDocTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        KMisc::Inifilename = path(QStringLiteral("korvadel.ini"));
        ASSERT_TRUE(dm->OpenSupDB());
        makeCases(kCombineFields, {{QVariant(), QStringLiteral("Ann"), 1, 2.5, CodedDoc(), QStringLiteral("n1")},
                                   {QVariant(), QStringLiteral("Bob/..\\x:y"), 2, QVariant(), QVariant(), QStringLiteral("n2")},
                                   {QVariant(), QStringLiteral("Cy"), QVariant(), 7.0, QVariant(), QStringLiteral("n3")}});
        KMisc::GetVar(QStringLiteral("AREA"))->ValueLabel = {QStringLiteral("1 = 'Urban'")};
        ui.answers.clear();
    }
    void TearDown() override {
        KMisc::Inifilename.clear();
        DataModuleTest::TearDown();
    }
    QString describe() { return QStringLiteral("Case ") + dm->Table1.FieldByName(QStringLiteral("NAME"))->AsString().trimmed(); }
    QByteArray firstCase(const CombineDocFrm::TCombineOptions& o) {
        dm->Table1.First();
        return CombineDocFrm::RecordToDocument(dm->Table1, o, describe(), QStringLiteral("SUMMARY"));
    }
    CombineDocFrm::TOutcome run(const CombineDocFrm::TCombineOptions& o, const QString& folder = QString()) {
        return CombineDocFrm::Run(*dm, o, folder, [this] { return describe(); });
    }
    QStringList documentTitles(const QString& field) {
        QStringList out;
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << (f->IsNull() ? QString() : Lines(f->AsVariant().toByteArray()).value(0));
        return out;
    }
};

}  // namespace

TEST(CombineDocLists, ListTextFixLinesAndFileNames) {
    EXPECT_EQ(CombineDocFrm::ListText({"A", "BB"}), QStringLiteral("[A;BB]"));
    EXPECT_TRUE(CombineDocFrm::IsListed(QStringLiteral("[A;BB]"), QStringLiteral("BB")));
    EXPECT_FALSE(CombineDocFrm::IsListed(QStringLiteral("[A;BB]"), QStringLiteral("B")));
    EXPECT_FALSE(CombineDocFrm::CanRun(false, QStringLiteral("[]")));
    EXPECT_TRUE(CombineDocFrm::CanRun(true, QStringLiteral("[]")));
    EXPECT_EQ(CombineDocFrm::FixLines({"", "a", "  ", "b", "c", " "}), QStringLiteral("a\r\n\r\nb\r\n\r\nc"));
    EXPECT_EQ(CombineDocFrm::FixLines({" ", ""}), QString());

    const QString folder = QStringLiteral("/tmp/out");
    EXPECT_EQ(CombineDocFrm::ReportFileName(folder, 3, QStringLiteral("Bob")), QStringLiteral("/tmp/out/Rec #3 Bob.doc"));
    const QString hostile = CombineDocFrm::ReportFileName(folder, 1, QStringLiteral("../../etc/x:y*\n"));
    EXPECT_EQ(QFileInfo(hostile).absolutePath(), folder) << hostile.toStdString();
    EXPECT_EQ(QFileInfo(hostile).fileName(), QStringLiteral("Rec #1 .._.._etc_x_y_.doc"));
    EXPECT_LT(QFileInfo(CombineDocFrm::ReportFileName(folder, 1, QString(5000, u'd'))).fileName().size(), 255);
}

// The paragraphs of one case's document for each way of showing it: a labelled number shows its
// label, an unlabelled one its value.
TEST_F(CombineDocTest, RecordToDocumentParagraphs) {
    KMisc::SetVarDescription(QStringLiteral("AREA"), QStringLiteral("  Area of living  "));
    CombineDocFrm::TCombineOptions sameLine;
    CombineDocFrm::TCombineOptions apart;
    apart.sameLine = false;
    CombineDocFrm::TCombineOptions described;
    described.useName = false;
    described.allVariables = false;
    described.variableList = QStringLiteral("[AREA;DOC]");
    const struct {
        const char* name;
        CombineDocFrm::TCombineOptions options;
        QStringList lines;
    } cases[] = {
        {"same line",
         sameLine,
         {"Case Ann", "NAME: Ann", "", "AREA: Urban", "", "SCORE: 2.5", "", "DOC:", "", "first", "", "second", "",
          "NOTE: n1", ""}},
        {"apart",
         apart,
         {"Case Ann", "NAME", "", "Ann", "", "AREA", "", "Urban", "", "SCORE", "", "2.5", "", "DOC", "", "first", "",
          "second", "", "NOTE", "", "n1", ""}},
        {"described and selected", described, {"Case Ann", "Area of living: Urban", "", "DOC:", "", "first", "", "second", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Lines(firstCase(c.options)), c.lines);
    }
    // An empty value leaves the caption alone; the record id and the target are never listed.
    dm->Table1.Last();
    const QStringList last = Lines(CombineDocFrm::RecordToDocument(dm->Table1, sameLine, QStringLiteral("C"), QStringLiteral("NOTE")));
    EXPECT_EQ(last, (QStringList{"C", "NAME: Cy", "", "AREA: ", "", "SCORE: 7", "", "DOC:", "", ""}));
}

// Formatting kept: the document's paragraphs are indented, its empty last lines go, and its
// codings stay only when asked.
TEST_F(CombineDocTest, FormattedDocumentsWithAndWithoutCodings) {
    CombineDocFrm::TCombineOptions o;
    o.allVariables = false;
    o.variableList = QStringLiteral("[DOC]");
    o.keepFormat = true;
    for (const bool coding : {false, true}) {
        SCOPED_TRACE(coding);
        o.keepCoding = coding;
        richtext::RichText r;
        r.LoadFromBytes(firstCase(o));
        EXPECT_EQ(r.BookmarkList(), coding ? QStringList{"C1_1"} : QStringList{});
        const QStringList lines = r.Text().split(QStringLiteral("\r\n"));
        EXPECT_EQ(lines, (QStringList{"Case Ann", "DOC:", "", "", "first", "", "second", ""}));
        const QTextBlock first = r.document()->findBlockByNumber(4);
        EXPECT_EQ(first.text().remove(richtext::kStartMarkerChar).remove(QChar::ObjectReplacementCharacter),
                  QStringLiteral("first"));
        EXPECT_NEAR(first.blockFormat().leftMargin(), 200 / 15.0, 0.5);
    }
}

// A new document variable for the filtered cases only; run again, the document variable is
// reused once the user agrees, and never lists itself.
TEST_F(CombineDocTest, IntoADocumentVariable) {
    dm->Table1.SetFilter(QStringLiteral("NOTE <> 'n2'"));
    dm->Table1.SetFiltered(true);
    CombineDocFrm::TCombineOptions o;
    auto out = run(o);
    ASSERT_EQ(out.result, CombineDocFrm::cdDone);
    EXPECT_EQ(out.target, QStringLiteral("SUMMARY"));
    EXPECT_EQ(out.documents, 2);
    dm->Table1.SetFiltered(false);
    ASSERT_TRUE(dm->Table1.FindField(QStringLiteral("SUMMARY")));
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("SUMMARY"))->DataType(), ftBlob);
    EXPECT_EQ(documentTitles(QStringLiteral("SUMMARY")), (QStringList{"Case Ann", "", "Case Cy"}));

    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(run(o).result, CombineDocFrm::cdDeclined);
    ui.answers = {UiServices::mrYes};
    ASSERT_EQ(run(o).result, CombineDocFrm::cdDone);
    EXPECT_EQ(documentTitles(QStringLiteral("SUMMARY")), (QStringList{"Case Ann", "Case Bob/..\\x:y", "Case Cy"}));
    dm->Table1.First();
    EXPECT_FALSE(Lines(dm->Table1.FieldByName(QStringLiteral("SUMMARY"))->AsVariant().toByteArray()).join(u'|').contains(QStringLiteral("SUMMARY")));
    // The options were kept.
    EXPECT_EQ(CombineDocFrm::LoadCombineOptions().docVarName, QStringLiteral("SUMMARY"));
}

// A string variable as the target becomes a document variable at its own place.
TEST_F(CombineDocTest, ReplacesAStringVariableInPlace) {
    int before = -1;
    for (int i = 0; i < dm->Table1.FieldCount(); ++i)
        if (dm->Table1.Fields()[i]->FieldName() == QStringLiteral("NOTE")) before = i;
    CombineDocFrm::TCombineOptions o;
    o.docVarName = QStringLiteral("note");
    o.allVariables = false;
    o.variableList = QStringLiteral("[NAME]");
    ui.answers = {UiServices::mrYes};
    ASSERT_EQ(run(o).result, CombineDocFrm::cdDone);
    TField* f = dm->Table1.FindField(QStringLiteral("NOTE"));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->DataType(), ftBlob);
    EXPECT_EQ(f->Index(), before);
    dm->Table1.First();
    EXPECT_EQ(Lines(f->AsVariant().toByteArray()), (QStringList{"Case Ann", "NAME: Ann", ""}));

    o.docVarName = QStringLiteral("R3C_N0");
    EXPECT_EQ(run(o).result, CombineDocFrm::cdInvalidName);
    o.docVarName = QString();
    EXPECT_EQ(run(o).result, CombineDocFrm::cdInvalidName);
}

// Files are numbered by the pass, named by the description made safe, and stay in the folder;
// a folder that cannot be written ends the pass with a message.
TEST_F(CombineDocTest, IntoFilesOfAReport) {
    const QString folder = path(QStringLiteral("report"));
    ASSERT_TRUE(QDir().mkpath(folder));
    dm->Table1.SetFilter(QStringLiteral("NOTE <> 'n1'"));
    dm->Table1.SetFiltered(true);
    CombineDocFrm::TCombineOptions o;
    o.newDocVar = false;
    const auto out = run(o, folder);
    ASSERT_EQ(out.result, CombineDocFrm::cdDone);
    EXPECT_EQ(out.documents, 2);
    QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, (QStringList{"Rec #1 Case Bob_.._x_y.doc", "Rec #2 Case Cy.doc"}));
    QFile f(QDir(folder).filePath(files.value(1)));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(Lines(f.readAll()).value(1), QStringLiteral("NAME: Cy"));
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("SUMMARY")), nullptr);

    const auto failed = run(o, path(QStringLiteral("missing/folder")));
    EXPECT_EQ(failed.result, CombineDocFrm::cdFailed);
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("Cannot write "))) << ui.messages.back().message.toStdString();
    EXPECT_FALSE(CombineDocFrm::LoadCombineOptions().newDocVar) << "options are saved after a failed pass too";
}

}  // namespace combine_doc_test
