/*
 * Merges another project package into the open project: codebook, log and report entries,
 * variables, cases and codings. ReadFileInfo unpacks the package into the temporary folder and
 * sorts its fields into lists for the user to tick; CheckForMatches then keys the cases of both
 * tables and counts what would come in; DoMerge follows the maps that check leaves behind, so the
 * three must run in that order. Table2 holds the other project's cases, while its support tables
 * take turns in the single MMTable2 slot, which fixes the order of several steps. CloseOther ends
 * the work and deletes the unpacked files.
 */
#include "teamwork/ProjectMerge.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

#include "codebook/Codebook.h"
#include "core/DataM.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscRichText.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "mainwindow/ProjectFiles.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "teamwork/CodingRelocation.h"

namespace MergeFrm {

bool Merging = false;

namespace {

// The record key is listed under the second name. ReadFileInfo swaps the field name for it, and
// CheckForMatches and identicalKeysError swap it back before they look the field up.
const QString kRecordKeyField = QStringLiteral("R3C_N0");
const QString kRecordKeyItem = QStringLiteral("Record key");

// These types count as one kind, so a variable stored as an integer in one project and as a float
// in the other can still be used for matching.
bool mergeIsNumericType(TFieldType t) {
    return t == ftSmallint || t == ftInteger || t == ftFloat;
}
bool mergeIsBinaryType(TFieldType t) {
    return t == ftBlob || t == ftGraphic || t == ftTypedBinary;
}
// Memo fields are recognised so that ReadFileInfo can keep them out of both the matching and the
// document list.
bool mergeIsMemoType(TFieldType t) {
    return t == ftMemo || t == ftWideMemo || t == ftFmtMemo;
}

// A blob gives its raw bytes, another field its text as UTF-8, and a null pointer an empty array,
// so callers can pass the result of FindField unchecked.
QByteArray mergeFieldBytes(TField* f) {
    if (!f) return {};
    if (auto* blob = dynamic_cast<TBlobField*>(f)) return blob->AsBytes();
    return f->AsString().toUtf8();
}

// The coding names of an area text.
QStringList mergeAreaNames(const QString& areaText) {
    QStringList lines = MMEdit::AreaLines(areaText);
    // The first line of an area text is not a coding; mergeCodings starts at index 1 of the same
    // lines for that reason.
    if (!lines.isEmpty()) lines.removeFirst();
    MMEdit::GBookmarkGetList(lines);
    return lines;
}

// Copies the current row of from into a new row of to, field by field in position, leaving out
// counters the table numbers itself.
void mergeCopyRow(TDataSet& from, TDataSet& to) {
    to.Append();
    // Columns are paired by position, so both tables need the same column order; surplus columns
    // of the wider table are left out.
    const int n = std::min(from.FieldCount(), to.FieldCount());
    for (int i = 0; i < n; ++i) {
        TField* target = to.Fields()[i];
        if (target->DataType() == ftAutoInc) continue;
        TField* source = from.Fields()[i];
        // Blob to blob goes over as bytes, without passing through text. When just one side is a
        // blob, the copy falls through to the variant below.
        if (auto* sb = dynamic_cast<TBlobField*>(source)) {
            if (auto* tb = dynamic_cast<TBlobField*>(target)) {
                tb->SetAsBytes(sb->AsBytes());
                continue;
            }
        }
        // Null is carried over as null instead of turning into an empty text or a zero.
        if (source->IsNull())
            target->Clear();
        else
            target->SetAsVariant(source->AsVariant());
    }
    to.Post();
}

// Used by the preview and the import alike, so both agree on which entries are already present. A
// column the table lacks adds an empty text instead of failing.
QString mergeLogIdentity(TDataSet& log) {
    const auto text = [&](const char* name) {
        TField* f = log.FindField(QString::fromLatin1(name));
        return f ? f->AsString() : QString();
    };
    return text("SessionNo") + text("LogDate") + text("Options");
}

}  // namespace

// Reduces a text to its first ten letters in upper case, so that spacing, digits and punctuation
// do not keep two documents from matching. "Interview no. 12" becomes "INTERVIEWN", and a text
// without letters becomes empty.
QString Strip(const QString& text) {
    QString out;
    for (QChar c : text.toUpper()) {
        if (!c.isLetter()) continue;
        out += c;
        if (out.size() == 10) break;
    }
    return out;
}

// Returns the word to use, not a yes or no. Zero takes the singular: 0 gives " new case", 2 gives
// " new cases".
QString is_plural(int n, const QString& singular, const QString& plural) {
    return n < 2 ? singular : plural;
}

TProjectMerge::TProjectMerge(TDM& dm, codebook::Codebook& codebook) : dm_(dm), codebook_(codebook) {}

// An exception leaving a destructor would end the program, so failures while closing are
// swallowed. The unpacked files stay on disk here; CloseOther is what removes them.
TProjectMerge::~TProjectMerge() {
    try {
        closeOtherSupport();
        dm_.Table2.Close();
    } catch (...) {
    }
}

// Finds the companion of the unpacked case table that has the same base name: for KVDProj.dbf and
// ".VLB" it looks for KVDProj.VLB. The result is empty when the package holds no such file, and
// callers treat that as nothing to merge.
QString TProjectMerge::otherFile(const QString& suffix) const {
    const QFileInfo info(FileToMerge);
    const QStringList found = KMisc::FindFilesNoCase(info.absolutePath(), info.completeBaseName() + suffix);
    return found.isEmpty() ? QString() : found.first();
}

void TProjectMerge::tick(const QString& text, double percent) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one report per 250 ms gets through, and a suppressed one is dropped, not delayed.
    // The closing reset of the display therefore calls progress directly instead of going through
    // here.
    if (now - lastTick_ < 250) return;
    lastTick_ = now;
    if (progress) progress(text, percent);
}

// Closes whatever was open first, so it can be called again at any time. False means there is no
// support file, no second database or a failed open; the merge then goes on without the other
// project's log, reports and pictures.
bool TProjectMerge::openOtherSupport() {
    closeOtherSupport();
    const QString sup = otherFile(QStringLiteral(".SUP"));
    if (sup.isEmpty() || !dm_.DB2) return false;
    if (dm_.DB2->openDatabase(sup, QString()) != Sup::OpenResult::Ok) return false;
    supportOpen_ = true;
    return true;
}

void TProjectMerge::closeOtherSupport() {
    if (dm_.MMTable2) {
        try {
            dm_.MMTable2->Close();
        } catch (const std::exception&) {
            // Clean-up only: it must not hide the outcome already on its way to the caller.
        }
        // The slot is emptied even when Close has thrown, so that no later step picks up the stale
        // table.
        dm_.MMTable2 = nullptr;
    }
    // The table goes before its database. The flag keeps this from closing a database that
    // openOtherSupport did not open.
    if (supportOpen_ && dm_.DB2) dm_.DB2->closeDatabase();
    supportOpen_ = false;
}

// The other project's support table of that name, open; null when there is none.
static TDataSet* mergeOtherTable(TDM& dm, bool open, const QString& name) {
    if (!open || !dm.DB2) return nullptr;
    try {
        if (!dm.DB2->tableExists(name)) return nullptr;
        // There is one slot for the other project's support tables, so asking for a second table
        // closes the first. A pointer returned earlier must not be used after the next call.
        if (dm.MMTable2) dm.MMTable2->Close();
        dm.MMTable2 = dm.DB2->table(name);
        if (dm.MMTable2) dm.MMTable2->Open();
        return dm.MMTable2;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Prepares a package for matching. It leaves Table2 closed, with its name set for the later steps
// to reopen, and FileToMerge pointing at the unpacked case table, from which otherFile derives the
// companion files. On failure Error holds the reason and the result is false.
bool TProjectMerge::ReadFileInfo() {
    Error.clear();
    dm_.Table2.Close();
    closeOtherSupport();
    QDir().mkpath(KMisc::TempPath2);
    // The folder is emptied before unpacking, so that companion files of an earlier package cannot
    // be taken for those of this one.
    MainUnit::DeleteKDPTemp();
    if (!MainUnit::ExtractKDPTemp(PublicFileToMerge)) {
        Error = QStringLiteral("The project package could not be read.");
        return false;
    }
    const QStringList tables = KMisc::FindFilesNoCase(KMisc::TempPath2, QStringLiteral("KVDProj.dbf"));
    // When the lookup finds no table, the default name is used and it is left to the Open below to
    // report the problem.
    FileToMerge = tables.isEmpty() ? KMisc::TempPath2 + QStringLiteral("KVDProj.dbf") : tables.first();
    DocVar.clear();
    MatchVar.clear();
    NewVar.clear();
    CanMerge = false;
    try {
        dm_.Table2.DatabaseName = QFileInfo(FileToMerge).absolutePath();
        dm_.Table2.TableName = QFileInfo(FileToMerge).fileName();
        dm_.Table2.ReadOnly = true;
        dm_.Table2.Exclusive = false;
        dm_.Table2.Open();
    } catch (const std::exception& e) {
        Error = QStringLiteral("Cannot open %1: %2").arg(QFileInfo(PublicFileToMerge).fileName(), QString::fromUtf8(e.what()));
        return false;
    }
    for (int i = 0; i < dm_.Table2.FieldCount(); ++i) {
        TField* other = dm_.Table2.Fields()[i];
        TField* mine = dm_.Table1.FindField(other->FieldName());
        const TFieldType t = other->DataType();
        // A field the open project lacks is offered as a new variable. A shared name can serve as
        // a key when both sides are numeric or have the same type, and as a document when both are
        // binary; memos and mismatched types are in neither list.
        if (!mine) {
            NewVar.append({other->FieldName(), false});
        } else if (mergeIsNumericType(t)) {
            if (mergeIsNumericType(mine->DataType())) MatchVar.append({other->FieldName(), false});
        } else if (mergeIsBinaryType(t)) {
            if (mergeIsBinaryType(mine->DataType())) DocVar.append({other->FieldName(), false});
            CanMerge = true;
        } else if (mergeIsMemoType(t)) {
        } else if (t == mine->DataType()) {
            MatchVar.append({other->FieldName(), false});
        }
    }
    // Renamed after the loop, because the loop itself has to look the field up under its real
    // name.
    for (CheckItem& item : MatchVar)
        if (item.name == kRecordKeyField) item.name = kRecordKeyItem;
    dm_.Table2.Close();
    return true;
}

// The key parts of a case of either table: a value's label is the only part whose reading
// differs (the other project's cases are labelled by the other project's labels).
static QString mergeCaseKey(TAdsTable& table, const QStringList& keyVars,
                            const std::function<QString(const QString&, const QString&)>& label) {
    // A tab precedes each part, so the key starts with one: SEX and CITY give tab, "Male", tab,
    // "Paris". A missing field still adds its tab, which keeps later parts in their places.
    QString key;
    for (const QString& name : keyVars) {
        TField* f = table.FindField(name);
        key += u'\t';
        if (!f) continue;
        // Binary fields are too large to compare whole. A picture is represented by its reference
        // text, a document by the letters among the first 20 characters of its plain text.
        if (!mergeIsBinaryType(f->DataType()))
            key += label(name, f->AsString());
        else if (fastdb::IsImageVar(table, name))
            key += f->AsString();
        else
            key += Strip(KMisc::RTFtoText(mergeFieldBytes(f)).left(20));
    }
    return key;
}

// Keys are built from labels, not from stored values, because the projects may number the same
// answer differently. If "Male" is 1 here and 2 there, both keys still contain "Male".
QString TProjectMerge::keyOfOpenCase(const QStringList& keyVars) {
    return mergeCaseKey(dm_.Table1, keyVars,
                        [](const QString& name, const QString& value) { return KMisc::SortValueOrLabel(name, value); });
}

// The counterpart of keyOfOpenCase. It must be given the same variables in the same order, or
// equal cases would get different keys.
QString TProjectMerge::keyOfOtherCase(const QStringList& keyVars) {
    return mergeCaseKey(dm_.Table2, keyVars, [this](const QString& name, const QString& value) {
        return KMisc::SecondValueOrLabel(dm_.Table2, FileToMerge, name, value);
    });
}

// The codings of one variable in the current case. A document carries them as bookmarks in its own
// bytes, while a picture's are in the image table under the reference held in the field. The image
// table passed must belong to the project that other selects; without one a picture has no
// codings.
QStringList TProjectMerge::codingsOf(TDataSet* imageTable, const QString& variable, bool other) {
    TAdsTable& table = other ? dm_.Table2 : dm_.Table1;
    TField* f = table.FindField(variable);
    if (!f) return {};
    if (fastdb::IsImageVar(table, variable)) {
        if (!imageTable) return {};
        return mergeAreaNames(MMEditFrm::ReadAreas(*imageTable, f->AsString()));
    }
    return richtext::FastBookmarkList(mergeFieldBytes(f));
}

QString TProjectMerge::identicalKeysError(const QString& repeated, int duplicates) const {
    QString lines;
    const QStringList parts = repeated.split(u'\t');
    // The key starts with a tab, so part 0 of the split is empty. The counter goes to 2 for the
    // first ticked variable, which therefore reads part 1.
    int k = 1;
    // Matching variables come before documents in the key, so walking this list alone keeps the
    // numbering right. Documents are not listed; when they are the whole key, the short message is
    // used.
    for (const CheckItem& i : MatchVar) {
        if (!i.checked) continue;
        ++k;
        const QString name = i.name == kRecordKeyItem ? kRecordKeyField : i.name;
        lines += QStringLiteral("\r\n") + i.name + QStringLiteral(" = ") +
                 KMisc::SortValueOrLabel(name, parts.value(k - 1));
    }
    return lines.isEmpty() ? QStringLiteral("Error! Identical keys!")
                            : QStringLiteral("Error! %1 cases with identical keys!").arg(duplicates) +
                                  QStringLiteral("\r\n") + lines;
}

// Counts how many of the other project's entries are already here and how many are not, without
// copying anything. If a table is absent on either side, its counts stay 0. It takes over the
// MMTable2 slot, so the caller must be done with the image table.
void TProjectMerge::countLogAndReportItems(bool support) {
    NewLogCount = OldLogCount = NewReportCount = OldReportCount = 0;
    if (dm_.LogTable) {
        QSet<QString> have;
        for (dm_.LogTable->First(); !dm_.LogTable->Eof(); dm_.LogTable->Next()) have.insert(mergeLogIdentity(*dm_.LogTable));
        if (TDataSet* log = mergeOtherTable(dm_, support, QStringLiteral("LogT")))
            for (log->First(); !log->Eof(); log->Next())
                (have.contains(mergeLogIdentity(*log)) ? OldLogCount : NewLogCount)++;
    }
    if (dm_.OutTable) {
        QSet<QString> have;
        for (dm_.OutTable->First(); !dm_.OutTable->Eof(); dm_.OutTable->Next())
            have.insert(dm_.OutTable->FieldByName(QStringLiteral("PageRandomKey"))->AsString());
        if (TDataSet* out = mergeOtherTable(dm_, support, QStringLiteral("OUTPUT")))
            for (out->First(); !out->Eof(); out->Next())
                (have.contains(out->FieldByName(QStringLiteral("PageRandomKey"))->AsString()) ? OldReportCount
                                                                                                : NewReportCount)++;
    }
}

// Adds one case of the other project to the coding totals. The whole coding name is compared, and
// codingNames covers the entire open project, so a coding counts as existing even if it was found
// in a different case.
void TProjectMerge::countOtherCodings(TDataSet* otherImages, const QStringList& scanned,
                                      const QSet<QString>& codingNames, quint32 rec, QSet<QString>& coders) {
    for (const QString& v : scanned) {
        for (const QString& n : codingsOf(otherImages, v, true)) {
            QString code, date, coder, memo, rkey;
            MainUnit::GetCodeInfo(n, code, date, coder, memo, rkey);
            if (!codingNames.contains(n)) {
                // Coders are collected from new codings alone, since existing ones bring nobody
                // new into the project.
                coders.insert(coder);
                ++NewCodingCount;
                // A case matched on other variables than its documents brings its new
                // codings all the same: the preview counts them as coming.
                casesWithNewCodings_.insert(rec);
            } else {
                ++OldCodingCount;
            }
        }
    }
}

// Builds the preview and the maps DoMerge needs, in two passes: first over the open project's
// cases, then over the other's. A repeated key in the open project fails the check, while one in
// the other project just sets IdenticalKeys and leaves the later case out.
bool TProjectMerge::CheckForMatches() {
    Error.clear();
    UnexpectedCoders.clear();
    // Matching variables go in first, then the ticked documents; identicalKeysError relies on this
    // order to name the parts.
    QStringList keyVars;
    for (const CheckItem& i : MatchVar)
        if (i.checked) keyVars << (i.name == kRecordKeyItem ? kRecordKeyField : i.name);
    keyDocVars_.clear();
    QStringList otherDocVars;
    for (const CheckItem& i : DocVar) {
        if (i.checked) {
            keyVars << i.name;
            keyDocVars_ << i.name;
        } else {
            otherDocVars << i.name;
        }
    }
    currentKeys_.clear();
    otherKeys_.clear();
    otherKeyOfRecord_.clear();
    casesWithNewCodings_.clear();
    NewCodingCount = OldCodingCount = 0;
    IdenticalKeys = false;

    QSet<QString> codingNames;
    QString repeated;
    int duplicates = 0;
    const QStringList scanned = keyDocVars_ + otherDocVars;
    // Codings are looked for in ticked and unticked documents alike, and mergeCodings later walks
    // the same list.
    docVars_ = scanned;
    {
        // At least 1, so that an empty table cannot cause a division by zero in the percentage.
        const int count = std::max(1, dm_.Table1.RecordCount());
        dm_.WalkCases([&] {
            const QString key = keyOfOpenCase(keyVars);
            for (const QString& v : scanned)
                for (const QString& n : codingsOf(dm_.MMTable, v, false)) codingNames.insert(n);
            if (!currentKeys_.contains(key)) {
                currentKeys_.insert(key, dm_.Table1.AdsGetRecordNum());
            } else {
                IdenticalKeys = true;
                // The last repeated key found is the one the message spells out.
                repeated = key;
                duplicates += 2;
            }
            tick(QStringLiteral("Merge ") + QFileInfo(PublicFileToMerge).fileName(),
                 double(dm_.Table1.AdsGetRecordNum()) / count * 50);
            return true;
        });
    }
    // With two open cases under one key there is no telling which should receive the data, so the
    // check ends before the other project is opened. The map of its records is empty by now, so a
    // DoMerge after this would touch no case.
    if (IdenticalKeys) {
        Error = identicalKeysError(repeated, duplicates);
        if (progress) progress(QString(), 0);
        KMisc::ClearSecondVlb();
        return false;
    }

    NewCaseCount = OldCaseCount = 0;
    const bool support = openOtherSupport();
    TDataSet* otherImages = mergeOtherTable(dm_, support, QStringLiteral("MM"));
    QSet<QString> coders;
    try {
        dm_.Table2.ReadOnly = true;
        dm_.Table2.Open();
        const int count = std::max(1, dm_.Table2.RecordCount());
        for (dm_.Table2.First(); !dm_.Table2.Eof(); dm_.Table2.Next()) {
            const quint32 rec = dm_.Table2.AdsGetRecordNum();
            // The first pass fills 0 to 50 percent and this one the rest: record 30 of 120 shows
            // 50 + 30/120 * 50 = 62.5.
            tick(QStringLiteral("Merge ") + QFileInfo(PublicFileToMerge).fileName(), 50 + double(rec) / count * 50);
            const QString key = keyOfOtherCase(keyVars);
            countOtherCodings(otherImages, scanned, codingNames, rec, coders);
            // The first case with a key wins. A later one gets no entry in otherKeyOfRecord_, and
            // DoMerge passes over records without an entry.
            if (!otherKeys_.contains(key)) {
                otherKeys_.insert(key, rec);
                otherKeyOfRecord_.insert(rec, key);
                if (currentKeys_.contains(key))
                    ++OldCaseCount;
                else
                    ++NewCaseCount;
            } else {
                IdenticalKeys = true;
            }
        }
    } catch (const std::exception& e) {
        // The error is kept and not passed on, so that the closing steps below still run; the
        // result turns false through Error.
        Error = QString::fromUtf8(e.what());
    }

    // Has to follow the loop above, because it replaces the image table in the shared slot.
    countLogAndReportItems(support);
    closeOtherSupport();
    dm_.Table2.Close();
    dm_.Table2.ReadOnly = false;
    // Without a list of expected coders nobody is reported. Names are compared regardless of case,
    // and codings without a coder are passed over.
    if (!ExpectedCoders.isEmpty()) {
        for (const QString& c : coders)
            if (!c.isEmpty() && !ExpectedCoders.contains(c, Qt::CaseInsensitive)) UnexpectedCoders << c;
        UnexpectedCoders.sort();
    }
    if (progress) progress(QString(), 0);
    KMisc::ClearSecondVlb();
    return Error.isEmpty();
}

// The texts come in a fixed order: codings, cases, variables, log, reports. Three new codings and
// one existing read "3 new codings (1 existing coding)".
QStringList TProjectMerge::InfoTexts() const {
    return {
        QString::number(NewCodingCount) + is_plural(NewCodingCount, QStringLiteral(" new coding"), QStringLiteral(" new codings")) +
            QStringLiteral(" (") + QString::number(OldCodingCount) +
            is_plural(OldCodingCount, QStringLiteral(" existing coding"), QStringLiteral(" existing codings")) + u')',
        QString::number(NewCaseCount) + is_plural(NewCaseCount, QStringLiteral(" new case"), QStringLiteral(" new cases")) +
            QStringLiteral(" (") + QString::number(OldCaseCount) +
            is_plural(OldCaseCount, QStringLiteral(" existing case"), QStringLiteral(" existing cases")) + u')',
        QString::number(NewVar.size()) +
            is_plural(int(NewVar.size()), QStringLiteral(" new variable"), QStringLiteral(" new variables")),
        QString::number(NewLogCount) + QStringLiteral(" new log entries (") + QString::number(OldLogCount) +
            QStringLiteral(" existing entries)"),
        QString::number(NewReportCount) + QStringLiteral(" new report entries (") + QString::number(OldReportCount) +
            QStringLiteral(" existing entries)"),
    };
}

// An option is available when the preview found something for it. Merging is possible once at
// least one chosen option has something to bring, and for variables that also takes a ticked name
// in the list.
OptionState TProjectMerge::CheckButton() const {
    OptionState s;
    s.coding = NewCodingCount > 0;
    s.cases = NewCaseCount > 0;
    s.variables = !NewVar.isEmpty();
    s.newVarList = s.variables && ImportVariables;
    s.log = NewLogCount > 0;
    s.reports = NewReportCount > 0;
    const bool anyNewVar = std::any_of(NewVar.cbegin(), NewVar.cend(), [](const CheckItem& i) { return i.checked; });
    s.merge = (ImportCoding && NewCodingCount > 0) || (ImportCases && NewCaseCount > 0) ||
              (ImportVariables && s.variables && anyNewVar) || (ImportLog && NewLogCount > 0) ||
              (ImportReports && NewReportCount > 0);
    return s;
}

// DoMerge calls this in either case and passes the user's choice as doImport; with false the
// entries are walked but none is copied.
void TProjectMerge::importLog(bool doImport) {
    if (!dm_.LogTable) return;
    QSet<QString> have;
    for (dm_.LogTable->First(); !dm_.LogTable->Eof(); dm_.LogTable->Next()) have.insert(mergeLogIdentity(*dm_.LogTable));
    TDataSet* log = mergeOtherTable(dm_, supportOpen_, QStringLiteral("LogT"));
    if (!log) return;
    try {
        for (log->First(); !log->Eof(); log->Next()) {
            if (!doImport || have.contains(mergeLogIdentity(*log))) continue;
            try {
                mergeCopyRow(*log, *dm_.LogTable);
            } catch (const std::exception&) {
                try {
                    // Drops the half-filled row, so the log table is not left in the middle of an
                    // append. The import then stops, and rows copied before stay.
                    dm_.LogTable->Cancel();
                } catch (const std::exception&) {
                    // Clean-up only: it must not hide the outcome already on its way to the caller.
                }
                return;
            }
            ++NLogs;
        }
    } catch (const std::exception&) {
        KMisc::ErrorMessage(QStringLiteral("Error importing command log entries!"));
    }
}

void TProjectMerge::importReports() {
    if (!dm_.OutTable) return;
    QSet<QString> have;
    for (dm_.OutTable->First(); !dm_.OutTable->Eof(); dm_.OutTable->Next())
        have.insert(dm_.OutTable->FieldByName(QStringLiteral("PageRandomKey"))->AsString());
    TDataSet* out = mergeOtherTable(dm_, supportOpen_, QStringLiteral("OUTPUT"));
    if (!out) return;
    for (out->First(); !out->Eof(); out->Next()) {
        // A report entry is recognised by its PageRandomKey, the same test the preview uses for
        // its counts.
        if (have.contains(out->FieldByName(QStringLiteral("PageRandomKey"))->AsString())) continue;
        mergeCopyRow(*out, *dm_.OutTable);
        ++NReports;
    }
}

// Lines up the value labels of variables both projects have. Each entry returned reads variable,
// tab, the other project's value, tab, this project's value: if "Nurse" is 3 there and 5 here, JOB
// yields JOB, 3, 5. Labels unknown here are added along the way, so the call changes the open
// project.
QStringList TProjectMerge::recodeLabels(const QSet<QString>& newVariables) {
    QStringList recodes;
    const QString vlb = otherFile(QStringLiteral(".VLB"));
    if (vlb.isEmpty()) return recodes;
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, vlb);
    QString variable;
    for (const QString& line : lines) {
        // A line with a tab opens the block of a variable, and the "value=label" lines after it
        // belong to that variable.
        if (line.contains(u'\t')) {
            variable = line.section(u'\t', 0, 0);
            continue;
        }
        // New variables need no recoding, because addVariables brings in their label block
        // unchanged.
        if (variable.isEmpty() || newVariables.contains(variable)) continue;
        const int eq = int(line.indexOf(u'='));
        if (eq < 0) continue;
        try {
            QString label = KMisc::FSansBlanc(line.mid(eq + 1));
            // A pair of quotes with nothing between them is two characters long and ends here.
            if (label.size() <= 2) continue;
            if (label.startsWith(u'\'')) label.remove(0, 1);
            if (label.endsWith(u'\'')) label.chop(1);
            const QString value = KMisc::FSansBlanc(line.left(eq));
            const int varNo = KMisc::GetVarNo(variable);
            if (varNo < 0) continue;
            QString current = KMisc::LabelToValue(varNo, label);
            if (current == value) continue;
            // Getting the label itself back from LabelToValue means no value has it yet, so it is
            // added and the value it receives becomes the target.
            if (current == label) current = KMisc::AddNewLabel(varNo, label);
            recodes << variable + u'\t' + value + u'\t' + current;
        } catch (const std::exception&) {
            // A label that cannot be added is left as it is; the other labels are still merged.
        }
    }
    if (!recodes.isEmpty()) KMisc::SaveValueLabels();
    return recodes;
}

// Creates the ticked variables in the open case table and brings along their descriptors and
// labels. The values come later, in DoMerge. Names of new documents and pictures are returned in
// the two lists, as a picture needs its image record copied too.
void TProjectMerge::addVariables(const QStringList& names, QStringList& newDocs, QStringList& newImages) {
    fastdb::CreateNewTable(int(names.size()));
    QStringList numeric;
    dm_.Table2.Open();
    dm_.Table2.First();
    for (const QString& name : names) {
        TField* f = dm_.Table2.FindField(name);
        if (!f) continue;
        // Field types are mapped to the type codes CreateField takes; an unlisted type creates no
        // field. Integers of the three kinds share one code of width 4.
        const TFieldType t = f->DataType();
        switch (t) {
        case ftString:
        case ftWideString:
        case ftFixedChar:
            fastdb::CreateField(name, QStringLiteral("NVARCHAR"), f->Size(), 0);
            break;
        case ftSmallint:
        case ftInteger:
        case ftWord:
            fastdb::CreateField(name, QStringLiteral("I"), 4, 0);
            numeric << name;
            break;
        case ftBoolean:
            fastdb::CreateField(name, QStringLiteral("LOGICAL"), 1, 0);
            break;
        case ftFloat:
            fastdb::CreateField(name, QStringLiteral("B"), 10, 1);
            numeric << name;
            break;
        case ftDate:
            fastdb::CreateField(name, QStringLiteral("D"), 10, 0);
            break;
        case ftTime:
        case ftDateTime:
            fastdb::CreateField(name, QStringLiteral("Z"), 10, 0);
            break;
        case ftBlob:
        case ftTypedBinary:
            // Pictures and documents are both stored as binary fields, so the other project has to
            // be asked which one this is while its table is still open.
            if (fastdb::IsImageVar(dm_.Table2, name)) {
                fastdb::CreateField(name, QStringLiteral("IMAGE"), 10, 0);
                newImages << name;
            } else {
                fastdb::CreateField(name, QStringLiteral("T"), 10, 0);
                newDocs << name;
            }
            break;
        case ftMemo:
        case ftWideMemo:
        case ftFmtMemo:
            fastdb::CreateField(name, QStringLiteral("T"), 10, 0);
            break;
        case ftGraphic:
            fastdb::CreateField(name, QStringLiteral("G"), 10, 1);
            break;
        default:
            break;
        }
    }
    dm_.Table2.Close();
    const QString defs = fastdb::DataFieldDefs;
    // The collected definitions are shared state. They are taken out and cleared before use, so
    // that they cannot slip into a later restructuring.
    fastdb::DataFieldDefs.clear();
    if (defs.isEmpty()) return;
    dm_.RestructureCaseTable(defs, QString(), QString(), {}, {});

    const QSet<QString> added(names.cbegin(), names.cend());
    // The other project's descriptors and labels of the new variables join the open project's.
    if (const QString str = otherFile(QStringLiteral(".STR")); !str.isEmpty()) {
        QStringList other;
        KMisc::RobustLoadFromFile(other, str);
        QStringList mine;
        const QString myStr = KMisc::StructureFileName();
        if (!myStr.isEmpty() && QFileInfo::exists(myStr)) KMisc::RobustLoadFromFile(mine, myStr);
        bool any = false;
        // Starts at 1, so the first line of the other project's file is not considered for
        // copying.
        for (int i = 1; i < other.size(); ++i)
            if (added.contains(other[i].section(u'\t', 0, 0))) {
                mine << other[i];
                any = true;
            }
        if (any && !myStr.isEmpty()) KMisc::SaveStringsToFile(mine, myStr);
    }
    if (const QString vlb = otherFile(QStringLiteral(".VLB")); !vlb.isEmpty()) {
        QStringList other;
        KMisc::RobustLoadFromFile(other, vlb);
        QStringList blocks;
        for (int i = 0; i < other.size(); ++i) {
            const QString& line = other[i];
            if (!line.contains(u'\t') || !added.contains(line.section(u'\t', 0, 0))) continue;
            // The header line carries the number of labels after the tab: JOB, tab, 3 takes the
            // next three lines along. The bound in the loop below copes with a file that ends
            // early.
            const int n = line.section(u'\t', 1, 1).toInt();
            blocks << line;
            for (int j = 1; j <= n && i + j < other.size(); ++j) blocks << other[i + j];
        }
        const QString myVlb = KMisc::ValueLabelFileName();
        if (!blocks.isEmpty() && !myVlb.isEmpty()) {
            QStringList mine;
            if (QFileInfo::exists(myVlb)) KMisc::RobustLoadFromFile(mine, myVlb);
            while (!mine.isEmpty() && mine.last().isEmpty()) mine.removeLast();
            // Trailing empty lines were removed above so that the new blocks join on directly; one
            // empty line closes the file again.
            mine << blocks << QString();
            KMisc::SaveStringsToFile(mine, myVlb);
        }
    }
    // Reopened after both files are written, and before the new fields are marked as pictures or
    // documents and the structure is saved.
    dm_.ReopenCaseTable();
    for (const QString& v : newImages) KMisc::SetAsImage(v, QString());
    for (const QString& v : newDocs) KMisc::SetAsDocument(v, QString());
    KMisc::SaveStructure();
    // A new number is empty in the open project's cases, never 0.
    if (!numeric.isEmpty()) {
        QStringList entries;
        for (const QString& n : numeric) entries << n;
        fastdb::InitializeData(dm_.Table1, entries);
    }
}

// Copies the picture behind a reference from the other project's image table. MMTable2 must hold
// that table at this point, which DoMerge sees to before its case loop.
void TProjectMerge::copyImageRecord(const QString& reference) {
    if (!dm_.MMTable || !dm_.MMTable2) return;
    const QString key = MMEditFrm::ImageKeyText(reference);
    if (key.isEmpty()) return;
    // More than a test: it places MMTable2 on the row that mergeCopyRow copies below.
    if (!MMEditFrm::LocateImage(*dm_.MMTable2, reference)) return;
    // A picture the open project already holds under that key is not copied twice.
    if (MMEditFrm::LocateImage(*dm_.MMTable, reference)) return;
    mergeCopyRow(*dm_.MMTable2, *dm_.MMTable);
}

// Adds the case Table2 stands on as a new case. Fields are matched by name, so other fields of
// that project are ignored, and variables just added by addVariables are filled here as well.
void TProjectMerge::appendCase(const QStringList& recodes) {
    TAdsTable& t1 = dm_.Table1;
    TAdsTable& t2 = dm_.Table2;
    t1.Append();
    ++NCases;
    dm_.ClearRecord();
    ++CasesAdded;
    for (int i = 0; i < t1.FieldCount(); ++i) {
        TField* mine = t1.Fields()[i];
        TField* other = t2.FindField(mine->FieldName());
        if (!other) continue;
        try {
            const QString name = mine->FieldName();
            const QString prefix = name + u'\t';
            // Set as soon as the variable has a recode, even if this value is not the one
            // affected. Such a variable is written by value and skips the label lookup below.
            bool recoded = false;
            QString value = other->AsString();
            for (const QString& r : recodes)
                if (r.startsWith(prefix)) {
                    recoded = true;
                    if (r.section(u'\t', 1, 1) == value) value = r.section(u'\t', 2, 2);
                }
            if (recoded) {
                mine->SetAsString(value);
            } else if (mergeIsNumericType(mine->DataType())) {
                if (other->IsNull()) continue;
                // The route is value, label there, value here: a 3 labelled "Nurse" there is
                // stored as 5 if "Nurse" is 5 here.
                const QString label = KMisc::FastSecondValueOrLabel(t2, FileToMerge, name, other->AsString());
                const int varNo = KMisc::GetVarNo(name);
                const QString current = KMisc::LabelToValue(varNo, label);
                bool isNumber = false;
                label.toDouble(&isNumber);
                // LabelToValue hands back an unknown label unchanged. A plain number such as "42"
                // is then an unlabelled value and is stored as it is, while a text such as "Nurse"
                // has to be added as a new label first.
                if (current == label && !isNumber) {
                    mine->SetAsString(KMisc::AddNewLabel(varNo, label));
                    KMisc::SaveValueLabels();
                } else {
                    mine->SetAsString(current);
                }
            } else if (auto* ob = dynamic_cast<TBlobField*>(other)) {
                if (auto* mb = dynamic_cast<TBlobField*>(mine))
                    mb->SetAsBytes(ob->AsBytes());
                else
                    mine->SetAsString(other->AsString());
                // The field holds just a reference, so the picture's own record has to come along
                // or the reference would point at nothing.
                if (fastdb::IsImageVar(t1, name)) copyImageRecord(other->AsString());
            } else if (!other->IsNull()) {
                mine->SetAsString(other->AsString());
            }
        } catch (const std::exception&) {
            // A field that cannot be copied keeps this project's value; the other fields are still merged.
        }
    }
    t1.Post();
}

// Brings new codings into an existing case. Both case tables must already stand on the matching
// pair. Pictures get the missing area lines appended, while codings of documents have to be placed
// anew in this project's text.
void TProjectMerge::mergeCodings(quint32 otherRecord, int keyIndex) {
    for (const QString& v : docVars_) {
        TField* mine = dm_.Table1.FindField(v);
        TField* other = dm_.Table2.FindField(v);
        if (!mine || !other) continue;
        if (fastdb::IsImageVar(dm_.Table1, v)) {
            if (!dm_.MMTable || !dm_.MMTable2) continue;
            const QStringList otherLines = MMEdit::AreaLines(MMEditFrm::ReadAreas(*dm_.MMTable2, other->AsString()));
            const QString myText = MMEditFrm::ReadAreas(*dm_.MMTable, mine->AsString());
            // Also puts the image table on the row that WriteAreas changes further down, so no
            // other lookup may come between.
            if (!MMEditFrm::LocateImage(*dm_.MMTable, mine->AsString())) continue;
            QStringList myLines = MMEdit::AreaLines(myText);
            bool changed = false;
            for (int i = 1; i < otherLines.size(); ++i) {
                if (otherLines[i].isEmpty()) continue;
                // Whole lines are compared, so an area with the same coding name but other details
                // counts as new.
                if (myLines.contains(otherLines[i])) {
                    ++KeptCodingCount;
                } else {
                    myLines << otherLines[i];
                    changed = true;
                }
            }
            if (changed) MMEditFrm::WriteAreas(*dm_.MMTable, myLines.join(QStringLiteral("\r\n")));
            continue;
        }
        if (progress) progress(QStringLiteral("Record #") + QString::number(keyIndex), -1);
        richtext::RichText otherDoc;
        richtext::RichText myDoc;
        const QByteArray otherBytes = mergeFieldBytes(other);
        const QByteArray myBytes = mergeFieldBytes(mine);
        // Compares the bookmark names in the raw bytes first, which spares loading both documents
        // when there is nothing new.
        if (!AnyNewCode(richtext::FastBookmarkList(otherBytes), richtext::FastBookmarkList(myBytes))) {
            KeptCodingCount += int(richtext::FastBookmarkList(otherBytes).size());
            continue;
        }
        otherDoc.LoadFromBytes(otherBytes);
        MainUnit::LoadDocument(dm_.Table1, v, myDoc);
        // Works on the loaded copy of this project's document. Nothing reaches the case table
        // until StoreDocument below, and that is called only if Run reports a change.
        TCodingRelocation relocation(otherDoc, myDoc);
        const bool changed = relocation.Run([&] {
            tick(QStringLiteral("Code ") + QString::number(CodingAdded + CodingNotFound + 1),
                 NewCodingCount > 0 ? double(CodingAdded + CodingNotFound) / NewCodingCount * 100 : 0);
        });
        KeptCodingCount += relocation.kept();
        const quint32 record = dm_.Table1.AdsGetRecordNum();
        const QString desc = caseDescription ? caseDescription() : QString::number(record);
        const auto row = [&](const RelocatedCoding& c) {
            HitRow r;
            MainUnit::GetCodeInfo(c.name, r.code, r.date, r.coder, r.memo, r.name);
            // GetCodeInfo has put one part of the name into this member; the row needs the full
            // coding name, so it is overwritten and the two lines must keep this order.
            r.name = c.name;
            r.category = codebook_.FindCategory(r.code);
            r.caseDesc = desc;
            r.variable = v;
            r.text = c.text;
            // Record, start, length and variable, separated by tabs: 25 characters from position
            // 340 of NOTES in record 12 give 12, 340, 25, NOTES.
            r.locator = QStringLiteral("%1\t%2\t%3\t%4").arg(record).arg(c.start).arg(c.length).arg(v);
            return r;
        };
        for (const RelocatedCoding& c : relocation.added()) {
            FoundRows.append(row(c));
            ++CodingAdded;
        }
        // Codings that could not be placed are listed instead of being dropped silently, with the
        // same details as the placed ones.
        for (const RelocatedCoding& c : relocation.notFound()) {
            NotFoundRows.append(row(c));
            ++CodingNotFound;
        }
        if (changed) MainUnit::StoreDocument(dm_.Table1, v, myDoc);
        (void)otherRecord;
    }
}

// Carries out the merge, using the maps and counts of the last CheckForMatches. Codebook, log,
// reports, labels and new variables come first, because the case loop relies on the recodes and
// the added fields. The result tells whether a change was noted, which also marks the project as
// modified.
bool TProjectMerge::DoMerge() {
    VarAdded = NVars = CasesAdded = NCases = NLogs = NReports = CodingAdded = CodingNotFound = KeptCodingCount = 0;
    FoundRows.clear();
    NotFoundRows.clear();
    bool changed = false;
    QStringList newVars;
    if (ImportVariables)
        for (const CheckItem& i : NewVar)
            if (i.checked) newVars << i.name;

    // The codebook always: new codes join under their categories, existing ones keep theirs.
    if (const QString lpj = otherFile(QStringLiteral(".LPJ")); !lpj.isEmpty()) {
        codebook_.LoadCodeFile(lpj, true);
        codebook_.SaveCodebook();
    }
    openOtherSupport();
    importLog(ImportLog && NewLogCount > 0);
    if (ImportReports && NewReportCount > 0) {
        importReports();
        changed = true;
    }
    const QSet<QString> newSet(newVars.cbegin(), newVars.cend());
    QStringList recodes;
    if (ImportCases && !otherFile(QStringLiteral(".VLB")).isEmpty()) {
        // Runs before the new variables are added and is told their names, so it deals with
        // variables both projects share.
        recodes = recodeLabels(newSet);
        changed = true;
    }
    QStringList newDocs, newImages;
    if (!newVars.isEmpty()) {
        NVars = int(newVars.size());
        addVariables(newVars, newDocs, newImages);
        VarAdded += NVars;
        changed = true;
    }
    // From here on the slot holds the image table, which copyImageRecord and mergeCodings read.
    // Log and reports had to be finished before, since they use the same slot.
    mergeOtherTable(dm_, supportOpen_, QStringLiteral("MM"));

    dm_.AttachBeforePost(dm_.Table1, true);
    dm_.StartFastBrowsing();
    try {
        dm_.Table2.ReadOnly = true;
        dm_.Table2.Open();
        const int count = std::max(1, dm_.Table2.RecordCount());
        int matched = 0;
        for (dm_.Table2.First(); !dm_.Table2.Eof(); dm_.Table2.Next()) {
            const quint32 rec = dm_.Table2.AdsGetRecordNum();
            const auto keyIt = otherKeyOfRecord_.constFind(rec);
            // Records without an entry repeat the key of an earlier one and are skipped.
            if (keyIt == otherKeyOfRecord_.cend()) continue;
            tick(QStringLiteral("Merge ") + QFileInfo(PublicFileToMerge).fileName(), double(rec) / count * 100);
            const auto mine = currentKeys_.constFind(*keyIt);
            if (mine == currentKeys_.cend()) {
                if (!ImportCases) continue;
                appendCase(recodes);
                changed = true;
                continue;
            }
            // Puts the open table on the partner case; the copying and mergeCodings below work on
            // whatever case it stands on.
            dm_.Table1.AdsGotoRecord(*mine);
            ++matched;
            if (!newVars.isEmpty()) {
                dm_.Table1.Edit();
                // A matched case receives just the new variables, and its existing fields stay as
                // they are. Values go over without recoding, because the labels of these variables
                // were copied with them.
                for (const QString& v : newVars) {
                    TField* to = dm_.Table1.FindField(v);
                    TField* from = dm_.Table2.FindField(v);
                    if (!to || !from) continue;
                    try {
                        if (auto* fb = dynamic_cast<TBlobField*>(from); fb && dynamic_cast<TBlobField*>(to))
                            static_cast<TBlobField*>(to)->SetAsBytes(fb->AsBytes());
                        else if (!from->IsNull())
                            to->SetAsString(from->AsString());
                        if (newImages.contains(v)) copyImageRecord(from->AsString());
                    } catch (const std::exception&) {
                        // A field that cannot be copied keeps this project's value; the other fields are still merged.
                    }
                }
                dm_.Table1.Post();
                changed = true;
            }
            // The preview noted which records bring new codings, so the documents of other cases
            // need not be read.
            if (ImportCoding && casesWithNewCodings_.contains(rec)) {
                const int before = CodingAdded;
                mergeCodings(rec, matched);
                if (CodingAdded != before) changed = true;
            }
        }
    } catch (const std::exception& e) {
        // An error ends the loop but not the method: browsing mode, the post handler and the other
        // project's tables are still restored or closed below. Cases merged before it stay merged.
        Error = QString::fromUtf8(e.what());
    }
    dm_.StopFastBrowsing();
    dm_.AttachBeforePost(dm_.Table1, false);
    try {
        KMisc::SaveValueLabels();
    } catch (const std::exception&) {
        // The labels stay in memory and are saved with the project.
    }
    dm_.Table2.Close();
    dm_.Table2.ReadOnly = false;
    closeOtherSupport();
    KMisc::ClearSecondVlb();
    if (progress) progress(QString(), 0);
    if (changed) KMisc::ProjectModified = true;
    return changed;
}

// Tables and database are closed first, because the files underneath them are about to be deleted.
void TProjectMerge::CloseOther() {
    closeOtherSupport();
    dm_.Table2.Close();
    MainUnit::DeleteKDPTemp();
}

}  // namespace MergeFrm
