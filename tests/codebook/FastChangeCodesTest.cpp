// Changing codings in every document and picture at once: which codings a code argument
// matches, renaming and deleting over a project of text and image cases, clearing, finding lost
// codes, and the all-or-nothing write (a failure, a stop or a killed process in the middle
// leaves every document and picture as before or every one changed).

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QThread>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "CodebookTestSupport.h"
#include "codebook/FastChangeCodes.h"
#include "codebook/SearchCodeFrm.h"
#include "document/CodingCommands.h"
#include "core/DataModuleFixture.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "platform/dbf/DbfTable.h"
#include "platform/richtext/RichText.h"

namespace fast_change_codes_test {

using namespace codebook;

namespace {

using cbtest::coding;
using cbtest::document;
using cbtest::kBar;
using cbtest::Span;

TEST(CodingArgumentTest, WhichCodingsAndAreaLinesACodeArgumentMatches) {
    struct Case {
        QString name;
        QString oldCode;
        bool matches;
    };
    const std::vector<Case> cases = {
        {coding("A", "K1"), "A", true},
        {coding("AB", "K1"), "A", false},
        {coding("A B", "K1"), "A", false},
        {coding("a", "K1"), "A", false},       // exact letters
        {coding("A", "K1"), "|A|B|", true},
        {coding("B", "K1"), "|A|B|", true},
        {coding("AB", "K1"), "|A|B|", false},
        {"plain bookmark", "|A|B|", false},    // no ":": an empty code
        {coding("A", "K1"), "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodingOfOldCode(c.name, c.oldCode), c.matches) << c.name.toStdString() << " / " << c.oldCode.toStdString();
        EXPECT_EQ(AreaLineOfOldCode("[1,2,3,4] " + c.name, c.oldCode), c.matches && !c.oldCode.isEmpty())
            << c.name.toStdString();
    }
    EXPECT_EQ(AreaLineCode("[1,2,3,4] Face:1&Ann%K"), "Face");
    EXPECT_EQ(AreaLineCode("[1,2,3,4] no colon"), "");
    // The whole name is rewritten, the memo too, without regard to case.
    EXPECT_EQ(ReplaceCodePrefix(coding("A", "K1", "see a: here"), "A", "X"), coding("X", "K1", "see X: here"));
    EXPECT_TRUE(ClearConfirmed("yes"));
    EXPECT_TRUE(ClearConfirmed("YES"));
    EXPECT_FALSE(ClearConfirmed("Y"));
    EXPECT_FALSE(ClearConfirmed(" YES"));
}

// Three cases: two with a document (TEXT) and a picture (PIC) each, one filtered out.
class ProjectPassTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        picture1 = addPicture({"[0,0,10,10] " + coding("A", "P1"), "[5,5,20,20] " + coding("AB", "P2"),
                               "[1,1,2,2] " + coding("A", "P3")});
        picture2 = addPicture({"[0,0,4,4] " + coding("B", "P4")});
        makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL;PIC,BINARY,10,NULL;AGE,INTEGER,4",
                  {{"K1",
                    document("alpha beta gamma",
                             {{coding("A", "T1"), 0, 5}, {coding("AB", "T2"), 6, 4}, {coding("A B", "T3"), 11, 5}}),
                    picture1.toUtf8(), 1},
                   {"K2", document("no codings here", {}), QVariant(), 2},
                   {"K3", document("delta epsilon", {{coding("A", "T4"), 0, 5}, {coding("B", "T5"), 6, 7}}),
                    picture2.toUtf8(), 3}});
        KMisc::SetAsDocument("TEXT", QString());
        KMisc::SetAsImage("PIC", QString());
        dm->Table1.SetFilter("AGE<>3");
        dm->Table1.SetFiltered(true);
        dm->Table1.First();
    }
    QString addPicture(const QStringList& areas) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString file = path(QStringLiteral("p%1.png").arg(++pictures));
        EXPECT_TRUE(image.save(file));
        const QString reference = MMEditFrm::AppendMMFile(*dm->MMTable, file);
        MMEditFrm::LocateImage(*dm->MMTable, reference);
        QString text = MMEditFrm::ReadAreas(*dm->MMTable, reference);
        MMEditFrm::WriteAreas(*dm->MMTable, text + "\r\n" + areas.join("\r\n"));
        return reference;
    }
    CodingsPassTarget target() { return PassTargetOf(dm->Table1, dm->MMTable); }
    // Per case: the document's text and its codings' codes, all records whatever the filter.
    QStringList documents() {
        QStringList out;
        TAdsTable& t = dm->Table1;
        const bool filtered = t.Filtered();
        t.SetFiltered(false);
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            rt.LoadFromBytes(static_cast<TBlobField*>(t.FieldByName("TEXT"))->AsBytes(), richtext::LoadFormat::Auto);
            QStringList codes;
            for (const QString& n : rt.BookmarkList()) codes << n.section(u'%', 0, 0).section(u':', 0, 0) + "/" + n.section(u'%', 1).left(2);
            out << rt.Text() + " {" + codes.join(',') + "}";
        }
        t.SetFiltered(filtered);
        return out;
    }
    QStringList areas(const QString& reference) {
        QStringList lines = MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm->MMTable, reference));
        lines.removeFirst();
        for (QString& l : lines) l = l.section(u'%', 0, 0);
        return lines;
    }
    QString header(const QString& reference) {
        return MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm->MMTable, reference)).value(0);
    }
    int pictures = 0;
    QString picture1, picture2;
};

const QStringList kBefore = {"alpha beta gamma {A/T1,AB/T2,A B/T3}", "no codings here {}", "delta epsilon {A/T4,B/T5}"};

TEST_F(ProjectPassTest, RenamingAndDeletingReachEveryCaseAndPictureAndLeaveLookalikes) {
    struct Case {
        const char* name;
        QString oldCode, newCode;
        bool deleteText;
        int matched;
        QStringList documents;
        QStringList areas1, areas2;
    };
    const std::vector<Case> cases = {
        {"DeleteKeepsAbAndABlank", "A", "", false, 4,
         {"alpha beta gamma {AB/T2,A B/T3}", "no codings here {}", "delta epsilon {B/T5}"},
         {"[5,5,20,20] AB:45000&Ann"}, {"[0,0,4,4] B:45000&Ann"}},
        {"DeleteWithTextRemovesThePassages", "A", "", true, 4,
         {" beta gamma {AB/T2,A B/T3}", "no codings here {}", " epsilon {B/T5}"},
         {"[5,5,20,20] AB:45000&Ann"}, {"[0,0,4,4] B:45000&Ann"}},
        {"RenameIsExactForMatching", "a", "X", false, 0, kBefore,
         {"[0,0,10,10] A:45000&Ann", "[5,5,20,20] AB:45000&Ann", "[1,1,2,2] A:45000&Ann"},
         {"[0,0,4,4] B:45000&Ann"}},
        {"ListRenamesBothCodesInOnePass", "|A|B|", "M", false, 6,
         {"alpha beta gamma {M/T1,AB/T2,A B/T3}", "no codings here {}", "delta epsilon {M/T4,M/T5}"},
         {"[0,0,10,10] M:45000&Ann", "[5,5,20,20] AB:45000&Ann", "[1,1,2,2] M:45000&Ann"},
         {"[0,0,4,4] M:45000&Ann"}},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        const QString header1 = header(picture1);
        FastChangeOptions options;
        options.deleteCodedText = c.deleteText;
        int actions = 0;
        const CodingsPassResult result = FastChangeCodes(target(), c.oldCode, c.newCode, options, &actions);
        EXPECT_EQ(result.matched, c.matched) << c.name;
        EXPECT_EQ(documents(), c.documents) << c.name;
        EXPECT_EQ(areas(picture1), c.areas1) << c.name;
        EXPECT_EQ(areas(picture2), c.areas2) << c.name;
        EXPECT_EQ(header(picture1), header1) << c.name;
        // The filter is back on and the case shown is the first.
        EXPECT_TRUE(dm->Table1.Filtered()) << c.name;
        EXPECT_EQ(dm->Table1.AdsGetRecordNum(), 1u) << c.name;
        EXPECT_FALSE(QFile::exists(CodingsJournalPath(dm->Table1))) << c.name;
    }
}

TEST_F(ProjectPassTest, StoredTextChangesGiveWhatTheEditorGives) {
    // With a rename hook every document is loaded into the editor; without one the stored text
    // is changed where it can be. Both must leave the same documents.
    for (const auto& [oldCode, newCode] : std::vector<std::pair<QString, QString>>{{"A", "X"}, {"|A|B|", "AB"}, {"B", ""}}) {
        FastChangeOptions editorOnly;
        editorOnly.rename = [](richtext::RichText& editor, const QString& from, const QString& to) {
            return MainUnit::ReplaceCodeName(editor, from, to);
        };
        const CodingsPassResult viaEditor = FastChangeCodes(target(), oldCode, newCode, editorOnly);
        const QStringList expected = documents();
        TearDown();
        SetUp();
        const CodingsPassResult viaStored = FastChangeCodes(target(), oldCode, newCode);
        EXPECT_EQ(documents(), expected) << oldCode.toStdString();
        EXPECT_EQ(viaStored.matched, viaEditor.matched) << oldCode.toStdString();
        TearDown();
        SetUp();
    }
}

TEST_F(ProjectPassTest, ClearingRemovesEveryCodingAndAreaAndKeepsTextAndHeaders) {
    const QString header1 = header(picture1);
    int actions = 0;
    const CodingsPassResult result = ClearAllCodings(target(), {}, &actions);
    EXPECT_EQ(result.matched, 9);
    EXPECT_EQ(actions, 5);
    EXPECT_EQ(documents(), (QStringList{"alpha beta gamma {}", "no codings here {}", "delta epsilon {}"}));
    EXPECT_EQ(areas(picture1), QStringList());
    EXPECT_EQ(header(picture1), header1);
}

TEST_F(ProjectPassTest, LostCodesAreFoundWithoutRegardToCaseAndEmptyCodingsListed) {
    const LostCodings lost = FindLostCodings(target(), {"a", "AB"});
    EXPECT_EQ(lost.lostCodes, (QStringList{"A B", "B"}));
    EXPECT_EQ(lost.emptyCodings, QStringList());
    EXPECT_EQ(documents(), kBefore) << "reading changes nothing";
}

TEST_F(ProjectPassTest, AStoppedPassChangesNothing) {
    FastChangeOptions options;
    // Reading the first case takes longer than the half second before the first report.
    options.hooks.step = [](const char* step) {
        if (QByteArray(step) == "read") QThread::msleep(520);
    };
    options.hooks.progress = [](double) { return false; };
    const CodingsPassResult result = FastChangeCodes(target(), "A", "", options);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(documents(), kBefore);
    EXPECT_EQ(areas(picture1).size(), 3);
}

TEST_F(ProjectPassTest, AFailureBeforeTheSwapLeavesEverythingAndAfterItTheJournalFinishes) {
    // Failing just before the swap: neither documents nor pictures change, and the journal the
    // pass had written is thrown away.
    FastChangeOptions options;
    options.hooks.step = [](const char* step) {
        if (QByteArray(step) == "swap") throw std::runtime_error("disk full");
    };
    EXPECT_THROW(FastChangeCodes(target(), "A", "X", options), std::runtime_error);
    EXPECT_EQ(documents(), kBefore);
    EXPECT_FALSE(QFile::exists(kv::dbf::DbfTable::rewritePath(dm->Table1.FileName())));
    EXPECT_TRUE(RecoverCodingsPass(dm->Table1, dm->MMTable));
    EXPECT_EQ(areas(picture1).first(), "[0,0,10,10] A:45000&Ann");

    // Failing after the swap, before the first picture is written: recovery writes them.
    options.hooks.step = [](const char* step) {
        if (QByteArray(step) == "swapped") throw std::runtime_error("killed");
    };
    // The caller learns that the change stands, not that nothing changed.
    EXPECT_THROW(FastChangeCodes(target(), "A", "X", options), PassCommittedError);
    EXPECT_EQ(documents().first(), "alpha beta gamma {X/T1,AB/T2,A B/T3}");
    EXPECT_EQ(areas(picture1).first(), "[0,0,10,10] A:45000&Ann");
    EXPECT_TRUE(RecoverCodingsPass(dm->Table1, dm->MMTable));
    EXPECT_EQ(areas(picture1), (QStringList{"[0,0,10,10] X:45000&Ann", "[5,5,20,20] AB:45000&Ann",
                                            "[1,1,2,2] X:45000&Ann"}));
    EXPECT_EQ(areas(picture2), QStringList{"[0,0,4,4] B:45000&Ann"});
    EXPECT_FALSE(RecoverCodingsPass(dm->Table1, dm->MMTable));
}

TEST_F(ProjectPassTest, ThePassCanKeepTheCaseFilter) {
    CodingsPassTarget t = target();
    t.keepFilter = true;
    t.imageVariables.clear();
    int visited = 0;
    ChangeCodingsEverywhere(t, [&](richtext::RichText&) {
        ++visited;
        return 0;
    }, {});
    EXPECT_EQ(visited, 1) << "K2 has no coding and K3 is filtered out";
    EXPECT_TRUE(dm->Table1.Filtered());
}

TEST_F(ProjectPassTest, TheFinderWalksVariablesThenCasesWithinTheFilter) {
    SearchCodeFrm::TCodingFinder finder(dm->Table1, dm->MMTable, {"TEXT", "PIC"}, {"PIC"}, "1111111111", "Ann");
    QStringList seen;
    SearchCodeFrm::FoundCoding found;
    while (finder.FindNext("A", found))
        seen << QString("%1/%2/%3").arg(found.record).arg(found.variable, found.name.section(u'%', 1).left(2));
    // "AB" and "A B" are other codes; K3 is filtered out.
    EXPECT_EQ(seen, (QStringList{"1/TEXT/T1", "1/PIC/P1", "1/PIC/P3"}));
    EXPECT_EQ(finder.Found(), 3);
    EXPECT_TRUE(dm->Table1.Eof());
    finder.Restart();
    ASSERT_TRUE(finder.FindNext("A", found));
    EXPECT_EQ(found.name, coding("A", "T1"));

    // Without the right to see others' codings, Ann finds none of Bob's.
    SearchCodeFrm::TCodingFinder bob(dm->Table1, dm->MMTable, {"TEXT"}, {}, "1111111011", "Bob");
    dm->Table1.First();
    EXPECT_FALSE(bob.FindNext("A", found));
}

TEST(SearchCode, AReplacementLineKeepsTheKeyWithItsMemoDigits) {
    EXPECT_EQ(SearchCodeFrm::ReplacementLine(coding("A", "KEY0000001-000", "memo"), "A", "B", 7, "TEXT"),
              "KEY0000001-000/A/B/7/TEXT");
}

// A child process renames codings in a table of many cases and is killed at a chosen moment;
// the table it leaves must open with all cases as before or all changed.
class KilledPassTest : public kvtest::DataModuleTest {
protected:
    static constexpr int kCases = 60;
    void SetUp() override {
        DataModuleTest::SetUp();
        std::vector<QVariantList> rows;
        for (int i = 0; i < kCases; ++i)
            rows.push_back({QString::number(i), document("case text", {{coding("A", "K1"), 0, 4}})});
        makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL", rows);
        KMisc::SetAsDocument("TEXT", QString());
    }
    // Codes of the first coding of every case, after reopening the table as the program would.
    QStringList codesAfterReopen() {
        dm->Table1.Close();
        TAdsTable t;
        t.TableName = KMisc::DbfFile;
        t.Open();
        QStringList codes;
        richtext::RichText rt;
        for (t.First(); !t.Eof(); t.Next()) {
            rt.LoadFromBytes(static_cast<TBlobField*>(t.FieldByName("TEXT"))->AsBytes(), richtext::LoadFormat::Auto);
            codes << rt.BookmarkList().value(0).section(u':', 0, 0);
        }
        codes.removeDuplicates();
        return codes;
    }
    // Runs the rename in a child that kills itself at the given step (its count-th time).
    void runKilledAt(const char* when, int count) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FastChangeOptions options;
            int seen = 0;
            options.hooks.step = [&](const char* step) {
                if (QByteArray(step) == when && ++seen == count) ::kill(::getpid(), SIGKILL);
            };
            try {
                FastChangeCodes(PassTargetOf(dm->Table1, nullptr), "A", "X", options);
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << when;
    }
};

TEST_F(KilledPassTest, KilledWhileReadingLeavesEveryCaseAsBefore) {
    runKilledAt("read", kCases / 2);
    EXPECT_EQ(codesAfterReopen(), QStringList{"A"});
    EXPECT_FALSE(QFile::exists(kv::dbf::DbfTable::rewritePath(KMisc::DbfFile)));
}

TEST_F(KilledPassTest, KilledWithTheNewTableWrittenButNotSwappedLeavesEveryCaseAsBefore) {
    runKilledAt("swap", 1);
    EXPECT_EQ(codesAfterReopen(), QStringList{"A"});
}

TEST_F(KilledPassTest, KilledAfterTheSwapLeavesEveryCaseChanged) {
    runKilledAt("swapped", 1);
    EXPECT_EQ(codesAfterReopen(), QStringList{"X"});
}

}  // namespace

}  // namespace fast_change_codes_test
