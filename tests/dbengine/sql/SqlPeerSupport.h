#pragma once

// What the differential tests against sqlite3 share: the typed rows both engines are filled with,
// the generator of search conditions written once for each engine (the rules they follow are
// listed at the top of SqlDifferentialTest.cpp), the printing of values both sides agree on, and
// running the peer's script through python3.

#include "dbengine/components/ZORDatabase.h"
#include "dbengine/components/ZORTable.h"
#include "dbengine/sql/SqlDifferentialSupport.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMetaType>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <random>
#include <vector>

namespace sqlpeer {

// The rows and the printing of values are the single-table harness's own.
using sqldiff::Canonical;
using sqldiff::kWords;
using sqldiff::MakeRows;
using sqldiff::TRow;

// Creates Table (named, not yet existing) with the columns ID, K, I, F, S, T and an index on K,
// and fills it with Rows in one transaction of Database.
inline void CreateEngineTable(TZORTable& Table, TZORDatabase& Database, const std::vector<TRow>& Rows) {
    TZORAdvFieldDefs& f = Table.AdvFieldDefs();
    f.Add(QStringLiteral("ID"), aftInteger);
    f.Add(QStringLiteral("K"), aftInteger);
    f.Add(QStringLiteral("I"), aftInteger);
    f.Add(QStringLiteral("F"), aftDouble);
    f.Add(QStringLiteral("S"), aftString, 10);
    f.Add(QStringLiteral("T"), aftString, 10);
    Table.CreateTable();
    Table.AddIndex(QStringLiteral("ByK"), QStringLiteral("K"));
    Table.Open();
    Database.StartTransaction();
    for (const TRow& r : Rows)
        Table.AppendRecord({r.ID, r.K, r.I ? QVariant(*r.I) : QVariant(), r.F ? QVariant(*r.F) : QVariant(),
                            r.S ? QVariant(*r.S) : QVariant(), r.T});
    Database.Commit();
    Table.Close();
}

// The rows as the JSON arrays the peer's script inserts.
inline QJsonArray RowsAsJson(const std::vector<TRow>& Rows) {
    QJsonArray json;
    for (const TRow& r : Rows)
        json.append(QJsonArray{r.ID, r.K, r.I ? QJsonValue(*r.I) : QJsonValue(), r.F ? QJsonValue(*r.F) : QJsonValue(),
                               r.S ? QJsonValue(*r.S) : QJsonValue(), r.T});
    return json;
}

struct TCondition {
    QString Ours;
    QString Sqlite;
};

// Search conditions over the columns ID, K, I, F, S, T, each written for both engines.
class TConditionGenerator {
public:
    explicit TConditionGenerator(unsigned Seed) : rng(Seed) {}

    unsigned Below(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng); }

    QString Op() {
        static const char* ops[] = {"=", "<>", "<", ">", "<=", ">="};
        return QString::fromLatin1(ops[Below(6)]);
    }
    QString Int(int Range) { return QString::number(int(Below(unsigned(2 * Range + 1))) - Range); }
    QString Text() { return u'\'' + QString::fromLatin1(kWords[Below(11)]) + u'\''; }
    QString Numeric() {
        switch (Below(6)) {
            case 0: return QStringLiteral("I");
            case 1: return QStringLiteral("K");
            case 2: return QStringLiteral("I + K");
            case 3: return QStringLiteral("I * 2 - K");
            case 4: return QStringLiteral("K / 3");
            default: return QStringLiteral("-I");
        }
    }
    QString Pattern() {
        static const char* parts[] = {"a", "b", "c", "_", "%"};
        QString p;
        const int n = 1 + int(Below(4));
        for (int i = 0; i < n; ++i) {
            const QString part = QString::fromLatin1(parts[Below(5)]);
            if (part == u'%' && p.endsWith(u'%')) continue;
            p += part;
        }
        return u'\'' + p + u'\'';
    }

    TCondition Condition(int Depth) {
        switch (Depth <= 0 ? Below(6) : Below(9)) {
            case 6: {
                const TCondition a = Condition(Depth - 1), b = Condition(Depth - 1);
                return {u'(' + a.Ours + QStringLiteral(" AND ") + b.Ours + u')',
                        u'(' + a.Sqlite + QStringLiteral(" AND ") + b.Sqlite + u')'};
            }
            case 7: {
                const TCondition a = Condition(Depth - 1), b = Condition(Depth - 1);
                return {u'(' + a.Ours + QStringLiteral(" OR ") + b.Ours + u')',
                        u'(' + a.Sqlite + QStringLiteral(" OR ") + b.Sqlite + u')'};
            }
            case 8: {
                const TCondition a = Condition(Depth - 1);
                return {QStringLiteral("NOT (") + a.Ours + u')', QStringLiteral("NOT (") + a.Sqlite + u')'};
            }
            default:
                return Atom();
        }
    }

    TCondition Atom() {
        switch (Below(12)) {
            case 0: {  // rule 1
                const QString c = Numeric() + u' ' + Op() + u' ' + (Below(3) == 0 ? Numeric() : Int(12));
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 1: {
                const QString c = QStringLiteral("F ") + Op() + QStringLiteral(" %1.5").arg(int(Below(9)) - 4);
                return {c, QStringLiteral("coalesce(") + c + QStringLiteral(", 0)")};
            }
            case 2: {  // rule 2
                const QString op = Op(), k = Text();
                const bool nullHolds = op == u"<>" || op == u"<" || op == u"<=";
                return {QStringLiteral("S ") + op + u' ' + k,
                        QStringLiteral("(CASE WHEN S IS NULL THEN %1 ELSE S %2 %3 END)").arg(nullHolds ? 1 : 0).arg(op, k)};
            }
            case 3: {
                const QString c = QStringLiteral("T ") + Op() + u' ' + Text();
                return {c, c};
            }
            case 4: {
                static const char* cols[] = {"I", "K", "S", "F"};
                const QString c = QString::fromLatin1(cols[Below(4)]) +
                                  (Below(2) ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
                return {c, c};
            }
            case 5: {
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) + QStringLiteral(" BETWEEN ") +
                                  Int(10) + QStringLiteral(" AND ") + Int(10);
                return {c, c};
            }
            case 6: {
                QStringList list;
                const int n = 1 + int(Below(4));
                for (int i = 0; i < n; ++i) list << Int(10);
                const QString c = Numeric() + (Below(2) ? QStringLiteral(" NOT") : QString()) + QStringLiteral(" IN (") +
                                  list.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 7: {
                QStringList list;
                const int n = 1 + int(Below(3));
                for (int i = 0; i < n; ++i) list << Text();
                const QString c = QStringLiteral("S IN (") + list.join(QStringLiteral(", ")) + u')';
                return {c, c};
            }
            case 8: {  // rule 3
                const QString c = QStringLiteral("T") + (Below(3) == 0 ? QStringLiteral(" NOT") : QString()) +
                                  QStringLiteral(" LIKE ") + Pattern();
                return {c, c};
            }
            case 9: {  // the indexed key: an equality or a range the leaf may read through its index
                const QString c = Below(2) ? QStringLiteral("K = ") + QString::number(Below(40))
                                           : QStringLiteral("K BETWEEN %1 AND %2").arg(Below(30)).arg(Below(60));
                return {c, c};
            }
            case 10: {
                const QString c = QStringLiteral("ID ") + Op() + u' ' + QString::number(Below(120));
                return {c, c};
            }
            default: {
                const QString c = QStringLiteral("T || 'x' ") + Op() + u' ' + Text();
                return {c, c};
            }
        }
    }


protected:
    std::mt19937 rng;
};

// Runs Script with python3 and the given arguments; an empty text when it ran and exited with 0,
// else what went wrong. Empty Python: python3 is not installed.
inline QString RunPython(const QString& Python, const char* Script, const QStringList& Arguments) {
    QProcess p;
    p.start(Python, QStringList{QStringLiteral("-c"), QString::fromLatin1(Script)} + Arguments);
    if (!p.waitForStarted(30000)) return QStringLiteral("python3 did not start");
    if (!p.waitForFinished(300000)) return QStringLiteral("python3 did not finish");
    if (p.exitCode() != 0) return QString::fromLocal8Bit(p.readAllStandardError());
    return QString();
}

inline QString PythonPath() { return QStandardPaths::findExecutable(QStringLiteral("python3")); }

}  // namespace sqlpeer
