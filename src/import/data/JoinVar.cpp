/*
 * Adds variables from another table to the open project and fills them by matching records.
 * FindCandidates separates shared fields, usable as keys, from those the project lacks.
 * AddVariables must run before FillCases, since it creates the fields that FillCases looks up by
 * name. FillCases indexes the source by a typed text key and then walks the project's cases,
 * translating each case's key into the source's terms with projectKey before the lookup. The key
 * strings made by sourceKey and projectKey must stay in the same format, or nothing matches.
 */
#include "import/data/JoinVar.h"

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/data/FieldKinds.h"
#include "import/data/JoinAdd.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>

#include <exception>

namespace JoinVar {

namespace {

constexpr int kMaxVariables = 2030;

using namespace FieldKinds;

// Key parts otherwise start with "d:", "n:" or "t:", so this marker cannot equal a part built from
// a source value.
const QString kNoMatch = QStringLiteral("\x01");

// The prefix keeps the number 5 ("n:5") apart from the text "5" ("t:5"). Seventeen digits tell
// neighbouring doubles apart, and both sides must use the same format.
QString numberKey(double d) { return QStringLiteral("n:") + QString::number(d, 'g', 17); }
QString numberKey(const QString& text) {
    const double d = KMisc::RobustStrToFloat(text);
    // Text that cannot be read as a number yields the marker instead of a key, so it matches no
    // record.
    return d == KMisc::SysMiss ? kNoMatch : numberKey(d);
}

// A source value in the form the project side is turned into.
QString sourceKey(TField* f) {
    const TFieldType t = f->DataType();
    // Null dates and numbers become a bare "d:" or "n:". The project side returns the no-match
    // marker for its own empty dates and numbers, so these source records are not picked up by
    // empty cases.
    if (IsDate(t)) return f->IsNull() ? QStringLiteral("d:") : QStringLiteral("d:") + f->AsDateTime().date().toString(Qt::ISODate);
    if (IsNumber(t)) return f->IsNull() ? QStringLiteral("n:") : numberKey(f->AsFloat());
    return QStringLiteral("t:") + f->AsString().trimmed();
}

// The project's value of one key, as the source would hold it.
QString projectKey(TAdsTable& project, TAdsTable& source, const QString& key) {
    TField* p = project.FieldByName(key);
    TField* s = source.FieldByName(key);
    const TFieldType pt = p->DataType(), st = s->DataType();
    const bool sourceNumeric = IsNumber(st);
    if (IsDate(pt)) {
        // A date key can only match a date field in the source; a missing date matches nothing,
        // not even another missing date.
        if (!IsDate(st) || p->IsNull()) return kNoMatch;
        return QStringLiteral("d:") + p->AsDateTime().date().toString(Qt::ISODate);
    }
    if (IsVNumeric(pt)) {
        const QString v = p->IsNull() ? QString() : p->AsString().trimmed();
        if (v.isEmpty()) return kNoMatch;
        const QString l = KMisc::SortValueOrLabel(key, v);
        // No label was found for the code, so the code itself is compared, as a number or as text
        // depending on the source's type.
        if (l == v) return sourceNumeric ? numberKey(v) : QStringLiteral("t:") + v;
        // The label is translated back through the source's own labels. If the project has 1 for
        // "Male" and the source has 2, a case holding 1 is looked up as "n:2".
        if (sourceNumeric) return numberKey(KMisc::SecondLabeltoValue(source, key, l, v));
        return IsDate(st) ? kNoMatch : QStringLiteral("t:") + l;
    }
    const QString text = p->AsString().trimmed();
    // A text key against a numeric source is treated as a label: "Male" is turned into the
    // source's value for it and compared as a number.
    if (sourceNumeric) return numberKey(KMisc::SecondLabeltoValue(source, key, text, text));
    return IsDate(st) ? kNoMatch : QStringLiteral("t:") + text;
}

// The label lines of one variable in the value-label file beside a table.
QStringList sourceLabels(const QString& sourceFile, const QString& varName) {
    const QString vlb = KMisc::CompanionFile(sourceFile, QStringLiteral(".VLB"));
    if (!QFileInfo::exists(vlb)) return {};
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, vlb);
    QStringList out;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A variable's block opens with its name and a tab. Including the tab in the test keeps
        // "AGE" from stopping at the block of "AGE2".
        if (!lines[i].startsWith(varName + u'\t', Qt::CaseInsensitive)) continue;
        // The block runs to the next line holding a tab, which opens another variable. Blank lines
        // inside it are skipped, and only the first block with the name is read.
        for (qsizetype j = i + 1; j < lines.size() && !lines[j].contains(u'\t'); ++j)
            if (!lines[j].trimmed().isEmpty()) out << lines[j];
        break;
    }
    return out;
}

}  // namespace

QString PrepareSource(const QString& file, const std::function<bool(const QString& file)>& convert) {
    const QString ext = QFileInfo(file).suffix().toUpper();
    // Only these files go through the shared preparation; other files are not converted, and the
    // table beside them is read in place.
    if (JoinAdd::IsConvertedFile(file) || ext == u"HPRJ") return JoinAdd::PrepareSource(file, convert);
    const QFileInfo info(file);
    const QString table = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".DBF");
    const QString found = KMisc::CompanionFile(table, QStringLiteral(".DBF"));
    // The path is returned even when no such file exists, so a missing table shows up only when it
    // is opened.
    return QFileInfo::exists(found) ? found : table;
}

Candidates FindCandidates(TAdsTable& project, TAdsTable& source) {
    Candidates out;
    for (int f = 0; f < source.FieldCount(); ++f) {
        TField* s = source.Fields()[f];
        const QString name = s->FieldName();
        if (name.compare(QLatin1String("R3C_N0"), Qt::CaseInsensitive) == 0) continue;
        // Memo and blob fields may be added as new variables, but a shared one is left out
        // altogether because it cannot serve as a key.
        if (!project.FindField(name))
            out.newVariables << name;
        else if (!IsBlobOrMemo(s->DataType()))
            out.common << name;
    }
    // Only the shared names are sorted; the new ones keep the field order of the source.
    out.common.sort(Qt::CaseInsensitive);
    return out;
}

QString TypeLetter(TFieldType type, bool unicodeStrings) {
    switch (type) {
        case ftBCD:
        case ftFMTBcd:
        case ftCurrency:
            return QStringLiteral("N");
        case ftDate:
            return QStringLiteral("D");
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftFixedWideChar:
            // The letter follows the project's string setting, not the source field, so wide and
            // narrow text fields get the same one.
            return unicodeStrings ? QStringLiteral("K") : QStringLiteral("C");
        case ftMemo:
        case ftWideMemo:
        case ftFmtMemo:
            return QStringLiteral("M");
        case ftBlob:
        case ftGraphic:
            return QStringLiteral("T");
        case ftFloat:
            return QStringLiteral("B");
        case ftInteger:
        case ftSmallint:
        case ftShortint:
            return QStringLiteral("I");
        case ftDateTime:
        case ftTimeStamp:
            return QStringLiteral("Z");
        default:
            return QString();
    }
}

AddResult AddVariables(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const QStringList& names) {
    // One existing field is left out of the count. With 2001 fields, 30 more names give exactly
    // 2030 and pass, while 31 are refused. The test stands before the first save so that a refusal
    // leaves the project untouched.
    if (project.FieldCount() - 1 + names.size() > kMaxVariables) return AddResult::TooMany;
    const bool unicode = KMisc::StringFieldType == u"NVARCHAR";
    QStringList defs;
    for (const QString& n : names) {
        TField* s = source.FieldByName(n);
        QString letter = TypeLetter(s->DataType(), unicode);
        // A type without a letter (a Boolean, a time) is kept as text.
        if (letter.isEmpty()) letter = unicode ? QStringLiteral("K") : QStringLiteral("C");
        // Text fields get a width of at least 1, which also covers types kept as text whose size
        // is reported as 0. Other types pass their size on as it is.
        const int width = letter == u"K" || letter == u"C" ? std::max(1, s->Size()) : s->Size();
        defs << fastdb::FieldTypeToStr(n, letter, width, 0);
    }
    // The descriptors are read again from the files after the change: what is only in memory
    // goes to the files first.
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
    KMisc::RestructureCaseTable(project, defs.join(u';'), QString());
    for (const QString& n : names) {
        // The lookup has to follow the restructuring, since the descriptors of the new fields do
        // not exist before it. A name without a descriptor is skipped.
        KMisc::VariableInfo* v = KMisc::GetVar(n);
        if (!v) continue;
        const QStringList labels = sourceLabels(sourceFile, n);
        if (!labels.isEmpty()) v->ValueLabel = labels;
        if (source.FieldByName(n)->DataType() == ftBlob) v->Decimal = 1;  // a document variable
    }
    // The save before the restructuring could not contain the labels and document marks set in the
    // loop above, so both files are written again.
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
    return AddResult::Added;
}

int FillCases(TAdsTable& project, TAdsTable& source, const QString& sourceFile, const QStringList& keys,
              const QStringList& names, const std::function<void(double)>& progress) {
    Q_UNUSED(sourceFile);
    // The first source record of every key.
    QHash<QString, quint32> firstOf;
    for (source.First(); !source.Eof(); source.Next()) {
        QString k;
        for (const QString& key : keys) k += sourceKey(source.FieldByName(key)) + u'\x1f';
        // The contains test makes the first record win; a plain insert would replace it with the
        // last. The record number is kept so that the source can be positioned there later.
        if (!firstOf.contains(k)) firstOf.insert(k, source.AdsGetRecordNum());
    }
    struct Copy {
        TField* to;
        TField* from;
    };
    std::vector<Copy> copies;
    for (const QString& n : names) copies.push_back({project.FieldByName(n), source.FieldByName(n)});

    const int total = std::max(1, project.RecordCount());
    int done = 0, matched = 0;
    QElapsedTimer timer;
    timer.start();
    for (project.First(); !project.Eof(); project.Next()) {
        ++done;
        QString k;
        bool possible = true;
        for (const QString& key : keys) {
            const QString part = projectKey(project, source, key);
            // One unmatched part rules out the whole key, even when the other parts agree.
            if (part == kNoMatch) possible = false;
            k += part + u'\x1f';
        }
        const auto it = possible ? firstOf.constFind(k) : firstOf.constEnd();
        // Unmatched cases are edited too, because their added fields are cleared below.
        project.Edit();
        if (it != firstOf.constEnd()) {
            ++matched;
            // Moves the source to the matching record; the field pointers in the copy list then
            // read from it.
            source.AdsGotoRecord(it.value());
            for (const Copy& c : copies) {
                try {
                    if (c.from->IsNull()) continue;
                    const TFieldType to = c.to->DataType();
                    // Memos go over unchanged, and dates and numbers by typed value when both
                    // sides agree, which avoids a detour through text. Remaining pairs are copied
                    // as text unless blank.
                    if (IsBlobOrMemo(to))
                        c.to->SetAsVariant(c.from->AsVariant());
                    else if (IsDate(to) && IsDate(c.from->DataType()))
                        c.to->SetAsDateTime(c.from->AsDateTime());
                    else if (IsNumber(to) && IsNumber(c.from->DataType()))
                        c.to->SetAsFloat(c.from->AsFloat());
                    else if (!c.from->AsString().trimmed().isEmpty())
                        c.to->SetAsString(c.from->AsString());
                } catch (const std::exception&) {
                    // A value the field refuses leaves it empty.
                }
            }
        } else {
            for (const Copy& c : copies) c.to->Clear();
        }
        project.Post();
        if (progress && timer.elapsed() >= 500) {
            timer.restart();
            progress(100.0 * done / total);
        }
    }
    // Counts project cases, not source records: one source record that matches three cases adds
    // three.
    return matched;
}

}  // namespace JoinVar
