// The project package cycle next to plain libzip on the same members: writing every member
// into a new package, and extracting a package into a working folder. The members are a memo
// file of documents, a case table and a support database, KV_BENCH_PACKAGE_MB megabytes in all
// (64 by default; 1024 gives the size of a project of 50,000 cases with 20,000 documents).

#include "core/KMiscFolders.h"
#include "core/ProjectPackage.h"

#include <zip.h>

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Writes three files of random words into a temporary folder, then times packing and unpacking
// them through ProjectPackage and through direct libzip calls. The files are made once, at the
// first call of members(), and the object that owns the temporary folder lives until the process
// ends, so the paths stay valid for all four benchmarks. Both unpacking benchmarks read a package
// written by zipDirectly, so they start from the same kind of archive. Throughput is reported on
// the uncompressed size.
struct Members {
    QTemporaryDir dir;
    QString folder;
    QStringList files;
};

qint64 totalBytes() {
    const char* mb = std::getenv("KV_BENCH_PACKAGE_MB");
    // atoll gives 0 for text that is not a number, and zero or a negative value falls back to 64
    // below.
    const qint64 n = mb ? std::atoll(mb) : 64;
    return (n > 0 ? n : 64) * 1024 * 1024;
}

// Text-like bytes, so that deflate works as hard as it does on documents.
void writeMember(const QString& path, qint64 size, unsigned seed) {
    static const char* const words[] = {"interview ", "the ", "participant ", "said ", "that ", "coding ",
                                        "theme ", "of ", "and ", "research ", "data ", "case "};
    // A fixed seed repeats the same words in every run, which keeps compression times comparable.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pick(0, 11);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) std::abort();
    QByteArray chunk;
    while (file.size() < size) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) chunk += words[pick(rng)];
        // A chunk is at least 1 MiB, and the last one is cut to what is left, so the file ends at
        // exactly size bytes. For 3,355,443 bytes that means three whole chunks and a fourth cut
        // to about 0.2 MB.
        file.write(chunk.left(static_cast<qsizetype>(qMin<qint64>(chunk.size(), size - file.size()))));
    }
}

Members& members() {
    static Members m = [] {
        Members made;
        made.folder = made.dir.path() + QStringLiteral("/work/");
        QDir().mkpath(made.folder);
        const qint64 total = totalBytes();
        // Multiplying before dividing keeps the percentages precise, though each division drops a
        // fraction: for 64 MB the three sizes add up to 67,108,863, one byte less than the total.
        writeMember(made.folder + QStringLiteral("KVDProj.FPT"), total * 80 / 100, 1);
        writeMember(made.folder + QStringLiteral("KVDProj.DBF"), total * 15 / 100, 2);
        writeMember(made.folder + QStringLiteral("KVDProj.SUP"), total * 5 / 100, 3);
        made.files = {QStringLiteral("KVDProj.FPT"), QStringLiteral("KVDProj.DBF"), QStringLiteral("KVDProj.SUP")};
        return made;
    }();
    return m;
}

void zipDirectly(const QString& target, const Members& m) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const QString& name : m.files) {
        // This records the path without reading the file; start 0 and length −1 stand for the
        // whole file. The source file must therefore stay in place until zip_close.
        zip_source_t* source = zip_source_file(archive, QFile::encodeName(m.folder + name).constData(), 0, -1);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // Sets deflate at level 9, the slowest and strongest, for the entry just added.
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    // Reading, compressing and writing happen here, so this is the call that carries most of the
    // cost and whose result tells whether the archive was written.
    if (zip_close(archive) != 0) std::abort();
}

void unzipDirectly(const QString& package, const QString& folder) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(package).constData(), ZIP_RDONLY, &error);
    std::vector<char> buffer(1 << 16);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        // The entry name is appended as it stands, so folder must end in a slash and already
        // exist. zipDirectly stores plain file names, so no subfolders are needed.
        QFile out(folder + QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0)));
        if (!out.open(QIODevice::WriteOnly)) std::abort();
        zip_int64_t n;
        while ((n = zip_fread(entry, buffer.data(), buffer.size())) > 0) out.write(buffer.data(), n);
        zip_fclose(entry);
    }
    // Closes the archive without writing anything back, which suits one that was only read.
    zip_discard(archive);
}

void BM_PackageSave(benchmark::State& state) {
    Members& m = members();
    const QString target = m.dir.path() + QStringLiteral("/Study.hprj");
    for (auto _ : state) {
        ProjectPackage::WriteRequest request;
        request.packageFile = target;
        request.sourceFolder = m.folder;
        request.members = ProjectPackage::SaveOrder();
        request.rewriteAll = true;
        // From the second iteration on, the target exists from the one before.
        request.replace = true;
        ProjectPackage::Write(request);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes());
}

void BM_PlainZip(benchmark::State& state) {
    Members& m = members();
    const QString target = m.dir.path() + QStringLiteral("/plain.zip");
    // ZIP_TRUNCATE drops the entries of an existing file, so each iteration compresses every
    // member again.
    for (auto _ : state) zipDirectly(target, m);
    state.SetBytesProcessed(state.iterations() * totalBytes());
}

void BM_PackageOpen(benchmark::State& state) {
    Members& m = members();
    const QString package = m.dir.path() + QStringLiteral("/open.hprj");
    // Made before the loop and therefore not timed.
    zipDirectly(package, m);
    const QString folder = m.dir.path() + QStringLiteral("/extracted/");
    for (auto _ : state) ProjectPackage::Extract(package, folder, {});
    state.SetBytesProcessed(state.iterations() * totalBytes());
}

void BM_PlainUnzip(benchmark::State& state) {
    Members& m = members();
    const QString package = m.dir.path() + QStringLiteral("/open.hprj");
    zipDirectly(package, m);
    const QString folder = m.dir.path() + QStringLiteral("/plain/");
    // unzipDirectly does not create its folder; without this the first output file could not be
    // opened and the process would abort.
    QDir().mkpath(folder);
    for (auto _ : state) unzipDirectly(package, folder);
    state.SetBytesProcessed(state.iterations() * totalBytes());
}

BENCHMARK(BM_PackageSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainZip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PackageOpen)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainUnzip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
