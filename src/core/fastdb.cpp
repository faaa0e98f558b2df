#include "core/fastdb.h"

#include "core/CaseTableHost.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/DBTypes.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfFieldDefs.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/dbf/DbfTable.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/FileReplace.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

namespace fastdb {

QString DataFieldDefs;

namespace {

constexpr int kMaxVariables = 2030;
const QString kRecordId = QStringLiteral("R3C_N0");

bool isAsciiUpper(QChar c) {
    return c >= u'A' && c <= u'Z';
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(QChar c) {
    return isAsciiUpper(c) || (c >= u'a' && c <= u'z');
}

TAdsTable& caseTable() {
    TAdsTable* t = CaseHost().Table1();
    if (!t) throw kv::rt::Exception(QStringLiteral("No case table is open"));
    return *t;
}

// Runs a restructure of the case table with the table closed, and reopens it when it was open,
// also after a failure, so that the program keeps working on the unchanged table.
void withCaseTableClosed(const std::function<void(TAdsTable&)>& work) {
    TAdsTable& t = caseTable();
    const bool wasActive = t.Active();
    t.Close();
    try {
        work(t);
    } catch (...) {
        if (wasActive) {
            try {
                t.Open();
            } catch (const std::exception&) {
                // The first failure is the one to report.
            }
        }
        throw;
    }
    if (wasActive) t.Open();
}


}  // namespace

bool CreateNewTable(int /*count*/) {
    DataFieldDefs.clear();
    return true;
}

void CreateField(const QString& name, const QString& type, int length, int decimals) {
    if (length == 0) length = 1;
    const QString head = name + u',';
    const QString size = u',' + QString::number(length) + u',' + QString::number(decimals);
    QString def;
    if (type == QStringLiteral("Z"))
        def = head + QStringLiteral("TIMESTAMP") + size + QStringLiteral(",NULL");
    else if (type == QStringLiteral("G") || type == QStringLiteral("T"))
        def = head + QStringLiteral("BINARY") + size;
    else if (type == QStringLiteral("B"))
        def = head + QStringLiteral("DOUBLE") + size + QStringLiteral(",NULL");
    else
        def = head + type + size + (type.contains(QStringLiteral("BINARY")) ? QString() : QStringLiteral(",NULL"));
    DataFieldDefs += def + u';';
}

bool CreateExec(TAdsTable& table, const QString& fileName, bool keepOptions) {
    if (DataFieldDefs.count(u';') > kMaxVariables) {
        KMisc::hvShowMessage(QStringLiteral("Too many variables - maximum 2030"));
        return false;
    }
    // A list the table format cannot hold is refused before the old files are deleted.
    std::vector<kv::dbf::FieldSpec> specs;
    for (const kv::dbf::FieldDefinition& d : kv::dbf::parseFieldList(DataFieldDefs)) specs.push_back(d.spec);
    int recordLength = 0;
    kv::dbf::layoutFields(specs, &recordLength);
    table.Close();
    DeleteAllDataFiles(fileName, keepOptions);
    AdsCreateTable(fileName, DataFieldDefs);
    DataFieldDefs.clear();
    return true;
}

void SaveNewTableDescriptors(const QString& tableFile) {
    struct Restore {
        QString previous = KMisc::DbfFile;
        ~Restore() { KMisc::DbfFile = previous; }
    } restore;
    KMisc::DbfFile = tableFile;
    KMisc::SaveStructure();
    KMisc::SaveValueLabels();
    KMisc::ClearNVar();
}

bool CreateAndOpenNewTable(TAdsTable& table, const QString& tableFile) {
    if (!CreateExec(table, tableFile, false)) {
        KMisc::ClearNVar();
        return false;
    }
    SaveNewTableDescriptors(tableFile);
    table.DatabaseName = QFileInfo(tableFile).absolutePath();
    table.TableName = QFileInfo(tableFile).fileName();
    table.Open();
    return true;
}

void DeleteAllDataFiles(const QString& fileName, bool keepOptions) {
    if (QFileInfo::exists(fileName)) KMisc::RobustDeleteFile(fileName);
    QStringList extensions = {"STR", "VLB",     "NTX",     "SET", "SMT", "OPT",
                              "FPT", "FPT.BAK", "DBF.BAK", "IDX", "QRY", "NOTE"};
    if (!keepOptions) extensions << QStringLiteral("LPJ");
    for (const QString& ext : extensions) {
        const QString f = KMisc::CompanionFile(fileName, u'.' + ext);
        if (QFileInfo::exists(f)) KMisc::RobustDeleteFile(f);
    }
}

QString FieldTypeToStr(const QString& name, const QString& typeLetter, int width, int decimals) {
    const QString t = typeLetter.toUpper();
    if (t == QStringLiteral("C") || t == QStringLiteral("K"))
        return name + u',' + KMisc::StringFieldType + u',' + QString::number(width);
    if (t == QStringLiteral("D")) return name + QStringLiteral(",DATE,1,NULL");
    if (t == QStringLiteral("I")) return name + QStringLiteral(",INTEGER,4,NULL");
    if (t == QStringLiteral("L")) return name + QStringLiteral(",LOGICAL,1,NULL");
    if (t == QStringLiteral("M")) return name + QStringLiteral(",MEMO,10");
    if (t == QStringLiteral("T")) return name + QStringLiteral(",BINARY,4");
    if (t == QStringLiteral("Z")) return name + QStringLiteral(",TIMESTAMP,1,NULL");
    return name + QStringLiteral(",DOUBLE,10,") + QString::number(decimals) + QStringLiteral(",NULL");
}

void AddDbaseField(const QString& /*unused*/, const QString& name, const QString& typeLetter, int width,
                   int decimals) {
    const QString def = FieldTypeToStr(name, typeLetter, width, decimals);
    withCaseTableClosed([&](TAdsTable& t) { t.Restructure(def, QString(), QString()); });
}

QString GetFieldStr(const QString& fieldName) {
    TAdsTable& t = caseTable();
    const TField* f = t.FieldByName(fieldName);
    switch (f->DataType()) {
        case ftString:
            return QStringLiteral("CHAR,") + QString::number(f->Size());
        case ftWideString:
            return QStringLiteral("NVARCHAR,") + QString::number(f->Size());
        case ftInteger:
            return QStringLiteral("INTEGER,4,NULL");
        case ftBoolean:
            return QStringLiteral("LOGICAL,1,NULL");
        case ftFloat:
            return QStringLiteral("DOUBLE,10,0,NULL");
        case ftDate:
            return QStringLiteral("DATE,8,NULL");
        case ftDateTime:
            return QStringLiteral("TIMESTAMP,8,NULL");
        case ftBlob:
            return IsImageVar(t, fieldName) ? QStringLiteral("IMAGE,10") : QStringLiteral("BINARY,10,NULL");
        case ftMemo:
            return QStringLiteral("MEMO,10");
        default:
            return QString();
    }
}

void RenameField(const QString& fileName, const QString& oldName, const QString& newName,
                 const QString& definition) {
    const QString vlb = KMisc::CompanionFile(fileName, QStringLiteral(".VLB"));
    const bool hasLabels = QFileInfo::exists(vlb);
    QStringList lines;
    if (hasLabels) {
        KMisc::RobustLoadFromFile(lines, vlb);
        const QString prefix = oldName + u'\t';
        for (QString& line : lines)
            if (line.startsWith(prefix)) line = newName + line.mid(oldName.size(), 255);
    }
    KMisc::VariableInfo* renamed = nullptr;
    for (const auto& v : KMisc::NVar)
        if (v->Name == oldName) renamed = v.get();
    // The label file and the structure file that belong to the renamed table are journalled
    // before it is swapped in, so that a process killed after the swap still gets them.
    auto journal = [&] {
        const QString rewritten = kv::dbf::DbfTable::rewritePath(fileName);
        if (hasLabels) WriteSwapJournal(LabelJournalPath(fileName), rewritten, lines);
        if (renamed) renamed->Name = newName;
        try {
            JournalStructureForRewrite(fileName);
        } catch (...) {
            if (renamed) renamed->Name = oldName;
            QFile::remove(LabelJournalPath(fileName));
            throw;
        }
        if (renamed) renamed->Name = oldName;
    };
    // Where only the name changes, the table keeps its records and takes the name in its header;
    // the journals then apply once the header holds the new names.
    auto journalInPlace = [&](const QStringList& names) {
        if (hasLabels) WriteRenameJournal(LabelJournalPath(fileName), names, lines);
        if (KMisc::NVar.empty()) return;
        if (renamed) renamed->Name = newName;
        try {
            WriteRenameJournal(StructureJournalPath(fileName), names, KMisc::StructureFileLinesFor(names));
        } catch (...) {
            if (renamed) renamed->Name = oldName;
            QFile::remove(LabelJournalPath(fileName));
            throw;
        }
        if (renamed) renamed->Name = oldName;
    };
    const QString change = oldName + u',' + newName + u',' + definition;
    try {
        withCaseTableClosed([&](TAdsTable& t) {
            if (!t.RenameInPlace(change, journalInPlace)) t.Restructure(QString(), QString(), change, {}, journal);
        });
    } catch (...) {
        try {
            SettleSwapJournals(fileName);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    if (hasLabels) KMisc::SaveStringsToFile(lines, vlb);
    QFile::remove(LabelJournalPath(fileName));
}

namespace {

quint64 inodeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return static_cast<quint64>(st.st_ino);
}

}  // namespace

namespace {

// A journal whose change is made in place names the table's field names after it instead of a
// file identity; its head is this mark.
constexpr quint64 kNamesMark = ~quint64(0);

void writeJournal(const QString& journal, quint64 head8, const QStringList* names, const QStringList& lines) {
    const QString tmp = journal + QStringLiteral(".tmp");
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw kv::rt::EInOutError(QStringLiteral("Cannot write file \"%1\". %2").arg(tmp, out.errorString()));
    uchar head[8];
    qToBigEndian<quint64>(head8, head);
    out.write(reinterpret_cast<const char*>(head), 8);
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_6_0);
    if (names) stream << *names;
    stream << lines;
    const bool ok = stream.status() == QDataStream::Ok && out.flush();
    out.close();
    if (!ok || !kv::rt::ReplaceFileDurably(tmp, journal)) {
        QFile::remove(tmp);
        throw kv::rt::EInOutError(QStringLiteral("Cannot write file \"%1\"").arg(journal));
    }
}

QStringList fieldNamesOf(const QString& table) {
    QStringList names;
    try {
        // The table is open at this point of a project's opening: its header is read past that.
        const std::unique_ptr<kv::dbf::DbfFile> t = kv::dbf::DbfFile::readHeader(table);
        for (int i : t->visible()) names << QString::fromLatin1(t->fields()[i].name);
    } catch (const std::exception&) {
        names.clear();
    }
    return names;
}

}  // namespace

void WriteSwapJournal(const QString& journal, const QString& rewrittenTable, const QStringList& lines) {
    const quint64 inode = inodeOf(rewrittenTable);
    if (inode == 0) throw kv::rt::EInOutError(QStringLiteral("Cannot read file \"%1\"").arg(rewrittenTable));
    writeJournal(journal, inode, nullptr, lines);
}

void WriteRenameJournal(const QString& journal, const QStringList& fieldNames, const QStringList& lines) {
    writeJournal(journal, kNamesMark, &fieldNames, lines);
}

bool ReadSwapJournal(const QString& journal, const QString& table, QStringList& lines) {
    lines.clear();
    QFile::remove(journal + QStringLiteral(".tmp"));
    QFile in(journal);
    if (!in.exists()) return false;
    if (!in.open(QIODevice::ReadOnly))
        throw kv::rt::EInOutError(QStringLiteral("Cannot read file \"%1\". %2").arg(journal, in.errorString()));
    const QByteArray head = in.read(8);
    bool whole = head.size() == 8;
    quint64 inode = 0;
    QStringList names;
    if (whole) {
        inode = qFromBigEndian<quint64>(reinterpret_cast<const uchar*>(head.constData()));
        QDataStream stream(&in);
        stream.setVersion(QDataStream::Qt_6_0);
        if (inode == kNamesMark) stream >> names;
        stream >> lines;
        whole = stream.status() == QDataStream::Ok;
    }
    in.close();
    // A journal is renamed in only when complete; a damaged one is left for the user rather
    // than guessed at.
    if (!whole) throw kv::rt::EInOutError(QStringLiteral("Damaged file \"%1\"").arg(journal));
    const bool swapped = inode == kNamesMark ? !names.isEmpty() && fieldNamesOf(table) == names
                                             : inode != 0 && inode == inodeOf(table);
    if (!swapped) lines.clear();
    return swapped;
}

QString StructureJournalPath(const QString& tableFile) {
    return tableFile + QStringLiteral(".~structure");
}

QString LabelJournalPath(const QString& tableFile) {
    return tableFile + QStringLiteral(".~labels");
}

bool RecoverLabelJournal(const QString& tableFile) {
    const QString journal = LabelJournalPath(tableFile);
    QStringList lines;
    const bool swapped = ReadSwapJournal(journal, tableFile, lines);
    if (swapped) KMisc::WriteValueLabelLines(lines);
    QFile::remove(journal);
    return swapped;
}

void SettleSwapJournals(const QString& tableFile) {
    if (QFileInfo::exists(kv::dbf::DbfTable::rewritePath(tableFile))) return;
    RecoverStructureJournal(tableFile);
    RecoverLabelJournal(tableFile);
}

void JournalStructureForRewrite(const QString& tableFile) {
    // Without descriptors in memory there is nothing to carry, and an empty journal would
    // replace the structure file with a bare header.
    if (KMisc::NVar.empty()) return;
    const QString rewritten = kv::dbf::DbfTable::rewritePath(tableFile);
    QStringList order;
    {
        kv::dbf::DbfTable t;
        t.open(rewritten, kv::dbf::OpenMode::ReadOnly);
        for (int i = 0; i < t.fieldCount(); ++i) order << t.fieldName(i);
    }
    WriteSwapJournal(StructureJournalPath(tableFile), rewritten, KMisc::StructureFileLinesFor(order));
}

bool RecoverStructureJournal(const QString& tableFile) {
    const QString journal = StructureJournalPath(tableFile);
    QStringList lines;
    const bool swapped = ReadSwapJournal(journal, tableFile, lines);
    if (swapped) KMisc::SaveStringsToFile(lines, KMisc::CompanionFile(tableFile, QStringLiteral(".STR")));
    QFile::remove(journal);
    return swapped;
}

void ChangeField(const QString& changeList) {
    withCaseTableClosed([&](TAdsTable& t) { t.Restructure(QString(), QString(), changeList); });
}

void ReorderDbaseFields(const QStringList& order) {
    TAdsTable& t = caseTable();
    const bool wasActive = t.Active();
    if (!wasActive) t.Open();
    QStringList items;
    try {
        const bool hasRecordId = t.FindField(kRecordId) != nullptr;
        for (int i = 0; i < t.FieldCount(); ++i) {
            const QString name = t.Fields()[i]->FieldName();
            if (hasRecordId && name == kRecordId) continue;
            QString item = name + u',' + name + u',' + GetFieldStr(name);
            const int at = static_cast<int>(order.indexOf(name));
            if (at >= 0) item += QStringLiteral(",(") + QString::number(at + (hasRecordId ? 2 : 1)) + u')';
            items << item;
        }
    } catch (...) {
        if (!wasActive) t.Close();
        throw;
    }
    const QString file = t.FileName();
    withCaseTableClosed([&](TAdsTable& table) {
        table.Restructure(QString(), QString(), items.join(u';'), {}, [&] { JournalStructureForRewrite(file); });
    });
    if (!wasActive) t.Close();
}

void AddRecordIDField() {
    TAdsTable& t = caseTable();
    KMisc::GetLinkedVar();
    try {
        const QString file = t.FileName();
        withCaseTableClosed([&](TAdsTable& table) {
            table.Restructure(kRecordId + QStringLiteral(",C,12,(1)"), QString(), QString(), {},
                              [&] { JournalStructureForRewrite(file); });
        });
    } catch (...) {
        KMisc::ForgetLinkedVar();
        throw;
    }
    if (!t.Active()) t.Open();
    // The fields moved: the descriptors are rebuilt for the new order before the links, which
    // are kept by name, are given their new numbers.
    KMisc::ReadStructure(t);
    KMisc::ReadValueLabels();
    KMisc::ResetLinkedVar();
    QFile::remove(StructureJournalPath(t.FileName()));

    t.First();
    CaseHost().Table1DisableControls();
    CaseHost().SetFastBrowsing(true);
    try {
        TField* id = t.FieldByName(kRecordId);
        while (!t.Eof()) {
            t.Edit();
            id->SetAsString(KMisc::RandomKey());
            t.Post();
            t.Next();
        }
    } catch (...) {
        if (t.State() != dsBrowse) t.Cancel();
        CaseHost().SetFastBrowsing(false);
        CaseHost().Table1EnableControls();
        throw;
    }
    CaseHost().SetFastBrowsing(false);
    CaseHost().Table1EnableControls();
}

void InitializeData(TAdsTable& table, const QStringList& entries) {
    CaseTableHost& host = CaseHost();
    host.SetFastBrowsing(true);
    table.DisableControls();
    host.SetDocumentViewSilent(true);
    auto restore = [&] {
        host.SetDocumentViewSilent(false);
        KMisc::SetGaugeDlg(QString(), 0, false);
        host.SetFastBrowsing(false);
        table.EnableControls();
    };
    try {
        std::vector<TField*> fields;
        for (const QString& entry : entries) {
            TField* f = table.FindField(KMisc::GetToken(entry, 1));
            if (f && (f->DataType() == ftInteger || f->DataType() == ftFloat)) fields.push_back(f);
        }
        QElapsedTimer shown;
        shown.start();
        table.First();
        while (!table.Eof()) {
            table.Edit();
            for (size_t i = 0; i < fields.size(); ++i) {
                fields[i]->Clear();
                if (shown.elapsed() >= 500) {
                    KMisc::SetGaugeDlg(QStringLiteral("Initializing"), 100.0 * double(i) / double(fields.size()),
                                       false);
                    shown.restart();
                }
            }
            table.Post();
            table.Next();
        }
    } catch (...) {
        if (table.State() != dsBrowse) table.Cancel();
        restore();
        throw;
    }
    restore();
}

void ClearNewVar(const QString& fieldList) {
    QStringList entries;
    for (const QString& item : fieldList.split(u';')) {
        QString e = item;
        e.replace(u',', u'\t');
        entries << e;
    }
    InitializeData(caseTable(), entries);
}

bool IsImageVar(TAdsTable& table, const QString& varName) {
    try {
        TField* f = table.FieldByName(varName);
        const bool isBlob = f->DataType() == ftBlob;
        KMisc::VariableInfo* v = KMisc::GetVar(varName);
        if (!v) return false;
        switch (v->Decimal) {
            case 10:
                return true;
            case 1:
                return false;
            case 0:
            case 2:
                if (f->AsVariant().toByteArray().startsWith("IMG=")) {
                    v->Decimal = 10;
                    return true;
                }
                v->Decimal = 1;
                return false;
            default:
                return isBlob;
        }
    } catch (const std::exception&) {
        return false;
    }
}

bool IsDocVar(TAdsTable& table, const QString& varName) {
    try {
        return !IsImageVar(table, varName);
    } catch (const std::exception&) {
        return true;
    }
}

bool IsOldImageVar(TAdsTable& table, const QString& fieldName) {
    try {
        const kv::dbf::DbfTable& core = table.Core();
        const int i = core.fieldNo(fieldName);
        if (i < 0) return false;
        const kv::dbf::FieldKind k = core.field(i).kind;
        return k == kv::dbf::FieldKind::Image || k == kv::dbf::FieldKind::Picture;
    } catch (const std::exception&) {
        return false;
    }
}

QString FixFieldName(const QString& text) {
    QString s = text;
    for (QChar& c : s)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 32);
    while (s.size() >= 2 && !isAsciiUpper(s[0])) s.remove(0, 1);
    for (qsizetype i = 1; i < s.size(); ++i)
        if (!isAsciiDigit(s[i]) && !isAsciiUpper(s[i]) && s[i] != u'_') s[i] = u'_';
    for (int pass = 0; pass < 2; ++pass) s.replace(QStringLiteral("__"), QStringLiteral("_"));
    s = s.left(10);
    if (s.isEmpty()) s = QStringLiteral("1");
    if (s.endsWith(u'_')) s.chop(1);
    return s;
}

bool ValidFieldName(QString& name) {
    if (name.isEmpty() || name.size() > 10 || !isAsciiUpper(name[0])) return false;
    for (QChar c : name)
        if (!isAsciiDigit(c) && !isAsciiLetter(c) && c != u'_') return false;
    const QString base = name;
    for (int k = 2; k <= 9 && KMisc::GetVarNo(name) >= 0; ++k) name = base.left(9) + QString::number(k);
    for (int k = 10; k <= 99 && KMisc::GetVarNo(name) >= 0; ++k) name = base.left(8) + QString::number(k);
    return KMisc::GetVarNo(name) < 0;
}

void ResetFastdb() {
    DataFieldDefs.clear();
}

}  // namespace fastdb
