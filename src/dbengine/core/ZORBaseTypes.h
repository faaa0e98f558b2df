#pragma once

// Small records and enumerations shared by the cursor, the session and every storage back end.

#include <QtGlobal>

#include <type_traits>

// A record's identity: page and slot on disk, record index in memory. Only the record manager of
// a back end knows how two of them order.
#pragma pack(push, 1)
struct TZORPageItemID {
    qint32 PageNo = 0;
    quint16 PageItemNo = 0;
};
#pragma pack(pop)
static_assert(sizeof(TZORPageItemID) == 6);

// Takes the bytes of a value where they lie, so that a reader who turns them into something else
// need not copy them first. The bytes stay readable only during the call; Data is null when Size
// is 0. The callable is borrowed: it must outlive the sink.
class TZORBytesSink {
public:
    template <class F, std::enable_if_t<!std::is_same_v<std::remove_cv_t<F>, TZORBytesSink>, int> = 0>
    TZORBytesSink(F& Callable)  // NOLINT(google-explicit-constructor): a sink stands for its callable
        : FCallable(static_cast<const void*>(&Callable)),
          FCall([](const void* C, const char* Data, qint64 Size) {
              (*static_cast<F*>(const_cast<void*>(C)))(Data, Size);
          }) {}
    void operator()(const char* Data, qint64 Size) const { FCall(FCallable, Data, Size); }

private:
    const void* FCallable;
    void (*FCall)(const void*, const char*, qint64);
};

enum TZORGetRecordMode : quint8 { grmCurrent, grmNext, grmPrior };
enum TZORGetRecordResult : quint8 { grrOK, grrBOF, grrEOF, grrError };

// How a record's key compares with a key buffer.
enum TZORSearchCondition : quint8 { scNone, scEqual, scLower, scGreater, scLowerEqual, scGreaterEqual };

enum TZORLockType : quint8 { ltIS, ltS, ltSIRW, ltXIRW, ltRW, ltU, ltX };
enum TZORBLOBOpenMode : quint8 { bomWrite, bomRead, bomReadWrite };
enum TZORCompressionLevel : quint8 { aclNone, aclFastest, aclNormal, aclMaximum };

// The compression settings a table gives its large-object fields.
struct TZORCompression {
    quint8 CompressionAlgorithm = 0;  // a TZORCompressionAlgorithm ordinal
    quint8 CompressionMode = 0;
    TZORCompressionLevel CompressionLevel = aclNone;
};

// Request and answer of every record read.
struct TZORNavigationInfo {
    TZORGetRecordMode GetRecordMode = grmCurrent;
    qint32 IndexID = -1;  // -1: physical order
    TZORPageItemID RecordID;
    char* RecordBuffer = nullptr;
    bool FirstPosition = false;
    bool LastPosition = false;
    TZORGetRecordResult GetRecordResult = grrOK;
};

// A position in an index, made and understood only by the index that made it.
class TZORIndexPosition {
public:
    TZORIndexPosition() = default;
    virtual ~TZORIndexPosition() = default;
    TZORIndexPosition(const TZORIndexPosition&) = delete;
    TZORIndexPosition& operator=(const TZORIndexPosition&) = delete;
};

// Session ids with a meaning of their own: the engine's work for the whole database, and none.
constexpr qint32 ZORDatabaseSessionID = -2;
constexpr qint32 ZORNoSession = -1;
