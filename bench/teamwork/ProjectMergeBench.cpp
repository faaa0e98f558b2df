// Merging a coder's copy of a 2,000-document project that holds 20,000 codings the master lacks:
// reading the copy, the matching pass and the merge that places every coding in the master's
// documents. The goal is under 10 s on 2 cores; there is no peer.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

#include "app/StudyProject.h"
#include "codebook/Codebook.h"
#include "core/CaseTableHost.h"
#include "core/DataM.h"
#include "core/KMiscFolders.h"
#include "core/ZORSupportDatabase.h"
#include "import/data/NewProjectServices.h"
#include "import/data/NewProjectSession.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/FormatSettings.h"
#include "teamwork/ProjectMerge.h"

namespace {

constexpr int kDocuments = 2000;
constexpr int kCodingsPerDocument = 10;

// Writes n in base 26 with the lowest digit first: 27 gives "bbaa". Four letters tell 456,976
// numbers apart, far more than the number of documents.
QString benchLetters(int n) {
    QString s;
    for (int i = 0; i < 4; ++i) {
        s += QChar(u'a' + n % 26);
        n /= 26;
    }
    return s;
}

// The plain text of case n. Both projects are made from it, so a passage coded in the copy also
// exists in the master.
QString benchText(int n) {
    QString text = benchLetters(n) + QStringLiteral(" interview. ");
    for (int p = 0; p < kCodingsPerDocument; ++p)
        text += QStringLiteral("Paragraph %1 of case %2 tells about the harbour, the boats and the winter storms "
                               "that came every year. ")
                    .arg(p)
                    .arg(n);
    return text;
}

QString benchCoded(int n) {
    richtext::RichText doc;
    doc.LoadFromBytes(benchText(n).toUtf8(), richtext::LoadFormat::Utf8);
    for (int p = 0; p < kCodingsPerDocument; ++p) {
        // Each numbered phrase occurs once in the text, so a search from the start finds the right
        // sentence.
        const int at = doc.Find(QStringLiteral("Paragraph %1 of case").arg(p), 0, {});
        doc.SetSelection(at, 40);
        // The second number is n * 100 + p padded to ten digits, which differs for every coding
        // while p stays below 100: case 5, paragraph 3 gives "Code3:46000&Ann%0000000503-000" and
        // the closing bar.
        doc.BookmarkInput(QStringLiteral("Code%1:46000&Ann%%2-000\u00A6").arg(p).arg(n * 100 + p, 10, 10, QChar(u'0')));
    }
    return QString::fromLatin1(doc.SaveToRtf());
}

void BM_MergeCodersCopy(benchmark::State& state) {
    QTemporaryDir dir;
    const QString work = dir.path() + QStringLiteral("/work/");
    // The folders are set before the databases and the data module are created. The objects below
    // are declared in order of dependence, so they are destroyed in reverse, each before the one
    // it was built on.
    KMisc::TempPath = work;
    KMisc::TempPath2 = work + QStringLiteral("KVD_Temp/");
    KMisc::Datapath = dir.path() + u'/';
    QDir().mkpath(KMisc::TempPath2);
    ZORSupportDatabase db;
    ZORSupportDatabase db2(QStringLiteral("MDB2"));
    TDM dm(db, &db2);
    dm.DataModuleCreate(kv::rt::SystemFormatSettings());
    MainUnit::ProjectSession session(dm);
    NewProjectSession services(session);
    InstallNewProjectServices(&services);
    InstallCaseTableHost(&dm.AsCaseTableHost());

    std::vector<kvtest::StudyCase> plain, coded;
    for (int i = 0; i < kDocuments; ++i) {
        // Both projects get the same case names and texts; only the copy has codings, which leaves
        // 2,000 times 10 for the merge to place.
        plain.push_back({QStringLiteral("Case%1").arg(i), benchText(i)});
        coded.push_back({QStringLiteral("Case%1").arg(i), benchCoded(i)});
    }
    const QString master = dir.path() + QStringLiteral("/Master.hprj");
    const QString copy = dir.path() + QStringLiteral("/Ann.hprj");
    if (!kvtest::MakeStudyProject(session, dm, copy, coded) || !kvtest::MakeStudyProject(session, dm, master, plain)) {
        state.SkipWithError("the projects could not be made");
        return;
    }
    for (auto _ : state) {
        // Opening the master is kept out of the timing, as is closing both projects at the end of
        // the pass.
        state.PauseTiming();
        session.openTheFile(master);
        codebook::Codebook book;
        MergeFrm::TProjectMerge merge(dm, book);
        merge.PublicFileToMerge = copy;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        merge.ReadFileInfo();
        // Cases are matched by NAME alone, while every document variable is ticked. The ticks go
        // in after ReadFileInfo() and before the matching pass.
        for (MergeFrm::CheckItem& i : merge.MatchVar) i.checked = i.name == QStringLiteral("NAME");
        for (MergeFrm::CheckItem& i : merge.DocVar) i.checked = true;
        merge.CheckForMatches();
        merge.ImportCoding = true;
        merge.DoMerge();
        // A complete merge shows 20,000 placed and 0 not found, so these counters tell whether the
        // time belongs to a full merge.
        state.counters["placed"] = merge.CodingAdded;
        state.counters["not_found"] = merge.CodingNotFound;
        state.counters["seconds"] = double(clock.elapsed()) / 1000;
        state.PauseTiming();
        merge.CloseOther();
        session.closeTheFile();
        state.ResumeTiming();
    }
    // Both hooks point at locals of this function, so they are cleared before those are destroyed.
    InstallCaseTableHost(nullptr);
    InstallNewProjectServices(nullptr);
}
// The projects are made once, ahead of the loop, so a single pass is the one that meets the master
// as it was made.
BENCHMARK(BM_MergeCodersCopy)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
