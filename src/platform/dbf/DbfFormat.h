#pragma once

// The xBase file format as the case tables use it: the table header, field descriptors, record
// images with their NULL flags, and the memo files that hold long texts and binary values.
//
// Tables we write are Visual FoxPro tables (signature 0x30) with an FPT memo file of 64-byte
// blocks. Reading also accepts Visual FoxPro 0x31/0x32, FoxPro 2 and dBASE III/IV tables with
// their FPT or DBT memo files. Every size and offset taken from a file is checked before it is
// used, so a damaged file gives an EDbfError and never a read outside the data.

#include "platform/dataset/DBTypes.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace kv::rt {
class TCodePage;
class TFileHandle;
}  // namespace kv::rt

namespace kv::dbf {

// Errors of the table layer; data-set users catch them as EDatabaseError.
class EDbfError : public EDatabaseError {
public:
    explicit EDbfError(const QString& message) : EDatabaseError(message) {}
    QString message() const { return Message(); }
};

// What a field holds, independent of the letter the file uses for it.
enum class FieldKind : quint8 {
    Char,        // 'C', 8-bit text in the table's code page
    WideChar,    // 'C' with the binary flag and our Unicode mark: UTF-16LE, two bytes a character
    Varchar,     // 'V', 8-bit text of up to the field's width, trailing blanks kept
    Varbinary,   // 'Q', bytes of up to the field's width
    Integer,     // 'I'
    AutoInc,     // 'I' with the auto-increment flag (read only)
    Double,      // 'B'
    Numeric,     // 'N' (read only)
    Float,       // 'F' (read only)
    Currency,    // 'Y' (read only)
    Logical,     // 'L'
    Date,        // 'D'
    DateTime,    // 'T'
    Memo,        // 'M', text
    BinaryMemo,  // 'M' with the binary flag: documents and image references
    Image,       // 'G' general field, bytes
    Blob,        // 'W' (read only)
    Picture,     // 'P' (read only)
    NullFlags,   // the hidden '0' field "_NullFlags"
};

// Kinds whose value lives in the memo file, the record holding only its block number.
bool isMemoKind(FieldKind kind);

// Field flags of the Visual FoxPro field descriptor.
constexpr quint8 kFlagSystem = 0x01;
constexpr quint8 kFlagNullable = 0x02;
constexpr quint8 kFlagBinary = 0x04;
constexpr quint8 kFlagAutoInc = 0x0C;

// A Unicode character field is a binary 'C' field whose reserved descriptor bytes 24-31 hold
// this mark. Binary 'C' fields of other programs (bytes exempt from code-page translation) leave
// those bytes zero and are read as 8-bit text.
constexpr int kWideMarkOffset = 24;
constexpr int kWideMarkSize = 8;
constexpr char kWideMark[kWideMarkSize + 1] = "UTF-16LE";

// Limits of the tables we write; each is refused with its own message.
constexpr int kMaxFields = 2030;
constexpr int kMaxFieldNameLength = 10;
constexpr int kMaxRecordLength = 65535;
constexpr int kMemoBlockSize = 64;

struct DbfField {
    QByteArray name;  // as stored, upper case, without the NUL padding
    char type = 'C';
    quint8 flags = 0;
    int offset = 0;  // from the start of the record image, which begins with the deletion byte
    int length = 0;
    int decimals = 0;
    FieldKind kind = FieldKind::Char;
    int nullBit = -1;  // bit in _NullFlags that marks the value NULL; -1 when not nullable
    int varBit = -1;   // bit in _NullFlags that marks a varchar/varbinary as shorter than its width
    quint32 autoNext = 0;
    quint8 autoStep = 0;

    bool nullable() const { return nullBit >= 0; }
    bool isMemoLike() const;
    bool isHidden() const { return kind == FieldKind::NullFlags; }
};

// How a field is to be created: the parsed form of a definition text.
struct FieldSpec {
    QString name;
    FieldKind kind = FieldKind::Char;
    int width = 0;  // characters for text fields; ignored where the type fixes it
    int decimals = 0;
    bool nullable = false;
};

enum class MemoFlavor { None, Fpt, Dbt3, Dbt4 };

// Turns field specs into descriptors with offsets, null bits and the hidden _NullFlags field,
// applying the limits. Throws EDbfError with a message naming the offending field.
std::vector<DbfField> layoutFields(const std::vector<FieldSpec>& specs, int* recordLength);

// The code page marks of the header, and the text codec for one.
int codePageOfMark(quint8 mark);  // 0 when unknown
quint8 markOfCodePage(int codePage);

// Text of 8-bit fields and memos in the table's code page (Windows-1252 unless the header's
// code page mark names another).
class DbfCodec {
public:
    explicit DbfCodec(int codePage = 1252);
    QString decode(QByteArrayView bytes) const;
    QByteArray encode(const QString& text) const;
    int codePage() const { return codePage_; }

private:
    int codePage_;
    std::shared_ptr<const kv::rt::TCodePage> page_;
};

// The memo file beside a table. Blocks are read on demand; new values are appended or written
// back into their old blocks when they still fit.
class MemoFile {
public:
    static std::unique_ptr<MemoFile> open(const QString& path, MemoFlavor flavor, bool readOnly);
    static void createFpt(const QString& path, int blockSize = kMemoBlockSize);

    // The bytes of the memo at this block; throws EDbfError when the block or its length lies
    // outside the file.
    QByteArray read(quint32 block, bool* isText = nullptr);
    // Stores a value and returns its block (0 for an empty value). Only FPT files are written.
    quint32 write(const QByteArray& data, bool isText, quint32 oldBlock);
    // Throws EDbfError as write does when the file cannot be written.
    void requireWritable() const;
    // Whether a value of this many bytes fits in the blocks of the value at oldBlock, which
    // write then uses again.
    bool fitsInPlace(quint32 oldBlock, qint64 size);
    int blockSize() const { return blockSize_; }
    qint64 size() const { return fileSize_; }
    void flush();

private:
    MemoFile() = default;
    QFile file_;
    MemoFlavor flavor_ = MemoFlavor::Fpt;
    int blockSize_ = kMemoBlockSize;
    quint32 nextFree_ = 0;
    qint64 fileSize_ = 0;
    bool readOnly_ = true;
    bool headerDirty_ = false;
};

// One table file. Records are read on demand in chunks, a bounded number of which are kept for
// fast scans, and each change is written through to the file at once, so that the file is
// always complete when the process ends. A record pointer stays valid until many other chunks
// have been read; callers use it at once and never keep it.
class DbfFile {
public:
    ~DbfFile();
    static std::unique_ptr<DbfFile> open(const QString& path, bool readOnly);
    // The header alone (fields, counts), read past any share another handle holds, for a look at
    // the structure of a table that may be open; records cannot be read from it.
    static std::unique_ptr<DbfFile> readHeader(const QString& path);
    // Parses a table image in memory (no memo file); for checks and fuzzing.
    static std::unique_ptr<DbfFile> fromBytes(const QByteArray& image);
    // Writes an empty Visual FoxPro table, with its memo file when a field needs one.
    static void create(const QString& path, const std::vector<FieldSpec>& specs, int codePage = 1252);

    const QString& path() const { return path_; }
    bool readOnly() const { return readOnly_; }
    quint8 signature() const { return signature_; }
    bool isVisualFoxPro() const { return signature_ == 0x30 || signature_ == 0x31 || signature_ == 0x32; }
    const std::vector<DbfField>& fields() const { return fields_; }
    // Visible fields (without _NullFlags), in order.
    const std::vector<int>& visible() const { return visible_; }
    int fieldIndex(const QString& name) const;  // index into fields(), -1 when absent
    int recordLength() const { return recordLength_; }
    quint32 recordCount() const { return recordCount_; }
    const DbfCodec& codec() const { return codec_; }
    MemoFile* memo() const { return memo_.get(); }
    std::vector<FieldSpec> specs() const;

    // Record images are 1-based by record number.
    const char* record(quint32 recno) const;
    bool isDeleted(quint32 recno) const { return record(recno)[0] == '*'; }
    QByteArray blankRecord() const;
    void writeRecord(quint32 recno, const QByteArray& image);
    quint32 appendRecord(const QByteArray& image);
    // Appends record images laid end to end with one write and one count update, for loading
    // many records at once; the same guarantee as appendRecord (records first, count after).
    // Returns the new record count.
    quint32 appendRecords(const QByteArray& images);
    // Writes what is still pending (the header's date and the memo file's next-free pointer);
    // throws EDbfError when the file cannot be written. Records are written when they change.
    void flush();

    // Field values of a record image. The readers throw EDbfError on an unreadable value.
    bool isNull(const char* rec, const DbfField& f) const;
    bool isBlank(const char* rec, const DbfField& f) const;
    QString text(const char* rec, const DbfField& f) const;        // trailing blanks removed
    QString paddedText(const char* rec, const DbfField& f) const;  // as wide as the field
    double number(const char* rec, const DbfField& f) const;
    qint64 integer(const char* rec, const DbfField& f) const;
    bool logical(const char* rec, const DbfField& f) const;
    QDate date(const char* rec, const DbfField& f) const;
    QDateTime dateTime(const char* rec, const DbfField& f) const;
    QByteArray bytes(const char* rec, const DbfField& f) const;  // memo content or raw field bytes
    // Whether a variable-length field holds a value shorter than the field, with its length stored.
    bool hasStoredLength(const char* rec, const DbfField& f) const;
    quint32 memoBlock(const char* rec, const DbfField& f) const;
    // A cell that could not be read during a scan reads as NULL; the first one is logged, and
    // damage() keeps its description for the caller to show.
    void reportDamage(quint32 recno, const DbfField& f, const QString& message) const;
    const QString& damage() const { return damage_; }

    // Writers on a record image being edited. Memo writers store the value in the memo file,
    // except one that would go over the blocks of the value it replaces: that is held until the
    // image is written as a record (writeRecord, appendRecord, appendRecords), since until then
    // the old blocks belong to the stored record and an abandoned edit must find them as they were.
    void setNull(QByteArray& rec, const DbfField& f, bool null) const;
    void clear(QByteArray& rec, const DbfField& f) const;
    void setText(QByteArray& rec, const DbfField& f, const QString& value) const;
    void setNumber(QByteArray& rec, const DbfField& f, double value) const;
    void setInteger(QByteArray& rec, const DbfField& f, qint64 value) const;
    void setLogical(QByteArray& rec, const DbfField& f, bool value) const;
    void setDate(QByteArray& rec, const DbfField& f, const QDate& value) const;
    void setDateTime(QByteArray& rec, const DbfField& f, const QDateTime& value) const;
    void setBytes(QByteArray& rec, const DbfField& f, const QByteArray& value) const;
    // Forgets the memo values an abandoned image holds back.
    void discardPendingMemos(const char* rec) const;

private:
    DbfFile() = default;
    void parse(const QByteArray& head, qint64 fileSize);
    void writeHeaderCount(quint32 count);
    QString tableWhat() const;
    void setMemoBlock(QByteArray& rec, const DbfField& f, quint32 block) const;
    // A memo value held back for an image, under a stand-in pointer the image carries instead of
    // a block, until the image is written; it then goes into the blocks it replaces when it fits
    // there, as a value written at once would have.
    struct PendingMemo {
        QByteArray data;
        bool isText = true;
        quint32 oldBlock = 0;
    };
    const PendingMemo* pendingMemo(quint32 pointer) const;
    // The image with its held-back memo values stored and pointed to; the stand-ins it used are
    // added to done, to be forgotten once the record is written.
    QByteArray storePendingMemos(const QByteArray& image, std::vector<quint32>& done) const;
    void forgetPendingMemos(const std::vector<quint32>& done) const;

    const char* chunk(quint32 c) const;

    // At most 128 chunks of 128 KB (16 MB) are kept.
    static constexpr int kChunkBytes = 128 * 1024;
    static constexpr size_t kMaxChunks = 128;
    // A chunk's memory never moves, so that appending to the last chunk of a writable table
    // keeps the records a caller holds where they are.
    class Chunk {
    public:
        Chunk(size_t size, size_t capacity);
        Chunk(Chunk&& other) noexcept;
        Chunk(const Chunk&) = delete;
        Chunk& operator=(const Chunk&) = delete;
        Chunk& operator=(Chunk&&) = delete;
        ~Chunk();
        char* data() const { return data_; }
        size_t size() const { return size_; }
        bool append(const char* bytes, size_t n);  // false when the room is used up
        quint64 used = 0;

    private:
        char* data_ = nullptr;
        size_t size_ = 0;
        size_t capacity_ = 0;
    };

    QString path_;
    mutable QFile file_;
    // Held while the table is open so that an exclusive open and any other open of the same
    // table, in this process or another, refuse each other.
    std::unique_ptr<kv::rt::TFileHandle> share_;
    bool readOnly_ = true;
    quint8 signature_ = 0x30;
    quint8 tableFlags_ = 0;
    quint8 codePageMark_ = 0x03;
    int headerLength_ = 0;
    int recordLength_ = 0;
    quint32 recordCount_ = 0;
    std::vector<DbfField> fields_;
    std::vector<int> visible_;
    int nullFlagsField_ = -1;
    QByteArray data_;  // every record image of a table parsed from memory (no file)
    quint32 perChunk_ = 1;
    mutable std::unordered_map<quint32, Chunk> chunks_;
    mutable quint32 lastChunk_ = std::numeric_limits<quint32>::max();
    mutable const char* lastData_ = nullptr;
    mutable quint64 useTick_ = 0;
    DbfCodec codec_;
    std::unique_ptr<MemoFile> memo_;
    mutable std::unordered_map<quint32, PendingMemo> pendingMemos_;
    mutable quint32 nextPendingPointer_ = 0;
    bool dirty_ = false;
    mutable QString damage_;
};

// The field kind's on-disk letter and the data-type number callers compare (8-bit string 1,
// small integer 2, integer 3, word 4, boolean 5, float 6, currency 7, date 9, time 10,
// date-time 11, BLOB 15, memo 16, wide string 24).
char typeLetterOf(FieldKind kind);
int dataTypeOf(FieldKind kind);

// The memo file of a table: an existing one in any letter case when preferExisting, otherwise
// the name whose extension follows the case of the table's extension (".DBF" gives ".FPT").
QString memoPathFor(const QString& tablePath, bool preferExisting = true);

// Date conversions of the format: 'T' fields count days as Julian day numbers.
QDate julianToDate(qint32 jd);

}  // namespace kv::dbf
