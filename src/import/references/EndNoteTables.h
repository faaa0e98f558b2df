#pragma once

// The table files of older reference libraries, read without a database engine: the field list
// of a table-definition file (".frm") and the records of a data file with dynamic-length rows
// (".myd"), each decoded into a record text whose values are joined by a separator.
//
// The files come from outside, so every offset, length and block link is checked against the
// size of the file: a damaged or truncated file raises kv::rt::EInOutError with a message
// naming the file, never reads outside it, and a chain of blocks that comes back to a block
// already read is reported instead of being followed for ever.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace hvEndNoteFrm {

// Between the values of a record text.
extern const QString kSeparator;
// An empty value in a record text.
extern const QString kNullMarker;

// The columns of a library's reference table, in file order, and their descriptions.
const QStringList& ColumnNames();
const QStringList& HV_FIELD_DESC();

// A path below folder whose parts are matched without regard to letter case, as libraries made
// on other systems spell them ("rdb/refs.myd", "RDB/REFS.MYD" alike); the path as given where
// nothing matches.
QString FindPathNoCase(const QString& folder, const QString& relative);

// Splits a record text into count values: the first count - 1 up to each separator; when no
// separator is left the entry gets what remains and the later ones stay empty; the last gets
// whatever remains.
QStringList GetAllTokens(const QString& text, int count);

struct ThvFieldInfo {
    QString FName;          // variable name
    QString FOriginalName;  // column name, by position
    QString FDescription;   // shown in the field list, by position
    quint8 FDataType = 0;   // column type code
    bool FNumeric = false;  // type code below 15
    int FLength = 1;        // longest value read so far
    bool FActive = false;
    QStringList FLabels;    // the reference type's labels, by code from 0 to 37
};

struct ThvEndNoteGroupSet {
    QString FID;
    QString FName;
    QStringList FGroups;  // ids of its groups
};

struct ThvEndNoteGroup {
    QString FID;
    QString FSubID;  // the key of its membership record
    QString FName;
    ThvEndNoteGroupSet* FParent = nullptr;
    int FReferenceCount = 0;
    bool FActive = false;
};

class ThvEndNote {
public:
    ThvEndNote() = default;
    ~ThvEndNote();
    ThvEndNote(const ThvEndNote&) = delete;
    ThvEndNote& operator=(const ThvEndNote&) = delete;

    // --- The library: its table files in a private temporary folder, its groups ----------
    // Prepares the temporary folder and the reference table's files: from the data folder
    // beside an empty ".enl" file, or unpacked from a ".enl" or ".enlx" package. True when both
    // table files are there; otherwise everything made is removed.
    bool GetEndnoteFileInfo(const QString& libraryFile);
    // Opens the reference table; false (after CloseEndNote) when it cannot be read.
    bool GetEndNoteReferences();
    // Reads the group sets, groups and memberships of the miscellaneous table. A damaged table
    // raises kv::rt::EInOutError.
    void GetGroups();
    // The chosen groups of a reference, in group order; false when there is none.
    bool GetActiveRecordGroups(const QString& referenceId, std::vector<ThvEndNoteGroup*>& groups) const;
    // Drops the groups not chosen, then the sets that no remaining group belongs to.
    void DeleteInactiveGroups();
    void ClearReferenceIDs() { FReferenceIDs.clear(); }
    // Deletes what the object made (never a file of the user's library) and empties its lists.
    void CloseEndNote();

    const QString& DataPath() const { return FDataPath; }
    const QString& TempPath() const { return FTempPath; }
    const QString& FrmFileName() const { return FFrmFileName; }
    const QString& MydFileName() const { return FMydFileName; }
    const std::vector<std::unique_ptr<ThvEndNoteGroupSet>>& GroupSets() const { return FGroupSets; }
    const std::vector<std::unique_ptr<ThvEndNoteGroup>>& Groups() const { return FGroups; }
    // The ids of the groups of each reference that belongs to one.
    const std::map<QString, QStringList>& ReferenceIDs() const { return FReferenceIDs; }

    // Reads the table definition; the field list is replaced.
    void OpenFrmFile(const QString& fileName);
    void OpenFrmBytes(const QByteArray& bytes, const QString& what);
    // Opens the data file (kept open for ReadRecord) and finds the start of every record.
    void OpenMydFile(const QString& fileName);
    void OpenMydBytes(const QByteArray& bytes, const QString& what);
    void CloseMyd();

    // The text of a record (0-based); empty outside the records. Raises the fields' longest
    // lengths to the values read.
    QString ReadRecord(int index);

    const std::vector<ThvFieldInfo>& Fields() const { return FFields; }
    std::vector<ThvFieldInfo>& Fields() { return FFields; }
    int FieldCount() const { return int(FFields.size()); }
    int RecordCount() const { return int(FArrayRecordPos.size()); }
    int FlagBytes() const { return FFlagBytes; }
    // The values of a record before they are joined: raw bytes for text columns.
    std::vector<QByteArray> ReadRawValues(int index);

    static QString GetStringFromBuffer(const char* bytes, int count);
    static QString IntToBin(quint8 byte);
    static QString FixFieldName(const QString& columnName, const QStringList& namesInUse);
    static QString GetReferenceLabel(int code);

private:
    void scan();
    QByteArray recordData(int index) const;
    [[noreturn]] void damaged(const QString& why) const;

    std::vector<ThvFieldInfo> FFields;
    QString FDataPath;
    QString FTempPath;
    QString FFrmFileName;
    QString FMydFileName;
    std::vector<std::unique_ptr<ThvEndNoteGroupSet>> FGroupSets;
    std::vector<std::unique_ptr<ThvEndNoteGroup>> FGroups;
    std::map<QString, QStringList> FReferenceIDs;
    std::vector<qint64> FArrayRecordPos;
    int FFlagBytes = 1;
    QString what_;        // the data file, for messages
    QByteArray bytes_;    // a data file given as bytes
    std::unique_ptr<QFile> file_;
    const uchar* data_ = nullptr;
    qint64 size_ = 0;
};

}  // namespace hvEndNoteFrm
