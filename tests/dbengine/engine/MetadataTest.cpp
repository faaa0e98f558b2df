/*
 * Checks the lists of field, index and constraint definitions: the record layouts computed from
 * them, their form in a stream, lookups by name, the choice of an index and the sharing of
 * definitions between assigned lists. The Build functions fill a list through its setters, and the
 * Golden functions spell out the bytes that list must give. Saved and Load carry a list to bytes
 * and back through a memory stream, so most stream tests compare in both directions. The damage
 * tests cut or patch the same golden bytes and expect a certain error code, so a change of the
 * format must be followed in the golden lists and in the patch offsets.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

namespace metadata_test {

namespace {

using enginetest::NativeError;

// Takes int values so that bytes above 127, such as 255, can be written plainly; the cast through
// quint8 keeps their bit pattern.
QByteArray Bytes(std::initializer_list<int> Values) {
    QByteArray out;
    for (int v : Values) out.append(char(quint8(v)));
    return out;
}

// Copies the value as it lies in memory, so the result is little-endian on a little-endian
// machine. 1 gives the bytes 1, 0, 0, 0.
QByteArray Le32(qint32 v) {
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

QByteArray Le64(qint64 v) {
    return QByteArray(reinterpret_cast<const char*>(&v), 8);
}

// Length byte and characters.
QByteArray Short(const char* Text) {
    // "ID" gives 2, 'I', 'D', with no closing zero. The length has to fit in one byte, so texts
    // are limited to 255 characters.
    return Bytes({int(qstrlen(Text))}) + QByteArray(Text);
}

// Works for a whole list as well as for a single definition, since both offer SaveToStream. The
// bytes are copied out before the stream goes.
template <class T>
QByteArray Saved(const T& Object) {
    TZORMemoryStream stream;
    Object.SaveToStream(&stream);
    return QByteArray(stream.Buffer(), int(stream.GetSize()));
}

// Fills the object from raw bytes. Errors from LoadFromStream pass through to the caller, where
// NativeError turns them into a code.
template <class T>
void Load(T& Object, const QByteArray& Data) {
    TZORMemoryStream stream;
    stream.Write(Data.constData(), Data.size());
    // Writing leaves the stream at its end; without going back the load would find nothing to
    // read.
    stream.Seek(0, soBeginning);
    Object.LoadFromStream(&stream);
}

// The auto-increment block of a field that keeps the defaults.
QByteArray DefaultAutoinc() {
    // Four 64-bit values and one byte, 33 bytes in all, which appear in each entry of the golden
    // field list.
    return Le64(1) + Le64(0) + Le64(0) + Le64(std::numeric_limits<qint64>::max()) + Bytes({0});
}

// Appends a definition that the list owns and returns it for further settings. Offsets are not
// computed here; the caller runs RecalcFieldOffsets once the fields are complete. Name is read as
// Latin-1, so other names have to be set afterwards.
TZORFieldDef* AddField(TZORFieldDefs& Defs, const char* Name, TZORAdvancedFieldType Type, qint32 Size,
                       qint32 Id) {
    TZORFieldDef* def = Defs.AddCreated();
    def->SetName(QString::fromLatin1(Name));
    def->SetObjectID(Id);
    def->SetFieldDefDataType(Type, Size);
    return def;
}

// ID integer, NAME varchar(10) defaulting to 'ab', NOTES memo compressed with ZLIB level 6 in
// 64 KiB blocks.
void BuildFieldList(TZORFieldDefs& Defs) {
    AddField(Defs, "ID", aftInteger, 0, 1);
    TZORVariant ab;
    ab.SetDataAsAnsiString("ab");
    AddField(Defs, "NAME", aftString, 10, 2)->SetDefaultValue(ab);
    TZORFieldDef* notes = AddField(Defs, "NOTES", aftMemo, 0, 3);
    notes->SetBLOBCompressionAlgorithm(1);  // acaZLIB
    notes->SetBLOBCompressionMode(6);
    notes->SetBLOBBlockSize(65536);
    // Needed although offsets are not written to the stream: the tests compare those of this list
    // with the ones a loaded or assigned list has.
    Defs.RecalcFieldOffsets();
}

// The bytes BuildFieldList must produce. An entry is the name, the id, one byte each for base and
// advanced type, the size, the auto-increment block and the default. A memo puts its compression
// and block size before that block. A default is a type byte and a null flag, 255 for null. 'ab'
// is stored as type 3, flag 0, length 3 and the text with its closing zero. The array is built
// once and shared by reference.
const QByteArray& GoldenFieldList() {
    static const QByteArray golden =
        Le32(3)                                                              // field count
        + Short("ID") + Le32(1) + Bytes({7, 7}) + Le32(0)                    // bftSignedInt32, aftInteger
        + DefaultAutoinc() + Bytes({0, 255})                                 // null default
        + Short("NAME") + Le32(2) + Bytes({3, 2}) + Le32(10)                 // bftVarchar, aftString
        + DefaultAutoinc() + Bytes({3, 0}) + Le32(3) + Bytes({'a', 'b', 0})  // default 'ab'
        + Short("NOTES") + Le32(3) + Bytes({19, 33}) + Le32(0)               // bftClob, aftMemo
        + Bytes({1, 6}) + Le32(65536)                                        // ZLIB, level, block size
        + DefaultAutoinc() + Bytes({0, 255});
    return golden;
}

// IDX (id 5, unique, root page 12) on NAME ascending without case and ID descending, and two
// temporary indexes that must never be written.
void BuildIndexList(TZORIndexDefs& Defs) {
    // The permanent index stands between the temporary ones, at position 1. In a list read back
    // from the stream it is at position 0, because the other two are missing there.
    TZORIndexDef* temp1 = Defs.AddCreated();
    temp1->SetName("TMP1");
    temp1->SetTemporary(true);
    TZORIndexDef* idx = Defs.AddCreated();
    idx->SetName("IDX");
    idx->SetObjectID(5);
    idx->SetUnique(true);
    idx->SetRootPageNo(12);
    idx->AssignByNames({"NAME", "ID"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"});
    // AssignByNames leaves 20 as the size limit, which NAME keeps. The zero set for ID shows in
    // the stream that the limit is stored per column.
    idx->GetIndexColumn(1)->SetMaxIndexedSize(0);
    TZORIndexDef* temp2 = Defs.AddCreated();
    temp2->SetName("TMP2");
    temp2->SetTemporary(true);
    temp2->AssignByNames({"ID"}, {"ASC"}, {"CASE"});
}

// After the name and id come three single bytes, the first being the index type, then the column
// count 2 and the root page 12. A column is its name, one byte for descending, one for ignoring
// case, and the size limit.
const QByteArray& GoldenIndexList() {
    static const QByteArray golden = Le32(1)  // permanent indexes only
                                     + Short("IDX") + Le32(5) + Bytes({0, 1, 0}) + Le32(2) + Le32(12) +
                                     Short("NAME") + Bytes({0, 1}) + Le32(20)  // ascending, no case
                                     + Short("ID") + Bytes({1, 0}) + Le32(0);  // descending, case
    return golden;
}

// One constraint of each supported kind. Some ids are left unset, such as the table id of CK and
// the index id of PK, so that the default of -1 shows in the golden bytes.
void BuildConstraintList(TZORConstraintDefs& Defs) {
    TZORConstraintDefNotNull* nn = Defs.AddNotNull();
    nn->SetName("NN");
    nn->SetObjectID(20);
    nn->SetTableObjectID(4);
    nn->SetTableName("T");
    nn->SetColumnName("ID");
    nn->SetColumnObjectID(1);
    TZORConstraintDefCheck* ck = Defs.AddCheck();
    ck->SetName("CK");
    ck->SetObjectID(21);
    ck->SetTableName("T");
    ck->SetColumnName("ID");
    ck->SetColumnObjectID(1);
    TZORVariant low, high;
    // A null that still knows its type: the stream must keep the type byte even where no value
    // follows.
    low.Clear(bftSignedInt32);
    high.SetDataAsSignedInt32(100);
    ck->SetMinValue(low);
    ck->SetMaxValue(high);
    TZORConstraintDefUnique* uq = Defs.AddUnique();
    uq->SetName("UQ");
    uq->SetObjectID(22);
    uq->SetTableName("T");
    uq->SetIndexName("IDX");
    uq->SetIndexObjectID(5);
    uq->AddColumn({"NAME", 2});
    TZORConstraintDefPrimary* pk = Defs.AddPK();
    pk->SetName("PK");
    pk->SetObjectID(23);
    pk->SetTableObjectID(4);
    pk->SetTableName("T");
    pk->SetIndexName("");
    pk->AddColumn({"ID", 1});
    pk->AddColumn({"NAME", 2});
}

// A name behind a one-byte count (length + 1), then behind a four-byte count.
QByteArray Counted1(const char* Text) {
    // "T" gives 2, 1, 'T', and an empty name gives 1, 0. The outer count covers the length byte
    // too, so it is one more than the length.
    return Bytes({int(qstrlen(Text)) + 1}) + Short(Text);
}
// "T" gives 2, 0, 0, 0, 1, 'T'. Unique and primary key entries use this form, NOT NULL and CHECK
// entries the shorter one.
QByteArray Counted4(const char* Text) {
    return Le32(qint32(qstrlen(Text)) + 1) + Short(Text);
}

// The order is that of BuildConstraintList, while the kind bytes run 3, 4, 2, 0; kind 1, the
// foreign key, is one a load refuses. For CHECK the null minimum is just type 7 and flag 255, and
// the maximum is type 7, flag 0, length 4 and the value 100.
const QByteArray& GoldenConstraintList() {
    static const QByteArray golden =
        Le32(4)
        // NOT NULL: kind 3, head, schema id, table id, column id, schema, table, column
        + Bytes({3}) + Short("NN") + Le32(20) + Le32(-1) + Le32(4) + Le32(1) + Counted1("") + Counted1("T") +
        Counted1("ID")
        // CHECK: kind 4, the same, then a null 32-bit minimum and a maximum of 100
        + Bytes({4}) + Short("CK") + Le32(21) + Le32(-1) + Le32(-1) + Le32(1) + Counted1("") + Counted1("T") +
        Counted1("ID") + Bytes({7, 255}) + Bytes({7, 0}) + Le32(4) +
        Le32(100)
        // UNIQUE: kind 2, head, schema id, table id, index id, schema, table, index, columns
        + Bytes({2}) + Short("UQ") + Le32(22) + Le32(-1) + Le32(-1) + Le32(5) + Counted4("") + Counted4("T") +
        Counted4("IDX") + Le32(1) + Le32(2) +
        Counted4("NAME")
        // PRIMARY KEY: kind 0 and the unique layout
        + Bytes({0}) + Short("PK") + Le32(23) + Le32(-1) + Le32(4) + Le32(-1) + Counted4("") + Counted4("T") +
        Counted4("") + Le32(2) + Le32(1) + Counted4("ID") + Le32(2) + Counted4("NAME");
    return golden;
}

// ---- record layouts -----------------------------------------------------------------------------

TEST(RecordLayoutTest, NullFlagBytesGrowEveryEightFields) {
    // One null flag per field, rounded up to whole bytes: (fields + 7) / 8, so 8 fields need 1
    // byte and 9 need 2.
    struct Case {
        int fields;
        int flagBytes;
    } cases[] = {{0, 0}, {1, 1}, {7, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    for (const Case& c : cases) {
        TZORFieldDefs defs;
        for (int i = 0; i < c.fields; ++i)
            AddField(defs, qPrintable(QString("F%1").arg(i)), aftShortint, 0, i);
        defs.RecalcFieldOffsets();
        // One-byte fields: the record is the flag area plus one byte per field.
        EXPECT_EQ(defs.GetMemoryRecordBufferSize(), c.flagBytes + c.fields) << c.fields;
        EXPECT_EQ(defs.GetDiskRecordBufferSize(), c.flagBytes + c.fields) << c.fields;
        // The data begins right behind the flags, so the first offset equals their size. A list
        // without fields has no definition to ask.
        if (c.fields > 0) {
            EXPECT_EQ(defs.GetDef(0)->MemoryOffset(), c.flagBytes) << c.fields;
        }
    }
}

TEST(RecordLayoutTest, LargeObjectsAreShorterOnDiskThanInMemory) {
    TZORFieldDefs defs;
    AddField(defs, "A", aftInteger, 0, 1);
    AddField(defs, "B", aftString, 10, 2);
    AddField(defs, "C", aftMemo, 0, 3);
    AddField(defs, "D", aftWideString, 3, 4);
    AddField(defs, "E", aftLargeint, 0, 5);
    defs.RecalcFieldOffsets();
    struct Expect {
        // Five fields take one flag byte, so A starts at 1, B at 5 and C at 16. C takes 10 bytes
        // in memory but 6 on disk, so D and E lie 4 bytes earlier on disk: 22 for 26 and 30 for
        // 34. The totals differ by the same 4, 42 and 38.
        int memSize, diskSize, memOffset, diskOffset;
    } expected[] = {{4, 4, 1, 1}, {11, 11, 5, 5}, {10, 6, 16, 16}, {8, 8, 26, 22}, {8, 8, 34, 30}};
    for (int i = 0; i < 5; ++i) {
        const TZORFieldDef* def = defs.GetDef(i);
        EXPECT_EQ(def->MemoryDataSize(), expected[i].memSize) << i;
        EXPECT_EQ(def->DiskDataSize(), expected[i].diskSize) << i;
        EXPECT_EQ(def->MemoryOffset(), expected[i].memOffset) << i;
        EXPECT_EQ(def->DiskOffset(), expected[i].diskOffset) << i;
    }
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 42);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), 38);

    // The three-field record of the engine's own example.
    defs.Delete(4);
    defs.Delete(3);
    // What is left is 1 + 4 + 11 + 10 = 26 bytes in memory and 1 + 4 + 11 + 6 = 22 on disk.
    defs.RecalcFieldOffsets();
    EXPECT_EQ(defs.GetMemoryRecordBufferSize(), 26);
    EXPECT_EQ(defs.GetDiskRecordBufferSize(), 22);
}

TEST(RecordLayoutTest, RecordsBeyondThirtyTwoBitsAreRefused) {
    TZORFieldDefs defs;
    // Each length fits in 32 bits, but the sum of 3000000000 is above 2147483647. The overflow has
    // to be noticed while adding up, in the offsets as well as in both record sizes.
    AddField(defs, "A", aftString, 1500000000, 1);
    AddField(defs, "B", aftString, 1500000000, 2);
    EXPECT_EQ(enginetest::MessageOf([&] { defs.RecalcFieldOffsets(); }),
              "Record buffer size: Integer overflow - Native error: 30417");
    EXPECT_EQ(NativeError([&] { defs.GetMemoryRecordBufferSize(); }), 30417);
    EXPECT_EQ(NativeError([&] { defs.GetDiskRecordBufferSize(); }), 30417);
}

TEST(RecordLayoutTest, UnknownTypesAreRefused) {
    TZORFieldDef def;
    EXPECT_EQ(NativeError([&] { def.SetFieldDefDataType(aftUnknown, 0); }), 30007);
    // The refused call must leave the definition unchanged.
    EXPECT_EQ(def.AdvancedFieldType(), aftUnknown);
}

// ---- definition streams -------------------------------------------------------------------------

TEST(DefinitionStreamTest, FieldListMatchesGoldenBytesAndReadsBack) {
    TZORFieldDefs defs;
    BuildFieldList(defs);
    ASSERT_EQ(Saved(defs), GoldenFieldList());

    TZORFieldDefs loaded;
    // Loads the golden bytes and not the saved ones, so reading is tested on its own and not only
    // as the reverse of writing.
    Load(loaded, GoldenFieldList());
    ASSERT_EQ(loaded.GetCount(), 3);
    EXPECT_EQ(loaded.FLoadedItemCount, 3);
    for (int i = 0; i < 3; ++i) {
        const TZORFieldDef* a = defs.GetDef(i);
        const TZORFieldDef* b = loaded.GetDef(i);
        EXPECT_EQ(a->Name(), b->Name());
        EXPECT_EQ(a->ObjectID(), b->ObjectID());
        // Sizes and offsets are not stored: loading recomputes them.
        EXPECT_EQ(a->MemoryDataSize(), b->MemoryDataSize());
        EXPECT_EQ(a->DiskDataSize(), b->DiskDataSize());
        EXPECT_EQ(a->MemoryOffset(), b->MemoryOffset());
        EXPECT_EQ(a->DiskOffset(), b->DiskOffset());
    }
    EXPECT_EQ(loaded.GetDef(1)->DefaultValue().GetDataAsAnsiString(), QByteArray("ab"));
    EXPECT_EQ(loaded.GetDef(2)->BLOBBlockSize(), 65536);
    // Saving again catches anything a load drops that the checks above do not name.
    EXPECT_EQ(Saved(loaded), GoldenFieldList());
}

TEST(DefinitionStreamTest, IndexListWritesOnlyPermanentIndexes) {
    TZORIndexDefs defs;
    BuildIndexList(defs);
    ASSERT_EQ(Saved(defs), GoldenIndexList());

    TZORIndexDefs loaded;
    Load(loaded, GoldenIndexList());
    ASSERT_EQ(loaded.GetCount(), 1);
    const TZORIndexDef* idx = loaded.GetIndexDef(0);
    EXPECT_EQ(idx->Name(), "IDX");
    EXPECT_TRUE(idx->Unique());
    EXPECT_FALSE(idx->Primary());
    EXPECT_FALSE(idx->Temporary());
    // -1 stands for no owning session, as suits an index that is not temporary.
    EXPECT_EQ(idx->SessionID(), -1);
    EXPECT_EQ(idx->RootPageNo(), 12);
    ASSERT_EQ(idx->GetColumnCount(), 2);
    EXPECT_TRUE(idx->GetIndexColumn(0)->CaseInsensitive());
    EXPECT_TRUE(idx->GetIndexColumn(1)->Descending());
    EXPECT_EQ(Saved(loaded), GoldenIndexList());
}

TEST(DefinitionStreamTest, ConstraintListMatchesGoldenBytesAndReadsBack) {
    TZORConstraintDefs defs;
    BuildConstraintList(defs);
    const QByteArray saved = Saved(defs);
    int firstDifference = 0;
    while (firstDifference < saved.size() &&
           saved[firstDifference] == GoldenConstraintList()[firstDifference])
        ++firstDifference;
    ASSERT_EQ(saved, GoldenConstraintList()) << "first difference at " << firstDifference;

    TZORConstraintDefs loaded;
    Load(loaded, GoldenConstraintList());
    ASSERT_EQ(loaded.GetCount(), 4);
    // The kinds in list order. A load has to pick the right class from the kind byte, which the
    // casts below confirm.
    const TZORConstraintType kinds[] = {ctNotNull, ctCheck, ctUnique, ctPK};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(loaded.GetDef(i)->ConstraintType(), kinds[i]);
    const auto* ck = dynamic_cast<const TZORConstraintDefCheck*>(loaded.GetDef(1));
    ASSERT_NE(ck, nullptr);
    // Null and typed at once: the minimum comes back without a value but still as a 32-bit
    // integer.
    EXPECT_TRUE(ck->MinValue().GetIsNull());
    EXPECT_EQ(ck->MinValue().DataType(), bftSignedInt32);
    EXPECT_EQ(ck->MaxValue().GetDataAsSignedInt32(), 100);
    const auto* pk = dynamic_cast<const TZORConstraintDefPrimary*>(loaded.GetDef(3));
    ASSERT_NE(pk, nullptr);
    ASSERT_EQ(pk->Columns().size(), 2u);
    EXPECT_EQ(pk->Columns()[1].ColumnName, "NAME");
    EXPECT_EQ(pk->Columns()[1].ColumnObjectID, 2);
    EXPECT_EQ(Saved(loaded), GoldenConstraintList());
}

// Cuts the bytes of each list at every possible length. Every cut must raise, and the number of
// definitions kept may never fall as more bytes are present. The longest cut lacks just the last
// byte, so one definition fewer than the full list remains: 2 of 3 fields, 0 of 1 index, 3 of 4
// constraints.
TEST(DefinitionStreamTest, EveryTruncationRaisesAndKeepsWhatWasRead) {
    struct Case {
        const char* name;
        QByteArray golden;
        int keptBeforeLast;
        std::function<int(const QByteArray&, int&)> load;  // returns the code, sets the kept count
    } cases[] = {
        {"fields", GoldenFieldList(), 2,
         [](const QByteArray& d, int& kept) {
             // The list is declared outside the guarded call, so it survives the error and can be
             // asked how many definitions it kept.
             TZORFieldDefs defs;
             const int code = NativeError([&] { Load(defs, d); });
             kept = defs.GetCount();
             return code;
         }},
        {"indexes", GoldenIndexList(), 0,
         [](const QByteArray& d, int& kept) {
             TZORIndexDefs defs;
             const int code = NativeError([&] { Load(defs, d); });
             kept = defs.GetCount();
             return code;
         }},
        {"constraints", GoldenConstraintList(), 3,
         [](const QByteArray& d, int& kept) {
             TZORConstraintDefs defs;
             const int code = NativeError([&] { Load(defs, d); });
             kept = defs.GetCount();
             return code;
         }},
    };
    for (const Case& c : cases) {
        int previousKept = 0;
        // Stops one short of the full length, since the complete bytes load without an error.
        for (int length = 0; length < c.golden.size(); ++length) {
            int kept = -1;
            EXPECT_NE(c.load(c.golden.left(length), kept), 0) << c.name << " cut at " << length;
            // Definitions read before the cut stay; none is half-read.
            EXPECT_GE(kept, previousKept) << c.name << " cut at " << length;
            previousKept = kept;
        }
        EXPECT_EQ(previousKept, c.keptBeforeLast) << c.name;
    }
}

TEST(DefinitionStreamTest, InconsistentStreamsRaiseTheSiteCode) {
    const QByteArray fields = GoldenFieldList();
    const QByteArray constraints = GoldenConstraintList();
    const QByteArray indexes = GoldenIndexList();
    // Offset 11, the base type byte of the first field. The advanced type follows at 12 and the
    // field size at 13.
    const int firstField = 4 + 3 + 4;                 // count, "ID" head
    // Offset 26: the list count, kind byte, "NN", its id, three more ids, and the two bytes of the
    // empty schema name.
    const int notNullTable = 4 + 1 + 3 + 4 + 12 + 2;  // up to the table name's count
    // Found by searching, since the entries before it vary in length. The kind byte lies one
    // before the name, hence the - 1.
    const int uniqueStart = GoldenConstraintList().indexOf(Short("UQ")) - 1;
    // Overwrites as many bytes as it is given, so the length and all later offsets stay the same.
    // The array is taken by value, which leaves the golden copy intact for the next case.
    auto patched = [](QByteArray d, int at, const QByteArray& with) {
        return d.replace(at, with.size(), with);
    };
    // One damaged spot per case with the code the reader must give for it. A negative count and
    // one far beyond the data share 10159. In the name case the outer count still says 2, for one
    // character, while the length byte claims 5.
    struct Case {
        const char* what;
        int kind;  // 0 fields, 1 indexes, 2 constraints
        QByteArray data;
        int code;
    } cases[] = {
        {"base type out of range", 0, patched(fields, firstField, Bytes({200})), 10187},
        {"advanced type of another base type", 0, patched(fields, firstField + 1, Bytes({2})), 10188},
        {"negative field size", 0, patched(fields, firstField + 2, Le32(-5)), 10189},
        {"negative list count", 0, patched(fields, 0, Le32(-1)), 10159},
        {"count beyond the data", 0, patched(fields, 0, Le32(1000000)), 10159},
        {"huge index column count", 1, patched(indexes, 4 + 4 + 4 + 3, Le32(0x7FFFFFFF)), 10352},
        {"index type out of range", 1, patched(indexes, 4 + 4 + 4, Bytes({9})), 10349},
        {"foreign-key kind", 2, patched(constraints, 4, Bytes({1})), 30316},
        {"kind past check", 2, patched(constraints, 4, Bytes({5})), 30316},
        {"name length disagrees with its count", 2, patched(constraints, notNullTable + 1, Bytes({5})),
         10255},
        {"zero name count", 2, patched(constraints, notNullTable, Bytes({0})), 10254},
        {"unique schema name count zero", 2, patched(constraints, uniqueStart + 1 + 3 + 4 + 12, Le32(0)),
         30305},
    };
    for (const Case& c : cases) {
        int code = 0;
        if (c.kind == 0) {
            TZORFieldDefs defs;
            code = NativeError([&] { Load(defs, c.data); });
        } else if (c.kind == 1) {
            TZORIndexDefs defs;
            code = NativeError([&] { Load(defs, c.data); });
        } else {
            TZORConstraintDefs defs;
            code = NativeError([&] { Load(defs, c.data); });
        }
        EXPECT_EQ(code, c.code) << c.what;
    }
}

// The limit depends on how a name is stored. With a one-byte count of length + 1 at most 254
// characters fit; where the count has four bytes or is absent, the length byte itself allows 255.
// The 300 characters are cut, not refused.
TEST(DefinitionStreamTest, LongNamesAreCutToFitTheirLengthBytes) {
    const QString longName(300, QChar('x'));
    TZORConstraintDefNotNull nn;
    nn.SetTableName(longName);
    TZORConstraintDefNotNull nnBack;
    Load(nnBack, Saved(nn));
    EXPECT_EQ(nnBack.TableName(), longName.left(254));  // a one-byte count holds at most 255

    TZORConstraintDefUnique uq;
    uq.SetTableName(longName);
    TZORConstraintDefUnique uqBack;
    Load(uqBack, Saved(uq));
    EXPECT_EQ(uqBack.TableName(), longName.left(255));

    TZORIndexDef idx;
    idx.SetName(longName);
    TZORIndexDef idxBack;
    Load(idxBack, Saved(idx));
    EXPECT_EQ(idxBack.Name(), longName.left(255));
}

// ---- lists and assignment -----------------------------------------------------------------------

TEST(DefinitionListTest, AssignCopiesAndRefusesDuplicateNames) {
    TZORFieldDefs source;
    BuildFieldList(source);
    TZORFieldDefs copy;
    copy.Assign(&source);
    EXPECT_EQ(Saved(copy), GoldenFieldList());
    // Offsets are not part of the stream, so the byte comparison above would miss a copy that lost
    // them.
    EXPECT_EQ(copy.GetDef(2)->MemoryOffset(), source.GetDef(2)->MemoryOffset());
    // The copy owns its own default value.
    TZORVariant zz;
    zz.SetDataAsAnsiString("zz");
    source.GetDef(1)->SetDefaultValue(zz);
    EXPECT_EQ(copy.GetDef(1)->DefaultValue().GetDataAsAnsiString(), QByteArray("ab"));

    TZORFieldDefs dup;
    AddField(dup, "ID", aftInteger, 0, 1);
    AddField(dup, "id", aftInteger, 0, 2);
    TZORFieldDefs target;
    EXPECT_EQ(NativeError([&] { target.Assign(&dup); }), 10424);
    // The definition before the repeated name stays in the target: a failed assignment is not
    // rolled back to an empty list.
    EXPECT_EQ(target.GetCount(), 1);
}

TEST(DefinitionListTest, ConstraintAssignCopiesKindsAndRefusesForeignKeys) {
    TZORConstraintDefs source;
    BuildConstraintList(source);
    TZORConstraintDefs copy;
    copy.Assign(&source);
    EXPECT_EQ(Saved(copy), GoldenConstraintList());

    // A bare definition of the foreign-key kind is enough, as assignment refuses it by its kind.
    // The copy already has content here, unlike in the first assignment.
    source.Add(new TZORConstraintDef(ctFK));
    EXPECT_EQ(NativeError([&] { copy.Assign(&source); }), 30035);
}

TEST(DefinitionListTest, LookupsIgnoreCaseAndBaseListCannotCreate) {
    TZORFieldDefs defs;
    BuildFieldList(defs);
    // The lookups report a miss in two ways: -1 where a position is returned, a null pointer where
    // a definition is.
    EXPECT_EQ(defs.GetDefNumberByName("notes"), 2);
    EXPECT_EQ(defs.GetFieldDefByName("Name"), defs.GetDef(1));
    EXPECT_EQ(defs.GetDefNumberByName("missing"), -1);
    EXPECT_EQ(defs.GetDefNumberByObjectId(2), 1);
    EXPECT_EQ(defs.GetDefByObjectId(99), nullptr);

    // Moves the last definition to the front, so ID and NAME go one place down. Position 3 is then
    // still one past the end and must raise.
    defs.Move(2, 0);
    EXPECT_EQ(defs.GetDef(0)->Name(), "NOTES");
    EXPECT_EQ(NativeError([&] { defs.GetDef(3); }), 10413);

    // The base list does not know which kind of definition to create. The zero bytes behind the
    // count give it data to go with one item, so the load gets as far as creating it and fails
    // there.
    TZORMetaObjectDefs base;
    EXPECT_EQ(NativeError([&] { base.InternalAddCreated(); }), 30339);
    EXPECT_EQ(NativeError([&] { Load(base, Le32(1) + QByteArray(20, 0)); }), 30339);
}

// Names are matched in upper case as the engine folds it: ASCII names by their letters, others
// through the full mapping, where a non-ASCII letter may fold onto an ASCII one. The first
// matching definition wins.
TEST(DefinitionListTest, NameLookupsFoldCaseLikeUpperCaseComparison) {
    TZORFieldDefs defs;
    AddField(defs, "Id", aftInteger, 0, 1);
    AddField(defs, "a_b[1]", aftInteger, 0, 2);
    // Set in a second step, because AddField reads its name as Latin-1 and would garble UTF-8
    // text.
    AddField(defs, "x", aftInteger, 0, 3)->SetName(QString::fromUtf8("\xC5\xBFize"));  // long s: upper case S
    // The literal is split so that the E is not read as part of the hex escape. The sharp s folds
    // to itself and not to SS, which is why "strasse" finds nothing.
    AddField(defs, "y", aftInteger, 0, 4)->SetName(QString::fromUtf8("STRA\xC3\x9F" "E"));
    // Can never be found by name, since the definition at position 2 folds to the same letters and
    // comes first.
    AddField(defs, "SIZE", aftInteger, 0, 5);
    // The misses are near hits: a trailing space, a mere prefix, an empty name, and '{' for '['.
    // Those two brackets differ by 32 just as upper and lower case letters do, so folding by that
    // bit alone would wrongly join them.
    const struct {
        const char* Name;
        qint32 Expected;
    } cases[] = {
        {"id", 0},
        {"ID", 0},
        {"iD", 0},
        {"A_B[1]", 1},
        {"a_b[1] ", -1},
        {"a_b{1]", -1},
        {"size", 2},  // the long-s name comes first and folds to SIZE
        {"SIZE", 2},
        {"\xC5\xBFIZE", 2},
        {"stra\xC3\x9F" "e", 3},
        {"strasse", -1},
        {"", -1},
        {"i", -1},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.Name);
        EXPECT_EQ(defs.GetDefNumberByName(name), c.Expected) << c.Name;
        // The same answer as comparing the upper-case forms one by one.
        qint32 byUpperCase = -1;
        // A slow reference: it folds both names in full and stops at the first match, as the
        // lookup must.
        for (qint32 i = 0; i < defs.GetCount() && byUpperCase < 0; ++i)
            if (WideUpperCase(defs.GetDef(i)->Name()) == WideUpperCase(name)) byUpperCase = i;
        EXPECT_EQ(defs.GetDefNumberByName(name), byUpperCase) << c.Name;
        // Names compared one to one, and a list holding both names being copied, agree with the
        // upper-case forms as well.
        for (qint32 i = 0; i < defs.GetCount(); ++i) {
            const QString other = defs.GetDef(i)->Name();
            const bool same = WideUpperCase(other) == WideUpperCase(name);
            EXPECT_EQ(ZORSameName(name, other), same) << c.Name << " with " << i;
            EXPECT_EQ(ZORSameName(other, name), same) << c.Name << " with " << i;
            TZORFieldDefs pair;
            AddField(pair, "p", aftInteger, 0, 1)->SetName(other);
            AddField(pair, "q", aftInteger, 0, 2)->SetName(name);
            TZORFieldDefs copy;
            // Assignment checks for repeated names, so it must raise exactly when the two names
            // fold alike. NativeError gives 0 when nothing was raised.
            EXPECT_EQ(NativeError([&] { copy.Assign(&pair); }), same ? 10424 : 0) << c.Name << " with " << i;
        }
    }
}

TEST(DefinitionListTest, AssignByNamesChecksListLengths) {
    TZORIndexDef idx;
    // The lists must be as long as the list of names; directions and case words have separate
    // codes.
    EXPECT_EQ(NativeError([&] { idx.AssignByNames({"A", "B"}, {"ASC"}, {"", ""}); }), 10278);
    EXPECT_EQ(NativeError([&] { idx.AssignByNames({"A", "B"}, {"ASC", "ASC"}, {""}); }), 10279);
    // Only the exact upper-case words change a column.
    idx.AssignByNames({"A", "B"}, {"desc", "DESC"}, {"no_case", "NO_CASE"});
    // The words "desc" and "no_case" are not refused but ignored, which leaves the first column
    // ascending and case-sensitive.
    EXPECT_FALSE(idx.GetIndexColumn(0)->Descending());
    EXPECT_FALSE(idx.GetIndexColumn(0)->CaseInsensitive());
    EXPECT_TRUE(idx.GetIndexColumn(1)->Descending());
    EXPECT_TRUE(idx.GetIndexColumn(1)->CaseInsensitive());
    EXPECT_EQ(idx.GetIndexColumn(1)->MaxIndexedSize(), 20);
}

// ---- FindIndex ----------------------------------------------------------------------------------

TEST(FindIndexTest, ChoosesTheFirstIndexThatServesTheOrdering) {
    // The types matter: the case words are judged differently for the text column B than for the
    // numbers A and C.
    TZORFieldDefs fields;
    AddField(fields, "A", aftInteger, 0, 1);
    AddField(fields, "B", aftString, 10, 2);
    AddField(fields, "C", aftInteger, 0, 3);

    TZORIndexDefs indexes;
    // Adds the indexes in the order they are searched, which decides the result where more than
    // one would serve.
    auto add = [&](const char* name, qint32 id, QStringList cols, QStringList dirs, QStringList cases,
                   bool temp, qint32 session) {
        TZORIndexDef* def = indexes.AddCreated();
        def->SetName(name);
        def->SetObjectID(id);
        def->AssignByNames(cols, dirs, cases);
        def->SetTemporary(temp);
        def->SetSessionID(session);
    };
    // Belongs to session 7 and comes first, so that session gets 10 for A and B while session 3
    // passes over it and gets 11. The permanent indexes carry -1 for no session.
    add("TEMP_OTHER", 10, {"A", "B"}, {"ASC", "ASC"}, {"", ""}, true, 7);
    add("ABC", 11, {"A", "B", "C"}, {"ASC", "ASC", "ASC"}, {"", "", ""}, false, -1);
    add("B_NOCASE", 12, {"B"}, {"ASC"}, {"NO_CASE"}, false, -1);
    add("C_DESC", 13, {"C"}, {"DESC"}, {""}, false, -1);
    add("C_NOCASE", 14, {"C"}, {"ASC"}, {"NO_CASE"}, false, -1);
    add("TEMP_MINE", 15, {"C", "A"}, {"ASC", "ASC"}, {"", ""}, true, 3);

    // One search with the object id it must return, or -1. With no direction given, C_DESC comes
    // first and gives 13; asking for ASC rules it out and gives 14. B and C fail since the one
    // index holding both starts with A, and C, A, B fails since TEMP_MINE has just two columns.
    struct Case {
        const char* what;
        QStringList names, dirs, cases;
        qint32 session;
        qint32 expected;
    } cases[] = {
        {"leading columns, another session's temporary index skipped",
         {"a", "b"},
         {"ASC", "ASC"},
         {"", ""},
         3,
         11},
        {"the owning session sees its temporary index", {"A", "B"}, {"ASC", "ASC"}, {"", ""}, 7, 10},
        {"direction left open",
         {"C"},
         {
             "",
         },
         {""},
         3,
         13},
        {"descending wanted", {"C"}, {"DESC"}, {""}, 3, 13},
        {"ascending wanted", {"C"}, {"ASC"}, {""}, 3, 14},
        {"NO_CASE on a number needs a flagged column", {"C"}, {"ASC"}, {"NO_CASE"}, 3, 14},
        {"CASE on a number accepts any column", {"C"}, {"ASC"}, {"CASE"}, 3, 14},
        {"CASE on text refuses a case-insensitive column", {"B"}, {"ASC"}, {"CASE"}, 3, -1},
        {"NO_CASE on text", {"B"}, {"ASC"}, {"NO_CASE"}, 3, 12},
        {"not a leading column", {"B", "C"}, {"ASC", "ASC"}, {"", ""}, 3, -1},
        {"more names than columns", {"C", "A", "B"}, {"", "", ""}, {"", "", ""}, 3, -1},
        {"lower-case words are not directions", {"C"}, {"asc"}, {""}, 3, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(indexes.FindIndex(&c.names, &c.dirs, &c.cases, c.session, &fields), c.expected) << c.what;

    QStringList one{"A"}, two{"A", "B"};
    // A missing list and a list of the wrong length raise their own code for each argument, so a
    // caller can tell which one was at fault.
    EXPECT_EQ(NativeError([&] { indexes.FindIndex(nullptr, &one, &one, 0, &fields); }), 10389);
    EXPECT_EQ(NativeError([&] { indexes.FindIndex(&one, nullptr, &one, 0, &fields); }), 10390);
    EXPECT_EQ(NativeError([&] { indexes.FindIndex(&one, &one, nullptr, 0, &fields); }), 10391);
    EXPECT_EQ(NativeError([&] { indexes.FindIndex(&two, &one, &two, 0, &fields); }), 10276);
    EXPECT_EQ(NativeError([&] { indexes.FindIndex(&two, &two, &one, 0, &fields); }), 10277);
}


// ---- shared definition lists ---------------------------------------------------------------------

// Everything a field list holds, field numbers and offsets included, which its stream leaves out.
QString DescribeFields(const TZORFieldDefs& Defs) {
    QString out;
    for (qint32 i = 0; i < Defs.GetCount(); ++i) {
        // Read through a constant list on purpose: the constant GetDef hands out nothing that
        // could be edited, so describing a list does not end its sharing.
        const TZORFieldDef* d = Defs.GetDef(i);
        out += QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8;")
                   .arg(d->Name())
                   .arg(d->ObjectID())
                   .arg(int(d->AdvancedFieldType()))
                   .arg(d->FieldSize())
                   .arg(d->MemoryOffset())
                   .arg(d->DiskOffset())
                   .arg(d->FieldNoReference())
                   .arg(QString::fromLatin1(d->DefaultValue().GetDataAsAnsiString()));
    }
    return out;
}

// A list read from its stream hands nothing out, so lists assigned from it share its definitions.
void LoadFieldList(TZORFieldDefs& Defs) {
    Load(Defs, GoldenFieldList());
}

// Runs each edit twice, once on the source and once on the copy of a pair that shares its
// definitions. The edited list must change and the other must not, in what DescribeFields shows as
// well as in the stream.
TEST(SharedDefinitionListTest, AnEditThroughEitherHolderNeverShowsInTheOther) {
    struct TEdit {
        const char* Title;
        std::function<void(TZORFieldDefs&)> Edit;
    };
    // Covers the ways a list can change: through a definition handed out by a lookup, through
    // EditDef, and through calls that alter the list itself. A new way to edit a list belongs here
    // too, since one that forgets to separate the lists would change both.
    const std::vector<TEdit> edits = {
        {"size through GetDef", [](TZORFieldDefs& D) { D.GetDef(1)->SetFieldDefDataType(aftString, 30); }},
        {"name through GetFieldDefByName",
         [](TZORFieldDefs& D) { D.GetFieldDefByName(QStringLiteral("name"))->SetName(QStringLiteral("TITLE")); }},
        {"id through GetDefByObjectId", [](TZORFieldDefs& D) { D.GetDefByObjectId(3)->SetObjectID(9); }},
        {"name through GetDefByName", [](TZORFieldDefs& D) { D.GetDefByName(QStringLiteral("ID"))->SetName("KEY"); }},
        {"field number through EditDef", [](TZORFieldDefs& D) { D.EditDef(2)->SetFieldNoReference(7); }},
        {"default through GetDef",
         [](TZORFieldDefs& D) {
             TZORVariant zz;
             zz.SetDataAsAnsiString("zz");
             D.GetDef(1)->SetDefaultValue(zz);
         }},
        {"definition added", [](TZORFieldDefs& D) { AddField(D, "EXTRA", aftInteger, 0, 8); }},
        {"copy appended and renamed",
         [](TZORFieldDefs& D) { D.AppendCopy(*D.ReadDef(0))->SetName(QStringLiteral("ID2")); }},
        {"definition inserted",
         [](TZORFieldDefs& D) {
             // The new definition is passed as a bare pointer and becomes the list's own, so it is
             // not deleted here.
             auto* def = new TZORFieldDef();
             def->SetName(QStringLiteral("FIRST"));
             D.Insert(0, def);
         }},
        {"definition replaced",
         [](TZORFieldDefs& D) {
             auto* def = new TZORFieldDef();
             def->SetName(QStringLiteral("OTHER"));
             D.SetDef(2, def);
         }},
        {"definition deleted", [](TZORFieldDefs& D) { D.Delete(0); }},
        {"definitions moved", [](TZORFieldDefs& D) { D.Move(0, 2); }},
        {"cleared", [](TZORFieldDefs& D) { D.Clear(); }},
        {"offsets recalculated after a size change",
         [](TZORFieldDefs& D) {
             // Growing ID from 4 to 8 bytes shifts the offsets of the fields behind it, so this
             // also checks that recalculation writes to the edited list's definitions alone.
             D.EditDef(0)->SetFieldDefDataType(aftLargeint, 0);
             D.RecalcFieldOffsets();
         }},
        {"read again from another stream",
         [](TZORFieldDefs& D) {
             // A load replaces the content. It must drop the shared definitions without clearing
             // them for the other holder.
             TZORFieldDefs other;
             AddField(other, "ONLY", aftInteger, 0, 1);
             Load(D, Saved(other));
         }},
    };
    // A third list, outside any pair, gives the description that an untouched list must keep.
    TZORFieldDefs expected;
    LoadFieldList(expected);
    const QString original = DescribeFields(expected);
    for (const TEdit& e : edits)
        for (bool editTheCopy : {false, true}) {
            SCOPED_TRACE(std::string(e.Title) + (editTheCopy ? ", editing the copy" : ", editing the source"));
            TZORFieldDefs source, copy;
            LoadFieldList(source);
            copy.Assign(&source);
            // The precondition of the whole test: if the lists were separate from the start, the
            // checks below would pass without proving anything.
            ASSERT_TRUE(copy.SharesDefinitionsWith(source));
            TZORFieldDefs& edited = editTheCopy ? copy : source;
            const TZORFieldDefs& other = editTheCopy ? source : copy;
            e.Edit(edited);
            // Makes sure the edit had an effect at all; one that did nothing would leave the other
            // list unchanged as well.
            EXPECT_NE(DescribeFields(edited), original);
            EXPECT_EQ(DescribeFields(other), original);
            EXPECT_EQ(Saved(other), GoldenFieldList());
            // A list assigned after the edit holds what the edited one holds.
            TZORFieldDefs later;
            // Guards against an outdated shared state: after the edit a fresh assignment must take
            // the new content, not what was shared before.
            later.Assign(&edited);
            EXPECT_EQ(DescribeFields(later), DescribeFields(edited));
        }
}

// A definition handed out before the list was assigned may still be edited through its pointer:
// the list assigned from it is a copy, and stays one.
TEST(SharedDefinitionListTest, PointerHandedOutBeforeAssignEditsOnlyItsHolder) {
    TZORFieldDefs source;
    LoadFieldList(source);
    const QString original = DescribeFields(source);
    // The list is not constant here, so this call hands out a pointer that can be written through
    // at any later time. Sharing would let such a write reach the copy, so the assignment has to
    // copy the definitions.
    TZORFieldDef* held = source.GetDef(2);
    TZORFieldDefs copy, copyOfCopy;
    copy.Assign(&source);
    copyOfCopy.Assign(&copy);
    EXPECT_FALSE(copy.SharesDefinitionsWith(source));
    // No pointer into the first copy was ever handed out, so the second one may share with it.
    EXPECT_TRUE(copyOfCopy.SharesDefinitionsWith(copy));
    // Writes through the old pointer after both assignments; just the list it came from may show
    // the new name.
    held->SetName(QStringLiteral("REMARKS"));
    EXPECT_EQ(source.ReadDef(2)->Name(), QStringLiteral("REMARKS"));
    EXPECT_EQ(DescribeFields(copy), original);
    EXPECT_EQ(DescribeFields(copyOfCopy), original);

    // Reading through a list only read hands nothing out.
    TZORFieldDefs read, readCopy;
    LoadFieldList(read);
    // The constant reference selects the read-only lookups. The same calls on read itself would
    // hand out pointers and prevent the sharing expected below.
    const TZORFieldDefs& constRead = read;
    EXPECT_EQ(constRead.GetDef(1)->Name(), QStringLiteral("NAME"));
    EXPECT_EQ(constRead.GetFieldDefByName(QStringLiteral("notes"))->ObjectID(), 3);
    EXPECT_EQ(constRead.GetDefByObjectId(1)->Name(), QStringLiteral("ID"));
    readCopy.Assign(&read);
    EXPECT_TRUE(readCopy.SharesDefinitionsWith(read));
}

// A list of repeated names raises on assignment whether it was ever shared or not, and a list
// shared once is checked again after it changed.
TEST(SharedDefinitionListTest, RepeatedNamesRaiseWhenSharedToo) {
    TZORFieldDefs dup;
    AddField(dup, "ID", aftInteger, 0, 1);
    AddField(dup, "id", aftInteger, 0, 2);
    TZORFieldDefs loaded;
    // Loading does not check for repeated names, so the stream gives a list that could be shared
    // and still has the fault.
    Load(loaded, Saved(dup));
    TZORFieldDefs target;
    EXPECT_EQ(NativeError([&] { target.Assign(&loaded); }), 10424);
    EXPECT_FALSE(target.SharesDefinitionsWith(loaded));

    TZORFieldDefs unique, first, second;
    LoadFieldList(unique);
    first.Assign(&unique);
    ASSERT_TRUE(first.SharesDefinitionsWith(unique));
    // Turns a list that passed the check into one with two names that fold alike. The earlier
    // result must not be reused, so the next assignment raises, while the first copy keeps its old
    // name.
    unique.EditDef(2)->SetName(QStringLiteral("id"));
    EXPECT_EQ(NativeError([&] { second.Assign(&unique); }), 10424);
    EXPECT_EQ(first.ReadDef(2)->Name(), QStringLiteral("NOTES"));
}

// Index and constraint lists share as field lists do; a copy keeps every kind of constraint.
TEST(SharedDefinitionListTest, IndexAndConstraintListsKeepTheirOwnEdits) {
    TZORIndexDefs built, indexes, indexCopy;
    BuildIndexList(built);
    // The built list handed out its definitions while it was filled, so this step makes a real
    // copy; the next assignment can then share.
    indexes.Assign(&built);
    indexCopy.Assign(&indexes);
    ASSERT_TRUE(indexCopy.SharesDefinitionsWith(indexes));
    indexes.EditIndexDef(1)->IncrementTableState();
    indexes.GetIndexDef(1)->SetRootPageNo(40);
    // Compared with the list that nobody edited, which still has the table state from before the
    // change.
    EXPECT_EQ(indexCopy.ReadIndexDef(1)->TableState(), built.ReadIndexDef(1)->TableState());
    EXPECT_EQ(indexCopy.ReadIndexDef(1)->RootPageNo(), 12);
    EXPECT_EQ(Saved(indexCopy), GoldenIndexList());
    // The other direction, and one level deeper: editing a column inside a shared index must
    // separate the whole definition, its columns included.
    indexCopy.GetIndexDef(1)->GetIndexColumn(0)->SetFieldName(QStringLiteral("ID"));
    EXPECT_EQ(indexes.ReadIndexDef(1)->GetIndexColumn(0)->FieldName(), QStringLiteral("NAME"));

    TZORConstraintDefs constraints, loaded, constraintCopy;
    BuildConstraintList(constraints);
    Load(loaded, GoldenConstraintList());
    constraintCopy.Assign(&loaded);
    ASSERT_TRUE(constraintCopy.SharesDefinitionsWith(loaded));
    // The cast holds because the first golden constraint is the NOT NULL one.
    static_cast<TZORConstraintDefNotNull*>(constraintCopy.EditDef(0))->SetColumnName(QStringLiteral("NAME"));
    EXPECT_EQ(Saved(loaded), GoldenConstraintList());
    TZORConstraintDefs handedOutCopy;
    // The built list handed out a pointer for each constraint it added, so assignment has to copy.
    // The equal bytes show that all four kinds survive that copy.
    handedOutCopy.Assign(&constraints);
    EXPECT_FALSE(handedOutCopy.SharesDefinitionsWith(constraints));
    EXPECT_EQ(Saved(handedOutCopy), GoldenConstraintList());
}

}  // namespace

}  // namespace metadata_test
