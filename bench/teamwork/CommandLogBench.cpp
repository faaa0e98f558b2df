// The command-log window over a project whose log holds 100,000 entries, in the engine's
// support database on disk: opening the window (reading every entry and showing the grid), and
// filtering it by user, category and command text as the three lists cascade, and reading the
// whole log.
//
// There is no peer: the figures are compared with the goals of 300 ms to open and 50 ms to
// filter.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ZORSupportDatabase.h"
#include "dbengine/components/ZORDatabase.h"
#include "forms/teamwork/LogFrm.h"
#include "platform/dataset/DataSet.h"
#include "platform/dataset/Fields.h"
#include "teamwork/CommandLog.h"

namespace {

constexpr int kEntries = 100000;
const QString kRights = QStringLiteral("11111111111111111111");

struct Project {
    QTemporaryDir dir;
    ZORSupportDatabase db;
    std::unique_ptr<TDM> dm;
    codebook::Codebook book;

    Project() {
        KMisc::DbfFile = dir.filePath(QStringLiteral("KVDProj.DBF"));
        dm = std::make_unique<TDM>(db);
        dm->OpenSupDB();
        const char* codes[] = {"KMC", "ATR", "VRN", "CRE", "KHA", "ACR", "PSV", "RAF"};
        const char* users[] = {"Ann", "Bob", "Carla", "Dev"};
        TDataSet* t = dm->LogTable;
        const QDateTime start(QDate(2026, 1, 5), QTime(9, 0));
        int session = 1;
        // Written in transactions of 10,000 entries: one by one, each would be a commit of its own.
        db.database().StartTransaction();
        for (int i = 0; i < kEntries; ++i) {
            if (i > 0 && i % 10000 == 0) {
                db.database().Commit();
                db.database().StartTransaction();
            }
            const bool opening = i % 50 == 0;
            if (opening) ++session;
            t->Append();
            t->FieldByName(QStringLiteral("SessionNo"))->SetAsInteger(session);
            t->FieldByName(QStringLiteral("LogDate"))->SetAsDateTime(start.addSecs(i * 7));
            t->FieldByName(QStringLiteral("Command"))->SetAsString(opening ? QStringLiteral("OP")
                                                                          : QString::fromLatin1(codes[i % 8]));
            t->FieldByName(QStringLiteral("Options"))
                ->SetAsString(QString::fromLatin1(users[(i / 50) % 4]) +
                              QStringLiteral("\t\t<B>Code: </B>Harbour\r\n<B>Case: </B>%1\tK%2").arg(i).arg(i, 9, 10,
                                                                                                         QChar(u'0')) +
                              QChar(u'\0') + QString::number(i % 300) + QChar(u'\0') + QStringLiteral("TEXT"));
            t->Post();
        }
        db.database().Commit();
    }
    LogDlgSetup setup() const {
        LogDlgSetup s;
        s.user = QStringLiteral("Ann");
        s.rights = kRights;
        return s;
    }
};

Project& project() {
    static Project p;
    return p;
}

// Until the window stands on the screen with its grid drawn: it shows the first part of the
// log at once and reads the rest between the user's events, which this figure leaves out.
void BM_OpenLogWindowOf100000Entries(benchmark::State& state) {
    Project& p = project();
    int rows = 0;
    for (auto _ : state) {
        TLogDlg dlg(*p.dm, p.book, p.setup());
        dlg.show();
        benchmark::DoNotOptimize(dlg.grab());
        rows = dlg.log().Count();
        state.PauseTiming();
        dlg.hide();
        state.ResumeTiming();
    }
    state.counters["shown"] = rows;
}
BENCHMARK(BM_OpenLogWindowOf100000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading the whole log, which the window finishes in the background.
void BM_ReadLogOf100000Entries(benchmark::State& state) {
    Project& p = project();
    teamwork::TCommandLog log(*p.dm, QStringLiteral("Ann"), kRights);
    for (auto _ : state) log.Fill();
    state.counters["entries"] = log.Count();
}
BENCHMARK(BM_ReadLogOf100000Entries)->Unit(benchmark::kMillisecond)->Iterations(5);



// One change of each list: the rows for the user, the categories they hold, the rows of the
// category, the texts they hold, and the rows of the text.
void BM_FilterCascadeOver100000Entries(benchmark::State& state) {
    Project& p = project();
    teamwork::TCommandLog log(*p.dm, QStringLiteral("Ann"), kRights);
    log.Fill();
    size_t shown = 0;
    for (auto _ : state) {
        teamwork::LogFilter f{QStringLiteral("Bob"), teamwork::kAll, teamwork::kAll};
        const std::vector<int> users = log.Apply(f, 1);
        benchmark::DoNotOptimize(log.CategoriesOf(users));
        f.category = QStringLiteral("Coding");
        const std::vector<int> categories = log.Apply(f, 2);
        benchmark::DoNotOptimize(log.TextsOf(categories));
        f.text = QStringLiteral("manual coding");
        shown = log.Apply(f, 3).size();
    }
    state.counters["shown"] = double(shown);
}
BENCHMARK(BM_FilterCascadeOver100000Entries)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
