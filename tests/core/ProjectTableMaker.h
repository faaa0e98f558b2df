#pragma once

// A project-sized case table for the restructure test and its benchmark: a record id and
// `variables - 1` variables named V0001... (every twentieth a double, the one after it a
// short text, the others integers), filled with values computed from the record and field
// numbers, so that a restructured table can be checked record by record without a copy.
// The restructure adds and renames `changes` variables each, drops ten and reorders them all.

#include "core/CaseTableHost.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFormat.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace kvtest::project {

enum class Kind { Integer, Double, Text };

inline QString varName(int field) {
    return QStringLiteral("V%1").arg(field, 4, 10, QLatin1Char('0'));
}

inline Kind kindOf(int field) {
    return field % 20 == 0 ? Kind::Double : field % 20 == 1 ? Kind::Text : Kind::Integer;
}

// The value of a field (1 to variables - 1) in a record; false when the value is empty.
inline bool isEmptyValue(int field, quint32 record) {
    return (record + static_cast<quint32>(field)) % 97 == 0;
}
inline qint64 integerValue(int field, quint32 record) {
    return (static_cast<qint64>(record) * 31 + field * 7) % 100000 - 5000;
}
inline double doubleValue(int field, quint32 record) {
    return static_cast<double>((record * 13 + static_cast<quint32>(field)) % 4000) / 4.0;
}
inline QString textValue(int field, quint32 record) {
    return QString::number(record * 7 + static_cast<quint32>(field), 36).right(6);
}

// Writes the table at path through the table layer, record by record.
inline void makeTable(const QString& path, int variables, quint32 cases) {
    using namespace kv::dbf;
    std::vector<FieldSpec> specs;
    specs.push_back({QStringLiteral("R3C_N0"), FieldKind::Char, 12, 0, false});
    for (int f = 1; f < variables; ++f) {
        switch (kindOf(f)) {
            case Kind::Integer:
                specs.push_back({varName(f), FieldKind::Integer, 4, 0, true});
                break;
            case Kind::Double:
                specs.push_back({varName(f), FieldKind::Double, 8, 2, true});
                break;
            case Kind::Text:
                specs.push_back({varName(f), FieldKind::Char, 6, 0, false});
                break;
        }
    }
    DbfTable::createTable(path, specs);
    std::unique_ptr<kv::dbf::DbfFile> file = kv::dbf::DbfFile::open(path, false);
    std::vector<const DbfField*> fields;
    for (int i : file->visible()) fields.push_back(&file->fields()[i]);
    for (quint32 r = 1; r <= cases; ++r) {
        QByteArray rec = file->blankRecord();
        file->setText(rec, *fields[0], QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0')));
        for (int f = 1; f < variables; ++f) {
            if (isEmptyValue(f, r)) {
                file->clear(rec, *fields[f]);
                continue;
            }
            switch (kindOf(f)) {
                case Kind::Integer:
                    file->setInteger(rec, *fields[f], integerValue(f, r));
                    break;
                case Kind::Double:
                    file->setNumber(rec, *fields[f], doubleValue(f, r));
                    break;
                case Kind::Text:
                    file->setText(rec, *fields[f], textValue(f, r));
                    break;
            }
        }
        file->appendRecord(rec);
    }
    file->flush();
}

struct Plan {
    std::map<QString, QString> renamed;  // old name -> new name
    QStringList dropped, added;
    QStringList order;  // the variable order asked for at the end, without the record id
};

inline Plan makePlan(int variables, int changes) {
    Plan p;
    for (int i = 1; i <= changes; ++i) {
        p.renamed[varName(10 + i)] = QStringLiteral("REN%1").arg(i, 2, 10, QLatin1Char('0'));
        p.added << QStringLiteral("NEW%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    for (int i = 1; i <= 10; ++i) p.dropped << varName(40 + i);
    for (int f = 1; f < variables; ++f) {
        const QString n = varName(f);
        if (p.dropped.contains(n)) continue;
        const auto r = p.renamed.find(n);
        p.order << (r == p.renamed.end() ? n : r->second);
    }
    p.order << p.added;
    std::mt19937 random(20261213);
    std::shuffle(p.order.begin(), p.order.end(), random);
    return p;
}

// Checks every value of the restructured table against the values it was made with; returns
// the first difference, or an empty text.
inline QString verify(const QString& path, int variables, quint32 cases, const Plan& plan) {
    using namespace kv::dbf;
    std::unique_ptr<kv::dbf::DbfFile> file = kv::dbf::DbfFile::open(path, true);
    if (file->recordCount() != cases) return QStringLiteral("record count %1").arg(file->recordCount());
    std::map<QString, int> sourceOf;  // current name -> original field number (0 for new)
    for (int f = 1; f < variables; ++f) {
        const auto r = plan.renamed.find(varName(f));
        sourceOf[r == plan.renamed.end() ? varName(f) : r->second] = f;
    }
    for (const QString& a : plan.added) sourceOf[a] = 0;
    std::vector<const DbfField*> fields;
    std::vector<int> sources;
    QStringList names;
    for (int i : file->visible()) {
        const DbfField& f = file->fields()[i];
        names << QString::fromLatin1(f.name);
        fields.push_back(&f);
        sources.push_back(names.last() == QStringLiteral("R3C_N0") ? -1 : sourceOf.at(names.last()));
    }
    if (names != QStringList{QStringLiteral("R3C_N0")} + plan.order)
        return QStringLiteral("field order ") + names.mid(0, 8).join(u',');
    for (quint32 r = 1; r <= cases; ++r) {
        const char* rec = file->record(r);
        for (size_t j = 0; j < fields.size(); ++j) {
            const DbfField& f = *fields[j];
            const int s = sources[j];
            const QString where = QStringLiteral("record %1 field %2").arg(r).arg(names[int(j)]);
            if (s < 0) {
                if (file->text(rec, f) != QStringLiteral("K%1").arg(r, 9, 10, QLatin1Char('0'))) return where;
                continue;
            }
            if (s == 0 || isEmptyValue(s, r)) {
                if (!file->isNull(rec, f) && !file->isBlank(rec, f)) return where + QStringLiteral(" not empty");
                continue;
            }
            bool same = false;
            switch (kindOf(s)) {
                case Kind::Integer:
                    same = !file->isNull(rec, f) && file->integer(rec, f) == integerValue(s, r);
                    break;
                case Kind::Double:
                    same = !file->isNull(rec, f) && file->number(rec, f) == doubleValue(s, r);
                    break;
                case Kind::Text:
                    same = file->text(rec, f) == textValue(s, r);
                    break;
            }
            if (!same) return where;
        }
    }
    return QString();
}

// The restructure as the variable commands do it, on the case table the host holds open: the
// descriptors follow each step, and borrowed-label links are kept by name around the steps
// that move fields.
// `step` is told the name of each phase after it ran (for timing).
inline void restructure(TAdsTable& table, const Plan& plan, const std::function<void(const char*)>& step) {
    for (const QString& a : plan.added) fastdb::AddDbaseField(QString(), a, QStringLiteral("I"), 4, 0);
    KMisc::ReadStructure(table);
    step("add");
    for (const auto& [from, to] : plan.renamed) {
        fastdb::RenameField(table.FileName(), from, to, fastdb::GetFieldStr(from));
        KMisc::GetVar(from)->Name = to;
    }
    KMisc::SaveStructure();
    step("rename");
    KMisc::GetLinkedVar();
    table.Close();
    table.Restructure(QString(), plan.dropped.join(u';'), QString());
    table.Open();
    KMisc::ReadStructure(table);
    KMisc::ResetLinkedVar();
    step("delete");
    KMisc::GetLinkedVar();
    fastdb::ReorderDbaseFields(plan.order);
    KMisc::ReadStructure(table);
    KMisc::ResetLinkedVar();
    step("reorder");
}

}  // namespace kvtest::project
