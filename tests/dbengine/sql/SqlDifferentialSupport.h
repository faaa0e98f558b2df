/*
 * Runs the same typed rows and the same SQL through two engines and reduces both results to
 * comparable text. CreateSources generates each table once, stores it through the engine's table
 * component and returns the identical rows as JSON. RunSqlite then hands that JSON and a whole
 * batch of statements to one Python process, while RunOurs executes one statement at a time in
 * this process. Both return TOutcome, whose rows are tab-joined canonical values, so a comparison
 * of engines is a comparison of strings. The tables must be created before RunOurs is called,
 * since its statements name them.
 */
#pragma once

// What the differential tests of the SQL layer share: the typed rows both engines are filled with,
// the tables of our engine, the statements run through our query component, and the SQLite side
// (python3's built-in module through QProcess) answering a file of statements.

#include "dbengine/components/ComponentTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/sql/ZORQuery.h"

#include "platform/dataset/Fields.h"

#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace sqldiff {

// With shares 6, 3 and 1, slots 0-5 go to the first table, 6-8 to the second and 9 to the third. A
// list walked this way needs shares adding up to 10, or the walk leaves the array; lists with
// share 0 choose their tables otherwise.
struct TSource {
    const char* Name;
    int Rows;
    int Share;  // of every 10 queries
};

// The count 11 is repeated as a literal wherever a word is drawn, so a change of length must be
// made there too. No word holds a tab or newline, which separate values and rows in the answers.
inline const char* const kWords[] = {"a", "ab", "abc", "b", "ba", "bab", "c", "cab", "bca", "aab", "cc"};

// The field order is also the column order: the table definition, the appended records, the JSON
// arrays and SQLite's CREATE TABLE all match it by position.
struct TRow {
    int ID = 0;
    int K = 0;  // duplicate keys, indexed
    std::optional<int> I;
    std::optional<double> F;
    std::optional<QString> S;
    QString T;  // never null
};

// Equal arguments give equal rows within one standard library; the distribution and the shuffle
// may give others elsewhere. An added or removed draw changes every row after it.
inline std::vector<TRow> MakeRows(int Count, unsigned Seed) {
    std::mt19937 rng(Seed);
    // n must be at least 1, because 0 - 1 wraps to the largest unsigned value.
    const auto below = [&](unsigned n) { return int(std::uniform_int_distribution<unsigned>(0, n - 1)(rng)); };
    std::vector<TRow> rows;
    for (int r = 0; r < Count; ++r) {
        TRow row;
        row.ID = r + 1;
        // About eight rows share a key: 100 rows draw from 0..11, 60 rows from 0..6. The minimum
        // of 2 keeps more than one key possible in tiny tables.
        row.K = below(unsigned(std::max(2, Count / 8)));
        if (below(5)) row.I = below(21) - 10;
        // Quarter steps from -5 to 5 are exact in binary, so neither engine starts from a rounded
        // value.
        if (below(5)) row.F = (below(41) - 20) * 0.25;
        if (below(5)) row.S = QString::fromLatin1(kWords[below(11)]);
        row.T = QString::fromLatin1(kWords[below(11)]);
        rows.push_back(row);
    }
    // Stored in another order than their IDs, so that the physical order decides nothing.
    std::vector<int> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<TRow> stored;
    stored.reserve(rows.size());
    for (int i : order) stored.push_back(rows[size_t(i)]);
    return stored;
}

// A value as both sides print it (rule 8).
inline QString Canonical(const QVariant& v) {
    // Tested before the type, since a null variant can still carry one and would print as a value
    // such as "D:0".
    if (v.isNull()) return QStringLiteral("N");
    switch (v.typeId()) {
        case QMetaType::QString: return QStringLiteral("S:") + v.toString();
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Short:
        case QMetaType::UShort:
            // Must stay in step with canon() in the script. An integer 3 and a double 3.0 both
            // give "D:3".
            return QStringLiteral("D:") + QString::asprintf("%.12g", v.toDouble());
        default:
            // The script never writes this prefix, so an unexpected field type shows up as a
            // mismatch.
            return QStringLiteral("?:") + v.toString();
    }
}

struct TOutcome {
    QString Error;  // empty when the statement ran
    QStringList Rows;
};

inline QString Describe(const TOutcome& o, bool Ordered) {
    if (!o.Error.isEmpty()) return QStringLiteral("  error: ") + o.Error + u'\n';
    // Sorted as a copy, in the way the tests sort unordered results, so that the two listings line
    // up.
    QStringList rows = o.Rows;
    if (!Ordered) rows.sort();
    QString text = QStringLiteral("  %1 rows\n").arg(rows.size());
    for (int i = 0; i < rows.size() && i < 30; ++i) text += QStringLiteral("    ") + rows[i] + u'\n';
    if (rows.size() > 30) text += QStringLiteral("    ...\n");
    return text;
}

// The SQLite side: builds the tables from a JSON file and answers each statement of a file, one a
// line, with a line "#count" (or "#!message") followed by the rows.
inline const char* const kPythonScript = R"PY(
import json, sqlite3, sys
data = json.load(open(sys.argv[1], encoding='utf-8'))
db = sqlite3.connect(':memory:')
db.execute('PRAGMA case_sensitive_like = ON')
for name, rows in data.items():
    db.execute('CREATE TABLE %s (ID INTEGER, K INTEGER, I INTEGER, F REAL, S TEXT, T TEXT)' % name)
    db.execute('CREATE INDEX %s_k ON %s (K)' % (name, name))
    db.executemany('INSERT INTO %s VALUES (?, ?, ?, ?, ?, ?)' % name, rows)
def canon(v):
    if v is None:
        return 'N'
    if isinstance(v, str):
        return 'S:' + v
    return 'D:' + ('%.12g' % v)
out = open(sys.argv[3], 'w', encoding='utf-8')
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    try:
        rows = db.execute(line).fetchall()
    except Exception as e:
        out.write('#!' + str(e).replace('\n', ' ') + '\n')
        continue
    out.write('#%d\n' % len(rows))
    for r in rows:
        out.write('\t'.join(canon(v) for v in r) + '\n')
out.close()
)PY";


class TSqlDifferentialTest : public comptest::TComponentTest {
protected:
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db(QStringLiteral("diff.sup")));
        database = NewDatabase(QStringLiteral("DIFF"), db(QStringLiteral("diff.sup")));
        database->Open();
    }

    void TearDown() override {
        // Released first, so the database is gone before the base class tears down its own state.
        database.reset();
        TComponentTest::TearDown();
    }

    void CreateTable(const TSource& Source, const std::vector<TRow>& Rows) {
        auto table = NewTable(QStringLiteral("DIFF"), QString::fromLatin1(Source.Name));
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("ID"), aftInteger);
        f.Add(QStringLiteral("K"), aftInteger);
        f.Add(QStringLiteral("I"), aftInteger);
        f.Add(QStringLiteral("F"), aftDouble);
        f.Add(QStringLiteral("S"), aftString, 10);
        f.Add(QStringLiteral("T"), aftString, 10);
        table->CreateTable();
        table->AddIndex(QStringLiteral("ByK"), QStringLiteral("K"));
        table->Open();
        database->StartTransaction();
        for (const TRow& r : Rows)
            table->AppendRecord({r.ID, r.K, r.I ? QVariant(*r.I) : QVariant(), r.F ? QVariant(*r.F) : QVariant(),
                                 r.S ? QVariant(*r.S) : QVariant(), r.T});
        database->Commit();
        table->Close();
    }

    // An exception becomes the outcome's Error, so one failing statement does not end the run.
    // Rows read before the failure stay in Rows, hence callers must check Error as well.
    TOutcome RunOurs(const QString& Sql) {
        TOutcome out;
        TZORQuery query;
        query.SetDatabaseName(QStringLiteral("DIFF"));
        query.SetSQL(Sql);
        try {
            query.Open();
            const int n = query.Fields().Count();
            for (query.First(); !query.Eof(); query.Next()) {
                QStringList values;
                for (int i = 0; i < n; ++i) values << Canonical(query.Fields().Fields(i)->Value());
                out.Rows << values.join(u'\t');
            }
            query.Close();
        } catch (const EZORException& e) {
            out.Error = e.Message();
        } catch (const std::exception& e) {
            out.Error = QString::fromUtf8(e.what());
        }
        return out;
    }


    // Creates every source table here with rows of its own seed and returns them as SQLite's data.
    QJsonObject CreateSources(const TSource* Sources, size_t Count, unsigned Seed) {
        QJsonObject data;
        for (size_t s = 0; s < Count; ++s) {
            // Seed 31 gives the tables 31, 32 and 33, so equal sizes would still hold different
            // rows.
            const std::vector<TRow> rows = MakeRows(Sources[s].Rows, Seed++);
            CreateTable(Sources[s], rows);
            QJsonArray json;
            // A default QJsonValue is JSON null, which Python binds as NULL. A whole F may travel
            // as an integer; the REAL column makes it floating again.
            for (const TRow& r : rows)
                json.append(QJsonArray{r.ID, r.K, r.I ? QJsonValue(*r.I) : QJsonValue(),
                                       r.F ? QJsonValue(*r.F) : QJsonValue(), r.S ? QJsonValue(*r.S) : QJsonValue(),
                                       r.T});
            data.insert(QString::fromLatin1(Sources[s].Name), json);
        }
        return data;
    }

    // SQLite's outcome of every statement over Data; an empty list (with a failure recorded) when
    // the peer could not run.
    std::vector<TOutcome> RunSqlite(const QString& Python, const QJsonObject& Data, const QStringList& Statements) {
        const QString dataFile = path(QStringLiteral("data.json"));
        const QString queryFile = path(QStringLiteral("queries.sql"));
        const QString answerFile = path(QStringLiteral("answers.txt"));
        {
            // Both files live in this block so that they are flushed and closed before Python
            // opens them.
            QFile f(dataFile);
            if (!f.open(QIODevice::WriteOnly)) return Failed("cannot write the data file");
            f.write(QJsonDocument(Data).toJson(QJsonDocument::Compact));
            QFile q(queryFile);
            if (!q.open(QIODevice::WriteOnly)) return Failed("cannot write the statements");
            // The script takes each line as a statement, so a statement must not contain a line
            // break.
            for (const QString& s : Statements) q.write((s + u'\n').toUtf8());
        }
        QProcess p;
        // After -c the paths arrive as sys.argv[1] to [3], in this order.
        p.start(Python, {QStringLiteral("-c"), QString::fromLatin1(kPythonScript), dataFile, queryFile, answerFile});
        if (!p.waitForStarted(30000) || !p.waitForFinished(600000)) return Failed("python3 did not run");
        // A refused statement does not end here, as the script reports it in the answers; a
        // nonzero code means the script itself failed.
        if (p.exitCode() != 0) return Failed(p.readAllStandardError().toStdString().c_str());
        std::vector<TOutcome> theirs;
        QFile f(answerFile);
        if (!f.open(QIODevice::ReadOnly)) return Failed("no answers");
        const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
        // "#2", "D:1", "N" is one outcome of two rows: the count tells how many lines to take. The
        // empty string after the final newline is skipped as a head.
        for (int i = 0; i < lines.size();) {
            const QString head = lines[i++];
            if (head.isEmpty()) continue;
            if (!head.startsWith(u'#')) return Failed("malformed answers");
            TOutcome o;
            if (head.startsWith(QStringLiteral("#!"))) {
                o.Error = head.mid(2);
            } else {
                const int n = head.mid(1).toInt();
                for (int r = 0; r < n && i < lines.size(); ++r) o.Rows << lines[i++];
            }
            theirs.push_back(o);
        }
        // Outcomes are matched to statements by position only, so a differing count would pair
        // them wrongly.
        if (theirs.size() != size_t(Statements.size())) return Failed("answers and statements differ in number");
        return theirs;
    }

    // ADD_FAILURE does not stop the test; the empty list does, through the callers' size
    // assertion.
    static std::vector<TOutcome> Failed(const char* Why) {
        ADD_FAILURE() << Why;
        return {};
    }

    std::unique_ptr<TZORDatabase> database;
};

}  // namespace sqldiff


