#pragma once

// Reading and writing Stata ".dta" data files: the fixed layouts 113, 114 and 115 and the
// tagged releases 117 and 118 are read; 113, 117 and 118 are written.

#include "platform/runtime/FormatSettings.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QFile;
class QFileDevice;
class QSaveFile;
class QTemporaryFile;
namespace stata_detail {
class StataSource;
}

// Location of one long-string (strL) value.
struct TStrlsInfo {
    bool inSource = false;  // body lies in the file being read, otherwise in the scratch file
    quint32 length = 0;     // body length, terminating NUL included
    qint64 position = -1;   // file offset of the body's first byte; -1 for no value
    quint8 gsoType = 0;     // 130 is text
};

// Kinds of variable the object handles.
enum TStataKind : quint8 {
    skString = 0,      // fixed-width string
    skLongString = 1,  // strL
    skByte = 2,
    skLong = 3,
    skInt = 4,
    skFloat = 5,
    skDate = 6,      // whole days since 1 January 1960
    skDateTime = 7,  // milliseconds since 1 January 1960 00:00
    skDouble = 8,
};

struct TVarInfo {
    QString valueLabelName;
    quint8 kind = skDouble;
    QString label;
    QString format;
    QStringList distinctValues;  // scratch list for the grid writer
    QString name;
    qint32 offset = 0;
    qint32 size = 0;
    std::vector<TStrlsInfo> strls;  // one slot per observation 0..N, long strings only
    quint16 typeCode = 0;           // type code of releases 117/118
    quint8 oldTypeCode = 0;         // type code of formats 113-115
};

struct VLabels {
    qint32 value = 0;
    QString label;
};
using TLabelList = std::vector<VLabels>;

class TStataObj {
public:
    // Version codes selecting the layout.
    static constexpr quint8 kFormat113 = 8;
    static constexpr quint8 kRelease117 = 13;
    static constexpr quint8 kRelease118 = 14;

    // The program's own missing values, returned for missing numbers unless raw reading is asked.
    static constexpr qint32 kIntMissing = -214748364;
    static constexpr double kRealMissing = -1.66e308;

    TStataObj();
    ~TStataObj();
    TStataObj(const TStataObj&) = delete;
    TStataObj& operator=(const TStataObj&) = delete;

    // Every message meant for the user goes through this handler (the caller shows it).
    // Without one, messages are only collected in messages().
    void setMessageHandler(std::function<void(const QString&)> handler);
    const QStringList& messages() const { return messages_; }

    // Separators and date patterns of the texts ReadVarAsString gives and SaveAsString takes;
    // the user's settings unless changed.
    void setFormatSettings(const kv::rt::TFormatSettings& fs) { fs_ = fs; }

    // --- reading ---
    bool OpenStataFile(const QString& fileName);
    void First();
    void Next();
    bool Eof() const { return eof_; }
    QString ReadVarAsString(int var, bool withLabels);
    qint32 ReadVarAsInteger(int var, bool raw);
    double ReadVarAsFloat(int var, bool raw);
    QString GetLabelorValue(double value, int var) const;
    int IndexOfVar(const QString& name) const;

    // --- writing ---
    bool CreateStataFile(const QString& fileName, quint8 version);
    bool AddVariable(const QString& name, const QString& label, int widthOrDecimals, quint8 kind);
    bool AddVariable(const QString& name, const QString& label, quint8 kind);
    static void FixStataName(QString& name);
    void FixVariableNames();
    void AddLabel(const QString& list, qint32 value, const QString& label);
    void AssociateLabelList(const QString& varName, const QString& list);
    bool StoreHeader(qint64 n);
    void Append();
    void Edit();
    void SaveAsString(int var, const QString& value);
    void SaveAsString(const QString& varName, const QString& value);
    void SaveAsInteger(int var, qint64 value);
    void SaveAsInteger(const QString& varName, qint64 value);
    void SaveAsDouble(int var, double value);
    void SaveAsDouble(const QString& varName, double value);
    void SaveAsDate(int var, const QDateTime& value);
    void SaveAsDate(const QString& varName, const QDateTime& value);
    bool Post(bool toOutput);
    bool FinalizeStataFile(bool longStringsFromTemp);
    bool SaveStataFile();
    void CloseStataFile();

    // --- result grids ---
    // Writes a grid (row 0 the column titles, every further row one case) as a new file,
    // guessing each column's kind from its texts. A string column longer than maxStrWidth bytes
    // becomes a long string in versions 13 and 14. Messages about sizes and date-times do not
    // stop the writing; false when the file cannot be written.
    bool GridToStataFile(const std::vector<QStringList>& grid, const QString& fileName, int maxStrWidth,
                         quint8 version);
    // A text is a number when, without its "%" signs, it converts with the format settings.
    bool IsNumeric(const QString& text) const;
    bool RobustStrToFloat(const QString& text, double* value) const;
    // The number truncated toward zero.
    bool RobustStrToInt(const QString& text, qint64* value) const;
    // skDate for a date, skDateTime for a date and time, otherwise skString.
    quint8 DateOrString(const QString& text) const;
    // The width a text needs: characters (those of code 128 and above twice) for the older
    // versions, UTF-8 bytes for version 14.
    int GetSize(const QString& text) const;

    // 17-character timestamp "05 Mar 2025 14:07".
    static QString GetTimeStamp(const QDateTime& when = QDateTime::currentDateTime());

    // --- state ---
    quint8 version() const { return version_; }
    int varCount() const { return int(vars_.size()); }
    qint64 obsCount() const { return n_; }
    qint64 currentObs() const { return curObs_; }
    bool inEditMode() const { return editing_; }
    const TVarInfo& varInfo(int var) const { return vars_.at(size_t(var)); }
    TVarInfo& varInfo(int var) { return vars_.at(size_t(var)); }
    const QMap<QString, TLabelList>& labelLists() const { return labels_; }
    const QString& dataLabel() const { return dataLabel_; }
    const QString& timeStamp() const { return timeStamp_; }
    bool bigEndianSource() const { return swap_; }
    QString lastError() const { return lastError_; }

private:
    void message(const QString& text);
    bool fail(const QString& detail);  // damaged-file error; always false
    void clearState();
    void layoutRecord();
    bool fitsTheFile(qint64 remaining) const;
    void rebuildNameIndex();
    void refineKind(TVarInfo& v, bool oldFormat) const;

    bool readFixedLayout();
    bool readTagged();
    bool readValueLabelTable(stata_detail::StataSource& src);

    const char* recordPtr();
    // Runs through the records of the file being read in blocks of about 1 MiB, front to back;
    // false when a block cannot be read or `use` returns false.
    bool readRecordBlocks(const std::function<bool(QByteArray& records, qint64 count)>& use);
    void fillMissing(char* rec) const;
    void fillMissing(char* rec, const TVarInfo& v) const;
    // The long-string slot a strL cell refers to (with the variable and observation of its key),
    // or null when the reference leads to no slot.
    const TStrlsInfo* strlSlot(const char* cell, quint32* var = nullptr, quint64* obs = nullptr) const;
    // The stored body of a slot, from the file read or the scratch file; false when unreadable.
    bool readStrlBody(const TStrlsInfo& slot, QByteArray* body);
    QByteArray readStrl(const char* cell);
    void storeNumber(int var, double value);
    QByteArray gsoRecord(quint32 v, quint64 o, quint8 type, const QByteArray& body) const;
    QByteArray textField(const QString& text, int width) const;
    QByteArray encodeText(const QString& text) const;
    QString decodeText(const QByteArray& bytes) const;
    bool openAs(const QString& fileName, bool utf8Text);
    // Whether a file of a release without an encoding field holds UTF-8: every string valid
    // UTF-8 and at least one beyond ASCII. Looks at the texts read on opening and every string
    // cell and text long string.
    bool holdsUtf8Text();

    bool writeHeader(QFileDevice& out, qint64 n);
    bool checkLabelsWritable();
    bool writeTail(QFileDevice& out, bool longStringsFromTemp);
    bool copyRecords(QFileDevice& out);
    void discardOutput();
    QString missingLabel(int var, int index) const;
    bool ensureScratch();
    // The records of a grid whose variables were made by GridToStataFile, straight to the
    // output; columns[i] is the grid column variable i reads.
    bool GridToData(const std::vector<QStringList>& grid, const std::vector<int>& columns);

    std::function<void(const QString&)> handler_;
    kv::rt::TFormatSettings fs_ = kv::rt::SystemFormatSettings();
    QStringList messages_;
    QString lastError_;

    quint8 version_ = kFormat113;
    quint8 fixedRelease_ = 113;  // release byte of the fixed layout: 113, 114 or 115
    // Text is UTF-8: always in release 118; in older releases when the file was found to hold it
    // (some writers put UTF-8 there although those releases have no field to say so).
    bool utf8Text_ = false;
    // What the texts decoded while opening an older release looked like.
    mutable bool sniffValidUtf8_ = true;
    mutable bool sniffBeyondAscii_ = false;
    std::vector<TVarInfo> vars_;
    QMap<QString, int> nameIndex_;
    QMap<QString, TLabelList> labels_;
    QString dataLabel_, timeStamp_;
    std::vector<quint16> sortList_;

    qint64 n_ = 0;
    qint64 curObs_ = 0;
    qint64 recordSize_ = 0;
    qint64 dataStart_ = 0;
    qint64 map_[14] = {};
    bool eof_ = true;
    bool editing_ = false;
    QByteArray editBuf_;
    QByteArray missingRecord_;   // a record with every value missing, copied by Append
    bool swap_ = false;          // the file being read has the other byte order
    bool strlsPending_ = false;  // a record written in place refers to a long string not yet in the file

    // File being read, with a block of records cached for fast sequential reading.
    QString inName_;
    std::unique_ptr<QFile> in_;
    qint64 inSize_ = 0;
    QByteArray block_;
    qint64 blockFirst_ = 0;  // first observation in block_
    qint64 blockCount_ = 0;

    // Output file: written beside its final name and renamed into place when finished.
    std::unique_ptr<QSaveFile> out_;
    qint64 outNPos_ = 0;
    qint64 outMapPos_ = 0;
    qint64 outMap_[14] = {};

    // Scratch file for long-string bodies written since the file was created or opened.
    std::unique_ptr<QTemporaryFile> scratch_;
    QStringList rangeWarned_;
};
