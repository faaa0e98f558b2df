/*
 * Locates the tables of a reference library, reads its groups and the references each one holds,
 * and removes the temporary files at the end. GetEndnoteFileInfo comes first, as it sets the paths
 * the other methods work from. The group table and the reference table are read through the same
 * field list and data file members, so only one of them is open at a time. CloseEndNote undoes
 * everything and also serves as the way out when opening fails.
 */
#include "import/references/EndNoteTables.h"

#include "core/KMiscContainers.h"
#include "core/KMiscFolders.h"
#include "core/KMiscNumbers.h"
#include "core/hvSystemUtils.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/XmlLimits.h"

#include <QDir>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace hvEndNoteFrm {

// Walks the path one part at a time and prefers the exact name; only when that is missing does it
// take the first entry that differs in letter case alone. "rdb/refs.frm" thus finds "RDB/Refs.frm"
// on a case-sensitive file system. A part that is not found is kept as given, so the result may
// name nothing and callers test it.
QString FindPathNoCase(const QString& folder, const QString& relative) {
    QString at = folder;
    if (!at.endsWith(u'/')) at += u'/';
    const QStringList parts = relative.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (!QFileInfo::exists(at + part)) {
            const QStringList found = QDir(at).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString& name : found)
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    part = name;
                    break;
                }
        }
        at += part;
        if (i + 1 < parts.size()) at += u'/';
    }
    return at;
}

namespace {

// The texts of the elements named by the paths below the document element ("ids/id"), each
// in document order; empty when the text has no document element.
std::map<QString, QStringList> elementTexts(const QString& xml, const QStringList& paths, bool* hasRoot) {
    std::map<QString, QStringList> out;
    *hasRoot = false;
    if (kv::rt::MostXmlAttributes(QStringView(xml)) > kv::rt::kMaxXmlAttributes) return out;  // read as no document
    QXmlStreamReader reader(xml);
    QStringList stack;
    *hasRoot = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (stack.isEmpty()) *hasRoot = true;
            stack << reader.name().toString();
            // The document element sits at the bottom of the stack and is left out, so for an "id"
            // inside "ids" below any root the path is "ids/id".
            const QString path = QStringList(stack.mid(1)).join(u'/');
            if (paths.contains(path)) {
                out[path] << reader.readElementText(QXmlStreamReader::IncludeChildElements);
                // readElementText has already consumed the end tag, so the branch for end elements
                // will not see it and the name must come off the stack here.
                stack.removeLast();
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.isEmpty()) stack.removeLast();
        }
    }
    return out;
}

QString text(const QByteArray& bytes) { return QString::fromUtf8(bytes); }

// ReadRawValues gives an empty value for a column flagged null and "null" for a type it does not
// decode; both count as no data.
bool isNullValue(const QByteArray& bytes) { return bytes.isEmpty() || bytes == "null"; }

}  // namespace

ThvEndNote::~ThvEndNote() { CloseEndNote(); }

// True only when both reference tables are in place. An ".enlx" is unpacked whole and its
// temporary folder becomes the data folder; for an ".enl" the data folder is the ".Data" folder
// beside it, and the temporary folder receives just the tables, unpacked from the file or, when it
// is empty, copied from "rdb".
bool ThvEndNote::GetEndnoteFileInfo(const QString& libraryFile) {
    const QFileInfo library(libraryFile);
    if (!library.isFile()) return false;
    // The program's private temporary folder; before it is chosen, the working folder.
    QString temp = hvSystemUtils::hvGetTempDir();
    if (temp.isEmpty()) temp = KMisc::TempPath;
    if (temp.isEmpty()) return false;
    if (!temp.endsWith(u'/')) temp += u'/';
    // A random subfolder for each opened library lets CloseEndNote remove the folder with all it
    // holds and touch nothing else.
    FTempPath = temp + KMisc::RandomKey() + u'/';
    if (!QDir().mkpath(FTempPath)) {
        FTempPath.clear();
        return false;
    }
    try {
        const QString extension = u'.' + library.suffix().toUpper();
        if (extension == u".ENLX") {
            FDataPath = FTempPath;
            KMisc::ExtractZipFile(library.absoluteFilePath(), FTempPath, QString(), QStringLiteral("*.*"));
            FFrmFileName = FindPathNoCase(FDataPath, QStringLiteral("rdb/refs.frm"));
            FMydFileName = FindPathNoCase(FDataPath, QStringLiteral("rdb/refs.myd"));
        } else if (extension == u".ENL") {
            const QString folder = library.absolutePath();
            FDataPath = FindPathNoCase(folder, library.completeBaseName() + QStringLiteral(".Data")) + u'/';
            FFrmFileName = FTempPath + QStringLiteral("refs.frm");
            FMydFileName = FTempPath + QStringLiteral("refs.myd");
            if (library.size() > 0) {
                KMisc::ExtractZipFile(library.absoluteFilePath(), FTempPath, QString(), QStringLiteral("*.*"));
                FFrmFileName = FindPathNoCase(FTempPath, QStringLiteral("refs.frm"));
                FMydFileName = FindPathNoCase(FTempPath, QStringLiteral("refs.myd"));
            } else {
                for (const char* name : {"refs.frm", "refs.myd"}) {
                    const QString source = FindPathNoCase(FDataPath, QStringLiteral("rdb/") + QString::fromLatin1(name));
                    const QString target = FTempPath + QString::fromLatin1(name);
                    // QFile::copy does not overwrite, so an existing target has to go first.
                    QFile::remove(target);
                    if (QFileInfo(source).isFile() && !QFile::copy(source, target))
                        throw kv::rt::EInOutError(QStringLiteral("Cannot copy ") + source);
                }
            }
        }
        // Any other extension, a missing table and an exception all end at the cleanup below,
        // which is why the handler is empty.
        if (QFileInfo(FFrmFileName).isFile() && QFileInfo(FMydFileName).isFile()) return true;
    } catch (const std::exception&) {
    }
    CloseEndNote();
    return false;
}

// The definition must be opened before the data, because the data scan takes the number of
// null-flag bytes from the field count. On failure the whole library is closed, its groups
// included.
bool ThvEndNote::GetEndNoteReferences() {
    try {
        OpenFrmFile(FFrmFileName);
        OpenMydFile(FMydFileName);
        return true;
    } catch (const std::exception&) {
        CloseEndNote();
        return false;
    }
}

// Makes one pass over the table: records with code 17 are group sets, 15 groups and 16 the
// references of a group. Each kind looks up the one before it, so a set must stand before its
// groups, and a group before its reference list, to be linked. FFields holds this table's fields
// afterwards, so GetEndNoteReferences has to run later. Damage in the files is thrown to the
// caller.
void ThvEndNote::GetGroups() {
    FGroupSets.clear();
    FGroups.clear();
    FReferenceIDs.clear();
    const QString frm = FindPathNoCase(FDataPath, QStringLiteral("rdb/misc.frm"));
    const QString myd = FindPathNoCase(FDataPath, QStringLiteral("rdb/misc.myd"));
    // A library without these two files has no groups; that is not treated as an error.
    if (FDataPath.isEmpty() || !QFileInfo(frm).isFile() || !QFileInfo(myd).isFile()) return;
    // Closes the group table on every way out, including an exception from a damaged record.
    struct CloseData {
        ThvEndNote* self;
        ~CloseData() { self->CloseMyd(); }
    } closeData{this};
    OpenFrmFile(frm);
    OpenMydFile(myd);
    for (int i = 0; i < RecordCount(); ++i) {
        const std::vector<QByteArray> values = ReadRawValues(i);
        if (values.size() < 5) continue;
        const QString code = text(values[0]);
        const QString subId = text(values[1]);
        const QByteArray& data = values[4];
        if (code == u"17" && !isNullValue(data)) {
            bool root = false;
            auto t = elementTexts(text(data), {QStringLiteral("ids/id"), QStringLiteral("ids/name"), QStringLiteral("members/member")}, &root);
            if (!root || t[QStringLiteral("ids/id")].isEmpty() || t[QStringLiteral("members/member")].isEmpty()) continue;
            auto set = std::make_unique<ThvEndNoteGroupSet>();
            set->FID = t[QStringLiteral("ids/id")].first();
            if (!t[QStringLiteral("ids/name")].isEmpty()) set->FName = t[QStringLiteral("ids/name")].first();
            set->FGroups = t[QStringLiteral("members/member")];
            FGroupSets.push_back(std::move(set));
        } else if (code == u"15" && !isNullValue(data)) {
            bool root = false;
            auto t = elementTexts(text(data), {QStringLiteral("ids/id"), QStringLiteral("ids/Name")}, &root);
            if (!root || t[QStringLiteral("ids/id")].isEmpty()) continue;
            auto group = std::make_unique<ThvEndNoteGroup>();
            group->FID = t[QStringLiteral("ids/id")].first();
            // The sub-id, not the id in the XML, is what ties a reference list with code 16 to its
            // group further on.
            group->FSubID = subId;
            if (!t[QStringLiteral("ids/Name")].isEmpty()) group->FName = t[QStringLiteral("ids/Name")].first();
            for (const auto& set : FGroupSets)
                if (set->FGroups.contains(group->FID)) {
                    group->FParent = set.get();
                    break;
                }
            FGroups.push_back(std::move(group));
        } else if (code == u"16") {
            ThvEndNoteGroup* group = nullptr;
            for (const auto& g : FGroups)
                if (g->FSubID == subId) {
                    group = g.get();
                    break;
                }
            if (!group || data == "null" || data.size() < 8) continue;
            const auto* p = reinterpret_cast<const uchar*>(data.constData());
            // The count is a little-endian number at offset 4, and the ids follow from offset 8,
            // four bytes each. The bytes 02 00 00 00 mean two references, at offsets 8 and 12.
            const quint32 count = quint32(p[4]) | quint32(p[5]) << 8 | quint32(p[6]) << 16 | quint32(p[7]) << 24;
            group->FReferenceCount = int(count);
            // A count larger than the stored ids ends with the data.
            for (qint64 k = 0, at = 8; k < qint64(count) && at + 4 <= data.size(); ++k, at += 4) {
                const quint32 id = quint32(p[at]) | quint32(p[at + 1]) << 8 | quint32(p[at + 2]) << 16 |
                                   quint32(p[at + 3]) << 24;
                // The key is the id in decimal text, the form in which ReadRawValues gives an
                // integer column, so the first value of a record line can be looked up directly.
                // An id listed twice in a group is entered once.
                QStringList& entry = FReferenceIDs[QString::number(id)];
                if (!entry.contains(group->FID)) entry << group->FID;
            }
        }
    }
}

// The pointers handed out belong to FGroups and hold until DeleteInactiveGroups or CloseEndNote
// removes the groups. The list is cleared even when nothing is found.
bool ThvEndNote::GetActiveRecordGroups(const QString& referenceId, std::vector<ThvEndNoteGroup*>& groups) const {
    groups.clear();
    const auto it = FReferenceIDs.find(referenceId);
    if (it == FReferenceIDs.end() || it->second.isEmpty()) return false;
    for (const auto& g : FGroups)
        if (g->FActive && it->second.contains(g->FID)) groups.push_back(g.get());
    return !groups.empty();
}

// Groups go first, because a set stays only while a remaining group points to it. That order also
// keeps every FParent valid. FReferenceIDs may still name removed groups, which does no harm since
// lookups walk FGroups.
void ThvEndNote::DeleteInactiveGroups() {
    std::erase_if(FGroups, [](const std::unique_ptr<ThvEndNoteGroup>& g) { return !g->FActive; });
    std::erase_if(FGroupSets, [this](const std::unique_ptr<ThvEndNoteGroupSet>& set) {
        for (const auto& g : FGroups)
            if (g->FParent == set.get()) return false;
        return true;
    });
}

// May be called repeatedly, and the destructor relies on that. The data folder of an ".enl"
// belongs to the user and is only forgotten here, not deleted.
void ThvEndNote::CloseEndNote() {
    // Comes before the deletion, because an open or mapped file cannot be removed on every
    // platform.
    CloseMyd();
    // Only what lies in the object's own temporary folder is removed.
    const bool own = !FTempPath.isEmpty();
    for (const QString& f : {FFrmFileName, FMydFileName})
        if (own && !f.isEmpty() && f.startsWith(FTempPath) && QFileInfo::exists(f)) QFile::remove(f);
    if (own && QFileInfo(FTempPath).isDir()) QDir(FTempPath).removeRecursively();
    FTempPath.clear();
    FFrmFileName.clear();
    FMydFileName.clear();
    FDataPath.clear();
    FFields.clear();
    FGroupSets.clear();
    FGroups.clear();
    FReferenceIDs.clear();
}

}  // namespace hvEndNoteFrm
