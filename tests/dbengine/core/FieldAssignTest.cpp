/*
 * These tests check how AssignField copies a value from one data set field to another, across
 * text, integer, memo and binary kinds. Each test works on two separate in-memory tables with the
 * same columns and a single row of nulls. A test stores a value in the source row, assigns field
 * to field, and reads the destination back while that row is still being edited.
 */
#include "dbengine/core/ZORFieldAssign.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include "platform/dataset/MemDataSet.h"

namespace field_assign_test {

namespace {

// A source and a destination record with a column of every kind the copy treats specially.
class FieldAssignTest : public ::testing::Test {
protected:
    // The destination goes into edit mode once and stays there, so that AssignField can write to
    // it; its changes are not posted.
    void SetUp() override {
        src = Make();
        dst = Make();
        dst->Edit();
    }

    // Each call builds its own table, so a value seen in the destination cannot come from storage
    // shared with the source.
    static std::unique_ptr<TMemDataSet> Make() {
        auto table = std::make_shared<MemTable>();
        table->Defs = {TFieldDef("W", ftWideString, 20, false, 1), TFieldDef("I", ftInteger, 0, false, 2),
                       TFieldDef("L", ftLargeint, 0, false, 3),    TFieldDef("M", ftMemo, 0, false, 4),
                       TFieldDef("WM", ftWideMemo, 0, false, 5),   TFieldDef("BL", ftBlob, 0, false, 6),
                       TFieldDef("VB", ftVarBytes, 8, false, 7),   TFieldDef("S", ftString, 20, false, 8)};
        // One null per column definition keeps the row as wide as the table when a column is
        // added. NullSourcesStayNull relies on these nulls as its source values.
        QVariantList empty;
        for (size_t i = 0; i < table->Defs.size(); ++i) empty.append(QVariant());
        table->AddRow(empty);
        auto ds = std::make_unique<TMemDataSet>(table);
        ds->Open();
        return ds;
    }
    // Posts the change, so AssignField reads a stored value and not one in a pending edit.
    void SetSource(const char* field, const QVariant& value) {
        src->Edit();
        S(field)->SetAsVariant(value);
        src->Post();
    }
    TField* S(const char* name) { return src->FieldByName(QString::fromLatin1(name)); }
    TField* D(const char* name) { return dst->FieldByName(QString::fromLatin1(name)); }

    std::unique_ptr<TMemDataSet> src, dst;
};

// Builds the 8-byte little-endian header: the words 1 and 256, then the number of bytes that
// follow. For 23 bytes it is 01 00 00 01 17 00 00 00.
QByteArray GraphicHeader(quint32 restSize) {
    QByteArray h(8, '\0');
    qToLittleEndian<quint16>(1, h.data());
    qToLittleEndian<quint16>(256, h.data() + 2);
    qToLittleEndian<quint32>(restSize, h.data() + 4);
    return h;
}

TEST_F(FieldAssignTest, ValuesCrossFieldKindsWithoutLoss) {
    const QString text = QStringLiteral("Grüße \u4E2D");
    // Two bytes for each of the seven code units, 14 in all. The bytes are written as
    // little-endian whatever the host's own order is.
    QByteArray utf16(text.size() * 2, '\0');
    qToLittleEndian<quint16>(text.utf16(), text.size(), utf16.data());

    struct Case {
        const char* from;
        QVariant value;
        const char* to;
        QVariant expected;
    };
    // 1 shifted left by 40 does not fit in 32 bits, so a copy that passes through a plain integer
    // would lose it.
    const Case cases[] = {
        {"L", QVariant(qint64(1) << 40), "L", QVariant(qint64(1) << 40)},  // full 64 bits
        {"I", QVariant(-7), "L", QVariant(qint64(-7))},
        {"WM", QVariant(text), "W", QVariant(text)},
        {"W", QVariant(text), "BL", QVariant(utf16)},  // UTF-16 code units, no terminator
        {"BL", QVariant(utf16), "W", QVariant(text)},
        {"M", QVariant(QStringLiteral("line1\r\nline2")), "WM", QVariant(QStringLiteral("line1\r\nline2"))},
        {"VB", QVariant(QByteArray("\x01\x02\x03", 3)), "VB", QVariant(QByteArray("\x01\x02\x03", 3))},
        {"S", QVariant(QStringLiteral("plain")), "W", QVariant(QStringLiteral("plain"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        SetSource(c.from, c.value);
        AssignField(S(c.from), D(c.to));
        EXPECT_EQ(D(c.to)->AsVariant(), c.expected);
    }
}

TEST_F(FieldAssignTest, BlobCopyDropsOnlyAGenuineGraphicHeader) {
    // The length is given explicitly and must equal the literal's 23 bytes, because the first
    // case's header is built from it.
    const QByteArray picture("\x89PNG-bytes-of-a-picture", 23);
    struct Case {
        QByteArray stored;
        QByteArray copied;
    };
    // In the second case the header announces 24 bytes but 23 follow, so all 31 bytes must be
    // copied. The last value is shorter than a header and must pass through whole.
    const Case cases[] = {
        {GraphicHeader(picture.size()) + picture, picture},
        // A header whose size does not match the rest is data, not a header.
        {GraphicHeader(picture.size() + 1) + picture, GraphicHeader(picture.size() + 1) + picture},
        {QByteArray("short"), QByteArray("short")},
    };
    for (const Case& c : cases) {
        SetSource("BL", c.stored);
        AssignField(S("BL"), D("BL"));
        EXPECT_EQ(D("BL")->AsVariant().toByteArray(), c.copied);
    }
}

TEST_F(FieldAssignTest, NullSourcesStayNull) {
    for (const char* to : {"L", "WM"}) {
        // The destination first gets a real value; otherwise it would be null from the start and
        // the check would pass even if AssignField did nothing.
        D(to)->SetAsVariant(to == std::string("L") ? QVariant(qint64(5)) : QVariant(QStringLiteral("x")));
        const char* from = to == std::string("L") ? "I" : "M";
        AssignField(S(from), D(to));
        EXPECT_TRUE(D(to)->IsNull()) << from << " -> " << to;
    }
    // The loop crossed field kinds; this repeats the check between two fields of the same kind,
    // again clearing a value that was there before.
    D("L")->SetAsLargeInt(9);
    AssignField(S("L"), D("L"));
    EXPECT_TRUE(D("L")->IsNull());
}

}  // namespace

}  // namespace field_assign_test
