// Commands that rebuild the case table or recode its cases must survive a process killed at any
// of their file changes: the project then opens with the old structure or the new one, every
// value kept, the borrowed-label links still naming their lenders, and the codes of a label
// recode still under the labels that came with them. Each command runs in a traced child killed
// just before its n-th write, rename, unlink or truncate, for every n; the parent then opens the
// files as a project open does.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDataStream>
#include <QtEndian>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/VariableFixture.h"
#include "core/fastdb.h"
#include "mainwindow/VariableCommands.h"
#include "platform/dbf/DbfTable.h"
#include "support/KilledAtWrite.h"

namespace variable_crash_test {

using namespace MainUnit;

namespace {

const QStringList kFiles = {"KVDProj.DBF", "KVDProj.FPT", "KVDProj.STR", "KVDProj.VLB"};

// The label a value shows under a label list; an unlabelled value stands for itself.
QString shownAs(const QStringList& lines, const QVariant& value) {
    if (value.isNull()) return QStringLiteral("<null>");
    const QString v = value.toString();
    for (const QString& line : lines)
        if (line.section(u'=', 0, 0).trimmed() == v) return KMisc::TheLabel(line);
    return v;
}

class VariableCrashTest : public kvtest::VariableTest {
protected:
    struct State {
        QStringList fields, labels;
        QString lender;  // whose labels SEX2 borrows
        std::vector<kvtest::Row> rows;
    };

    // Builds the project in "base": SEX and SEX2 (which borrows SEX's labels) hold the codes.
    void makeProject(const QStringList& codes, const std::vector<QVariant>& sex) {
        QDir().mkpath(path("base"));
        KMisc::DbfFile = path("base/KVDProj.DBF");
        host.table.Close();
        AdsCreateTable(KMisc::DbfFile, QStringLiteral("R3C_N0,C,10;NAME,NVARCHAR,20;SEX,INTEGER,4,NULL;"
                                                      "DOC,BINARY,10,NULL;SEX2,INTEGER,4,NULL"));
        host.table.DatabaseName = path("base");
        host.table.TableName = QStringLiteral("KVDProj.DBF");
        host.table.Open();
        int i = 0;
        for (const QVariant& v : sex) {
            host.table.Append();
            host.table.FieldByName("R3C_N0")->SetAsString(QStringLiteral("K%1").arg(++i));
            host.table.FieldByName("NAME")->SetAsString(QStringLiteral("case %1").arg(i));
            if (!v.isNull()) host.table.FieldByName("SEX")->SetAsVariant(v);
            host.table.FieldByName("SEX2")->SetAsVariant(v.isNull() ? QVariant(codes[1].toInt()) : v);
            host.table.FieldByName("DOC")->SetAsVariant(QByteArray("{\\rtf1 document ") + QByteArray::number(i) + '}');
            host.table.Post();
        }
        KMisc::ReadStructure(host.table);
        KMisc::GetVar("SEX")->ValueLabel = {codes[0] + " = 'A'", codes[1] + " = 'B'", codes[2] + " = 'C'"};
        KMisc::GetVar("SEX2")->LinkToVar = KMisc::GetVarNo("SEX");
        KMisc::SetAsDocument("DOC", QString());
        KMisc::SaveStructure();
        KMisc::SaveValueLabels();
        host.table.Close();
    }

    // Points the project at a fresh copy of base in folder `name`.
    void useCopy(const QString& name) {
        const QString dir = path(name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (const QString& f : kFiles) QFile::copy(path("base/") + f, dir + u'/' + f);
        host.table.Close();
        KMisc::ClearNVar();
        KMisc::DbfFile = dir + QStringLiteral("/KVDProj.DBF");
        host.table.DatabaseName = dir;
    }

    // What a project open reads: the table (finishing or discarding its own swap), the
    // structure, a recode's labels, then the labels.
    State openProject() {
        host.table.Close();
        KMisc::ClearNVar();
        host.table.Open();
        fastdb::RecoverStructureJournal(host.table.FileName());
        RecoverLabelRecode(host.table);
        KMisc::ReadStructure(host.table);
        KMisc::ReadValueLabels();
        const KMisc::VariableInfo* borrower = KMisc::GetVar("SEX2");
        const int lender = borrower ? borrower->LinkToVar : -1;
        const KMisc::VariableInfo* owner = KMisc::GetVar("SEX") ? KMisc::GetVar("SEX") : KMisc::GetVar("GENDER");
        return {fieldNames(), owner ? owner->ValueLabel : QStringList(),
                lender >= 0 && lender < int(KMisc::NVar.size()) ? KMisc::NVar[size_t(lender)]->Name : QString(), rows()};
    }

    // The child's work: the project as a command finds it, then the command.
    static void openThen(kvtest::RecordingHost& host, const std::function<void()>& command) {
        host.table.Open();
        KMisc::ReadStructure(host.table);
        KMisc::ReadValueLabels();
        command();
    }

    // Runs the command killed at each of its file changes in turn; check compares what opens
    // afterwards with what opened before and after an uninterrupted run, and says which it is.
    void killEverywhere(const std::function<void()>& command,
                        const std::function<bool(const State& before, const State& after, const State& now)>& check) {
        if (!kvtest::kCanKillAtWrite) GTEST_SKIP() << "the child is traced through the x86-64 registers";
        useCopy("old");
        const State before = openProject();
        useCopy("probe");
        bool killed = false;
        const int calls = kvtest::RunKilledAt([&] { openThen(host, command); }, 0, killed);
        if (calls < 0) GTEST_SKIP() << "this system does not let a test trace its child process";
        const State after = openProject();
        ASSERT_GT(calls, 0);
        int sawOld = 0, sawNew = 0;
        for (int dieAt = 1; dieAt <= calls; ++dieAt) {
            SCOPED_TRACE(dieAt);
            useCopy(QStringLiteral("run%1").arg(dieAt));
            ASSERT_EQ(kvtest::RunKilledAt([&] { openThen(host, command); }, dieAt, killed), dieAt);
            ASSERT_TRUE(killed);
            const State now = openProject();
            (check(before, after, now) ? sawNew : sawOld)++;
            // No journal or half-swapped table is left beside the project. (A killed atomic save
            // of the structure or label file may leave its unnamed temporary copy, which nothing reads.)
            const QStringList left = QDir(path(QStringLiteral("run%1").arg(dieAt))).entryList(QDir::Files);
            for (const QString& f : kFiles) EXPECT_TRUE(left.contains(f)) << f.toStdString();
            for (const QString& f : left) EXPECT_FALSE(f.contains(u'~')) << f.toStdString();
        }
        EXPECT_GT(sawOld, 0);
        EXPECT_GT(sawNew, 0);
    }

    // A restructure: the old fields or the new, every value by name, SEX2 still borrowing from SEX.
    static bool sameValuesAndLinks(const State& before, const State& after, const State& now) {
        const bool isNew = now.fields == after.fields;
        EXPECT_TRUE(isNew || now.fields == before.fields) << now.fields.join(u' ').toStdString();
        EXPECT_EQ(now.lender, "SEX");
        EXPECT_EQ(now.labels, before.labels);
        kvtest::ExpectSameValues(before.rows, now.rows);
        return isNew;
    }

    // A label recode: the old labels with the old codes or the new with the new, and every case
    // still showing the label it showed.
    static bool sameLabelsShown(const State& before, const State& after, const State& now) {
        const bool isNew = now.labels == after.labels;
        EXPECT_NE(after.labels, before.labels);
        EXPECT_TRUE(isNew || now.labels == before.labels) << now.labels.join(u' ').toStdString();
        kvtest::ExpectSameValues(isNew ? after.rows : before.rows, now.rows);
        EXPECT_EQ(now.rows.size(), before.rows.size());
        for (size_t r = 0; r < now.rows.size() && r < before.rows.size(); ++r)
            for (const char* v : {"SEX", "SEX2"})
                EXPECT_EQ(shownAs(now.labels, now.rows[r].at(v)), shownAs(before.labels, before.rows[r].at(v)))
                    << "record " << r + 1 << ' ' << v;
        return isNew;
    }
    static void reorderLabels() { ReorderLabels(*CaseHost().Table1(), KMisc::GetVarNo("SEX"), {"C", "A", "B"}); }
};

TEST_F(VariableCrashTest, RenumberingLabelsLeavesOldOrNewCodesWithTheirLabels) {
    makeProject({"1", "2", "3"}, {3, 1, 2, 1, 2, -214748364});
    killEverywhere(reorderLabels, sameLabelsShown);
}

TEST_F(VariableCrashTest, ReorderingLabelsKeepingCodesLeavesOldOrNewCodesWithTheirLabels) {
    makeProject({"10", "20", "30"}, {30, 10, 20, 7, QVariant(), 10});
    killEverywhere(reorderLabels, sameLabelsShown);
}

// Moving and dropping fields moves the lender of SEX2's labels: the link must follow it.
TEST_F(VariableCrashTest, ReorderingVariablesKeepsValuesAndLabelLinks) {
    makeProject({"1", "2", "3"}, {3, 1, 2, 1});
    killEverywhere([] { ReorderVariables({"SEX2", "DOC", "NAME", "SEX"}, {}); }, sameValuesAndLinks);
}

// A rename keeps the places; the labels and the descriptor must follow the new name.
TEST_F(VariableCrashTest, RenamingALenderKeepsItsLabelsAndBorrowers) {
    makeProject({"1", "2", "3"}, {3, 1, 2, 1});
    KMisc::GetVar("SEX")->Description = QStringLiteral("asked at the door");
    KMisc::SaveStructure();
    killEverywhere(
        [] {
            QString tmpl;
            RenameVariable("SEX", "GENDER", tmpl, {});
        },
        [](const State& before, const State& after, const State& now) {
            const bool isNew = now.fields == after.fields;
            EXPECT_TRUE(isNew || now.fields == before.fields) << now.fields.join(u' ').toStdString();
            const QString owner = isNew ? "GENDER" : "SEX";
            EXPECT_EQ(now.lender, owner);
            EXPECT_EQ(now.labels, before.labels);
            const KMisc::VariableInfo* v = KMisc::GetVar(owner);
            EXPECT_TRUE(v && v->Description == QStringLiteral("asked at the door"));
            kvtest::ExpectSameValues(before.rows, now.rows, {{"SEX", "GENDER"}});
            return isNew;
        });
}

TEST_F(VariableCrashTest, DeletingAVariableKeepsValuesAndLabelLinks) {
    makeProject({"1", "2", "3"}, {3, 1, 2, 1});
    killEverywhere([] { DeleteVariables({"NAME"}, {}); }, sameValuesAndLinks);
}

// A journal left by a recode whose new table never replaced the old one is dropped and the
// labels stay; one whose table was swapped in gives the labels it holds; a damaged one is
// reported, not guessed at.
TEST_F(VariableCrashTest, TheJournalCountsOnlyWhenItsTableWasSwappedIn) {
    makeProject({"1", "2", "3"}, {3, 1, 2});
    useCopy("journal");
    const State before = openProject();
    const QString journal = LabelRecodeJournalPath(host.table);
    auto writeJournal = [&](const QString& identityOf, const QStringList& lines) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(identityOf).constData(), &st), 0);
        QByteArray bytes(8, '\0');
        qToBigEndian<quint64>(quint64(st.st_ino), bytes.data());
        QDataStream stream(&bytes, QIODevice::Append);
        stream.setVersion(QDataStream::Qt_6_0);
        stream << lines;
        writeFile(QStringLiteral("journal/KVDProj.DBF.~labels"), bytes);
    };
    const QStringList planted = {"SEX\t1", "1 = 'Z'", ""};

    writeJournal(path("journal/KVDProj.FPT"), planted);
    EXPECT_FALSE(RecoverLabelRecode(host.table));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(openProject().labels, before.labels);

    writeJournal(KMisc::DbfFile, planted);
    EXPECT_TRUE(RecoverLabelRecode(host.table));
    EXPECT_FALSE(QFile::exists(journal));
    EXPECT_EQ(openProject().labels, QStringList{"1 = 'Z'"});

    writeFile(QStringLiteral("journal/KVDProj.DBF.~labels"), QByteArray("\0\0", 2));
    EXPECT_THROW(RecoverLabelRecode(host.table), std::exception);
    EXPECT_TRUE(QFile::exists(journal));
}

// An ordinary recode leaves no journal and its labels are read back with the codes.
TEST_F(VariableCrashTest, ACompletedRecodeLeavesNoJournal) {
    makeProject({"1", "2", "3"}, {3, 1, 2});
    useCopy("done");
    openProject();
    ReorderLabels(host.table, KMisc::GetVarNo("SEX"), {"C", "A", "B"});
    EXPECT_FALSE(QFile::exists(LabelRecodeJournalPath(host.table)));
    const State after = openProject();
    EXPECT_EQ(after.labels, (QStringList{"1 = 'C'", "2 = 'A'", "3 = 'B'"}));
    EXPECT_EQ(after.rows[0].at("SEX").toInt(), 1);
    EXPECT_EQ(after.rows[0].at("SEX2").toInt(), 1);
}

}  // namespace
}  // namespace variable_crash_test
