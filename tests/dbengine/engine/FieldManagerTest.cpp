// The field manager: the two record layouts converted into each other for every type of the type
// table, default values, autoincrement sequences, the most-updated block, and the field routines of
// the data-set layer.
#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/engine/ZORFieldManager.h"
#include "dbengine/engine/ZORSession.h"

#include "DiskTableSupport.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace field_manager_test {

namespace {

using enginetest::NativeError;

// Each test adds its fields through Add, calls Done to lay them out and only then builds records,
// because buffer sizes and field offsets come from the finished layout. A test that adds fields
// later has to call Done again before it uses a record.
class FieldManagerTest : public ::testing::Test {
protected:
    FieldManagerTest() : table(nullptr), fields(&table) {}

    // Returns the definition so that a caller can chain setters onto it. Autoincrement settings
    // must be in place before Done, which seeds the sequences from them.
    TZORFieldDef* Add(const QString& Name, TZORAdvancedFieldType Type, qint32 Size = 0) {
        TZORFieldDef* def = table.FFieldDefs.AddCreated();
        def->SetName(Name);
        def->SetFieldDefDataType(Type, Size);
        def->SetObjectID(100 + table.FFieldDefs.GetCount());
        return def;
    }
    // Besides computing the offsets, this puts the sequences back to their initial values: with an
    // initial value of 40 the last value reads 40 and the next one issued is 41.
    void Done() {
        fields.RecalcFieldOffsets();
        fields.InitLastAutoIncValues();
    }
    // Apart from the null flags the bytes are zero. A test that fills a field by hand must also
    // clear its flag, or the field still counts as null.
    std::vector<char> NullRecord() const {
        std::vector<char> r(size_t(fields.MemoryRecordBufferSize()), 0);
        for (qint32 i = 0; i < table.FFieldDefs.GetCount(); ++i) SetNullFlag(true, i, r.data());
        return r;
    }
    // Copies the field into the low end of eight zero bytes, so a narrow field is read unsigned
    // and a negative value in it would come out positive. The field must not be wider than eight
    // bytes, or the copy would overrun the array.
    qint64 ValueOf(const std::vector<char>& Record, qint32 FieldNo) const {
        const TZORFieldDef* def = table.FFieldDefs.GetDef(FieldNo);
        char bytes[8] = {};
        std::memcpy(bytes, Record.data() + def->MemoryOffset(), size_t(def->MemoryDataSize()));
        return qFromLittleEndian<qint64>(bytes);
    }
    // Inserts a record whose autoincrement field 0 is null (or holds Explicit) and returns its value.
    qint64 Insert(TZORBaseSession* Session, qint64 Explicit = -1) {
        std::vector<char> r = NullRecord();
        if (Explicit >= 0) {
            const TZORFieldDef* def = table.FFieldDefs.GetDef(0);
            // Takes the low-order bytes of the 64-bit value, which works on a little-endian host.
            // The null flag is cleared with it, since a field still marked null would be given the
            // next value of the sequence instead.
            std::memcpy(r.data() + def->MemoryOffset(), &Explicit, size_t(def->MemoryDataSize()));
            SetNullFlag(false, 0, r.data());
        }
        fields.ApplyAutoincsToRecordBuffer(Session, r.data());
        EXPECT_FALSE(CheckNullFlag(0, r.data()));
        return ValueOf(r, 0);
    }

    // The manager is built with the address of this table, so the table is declared first: members
    // are constructed in declaration order and destroyed in reverse, which lets the table outlive
    // the manager.
    enginetest::TStubTableData table;
    TZORBaseFieldManager fields;
};

// One field per known type is filled with random bytes, converted to the disk layout and back,
// then compared field by field at the offsets of each layout.
TEST_F(FieldManagerTest, EveryTypeOfTheTypeTableSurvivesBothLayouts) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int row = 0; row < ZORFieldTypeRowCount; ++row) {
        const TZORAdvancedFieldType type = ZORFieldTypeRow(row).AdvancedType;
        if (type == aftUnknown) continue;
        Add(QString("F%1").arg(row), type, IsSizebleFieldType(type) ? 7 : 0);
    }
    Done();
    const TZORFieldDefs& defs = table.FFieldDefs;
    ASSERT_GT(defs.GetCount(), 30);
    std::vector<char> memory(size_t(fields.MemoryRecordBufferSize()));
    // The null flags and the memory-only bytes are random too. That mixes null and filled fields,
    // and gives the later check for zeros something that must have been cleared.
    for (char& c : memory) c = char(rng());
    std::vector<char> disk(size_t(fields.DiskRecordBufferSize()), 'x');
    fields.MemRecordBufferToDiskRecordBuffer(memory.data(), disk.data());
    // The filler differs from zero, so a byte the conversion fails to write shows up as 'y'
    // instead of passing for a cleared one.
    std::vector<char> back(memory.size(), 'y');
    fields.DiskRecordBufferToMemRecordBuffer(disk.data(), back.data());

    const qint32 nulls = TZORFieldDefs::NullFlagsSize(defs.GetCount());
    EXPECT_EQ(std::memcmp(back.data(), memory.data(), size_t(nulls)), 0);
    for (qint32 i = 0; i < defs.GetCount(); ++i) {
        const TZORFieldDef* def = defs.GetDef(i);
        SCOPED_TRACE(AftToStr(def->AdvancedFieldType()).toStdString());
        EXPECT_EQ(std::memcmp(disk.data() + def->DiskOffset(), memory.data() + def->MemoryOffset(),
                              size_t(def->DiskDataSize())),
                  0);
        EXPECT_EQ(std::memcmp(back.data() + def->MemoryOffset(), memory.data() + def->MemoryOffset(),
                              size_t(def->DiskDataSize())),
                  0);
        // What lives in memory only (a BLOB's cache handle) comes back empty.
        for (qint32 k = def->DiskDataSize(); k < def->MemoryDataSize(); ++k)
            EXPECT_EQ(back[size_t(def->MemoryOffset() + k)], 0);
        if (IsBLOBFieldType(def->BaseFieldType())) {
            EXPECT_EQ(def->DiskDataSize(), 6);
            EXPECT_EQ(def->MemoryDataSize(), 10);
        }
    }
    // Random bytes in the memory-only part of a BLOB field have become zeros in the copy, and the
    // two records must still count as equal.
    EXPECT_TRUE(fields.CompareRecordBuffers(back.data(), memory.data()));
}

TEST_F(FieldManagerTest, RecordsDifferingAfterAZeroByteAreDifferent) {
    Add("NAME", aftString, 10);
    Done();
    std::vector<char> a(size_t(fields.MemoryRecordBufferSize()), 0), b = a;
    const qint32 at = table.FFieldDefs.GetDef(0)->MemoryOffset();
    // Four bytes are copied: a, b, a zero and the letter that differs. A comparison that stopped
    // at the terminator would see "ab" twice and call the records equal.
    std::memcpy(a.data() + at, "ab\0x", 4);
    std::memcpy(b.data() + at, "ab\0y", 4);
    EXPECT_FALSE(fields.CompareRecordBuffers(a.data(), b.data()));
    EXPECT_FALSE(CompareRecordBuffers(a.data(), b.data(), qint32(a.size())));
    EXPECT_TRUE(CompareRecordBuffers(a.data(), a.data(), qint32(a.size())));
    EXPECT_EQ(NativeError([&] { CompareRecordBuffers(nullptr, b.data(), 1); }), 10122);
    EXPECT_EQ(NativeError([&] { CompareRecordBuffers(a.data(), nullptr, 1); }), 10123);
}

TEST_F(FieldManagerTest, DefaultsFillOnlyFieldsThatHaveOne) {
    TZORVariant seven, abc, two, ignored;
    seven.SetDataAsSignedInt32(7);
    abc.SetDataAsAnsiString("abc");
    two.SetDataAsSignedInt32(2);  // cast to the field's type
    ignored.SetDataAsAnsiString("ignored");
    Add("N", aftInteger)->SetDefaultValue(seven);
    Add("S", aftString, 10)->SetDefaultValue(abc);
    Add("D", aftDouble)->SetDefaultValue(two);
    Add("NONE", aftInteger);
    // A default on a BLOB field is accepted here but not applied: the field is still null at the
    // end, just like NONE, which has no default.
    Add("B", aftMemo)->SetDefaultValue(ignored);
    Done();
    std::vector<char> r = NullRecord();
    fields.ApplyDefaultValuesToRecordBuffer(nullptr, r.data());
    EXPECT_EQ(ValueOf(r, 0), 7);
    EXPECT_STREQ(r.data() + table.FFieldDefs.GetDef(1)->MemoryOffset(), "abc");
    double d = 0;
    std::memcpy(&d, r.data() + table.FFieldDefs.GetDef(2)->MemoryOffset(), 8);
    EXPECT_EQ(d, 2.0);
    EXPECT_FALSE(CheckNullFlag(0, r.data()));
    EXPECT_FALSE(CheckNullFlag(2, r.data()));
    EXPECT_TRUE(CheckNullFlag(3, r.data()));
    EXPECT_TRUE(CheckNullFlag(4, r.data()));
}

// Expected lists the results of successive inserts in one session, so each value depends on those
// before it.
struct TAutoincCase {
    const char* Name;
    qint64 Initial, Increment, Min, Max;
    bool Cycled;
    std::vector<qint64> Expected;  // -1: the insert fails with 20160
};

// The first value issued is the initial value plus the increment, so 10 and 5 give 15. Once the
// maximum of 3 is reached, a cycled sequence goes on with the minimum, 1, while one that is not
// cycled refuses the insert.
TEST_F(FieldManagerTest, AutoincrementSequences) {
    const std::vector<TAutoincCase> cases = {
        {"defaults", 0, 1, 0, std::numeric_limits<qint64>::max(), false, {1, 2, 3}},
        {"initial 10, increment 5", 10, 5, 0, std::numeric_limits<qint64>::max(), false, {15, 20, 25}},
        {"increment 0 counts as 1", 0, 0, 0, std::numeric_limits<qint64>::max(), false, {1, 2}},
        {"cycled maximum", 0, 1, 1, 3, true, {1, 2, 3, 1, 2}},
        {"maximum", 0, 1, 1, 3, false, {1, 2, 3, -1}},
        {"maximum 0 means none", 0, 1, 0, 0, false, {1, 2, 3, 4}},
    };
    for (const TAutoincCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share one table, and Insert works on field 0, so the previous case's field has
        // to go first.
        table.FFieldDefs.Clear();
        TZORFieldDef* def = Add("ID", aftAutoIncInteger);
        def->SetAutoincInitialValue(c.Initial);
        def->SetAutoincIncrement(c.Increment);
        def->SetAutoincMinValue(c.Min);
        def->SetAutoincMaxValue(c.Max);
        def->SetAutoincCycled(c.Cycled);
        Done();
        // A new session for each case keeps the last values of one case out of the next.
        disktest::TTestSession session;
        for (qint64 expected : c.Expected) {
            if (expected < 0)
                EXPECT_EQ(NativeError([&] { Insert(&session); }), 20160);
            else
                EXPECT_EQ(Insert(&session), expected);
        }
    }
}

TEST_F(FieldManagerTest, ExplicitValuesMoveTheSequenceOnlyUpwards) {
    Add("ID", aftAutoIncInteger);
    Add("SMALL", aftAutoIncByte);
    Done();
    disktest::TTestSession session;
    EXPECT_EQ(Insert(&session), 1);
    EXPECT_EQ(Insert(&session, 100), 100);
    EXPECT_EQ(Insert(&session), 101);
    EXPECT_EQ(Insert(&session, 50), 50);  // below the last value: the sequence stays
    EXPECT_EQ(Insert(&session), 102);
    EXPECT_EQ(fields.GetLastAutoinc(&session, 0), 102);

    // A narrow field's bytes are read unsigned: 200 in a byte is 200, not -56.
    std::vector<char> r = NullRecord();
    SetNullFlag(false, 1, r.data());
    r[size_t(table.FFieldDefs.GetDef(1)->MemoryOffset())] = char(200);
    fields.ApplyAutoincsToRecordBuffer(&session, r.data());
    EXPECT_EQ(fields.GetLastAutoinc(&session, 1), 200);
    EXPECT_EQ(fields.LastAutoIncValue(1), 200);
}

// A session that has issued values gets its own last one. One that has none falls back to the
// table's value in single-user mode, and fails with 30012 in multi-user mode. A field without
// autoincrement gives 0.
TEST_F(FieldManagerTest, LastValueOfASessionAndOfTheTable) {
    Add("ID", aftAutoIncInteger);
    Add("PLAIN", aftInteger);
    Done();
    disktest::TTestSession first, other;
    Insert(&first);
    Insert(&first);
    EXPECT_EQ(fields.GetLastAutoinc(&first, 0), 2);
    // Another session has produced nothing: single-user, it sees the table's last value.
    EXPECT_EQ(fields.GetLastAutoinc(&other, 0), 2);
    EXPECT_EQ(fields.GetLastAutoinc(&other, 1), 0);
    other.SetMultiUser(true);
    EXPECT_EQ(NativeError([&] { fields.GetLastAutoinc(&other, 0); }), 30012);
    EXPECT_EQ(NativeError([&] { fields.GetNextAutoincVal(5); }), 30402);
}

// The block is a 4-byte count followed by 16 bytes for each autoincrement field. Only ID is one,
// so a block starting at 3 ends at 3 + 4 + 16 = 23.
TEST_F(FieldManagerTest, MostUpdatedBlockRoundTripsAndRefusesCountsBeyondItsBuffer) {
    Add("ID", aftAutoIncInteger)->SetAutoincInitialValue(40);
    Add("X", aftInteger);
    Done();
    fields.GetNextAutoincVal(0);
    std::vector<char> buf(64, 0);
    qint32 offset = 3;
    fields.SaveMostUpdated(buf.data(), qint32(buf.size()), offset);
    EXPECT_EQ(offset, 3 + 4 + 16);
    // Resets the last value from 41 to 40, so the 41 found after loading can only have come from
    // the buffer.
    fields.InitLastAutoIncValues();
    EXPECT_EQ(fields.LastAutoIncValue(0), 40);
    offset = 3;
    fields.LoadMostUpdated(buf.data(), qint32(buf.size()), offset);
    EXPECT_EQ(offset, 23);
    EXPECT_EQ(fields.LastAutoIncValue(0), 41);

    // The count is refused when negative or too large for the buffer: 8 entries would take 128
    // bytes of a 64-byte buffer, and 0x7FFFFFFF times 16 no longer fits in 32 bits.
    for (qint32 damaged : {-1, 8, 0x7FFFFFFF}) {
        qToLittleEndian<qint32>(damaged, buf.data() + 3);
        offset = 3;
        EXPECT_EQ(NativeError([&] { fields.LoadMostUpdated(buf.data(), qint32(buf.size()), offset); }),
                  ZORCorruptDatabaseCode)
            << damaged;
    }
    // Two bytes are left, too few even for the count, so saving has to raise an error.
    offset = 62;
    EXPECT_NE(NativeError([&] { fields.SaveMostUpdated(buf.data(), qint32(buf.size()), offset); }), 0);
}

// Callers exchange values in a wider type than some fields store: a cardinal passes as a 64-bit
// integer, and single and extended both pass as double.
TEST_F(FieldManagerTest, FieldRoutinesOfTheDataSetLayer) {
    Add("SHORT", aftShortint);
    Add("CARD", aftCardinal);
    Add("SINGLE", aftSingle);
    Add("EXT", aftExtended);
    Add("NAME", aftString, 10);
    Add("WIDE", aftWideString, 10);
    Add("MEMO", aftMemo);
    Done();
    const TZORFieldDefs& defs = table.FFieldDefs;
    std::vector<char> r = NullRecord();

    const qint16 shortIn = -5;
    SetFieldData(0, defs, &shortIn, r.data());
    qint16 shortOut = 0;
    ASSERT_TRUE(GetFieldData(0, defs, &shortOut, r.data()));
    EXPECT_EQ(shortOut, -5);

    // The value is above 2147483647, so reading the stored field as a signed 32-bit number would
    // give -294967296.
    const qint64 cardIn = 4000000000LL;
    SetFieldData(1, defs, &cardIn, r.data());
    qint64 cardOut = 0;
    ASSERT_TRUE(GetFieldData(1, defs, &cardOut, r.data()));
    EXPECT_EQ(cardOut, 4000000000LL);

    for (qint32 f : {2, 3}) {
        // 1.5 is exact in single precision too, so the result can be compared for equality.
        const double in = 1.5;
        SetFieldData(f, defs, &in, r.data());
        double out = 0;
        ASSERT_TRUE(GetFieldData(f, defs, &out, r.data()));
        EXPECT_EQ(out, 1.5);
    }

    // An empty string is stored as null, single-byte and wide alike.
    SetFieldData(4, defs, "", r.data());
    // Without an output buffer, GetFieldData only tells whether the field holds a value.
    EXPECT_FALSE(GetFieldData(4, defs, nullptr, r.data()));
    const char16_t emptyWide[2] = {0, 0};
    SetFieldData(5, defs, emptyWide, r.data());
    EXPECT_FALSE(GetFieldData(5, defs, nullptr, r.data()));
    char name[11] = "hello";
    SetFieldData(4, defs, name, r.data());
    EXPECT_TRUE(GetFieldData(4, defs, nullptr, r.data()));
    // A null source pointer sets the field back to null.
    SetFieldData(4, defs, nullptr, r.data());
    EXPECT_FALSE(GetFieldData(4, defs, name, r.data()));

    // The seven fields are numbered 0 to 6, so 7 is the first number out of range. Reading and
    // writing report a bad number with different codes.
    EXPECT_EQ(NativeError([&] { GetFieldData(7, defs, nullptr, r.data()); }), 10000);
    EXPECT_EQ(NativeError([&] { SetFieldData(-1, defs, nullptr, r.data()); }), 10004);
}

TEST_F(FieldManagerTest, BlobFieldsNeedABlockSize) {
    Add("N", aftInteger);
    Done();
    EXPECT_FALSE(fields.BlobFieldsPresent());
    Add("M", aftMemo)->SetBLOBBlockSize(0);
    Done();
    EXPECT_EQ(NativeError([&] { fields.BlobFieldsPresent(); }), 10421);
    // The check reads the block size from the definition at each call, so the new size counts
    // without another Done.
    table.FFieldDefs.GetDef(1)->SetBLOBBlockSize(4096);
    EXPECT_TRUE(fields.BlobFieldsPresent());
}

}  // namespace

}  // namespace field_manager_test
