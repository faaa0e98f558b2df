// Compaction and repair of a database file: the copy shrinks the file and keeps every table, the
// copy replaces the file in one step (failures injected at each step leave the old file), too
// little free space and cancelling leave everything as it was, repair skips and logs what cannot
// be read; and processes killed at random moments during compactions and restructures leave the
// original or the finished result, never neither.

#include "ComponentTestSupport.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/engine/ZORDiskDatabaseData.h"
#include "dbengine/storage/StorageTestSupport.h"
#include "dbengine/storage/ZORDiskPageManager.h"
#include "platform/dataset/Fields.h"
#include "platform/runtime/FileReplace.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace database_maintenance_test {

using enginetest::NativeError;

namespace {

QString NativeMessage(const std::function<void()>& F) {
    try {
        F();
    } catch (const EZORException& e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

class DatabaseMaintenanceTest : public comptest::TComponentTest {
protected:
    void TearDown() override {
        database.reset();
        TComponentTest::TearDown();
    }

    // Two tables: Docs (ID, Title, Body memo) with Rows rows, and Tags (Name) with three.
    void MakeDatabase(const QString& File, int Rows, bool CompressBodies = true) {
        CreateFile(File);
        auto db = NewDatabase(QStringLiteral("Maker"), File);
        db->SetSilentMode(true);
        auto docs = NewTable(QStringLiteral("Maker"), QStringLiteral("Docs"));
        docs->AdvFieldDefs().Add(QStringLiteral("ID"), aftInteger, 0, true);
        docs->AdvFieldDefs().Add(QStringLiteral("Title"), aftString, 40);
        docs->AdvFieldDefs().Add(QStringLiteral("Body"), aftMemo, 0, false, CompressBodies ? caZLIB : caNone,
                                 CompressBodies ? 6 : 0);
        TZORAdvIndexDef* pk = docs->AdvIndexDefs().AddIndexDef();
        pk->SetName(QStringLiteral("PK_Docs"));
        pk->SetFields(QStringLiteral("ID"));
        pk->SetOptions(ixPrimary);
        docs->CreateTable();
        docs->Open();
        for (int i = 1; i <= Rows; ++i)
            docs->AppendRecord({i, QStringLiteral("RECMARK%1").arg(i, 5, 10, QLatin1Char('0')),
                                QString(3000 + i, QChar(u'a' + i % 26))});
        docs->Close();
        auto tags = NewTable(QStringLiteral("Maker"), QStringLiteral("Tags"));
        tags->AdvFieldDefs().Add(QStringLiteral("Name"), aftString, 10);
        tags->CreateTable();
        tags->Open();
        for (const char* t : {"red", "green", "blue"}) tags->AppendRecord({QString::fromLatin1(t)});
    }

    void DeleteDocs(const QString& File, int KeepEvery) {
        auto db = NewDatabase(QStringLiteral("Deleter"), File);
        db->SetSilentMode(true);
        auto docs = NewTable(QStringLiteral("Deleter"), QStringLiteral("Docs"));
        docs->Open();
        docs->First();
        while (!docs->Eof()) {
            if (docs->FieldByName(QStringLiteral("ID"))->AsInteger() % KeepEvery != 0)
                docs->Delete();
            else
                docs->Next();
        }
    }

    // Every table's rows, sorted, with the table's name in front.
    QStringList Contents(const QString& File) {
        auto db = NewDatabase(QStringLiteral("Reader"), File);
        db->SetSilentMode(true);
        QStringList tables;
        db->GetTablesList(tables);
        tables.sort(Qt::CaseInsensitive);
        QStringList rows;
        for (const QString& name : tables) {
            auto table = NewTable(QStringLiteral("Reader"), name);
            table->Open();
            QStringList fields;
            for (int i = 0; i < table->FieldCount(); ++i) fields << table->Fields()[i]->FieldName();
            rows << name + QStringLiteral(":") + fields.join(QLatin1Char(','));
            for (table->First(); !table->Eof(); table->Next()) {
                QStringList values;
                for (int i = 0; i < table->FieldCount(); ++i) {
                    TField* f = table->Fields()[i];
                    values << (f->IsNull() ? QStringLiteral("<null>") : f->AsString().left(12) +
                                                                           QString::number(f->AsString().size()));
                }
                rows << name + QStringLiteral("|") + values.join(QLatin1Char('|'));
            }
        }
        return rows;
    }

    std::unique_ptr<TZORDatabase> Component(const QString& File) {
        auto db = NewDatabase(QStringLiteral("MDB"), File);
        db->SetSilentMode(true);
        return db;
    }

    // As a process that died while writing would leave it.
    static void MarkUncleanFile(const QString& File) {
        QByteArray bytes = storagetest::ReadAll(File);
        TZORDBHeader h = storagetest::HeaderAt(bytes);
        h.WriteChangesState = 1;
        storagetest::PutHeader(bytes, h);
        storagetest::WriteAll(File, bytes);
    }

    static QStringList Leftovers(const QString& File) {
        QStringList found;
        for (const QString& suffix : {QStringLiteral(".tmp"), QStringLiteral(".replacing")})
            if (QFileInfo::exists(File + suffix)) found << suffix;
        return found;
    }

    std::unique_ptr<TZORDatabase> database;
};

TEST_F(DatabaseMaintenanceTest, CompactionShrinksTheFileAndKeepsEveryTable) {
    MakeDatabase(db(), 200);
    DeleteDocs(db(), 10);
    const QStringList before = Contents(db());
    ASSERT_EQ(before.count(QStringLiteral("Docs|")), 0);
    const qint64 sizeBefore = QFileInfo(db()).size();

    int reports = 0, last = -1;
    bool before_ = false, after_ = false;
    database = Component(db());
    database->BeforeCompact = [&](TZORDatabase*) { before_ = true; };
    database->AfterCompact = [&](TZORDatabase*) { after_ = true; };
    database->OnCompactProgress = [&](TZORDatabase*, qint32 Percent, bool&) {
        ++reports;
        EXPECT_GE(Percent, last);
        last = Percent;
    };
    EXPECT_TRUE(database->CompactDatabase());
    EXPECT_TRUE(before_ && after_);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(last, 100);
    EXPECT_LT(QFileInfo(db()).size(), sizeBefore * 3 / 4);
    EXPECT_EQ(Contents(db()), before);
    EXPECT_TRUE(Leftovers(db()).isEmpty());

    // Into a named file the original stays as it is.
    const QByteArray original = storagetest::ReadAll(db());
    const QString copy = path(QStringLiteral("copy.sup"));
    last = -1;
    EXPECT_TRUE(database->CompactDatabase(copy));
    EXPECT_EQ(storagetest::ReadAll(db()), original);
    EXPECT_EQ(Contents(copy), before);

    // An open database is refused.
    database->Open();
    EXPECT_ANY_THROW(database->CompactDatabase());
}

TEST_F(DatabaseMaintenanceTest, AFailedReplacementStepLeavesTheOldFile) {
    MakeDatabase(db(), 30);
    DeleteDocs(db(), 3);
    const QStringList contents = Contents(db());
    for (kv::rt::TReplaceStep step : {kv::rt::TReplaceStep::FlushNew, kv::rt::TReplaceStep::KeepOld,
                                      kv::rt::TReplaceStep::Rename, kv::rt::TReplaceStep::FlushFolder}) {
        SCOPED_TRACE(int(step));
        const QByteArray original = storagetest::ReadAll(db());
        TZOREnvironment failing;
        failing.ReplaceFault = [step](kv::rt::TReplaceStep At) { return At == step; };
        ZORDefaultSession()->SetEnvironment(failing);
        database = Component(db());
        EXPECT_EQ(NativeError([&] { database->CompactDatabase(); }), 30456);
        EXPECT_EQ(storagetest::ReadAll(db()), original);
        EXPECT_TRUE(Leftovers(db()).isEmpty()) << Leftovers(db()).join(QLatin1Char(',')).toStdString();
        database.reset();
    }
    ZORDefaultSession()->SetEnvironment(TZOREnvironment());
    database = Component(db());
    EXPECT_TRUE(database->CompactDatabase());
    EXPECT_EQ(Contents(db()), contents);
}

TEST_F(DatabaseMaintenanceTest, TooLittleFreeSpaceAndCancellingChangeNothing) {
    MakeDatabase(db(), 20);
    const QByteArray original = storagetest::ReadAll(db());
    QString askedFolder;
    TZOREnvironment cramped;
    cramped.FreeSpace = [&](const QString& Folder) {
        askedFolder = Folder;
        return qint64(1000);
    };
    ZORDefaultSession()->SetEnvironment(cramped);
    database = Component(db());
    EXPECT_EQ(NativeError([&] { database->CompactDatabase(); }), 20303);
    EXPECT_EQ(askedFolder, QFileInfo(db()).absolutePath());
    QString log;
    EXPECT_EQ(NativeError([&] { database->RepairDatabase(path(QStringLiteral("r.sup")), log); }), 20303);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("r.sup"))));
    EXPECT_EQ(storagetest::ReadAll(db()), original);
    EXPECT_TRUE(Leftovers(db()).isEmpty());
    ZORDefaultSession()->SetEnvironment(TZOREnvironment());

    // Cancelling from the progress event.
    database->OnCompactProgress = [](TZORDatabase*, qint32 Percent, bool& Continue) {
        if (Percent > 0) Continue = false;
    };
    const QString message = NativeMessage([&] { database->CompactDatabase(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Operation CompactDatabase failed: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Terminated by User."))) << message.toStdString();
    EXPECT_EQ(storagetest::ReadAll(db()), original);
    EXPECT_TRUE(Leftovers(db()).isEmpty());

    // Cancelling through the default wait window, and a cancelled repair.
    struct TAbortingWindow : ZORWaitWindow {
        void setProgress(int) override {}
        void makeVisible() override {}
        bool terminated() const override { return true; }
        void close() override {}
    };
    struct TAbortingUi : comptest::TScriptedZORUi {
        std::unique_ptr<ZORWaitWindow> showWait(const QString& Message) override {
            Asked << QStringLiteral("wait:") + Message;
            return std::make_unique<TAbortingWindow>();
        }
    } aborting;
    InstallZORUiServices(&aborting);
    database->SetSilentMode(false);
    EXPECT_EQ(NativeError([&] { database->RepairDatabase(); }), 30456);
    EXPECT_TRUE(aborting.Asked.contains(QStringLiteral("wait:Repairing Database...")));
    EXPECT_EQ(storagetest::ReadAll(db()), original);
    EXPECT_TRUE(Leftovers(db()).isEmpty());
    InstallZORUiServices(&ui);
}

// Finds the page of the file that holds Marker and overwrites its header, as damage would.
// Whole: the page's records are wiped instead of its header.
void DamagePageHolding(const QString& File, const QByteArray& Marker, qint32 PageSize, qsizetype Skip = 0,
                       bool Whole = false) {
    QByteArray bytes = storagetest::ReadAll(File);
    qsizetype at = bytes.indexOf(Marker);
    if (at >= 0 && Skip > 0) at = bytes.indexOf(Marker, at + Skip);
    ASSERT_GE(at, 0) << Marker.constData();
    // Pages follow the file's fixed headers, which end at byte 380.
    constexpr qsizetype kFirstPage = 380;
    const qsizetype page = kFirstPage + (at - kFirstPage) / PageSize * PageSize;
    ASSERT_GT(page, 0);
    if (Whole)
        std::memset(bytes.data() + page + 40, 0, size_t(PageSize - 40));
    else
        std::memset(bytes.data() + page, 0x5A, 24);
    storagetest::WriteAll(File, bytes);
}

TEST_F(DatabaseMaintenanceTest, RepairSkipsAndLogsWhatCannotBeRead) {
    MakeDatabase(db(), 200, false);
    // A large uncompressed value on pages of its own, found by its text.
    {
        auto db_ = NewDatabase(QStringLiteral("Maker"), db());
        auto docs = NewTable(QStringLiteral("Maker"), QStringLiteral("Docs"));
        docs->Open();
        docs->Locate(QStringLiteral("ID"), 7, {});
        docs->Edit();
        docs->FieldByName(QStringLiteral("Body"))->SetAsString(QString::fromLatin1(QByteArray("BLOBMARK").repeated(3000)));
        docs->Post();
    }
    const QStringList healthy = Contents(db());
    DamagePageHolding(db(), QByteArray("BLOBMARK").repeated(100), 4096, 8192);  // a middle page of the value
    DamagePageHolding(db(), "RECMARK00120", 4096, 0, true);
    MarkUncleanFile(db());

    database = Component(db());
    const QString log = database->RepairDatabase();
    EXPECT_TRUE(log.contains(QStringLiteral("Record #7, field 'Body' was copied with Null value due to error: ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(" corrupted and skipped.\r\n"))) << log.toStdString();
    EXPECT_TRUE(Leftovers(db()).isEmpty());

    // The repaired file opens cleanly and holds every readable record.
    database->SetSilentMode(true);
    database->Open();
    database->Close();
    const QStringList repaired = Contents(db());
    EXPECT_TRUE(repaired.contains(QStringLiteral("Tags|red3")));
    const qsizetype healthyDocs = healthy.filter(QStringLiteral("Docs|")).size();
    const qsizetype repairedDocs = repaired.filter(QStringLiteral("Docs|")).size();
    EXPECT_LT(repairedDocs, healthyDocs);
    EXPECT_GT(repairedDocs, healthyDocs / 2);
    EXPECT_EQ(log.count(QStringLiteral("corrupted and skipped")), healthyDocs - repairedDocs);
    EXPECT_TRUE(repaired.filter(QStringLiteral("|RECMARK00007")).value(0).endsWith(QStringLiteral("|<null>")));
}

TEST_F(DatabaseMaintenanceTest, AnUncleanFileIsRepairedWhenTheUserAgrees) {
    MakeDatabase(db(), 10);
    const QStringList contents = Contents(db());
    MarkUncleanFile(db());
    ui.Confirms = {true};
    auto db_ = NewDatabase(QStringLiteral("MDB"), db());
    db_->Open();
    EXPECT_TRUE(db_->GetConnected());
    db_->Close();
    EXPECT_EQ(Contents(db()), contents);
    EXPECT_EQ(storagetest::HeaderAt(storagetest::ReadAll(db())).WriteChangesState, 2);  // closed cleanly

    // The form with a log and no file name repairs in place as well; a cancelled one says so.
    MarkUncleanFile(db());
    db_.reset();
    auto again = Component(db());
    QString log = QStringLiteral("stale");
    EXPECT_TRUE(again->RepairDatabase(QString(), log));
    EXPECT_TRUE(log.isEmpty()) << log.toStdString();
    EXPECT_EQ(Contents(db()), contents);
    MarkUncleanFile(db());
    const QByteArray unclean = storagetest::ReadAll(db());
    again->OnRepairProgress = [](TZORDatabase*, qint32, bool& Continue) { Continue = false; };
    EXPECT_FALSE(again->RepairDatabase(QString(), log));
    EXPECT_EQ(log, QStringLiteral("Terminated by User.\r\n"));
    EXPECT_EQ(storagetest::ReadAll(db()), unclean);
    EXPECT_TRUE(Leftovers(db()).isEmpty());
}

TEST_F(DatabaseMaintenanceTest, LeftoversOfKilledCopiesAndRestructuresGoAtTheNextOpen) {
    MakeDatabase(db(), 3);
    {
        auto maker = Component(db());
        maker->Open();
        for (const char* name : {"NEW_Docs_{1A}", "OLD_Docs_{2B}", "OLD_Gone_{3C}", "NEW_Tags"}) {
            auto t = NewTable(QStringLiteral("MDB"), QString::fromLatin1(name));
            t->AdvFieldDefs().Add(QStringLiteral("X"), aftInteger);
            t->CreateTable();
        }
    }
    ResetZORLocalSession();
    const QStringList files = {db() + QStringLiteral(".tmp"), db() + QStringLiteral(".tmp.rollback"),
                               db() + QStringLiteral(".tmp.given-0a1b")};
    for (const QString& f : files) storagetest::WriteAll(f, QByteArray("left over"));

    auto component = Component(db());
    component->Open();
    for (const QString& f : files) EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
    QStringList tables;
    component->GetTablesList(tables);
    tables.sort(Qt::CaseInsensitive);
    // A new table under construction goes, and an old one renamed away while its table exists;
    // an old one whose table is missing holds the data, and other names are not ours.
    EXPECT_EQ(tables, (QStringList{"Docs", "NEW_Tags", "OLD_Gone_{3C}", "Tags"}));
    component->Close();
}

// ---- processes killed on the way -----------------------------------------------------------------

class MaintenanceCrashTest : public DatabaseMaintenanceTest {
protected:
    // How long Work takes in a child on a copy of Base when nobody stops it, in microseconds; the
    // kills are spread over that time and a little beyond, so that both outcomes occur.
    int Duration(const QString& Base, const std::function<void(const QString&)>& Work) {
        const QString file = path(QStringLiteral("timing.sup"));
        EXPECT_TRUE(QFile::copy(Base, file));
        QElapsedTimer timer;
        timer.start();
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                Work(file);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const qint64 us = timer.nsecsElapsed() / 1000;
        for (const QString& f : {file, file + QStringLiteral(".tmp"), file + QStringLiteral(".replacing")})
            QFile::remove(f);
        return int(std::max<qint64>(us * 6 / 5, 1000));
    }

    // Runs Work in a child on a copy of Base, kills it after a random delay and returns the copy.
    QString KillDuring(const QString& Base, int Run, std::mt19937& Random, int MaxDelayUs,
                       const std::function<void(const QString&)>& Work) {
        const QString file = path(QStringLiteral("run%1.sup").arg(Run));
        QFile::remove(file);
        EXPECT_TRUE(QFile::copy(Base, file));
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                Work(file);
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        usleep(useconds_t(Random() % MaxDelayUs));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return file;
    }

    // The exit status of a child that ended itself where a test asked, as a kill would.
    static constexpr int kDied = 7;

    // Runs Work in a child process: its exit status, 0 when Work returned, 3 when it raised.
    static int InChild(const std::function<void()>& Work) {
        const pid_t pid = fork();
        if (pid == 0) {
            try {
                Work();
            } catch (...) {
                _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Renames Title to Heading and adds Pages in Docs of File. BeforeWrite, when given, runs before
    // every write to the file; AfterCopy once the records are in the new table.
    static void RestructureDocs(const QString& File, const std::function<void()>& BeforeWrite = {},
                                const std::function<void()>& AfterCopy = {}) {
        auto db = NewDatabase(QStringLiteral("Child"), File);
        db->SetSilentMode(true);
        if (BeforeWrite) {
            // Kept open, so that the tables work through this page manager.
            db->Open();
            auto* data = dynamic_cast<TZORDiskDatabaseData*>(db->Handle()->DatabaseData());
            if (!data || !data->DiskPageManager()) throw std::runtime_error("no disk database");
            data->DiskPageManager()->SetBeforeWrite(BeforeWrite);
        }
        auto docs = NewTable(QStringLiteral("Child"), QStringLiteral("Docs"));
        docs->InitFieldDefs();
        docs->UpdateIndexDefs();
        docs->RestructureFieldDefs().Find(QStringLiteral("Title"))->SetName(QStringLiteral("Heading"));
        docs->RestructureFieldDefs().Add(QStringLiteral("Pages"), aftInteger);
        if (AfterCopy) docs->AfterRestructure = [AfterCopy](TZORDataSet*) { AfterCopy(); };
        QString log;
        if (!docs->RestructureTable(log)) throw std::runtime_error("restructure failed");
    }

    struct TOutcomes {
        int intact = 0, finished = 0;
    };

    // A restructure of Docs that died on the way must leave the table under its name with all its
    // rows, as it was or as restructured; a new or old table left beside it under a temporary
    // name is cleared when the file is opened again.
    void CheckRestructureOutcome(const QString& File, TOutcomes& Outcomes) {
        auto db = NewDatabase(QStringLiteral("Check"), File);
        db->SetSilentMode(true);
        QStringList tables;
        db->GetTablesList(tables);
        auto docs = NewTable(QStringLiteral("Check"), QStringLiteral("Docs"));
        try {
            docs->Open();
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << "; tables: " << tables.join(QLatin1Char(',')).toStdString();
            docs.reset();
            db.reset();
            ResetZORLocalSession();
            return;
        }
        EXPECT_EQ(docs->RecordCount(), 150);
        const bool isNew =
            docs->FindField(QStringLiteral("Heading")) && docs->FindField(QStringLiteral("Pages"));
        const bool isOld =
            docs->FindField(QStringLiteral("Title")) && !docs->FindField(QStringLiteral("Pages"));
        EXPECT_TRUE(isNew || isOld);
        docs->Last();
        EXPECT_EQ(docs->Fields()[1]->AsString(), QStringLiteral("RECMARK00150"));
        (isNew ? Outcomes.finished : Outcomes.intact)++;
        // A table the dead restructure built or renamed away is gone once the file opened again.
        EXPECT_EQ(tables.size(), 2) << tables.join(QLatin1Char(',')).toStdString();
        docs.reset();
        db.reset();
        ResetZORLocalSession();
    }
};

TEST_F(MaintenanceCrashTest, KilledCompactionsLeaveTheOriginalOrTheCompactedFile) {
    const QString base = path(QStringLiteral("base.sup"));
    MakeDatabase(base, 120);
    DeleteDocs(base, 4);
    const QStringList expected = Contents(base);
    const QByteArray original = storagetest::ReadAll(base);
    ResetZORLocalSession();
    const auto compact = [](const QString& File) {
        auto db = NewDatabase(QStringLiteral("Child"), File);
        db->SetSilentMode(true);
        db->CompactDatabase();
    };
    const int span = Duration(base, compact);
    std::mt19937 random(1917);
    int intact = 0, finished = 0;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const QString file = KillDuring(base, run, random, span, compact);
        const QByteArray now = storagetest::ReadAll(file);
        if (now == original)
            ++intact;
        else if (!now.isEmpty())
            ++finished;
        EXPECT_EQ(Contents(file), expected);
        // The copy a killed compaction was writing is gone once the file opened again.
        EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
        ResetZORLocalSession();
        for (const QString& f : {file, file + QStringLiteral(".tmp"), file + QStringLiteral(".replacing")})
            QFile::remove(f);
    }
    EXPECT_EQ(intact + finished, 20);
    std::printf("[ crash    ] 20 killed compactions: %d left the original file, %d the compacted one\n", intact, finished);
}

TEST_F(MaintenanceCrashTest, KilledRestructuresLeaveTheOldOrTheNewTable) {
    const QString base = path(QStringLiteral("base.sup"));
    MakeDatabase(base, 150);
    ResetZORLocalSession();
    const auto restructure = [](const QString& File) { RestructureDocs(File); };
    const int span = Duration(base, restructure);
    std::mt19937 random(2024);
    TOutcomes outcomes;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const QString file = KillDuring(base, run, random, span, restructure);
        CheckRestructureOutcome(file, outcomes);
        QFile::remove(file);
    }
    EXPECT_EQ(outcomes.intact + outcomes.finished, 20);
    std::printf(
        "[ crash    ] 20 killed restructures: %d left the old table, %d the restructured one\n", outcomes.intact,
        outcomes.finished);
}

// The same, with the process ended just before one write to the file after another: every
// write once from the end of the copy on, where the tables trade names and the old one is
// deleted, and a sample of the copy's writes before that.
TEST_F(MaintenanceCrashTest, RestructureDyingBeforeEachWriteLeavesTheOldOrTheNewTable) {
    const QString base = path(QStringLiteral("base.sup"));
    MakeDatabase(base, 150);
    ResetZORLocalSession();
    // One run to the end, counting the writes in all and those the copy took.
    const QString counting = path(QStringLiteral("counting.sup"));
    const QString counts = path(QStringLiteral("counts.txt"));
    ASSERT_TRUE(QFile::copy(base, counting));
    ASSERT_EQ(InChild([&] {
                  auto writes = std::make_shared<int>(0);
                  int copied = 0;
                  RestructureDocs(
                      counting, [writes] { ++*writes; }, [writes, &copied] { copied = *writes; });
                  QFile out(counts);
                  if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the counts");
                  out.write(QByteArray::number(copied) + ' ' + QByteArray::number(*writes));
              }),
              0);
    const QList<QByteArray> numbers = storagetest::ReadAll(counts).split(' ');
    ASSERT_EQ(numbers.size(), 2);
    const int copied = numbers[0].toInt(), total = numbers[1].toInt();
    ASSERT_GT(copied, 0);
    ASSERT_GT(total, copied);
    QFile::remove(counting);
    ResetZORLocalSession();

    std::vector<int> points;
    const int stride = std::max(1, copied / 20);
    for (int at = 1; at < copied; at += stride) points.push_back(at);
    for (int at = copied; at <= total; ++at) points.push_back(at);
    TOutcomes outcomes;
    for (int dieAt : points) {
        SCOPED_TRACE(dieAt);
        const QString file = path(QStringLiteral("die%1.sup").arg(dieAt));
        ASSERT_TRUE(QFile::copy(base, file));
        const int status = InChild([&] {
            auto writes = std::make_shared<int>(0);
            RestructureDocs(file, [writes, dieAt] {
                if (++*writes == dieAt) _exit(kDied);
            });
        });
        ASSERT_EQ(status, kDied) << "the restructure did not die where asked";
        CheckRestructureOutcome(file, outcomes);
        QFile::remove(file);
    }
    EXPECT_EQ(outcomes.intact + outcomes.finished, int(points.size()));
    EXPECT_GT(outcomes.intact, 0);
    EXPECT_GT(outcomes.finished, 0);
    std::printf(
        "[ crash    ] %d restructures ended before write n of %d (the copy took %d): %d left the old table, "
        "%d the restructured one\n",
        int(points.size()), total, copied, outcomes.intact, outcomes.finished);
}

}  // namespace

}  // namespace database_maintenance_test
