// Scripts of statements in the style of the well-known SQL logic test files, run whole through the
// query component and through the sqlite3 shell (in memory) on the same text, interleaved one
// script each per round; the counters give the median CPU milliseconds of the SELECTs of each
// ("ratio": ours over the shell's) and of the statements that make the tables.
//   Joins     64 tables t1..t64 (aN INTEGER PRIMARY KEY, bN INTEGER, xN VARCHAR(40)) of 10 rows,
//             then 400 SELECTs over 2 to 64 of them, named without their table and listed in a
//             random order, linked by aI = bJ equalities as a random tree, some with a constant.
//   Single    one table t1(a, b, c, d, e) of 30 rows, then 600 SELECTs of the single-table kinds:
//             arithmetic, CASE, BETWEEN, scalar subqueries and EXISTS, ORDER BY. (A subquery
//             over "t1 AS x" that names the outer "t1.b" is left out: the engine answers "t1.b"
//             from the aliased inner table, where the shell reads the outer row.)
// The shell's CPU time is the child's as the system counts it, its start included (about 1 ms).
// KV_SCRIPT_KEEP=1 leaves the script files in the working folder for runs outside the bench.
#include "dbengine/components/ZORDatabase.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/engine/ZOREngine.h"
#include "dbengine/engine/ZORLocalSession.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/Fields.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

class TRandom {
public:
    explicit TRandom(unsigned Seed) : FRng(Seed) {}
    int Below(int N) { return int(FRng() % unsigned(N)); }
    template <class T>
    void Shuffle(std::vector<T>& V) { std::shuffle(V.begin(), V.end(), FRng); }

private:
    std::mt19937 FRng;
};

QStringList JoinScript() {
    constexpr int kTables = 64, kRows = 10, kQueries = 400;
    TRandom rng(5);
    QStringList out;
    for (int t = 1; t <= kTables; ++t) {
        out << QStringLiteral("CREATE TABLE t%1(a%1 INTEGER PRIMARY KEY, b%1 INTEGER, x%1 VARCHAR(40))").arg(t);
        std::vector<int> b(kRows);
        std::iota(b.begin(), b.end(), 1);
        rng.Shuffle(b);
        for (int r = 1; r <= kRows; ++r)
            out << QStringLiteral("INSERT INTO t%1 VALUES(%2,%3,'table t%1 row %2')").arg(t).arg(r).arg(b[size_t(r - 1)]);
    }
    for (int q = 0; q < kQueries; ++q) {
        // Most queries join a few tables, some many, as the original files do.
        const int n = q % 20 == 19 ? 32 + rng.Below(33) : 2 + rng.Below(q % 3 == 0 ? 15 : 6);
        std::vector<int> tables(kTables);
        std::iota(tables.begin(), tables.end(), 1);
        rng.Shuffle(tables);
        tables.resize(size_t(n));
        QStringList select, from, where;
        for (int i = 0; i < n; ++i) {
            if (select.size() < 4 || rng.Below(4) == 0) select << QStringLiteral("x%1").arg(tables[size_t(i)]);
            from << QStringLiteral("t%1").arg(tables[size_t(i)]);
        }
        for (int i = 1; i < n; ++i) {
            const int other = tables[size_t(rng.Below(i))], self = tables[size_t(i)];
            where << (rng.Below(2) ? QStringLiteral("a%1=b%2").arg(self).arg(other)
                                   : QStringLiteral("b%1=a%2").arg(other).arg(self));
        }
        if (rng.Below(3) == 0) where << QStringLiteral("a%1=%2").arg(tables[size_t(rng.Below(n))]).arg(1 + rng.Below(kRows));
        if (rng.Below(4) == 0)
            where << QStringLiteral("b%1 IN (%2,%3,%4)")
                         .arg(tables[size_t(rng.Below(n))])
                         .arg(1 + rng.Below(kRows))
                         .arg(1 + rng.Below(kRows))
                         .arg(1 + rng.Below(kRows));
        std::vector<QString> f(from.begin(), from.end()), w(where.begin(), where.end());
        rng.Shuffle(f);
        rng.Shuffle(w);
        out << QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                   .arg(select.join(QLatin1Char(',')), QStringList(f.begin(), f.end()).join(QLatin1Char(',')),
                        QStringList(w.begin(), w.end()).join(QStringLiteral(" AND ")));
    }
    return out;
}

QStringList SingleScript() {
    constexpr int kRows = 30, kQueries = 600;
    TRandom rng(11);
    QStringList out;
    out << QStringLiteral("CREATE TABLE t1(a INTEGER, b INTEGER, c INTEGER, d INTEGER, e INTEGER)");
    for (int r = 0; r < kRows; ++r) {
        const int base = 100 + r * 5;
        std::vector<int> v{base, base + 1, base + 2, base + 3, base + 4};
        rng.Shuffle(v);
        out << QStringLiteral("INSERT INTO t1(a,b,c,d,e) VALUES(%1,%2,%3,%4,%5)").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]).arg(v[4]);
    }
    const QStringList columns{QStringLiteral("a+b*2+c*3+d*4+e*5"),
                              QStringLiteral("CASE WHEN c>(SELECT avg(c) FROM t1) THEN a*2 ELSE b*10 END"),
                              QStringLiteral("(a+b+c+d+e)/5"),
                              QStringLiteral("(SELECT count(*) FROM t1 WHERE b<125)"),
                              QStringLiteral("abs(b-c)"),
                              QStringLiteral("a-b"),
                              QStringLiteral("CASE a+1 WHEN b THEN 111 WHEN c THEN 222 WHEN d THEN 333 ELSE 555 END"),
                              QStringLiteral("d-e"),
                              QStringLiteral("c-d"),
                              QStringLiteral("a"),
                              QStringLiteral("e")};
    const QStringList conditions{QStringLiteral("c BETWEEN b-2 AND d+2"),
                                 QStringLiteral("d>e"),
                                 QStringLiteral("a>b"),
                                 QStringLiteral("EXISTS(SELECT 1 FROM t1 WHERE b>200)"),
                                 QStringLiteral("e+d BETWEEN a+b-10 AND c+130"),
                                 QStringLiteral("c>d"),
                                 QStringLiteral("b>c"),
                                 QStringLiteral("(e>a AND e<b)"),
                                 QStringLiteral("d NOT BETWEEN 110 AND 150"),
                                 QStringLiteral("(a>b-2 AND a<b+2)"),
                                 QStringLiteral("c>(SELECT avg(c) FROM t1)")};
    for (int q = 0; q < kQueries; ++q) {
        QStringList select, where;
        const int n = 1 + rng.Below(5);
        for (int i = 0; i < n; ++i) select << columns[rng.Below(int(columns.size()))];
        const int w = rng.Below(4);
        for (int i = 0; i < w; ++i) where << conditions[rng.Below(int(conditions.size()))];
        QString sql = QStringLiteral("SELECT ") + select.join(QLatin1Char(',')) + QStringLiteral(" FROM t1");
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where.join(rng.Below(2) ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        QStringList order;
        for (int i = 1; i <= n; ++i) order << QString::number(i);
        sql += QStringLiteral(" ORDER BY ") + order.join(QLatin1Char(','));
        out << sql;
    }
    return out;
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double ChildrenCpuMs() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Every round gets a database of its own, so that the script's CREATE TABLEs start from nothing.
class TOurs {
public:
    TOurs() {
        if (!FDir.isValid()) throw std::runtime_error("no temporary folder");
        const QString temp = FDir.filePath(QStringLiteral("temp"));
        QDir().mkpath(temp);
        SetZORTempFolder(temp);
        ResetZORLocalSession();
    }
    ~TOurs() {
        ZORStopEngine();
        ResetZORLocalSession();
    }
    // The rows every SELECT returned, and the CPU time of the statements that make the tables
    // (Setup) and of the SELECTs (Ms).
    qint64 Run(const QStringList& Script, double& Setup, double& Ms) {
        const QString file = FDir.filePath(QStringLiteral("script%1.sup").arg(++FRound));
        {
            TZORDatabase creator(ZORDefaultSession());
            creator.SetDatabaseName(QStringLiteral("creator"));
            creator.SetDatabaseFileName(file);
            creator.CreateDatabase();
        }
        TZORDatabase database(ZORDefaultSession());
        database.SetDatabaseName(QStringLiteral("SCRIPT"));
        database.SetDatabaseFileName(file);
        database.Open();
        qint64 rows = 0;
        Setup = Ms = 0;
        for (const QString& sql : Script) {
            const double start = CpuMs();
            TZORQuery query;
            query.SetDatabaseName(QStringLiteral("SCRIPT"));
            query.SetSQL(sql);
            if (!sql.startsWith(QLatin1String("SELECT"))) {
                query.ExecSQL();
                Setup += CpuMs() - start;
                continue;
            }
            query.Open();
            const int n = query.Fields().Count();
            for (query.First(); !query.Eof(); query.Next()) {
                for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(query.Fields().Fields(i)->Value());
                ++rows;
            }
            query.Close();
            Ms += CpuMs() - start;
        }
        database.Close();
        return rows;
    }

private:
    QTemporaryDir FDir;
    int FRound = 0;
};

// The shell reads the script from a file and prints every row; the rows are counted from its output.
qint64 RunShell(const QString& ScriptFile, double& Ms) {
    const QString output = ScriptFile + QStringLiteral(".out");
    QProcess p;
    p.setStandardInputFile(ScriptFile);
    p.setStandardOutputFile(output);
    const double before = ChildrenCpuMs();
    p.start(QStringLiteral("sqlite3"), {QStringLiteral(":memory:")});
    if (!p.waitForStarted(30000) || !p.waitForFinished(600000) || p.exitCode() != 0)
        throw std::runtime_error("sqlite3 did not run the script: " + p.readAllStandardError().toStdString());
    Ms = ChildrenCpuMs() - before;
    QFile f(output);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("no output of sqlite3");
    return f.readAll().count('\n');
}

QString WriteScript(const QStringList& Script, const QString& Name) {
    static QTemporaryDir dir;
    const bool keep = std::getenv("KV_SCRIPT_KEEP") != nullptr;
    const QString path = keep ? Name : dir.filePath(Name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the script");
    f.write((Script.join(QStringLiteral(";\n")) + QStringLiteral(";\n")).toUtf8());
    return path;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V.empty() ? 0 : V[V.size() / 2];
}

// The shell runs the whole script and, apart, the statements that make the tables: the SELECTs'
// time is the difference. Ours times each statement.
void Script(benchmark::State& State, const QStringList& Script, const char* Name) {
    TOurs ours;
    const QString file = WriteScript(Script, QString::fromLatin1(Name) + QStringLiteral(".sql"));
    QStringList setup;
    for (const QString& sql : Script)
        if (!sql.startsWith(QLatin1String("SELECT"))) setup << sql;
    const QString setupFile = WriteScript(setup, QString::fromLatin1(Name) + QStringLiteral("_setup.sql"));
    std::vector<double> o, s, os, ss;
    qint64 rows = 0, theirs = 0;
    try {
        for (auto _ : State) {
            double ms = 0, setupMs = 0, shellSetup = 0;
            rows = ours.Run(Script, setupMs, ms);
            o.push_back(ms);
            os.push_back(setupMs);
            theirs = RunShell(file, ms);
            RunShell(setupFile, shellSetup);
            s.push_back(std::max(1e-3, ms - shellSetup));
            ss.push_back(shellSetup);
        }
    } catch (const EZORException& e) {
        State.SkipWithError(e.Message().toStdString().c_str());
        return;
    } catch (const std::exception& e) {
        State.SkipWithError(e.what());
        return;
    }
    if (rows != theirs) State.SkipWithError("the engines return different row counts");
    State.counters["rows"] = double(rows);
    State.counters["ours_select_ms"] = Median(o);
    State.counters["shell_select_ms"] = Median(s);
    State.counters["ratio"] = Median(o) / std::max(1e-6, Median(s));
    State.counters["ours_setup_ms"] = Median(os);
    State.counters["shell_setup_ms"] = Median(ss);
}

void Joins(benchmark::State& State) { Script(State, JoinScript(), "joins"); }
void Single(benchmark::State& State) { Script(State, SingleScript(), "single"); }

}  // namespace

BENCHMARK(Joins)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(Single)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
