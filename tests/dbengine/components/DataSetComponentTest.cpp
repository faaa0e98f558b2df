// The data-set and table components over disk tables: navigation, record numbers and bookmarks,
// the edit cycle with its engine errors between two sessions, field values of every kind, BLOB
// streams, filters and searches, and the table's structural operations.

#include "ComponentTestSupport.h"

#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORVariant.h"
#include "dbengine/engine/ZORCursor.h"
#include "dbengine/sql/ZORQuery.h"
#include "platform/dataset/FieldReadOutcomes.h"
#include "platform/dataset/Fields.h"

#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace data_set_component_test {

using comptest::EngineCode;
using comptest::FrameworkMessage;
using enginetest::NativeError;

namespace {

// Shared fixture for the tests below. SetUp leaves one multi-user database component named MDB on
// a fresh file, and tests reach tables by that name through NewTable. CreatePeople makes the
// common table, OpenPeople opens and fills it for the default session, OpenOther adds a second
// session with a connection of its own, and Names turns whatever view a table currently shows into
// a list that can be compared.
class DataSetComponentTest : public comptest::TComponentTest {
protected:
    // The base set-up runs first and the file is created before a database component is pointed at
    // it. Multi-user mode is set before anything opens the database, because the tests with a
    // second session need both connections to share the file.
    void SetUp() override {
        TComponentTest::SetUp();
        CreateFile(db());
        database = NewDatabase(QStringLiteral("MDB"), db());
        database->SetMultiUser(true);
    }
    // The second session goes in reverse order of creation: table, then database, then the session
    // they work under. Resetting the members here rather than leaving them to the destructor
    // closes them before the base class tears down its own state.
    void TearDown() override {
        other.reset();
        otherDatabase.reset();
        otherSession.reset();
        database.reset();
        TComponentTest::TearDown();
    }

    // People: Name, Age, Born (date), At (time), Stamp (date-time), Note (memo), Photo (BLOB).
    void CreatePeople() {
        // Later tests address these fields by position as well as by name: 0 is Name, 1 is Age, 5
        // is Note and 6 is Photo. Changing the order or number of fields therefore breaks the
        // tests that call GetFieldValue, SetFieldValue and CopyFieldValue, and those that expect
        // seven definitions.
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("People"));
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("Name"), aftString, 30);
        f.Add(QStringLiteral("Age"), aftInteger);
        f.Add(QStringLiteral("Born"), aftDate);
        f.Add(QStringLiteral("At"), aftTime);
        f.Add(QStringLiteral("Stamp"), aftDateTime);
        f.Add(QStringLiteral("Note"), aftMemo, 0, false, caZLIB, 6);
        f.Add(QStringLiteral("Photo"), aftBlob, 0, false, caZLIB, 2);
        table->CreateTable();
    }

    // Appends one record per name, with an age worked out from its place in the list: the first
    // gets 20, the second 30, the third 40. Only Name and Age are given, so the other five fields
    // stay null. Without names it just opens the table as it stands. The caller owns the result,
    // and its lifetime decides how long the table stays open.
    std::unique_ptr<TZORTable> OpenPeople(const QStringList& Names = {}, const QString& Session = QString()) {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("People"), Session);
        table->Open();
        for (int i = 0; i < Names.size(); ++i)
            table->AppendRecord({Names[i], 20 + 10 * i});
        // Appending leaves the data set on the last record added, so it is moved back; tests rely
        // on starting at the first name.
        table->First();
        return table;
    }

    // A second session on the same file: its own connection, as another process would have.
    TZORTable* OpenOther() {
        // Both database components are called MDB, and the session tells them apart. That is why
        // the session gets its name before the database is attached to it, and why the table is
        // given the session name Other. The returned pointer is only borrowed: the fixture keeps
        // ownership until TearDown.
        otherSession = std::make_unique<TZORSession>();
        otherSession->SetSessionName(QStringLiteral("Other"));
        otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), otherSession.get());
        otherDatabase->SetMultiUser(true);
        other = NewTable(QStringLiteral("MDB"), QStringLiteral("People"), QStringLiteral("Other"));
        other->Open();
        return other.get();
    }

    // Walks the table from its first record to its end, so it honours an active filter, index
    // order or distinct view. It moves the data set and leaves it at Eof; a caller that needs a
    // certain record afterwards must position again.
    static QStringList Names(TZORTable& Table) {
        QStringList names;
        Table.First();
        while (!Table.Eof()) {
            names << Table.FieldByName(QStringLiteral("Name"))->AsString();
            Table.Next();
        }
        return names;
    }

    // The declaration order matters if these are ever destroyed without TearDown: members go in
    // reverse, which again takes the second table before its database, that database before its
    // session, and the main database last.
    std::unique_ptr<TZORDatabase> database;
    std::unique_ptr<TZORSession> otherSession;
    std::unique_ptr<TZORDatabase> otherDatabase;
    std::unique_ptr<TZORTable> other;
};

TEST_F(DataSetComponentTest, NavigatesNumbersAndComparesBookmarks) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")});
    EXPECT_EQ(people->RecordCount(), 3);
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")}));
    // The third of three records has RecNo 3, so numbering starts at 1, and its age is 20 + 10 * 2
    // = 40.
    people->Last();
    EXPECT_EQ(people->RecNo(), 3);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Age"))->AsInteger(), 40);
    people->SetRecNo(2);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Bob"));
    people->Append();
    // A record being appended has no number yet, which shows as -1 until it is posted or
    // cancelled.
    EXPECT_EQ(people->RecNo(), -1);
    people->Cancel();
    EXPECT_EQ(people->RecNo(), 3);  // the cancelled append leaves the window on the last record

    people->First();
    const TBookmark first = people->GetBookmark();
    people->Next();
    const TBookmark second = people->GetBookmark();
    EXPECT_EQ(first.size(), 6);
    // An empty bookmark sorts after a set one: empty against set gives 1, set against empty gives
    // -1, and two empty ones are equal. Between two set bookmarks only the sign is checked, as the
    // size of the difference is not part of the contract.
    EXPECT_EQ(people->CompareBookmarks({}, {}), 0);
    EXPECT_EQ(people->CompareBookmarks({}, second), 1);
    EXPECT_EQ(people->CompareBookmarks(first, {}), -1);
    EXPECT_LT(people->CompareBookmarks(first, second), 0);
    EXPECT_GT(people->CompareBookmarks(second, first), 0);
    EXPECT_EQ(people->CompareBookmarks(second, second), 0);
    people->GotoBookmark(first);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Ann"));
}

TEST_F(DataSetComponentTest, BookmarkOfARecordAnotherSessionDeletedIsInvalid) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")});
    // Bob's bookmark is taken first and Ann's second, so that this data set stands on Ann while
    // Bob is deleted elsewhere. The later check of the current name depends on that position.
    people->Next();
    const TBookmark bob = people->GetBookmark();
    people->First();
    const TBookmark ann = people->GetBookmark();
    TZORTable* theirs = OpenOther();
    ASSERT_TRUE(theirs->Locate(QStringLiteral("Name"), QStringLiteral("Bob"), {}));
    theirs->Delete();
    // Validity is asked without a refresh, so the answer has to take the other session's deletion
    // into account. After both questions the data set must still stand on Ann, whether the answer
    // was yes or no.
    EXPECT_FALSE(people->BookmarkValid(bob));
    EXPECT_TRUE(people->BookmarkValid(ann));
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Ann"));
    people->Refresh();
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Ann"), QStringLiteral("Cid")}));
}

// Two sessions hold the same two records, and the order of the steps is the test. Each Refresh or
// its absence decides whether a session works from a current or an outdated copy, and each Edit,
// Post or Cancel decides who holds the record lock at that moment.
TEST_F(DataSetComponentTest, EditCycleRaisesTheCursorsOutcomesAsEngineErrors) {
    CreatePeople();
    auto mine = OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob")});
    TZORTable* theirs = OpenOther();

    // Changed by the other session after this one read it: -4 on edit; after a refresh it works.
    theirs->First();
    theirs->Edit();
    theirs->FieldByName(QStringLiteral("Age"))->SetAsInteger(77);
    theirs->Post();
    // This session still holds Ann with age 20 while the stored record says 77. The refused edit
    // must leave the data set browsing and still showing 20; only the explicit refresh brings in
    // 77, after which Edit succeeds and takes the lock that the next step needs.
    EXPECT_EQ(EngineCode([&] { mine->Edit(); }), -4);
    EXPECT_EQ(mine->State(), dsBrowse);
    EXPECT_EQ(mine->FieldByName(QStringLiteral("Age"))->AsInteger(), 20);  // as it was shown
    mine->Refresh();
    EXPECT_EQ(mine->FieldByName(QStringLiteral("Age"))->AsInteger(), 77);
    mine->Edit();

    // While this session edits, the record is locked for the other one.
    theirs->First();
    // Written out instead of using EngineCode because the message is checked along with the code.
    // The ADD_FAILURE line is reached only if Edit returns normally, which would otherwise let the
    // test pass without having met the lock.
    try {
        theirs->Edit();
        ADD_FAILURE() << "the record lock was not seen";
    } catch (const EZOREngineError& e) {
        EXPECT_EQ(e.ErrorCode(), -12);
        EXPECT_EQ(e.Message(), QStringLiteral("Dororuru Engine Error # -12 Record is locked"));
    }
    mine->FieldByName(QStringLiteral("Age"))->SetAsInteger(78);
    mine->Post();
    EXPECT_EQ(mine->FieldByName(QStringLiteral("Age"))->AsInteger(), 78);

    // Deleted by the other session while this one edits: -6 on post, -7 on delete.
    mine->Last();
    // This edit locks Bob without changing him. The same lock that refuses an edit, -12, also
    // refuses a deletion. Once Cancel has given it up, the other session refreshes and can delete
    // the record.
    mine->Edit();
    theirs->Last();
    EXPECT_EQ(EngineCode([&] { theirs->Delete(); }), -12);  // locked by the edit
    mine->Cancel();
    theirs->Refresh();
    theirs->Last();
    theirs->Delete();
    // This session has not refreshed and still stands on its copy of Bob, who is gone from the
    // table. The two operations report that with different codes: -6 from Edit and -7 from Delete.
    EXPECT_EQ(EngineCode([&] { mine->Edit(); }), -6);
    EXPECT_EQ(EngineCode([&] { mine->Delete(); }), -7);

    // Closing in the middle of an edit releases the record without posting.
    mine->First();
    mine->Edit();
    mine->FieldByName(QStringLiteral("Age"))->SetAsInteger(1);
    // Close is called with an unposted age of 1. The other session then proves two things: its
    // Edit succeeds, so the lock is gone, and it still reads 78, so the typed value was dropped.
    mine->Close();
    theirs->Refresh();
    theirs->First();
    theirs->Edit();
    EXPECT_EQ(theirs->FieldByName(QStringLiteral("Age"))->AsInteger(), 78);
    theirs->Cancel();
}

TEST_F(DataSetComponentTest, DatesTimesAndTextRoundTrip) {
    CreatePeople();
    // The values sit on edges where a conversion would slip: a leap day, a time with 345
    // milliseconds, and the last millisecond of 1999 given in UTC so that the local time zone
    // plays no part in the comparison.
    const QDate leap(2024, 2, 29);
    const QTime precise(13, 45, 12, 345);
    const QDateTime stamp(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    {
        auto people = OpenPeople();
        people->Append();
        people->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Zo\u00eb"));
        people->FieldByName(QStringLiteral("Born"))->SetAsVariant(leap);
        people->FieldByName(QStringLiteral("At"))->SetAsVariant(precise);
        people->FieldByName(QStringLiteral("Stamp"))->SetAsVariant(stamp);
        people->FieldByName(QStringLiteral("Note"))->SetAsString(QStringLiteral("a note"));
        people->Post();
    }
    // The writing table has gone out of scope and the database is closed as well, so the values
    // are read back through a newly opened connection and not from the data set that wrote them.
    database->Close();
    auto people = OpenPeople();
    ASSERT_EQ(people->RecordCount(), 1);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Zo\u00eb"));
    EXPECT_EQ(people->FieldByName(QStringLiteral("Born"))->AsVariant().toDate(), leap);
    EXPECT_EQ(people->FieldByName(QStringLiteral("At"))->AsVariant().toTime(), precise);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Stamp"))->AsVariant().toDateTime(), stamp);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Note"))->AsString(), QStringLiteral("a note"));
    // Age and Photo were not assigned before the post, so they must come back as null and not as
    // zero or an empty value.
    EXPECT_TRUE(people->FieldByName(QStringLiteral("Age"))->IsNull());
    EXPECT_TRUE(people->FieldByName(QStringLiteral("Photo"))->IsNull());
}

// Number and text fields are read from the record without the engine's value in between; what
// a field shows must be what that value gives: type and contents, texts that fill their field to
// the last byte, texts outside ASCII, empty texts and nulls.
TEST_F(DataSetComponentTest, NumbersAndTextsReadAsTheEngineValueGivesThem) {
    auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("kinds"));
    TZORAdvFieldDefs& d = t->AdvFieldDefs();
    d.Add(QStringLiteral("I"), aftInteger);
    d.Add(QStringLiteral("B"), aftLargeint);
    d.Add(QStringLiteral("F"), aftDouble);
    d.Add(QStringLiteral("S"), aftString, 4);
    d.Add(QStringLiteral("W"), aftWideString, 4);
    t->CreateTable();
    t->Open();
    // The smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int;
    // negating that literal would give a wider type, and the QVariant would then hold a different
    // type from the other rows. The first row also fills both four-character text fields
    // completely, and the third is null or empty throughout.
    const QList<QVariantList> rows = {
        {-2147483647 - 1, qlonglong(std::numeric_limits<qint64>::max()), -0.0, QStringLiteral("abcd"),
         QStringLiteral("\u03a9\u03a9\u03a9\u03a9")},
        {0, qlonglong(-1), 1e300, QStringLiteral("Zo\u00eb"), QStringLiteral("\u03a9\u03bb")},
        {QVariant(), QVariant(), QVariant(), QString(), QString()},
        {7, qlonglong(3000000000LL), 2.5, QStringLiteral("a"), QStringLiteral("")},
    };
    for (const QVariantList& r : rows) t->AppendRecord(r);
    int seen = 0;
    for (t->First(); !t->Eof(); t->Next(), ++seen) {
        for (int i = 0; i < t->FieldCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "row " << seen << " field " << i);
            // The engine's own value is fetched for the same record and field and becomes the
            // expected one. A null engine value is turned into an empty QVariant, so that the null
            // check comes first and the type and contents are compared only where there is a
            // value.
            TZORVariant engine;
            t->GetFieldValue(&engine, i, false);
            const QVariant expected = engine.GetIsNull() ? QVariant() : engine.GetDataAsVariant();
            const QVariant shown = t->Fields()[i]->AsVariant();
            EXPECT_EQ(shown.isNull(), expected.isNull());
            if (expected.isNull()) continue;
            // The type is compared apart from the value because QVariant equality converts between
            // number types: an int 7 and a 64-bit 7 count as equal, so a field that showed the
            // wrong integer type would pass the value check alone.
            EXPECT_EQ(shown.typeId(), expected.typeId());
            EXPECT_EQ(shown, expected);
        }
    }
    // Without this count the loop would also succeed if the table showed no rows at all.
    EXPECT_EQ(seen, rows.size());
    // A few texts are compared with literals, since the loop above only shows that both ways agree
    // with each other; here the contents are tied to what was written.
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("S"))->AsString(), QStringLiteral("abcd"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("W"))->AsString(), QStringLiteral("\u03a9\u03a9\u03a9\u03a9"));
    t->Next();
    EXPECT_EQ(t->FieldByName(QStringLiteral("S"))->AsString(), QStringLiteral("Zo\u00eb"));
}

// The table component with its typed reads switched on and off, so that one record can be read
// both ways; counts the reads answered without the variant.
class TSwitchableTable : public TZORTable {
public:
    // While false, GetFieldScalar declines each request, which sends the field's readers to the
    // variant. Outcomes switches it and puts it back to true, so ordinary reads between calls are
    // typed.
    bool Typed = true;
    // Counts successful typed reads. A test resets it before the part it is interested in and
    // checks afterwards that it is above zero.
    int Answered = 0;

    // Reads one field twice through FieldReadOutcomes, first typed and then by the variant, and
    // compares the two lists as joined text so that a failure prints both in full. A difference is
    // reported without stopping the caller. The typed list is returned for checks on single
    // entries; the callers below take entry 1 as AsString, 2 as AsInteger and 3 as AsLargeInt.
    QStringList Outcomes(const TField* Field) {
        Typed = true;
        const QStringList typed = FieldReadOutcomes(Field);
        Typed = false;
        const QStringList variant = FieldReadOutcomes(Field);
        Typed = true;
        EXPECT_EQ(typed.join(QLatin1Char('\n')).toStdString(), variant.join(QLatin1Char('\n')).toStdString())
            << "field " << Field->FieldName().toStdString() << " in state " << int(State());
        return typed;
    }

protected:
    // Returning false means that no scalar was supplied and the caller must take the value another
    // way. With Typed off the base class is not even asked; with it on, the base may still decline
    // a field, and only reads it answers are counted.
    bool GetFieldScalar(TField* Field, QByteArray& Buffer, TFieldScalar& Value) override {
        if (!Typed || !TZORTable::GetFieldScalar(Field, Buffer, Value)) return false;
        ++Answered;
        return true;
    }
};

// Every field type of the engine holding nulls, bounds and texts that do and do not convert: each
// typed reader gives what the variant gives, errors included, in browse, edit and filter states.
TEST_F(DataSetComponentTest, TypedReadsGiveWhatTheVariantGives) {
    // One column of the test table. Size is 0 for the types that are defined here without a
    // length.
    struct TColumn {
        const char* Name;
        TZORAdvancedFieldType Type;
        int Size;
    };
    const TColumn columns[] = {
        {"Ch", aftChar, 6},        {"Str", aftString, 24},     {"WCh", aftWideChar, 6},  {"WStr", aftWideString, 24},
        {"I8", aftShortint, 0},    {"I16", aftSmallint, 0},    {"I32", aftInteger, 0},   {"I64", aftLargeint, 0},
        {"U8", aftByte, 0},        {"U16", aftWord, 0},        {"U32", aftCardinal, 0},  {"F32", aftSingle, 0},
        {"F64", aftDouble, 0},     {"F80", aftExtended, 0},    {"Money", aftCurrency, 0}, {"Flag", aftBoolean, 0},
        {"Day", aftDate, 0},       {"At", aftTime, 0},         {"Stamp", aftDateTime, 0}, {"TS", aftTimeStamp, 0},
        {"Bytes", aftBytes, 4},    {"VBytes", aftVarBytes, 8}, {"Blob", aftBlob, 0},      {"Pic", aftGraphic, 0},
        {"Memo", aftMemo, 0},      {"FMemo", aftFormattedMemo, 0}, {"WMemo", aftWideMemo, 0}, {"Auto", aftAutoInc, 0},
        {"Guid", aftGuid, 38},
    };
    // Each row types one text into every field that takes it; the others stay null.
    const char* const texts[] = {
        nullptr, "", "0", "1", "-1", " 7 ", "abc", "127", "-128", "255", "32767", "-32768", "65535",
        "2147483647", "-2147483648", "4294967295", "3000000000", "9223372036854775807", "-9223372036854775808",
        "2.5", "-3.5", "1e300", "-0", "True", "F", "2024-01-02", "2024-01-02 10:20:30", "12:30:00",
        "Zo\u00eb", "\u03a9\u03bb",
    };
    {
        // The table is created by a component of its own, which ends with this block. The
        // switchable table below then opens what was stored and does not start from definitions it
        // made itself.
        auto t = NewTable(QStringLiteral("MDB"), QStringLiteral("kinds"));
        for (const TColumn& c : columns) t->AdvFieldDefs().Add(QString::fromLatin1(c.Name), c.Type, c.Size);
        t->CreateTable();
    }
    // Built directly and not through NewTable, because the object has to be of the switching
    // subclass. It therefore gets its database and table names by hand before it is opened.
    TSwitchableTable t;
    t.SetDatabaseName(QStringLiteral("MDB"));
    t.SetTableName(QStringLiteral("kinds"));
    t.Open();
    for (const char* text : texts) {
        t.Append();
        for (int i = 0; i < t.FieldCount(); ++i) {
            TField* field = t.Fields()[i];
            // The null text gives a row in which nothing is assigned, so the fields other than the
            // automatic one are null there. Auto is skipped in each row and left to the table to
            // number.
            if (!text || field->FieldName() == QLatin1String("Auto")) continue;
            try {
                // Many of these pairs are expected to be refused, such as abc in an integer field.
                // Swallowing the error lets the row go on with the next field, so a single text
                // reaches every type that accepts it. The text is decoded as UTF-8 because two of
                // the entries hold characters outside ASCII.
                field->SetAsString(QString::fromUtf8(text));
            } catch (const std::exception&) {
                // Not a value of this kind: the field stays null.
            }
        }
        t.Post();
    }
    // Reset after filling, so that the final count covers only the reads made by the comparison
    // below.
    t.Answered = 0;
    int rows = 0;
    for (t.First(); !t.Eof(); t.Next(), ++rows) {
        for (int i = 0; i < t.FieldCount(); ++i) {
            TField* field = t.Fields()[i];
            // Compares the typed and the variant way for this field. The rest of the loop body
            // then checks the shown value against the engine's own, which catches a mistake that
            // both ways would share.
            t.Outcomes(field);
            // Both ways share the read from the record: it must give the engine's own value.
            switch (field->DataType()) {
                // Inside the switch, continue goes on with the next field of the loop. Dates,
                // times, byte fields and binary BLOBs thus get only the comparison made by
                // Outcomes and skip the one with the raw engine value.
                case ftDate:
                case ftTime:
                case ftDateTime:
                case ftTimeStamp:
                case ftBytes:
                case ftVarBytes:
                case ftBlob:
                case ftGraphic:
                    continue;
                default:
                    break;
            }
            SCOPED_TRACE(testing::Message() << "row " << rows << " field " << field->FieldName().toStdString());
            TZORVariant engine;
            t.GetFieldValue(&engine, i, false);
            QVariant expected;
            // For a BLOB-like field the engine value is raw bytes while the field shows text. The
            // bytes go through the field's own BytesToText before the comparison; the other kinds
            // can be compared directly.
            if (!engine.GetIsNull())
                expected = field->IsBlob() ? QVariant(static_cast<TBlobField*>(field)->BytesToText(QByteArray(
                                                 static_cast<const char*>(engine.Data()), engine.DataSize())))
                                           : engine.GetDataAsVariant();
            const QVariant shown = field->AsVariant();
            EXPECT_EQ(shown.isNull(), expected.isNull());
            if (expected.isNull()) continue;
            EXPECT_EQ(shown.typeId(), expected.typeId());
            EXPECT_EQ(shown, expected);
        }
    }
    EXPECT_EQ(rows, int(std::size(texts)));
    // If no read had been answered the typed way, both passes of Outcomes would have gone through
    // the variant and agreed trivially. This keeps the comparison from being empty.
    EXPECT_GT(t.Answered, 0);
    // A value typed in but not posted is read from the edit buffer either way.
    t.First();
    // The first row is the one in which nothing was typed, so the three values can only come from
    // the edit buffer. Str holds the text 12 and is read as a 64-bit integer, which covers a
    // conversion from unposted text. Cancel afterwards puts the nulls back, and the filter below
    // needs that null in I32.
    t.Edit();
    t.FieldByName(QStringLiteral("I32"))->SetAsInteger(-5);
    t.FieldByName(QStringLiteral("Str"))->SetAsString(QStringLiteral("12"));
    t.FieldByName(QStringLiteral("Memo"))->SetAsString(QStringLiteral("memo text"));
    EXPECT_EQ(t.Outcomes(t.FieldByName(QStringLiteral("I32")))[2], QStringLiteral("AsInteger: int -5"));
    EXPECT_EQ(t.Outcomes(t.FieldByName(QStringLiteral("Str")))[3], QStringLiteral("AsLargeInt: int64 12"));
    EXPECT_EQ(t.Outcomes(t.FieldByName(QStringLiteral("Memo")))[1], QStringLiteral("AsString: text \"memo text\""));
    t.Cancel();
    // A filter handler reads the candidate record.
    int candidates = 0;
    // The handler runs for records that are being tested and are not yet the current one, and it
    // reads each field both ways in that state. It accepts a record only if I32 holds a value: the
    // first row is rejected, while the row typed from 0 is accepted. That is why the accepted
    // count must lie strictly between zero and the number of rows.
    t.SetOnFilterRecord([&](TDataSet* DataSet, bool& Accept) {
        ++candidates;
        for (int i = 0; i < DataSet->FieldCount(); ++i) t.Outcomes(DataSet->Fields()[i]);
        Accept = !DataSet->FieldByName(QStringLiteral("I32"))->IsNull();
    });
    t.SetFiltered(true);
    int accepted = 0;
    for (t.First(); !t.Eof(); t.Next()) ++accepted;
    EXPECT_GT(candidates, 0);
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, rows);
    t.SetFiltered(false);
    // The handler refers to a local counter, so it is taken off before that counter goes out of
    // scope.
    t.SetOnFilterRecord({});
    t.Close();
}

TEST_F(DataSetComponentTest, BlobStreamsReplaceAndRespectModes) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann")});
    TField* photo = people->FieldByName(QStringLiteral("Photo"));
    // Writing needs edit or insert state.
    EXPECT_EQ(NativeError([&] { people->CreateBlobStream(photo, bmWrite); }), 10111);
    people->Edit();
    {
        // Here and below the stream lives in a block of its own, so it is finished before the
        // record is posted or cancelled.
        std::unique_ptr<QIODevice> s = people->CreateBlobStream(photo, bmWrite);
        s->write(QByteArray("0123456789"));
    }
    people->Post();
    people->Edit();
    {
        std::unique_ptr<QIODevice> s = people->CreateBlobStream(photo, bmWrite);
        s->write(QByteArray("abc"));  // write mode replaces the value
    }
    // The record was changed only through a stream, with no field assignment, and must still count
    // as modified.
    EXPECT_TRUE(people->Modified());
    people->Post();
    {
        std::unique_ptr<QIODevice> s = people->CreateBlobStream(photo, bmRead);
        // The size tells replacement from overwriting. Writing abc over the start of 0123456789
        // would have left ten bytes, abc3456789; the expected value has three.
        EXPECT_EQ(s->size(), 3);
        EXPECT_EQ(s->readAll(), QByteArray("abc"));
        // Five bytes are asked for from position 1 of a three-byte value. The read must return the
        // two that are left and not fail or pad the result.
        s->seek(1);
        EXPECT_EQ(s->read(5), QByteArray("bc"));
    }
    // Cancelling drops what a stream wrote.
    people->Edit();
    {
        std::unique_ptr<QIODevice> s = people->CreateBlobStream(photo, bmWrite);
        s->write(QByteArray("lost"));
    }
    people->Cancel();
    EXPECT_EQ(static_cast<TBlobField*>(photo)->AsBytes(), QByteArray("abc"));

    // This table is read-only and not in edit state either, so both reasons for refusal apply.
    // Getting 10107 and not 10111 shows that being read-only is reported first.
    auto readOnly = NewTable(QStringLiteral("MDB"), QStringLiteral("People"));
    readOnly->SetReadOnly(true);
    readOnly->Open();
    EXPECT_EQ(NativeError([&] { readOnly->CreateBlobStream(readOnly->FieldByName(QStringLiteral("Photo")), bmWrite); }),
              10107);
    EXPECT_FALSE(readOnly->CanModify());
}

TEST_F(DataSetComponentTest, FiltersAndFilterOptions) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Smith"), QStringLiteral("Smithers"), QStringLiteral("Jones"),
                              QStringLiteral("smithson")});
    // Ages follow the order of the names: Smith 20, Smithers 30, Jones 40, smithson 50. The filter
    // text alone has no effect until filtering is switched on; then the three with 30 or more
    // remain, and RecordCount counts only those.
    people->SetFilter(QStringLiteral("Age >= 30"));
    EXPECT_EQ(people->RecordCount(), 4);  // not filtered yet
    people->SetFiltered(true);
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Smithers"), QStringLiteral("Jones"), QStringLiteral("smithson")}));
    EXPECT_EQ(people->RecordCount(), 3);

    // Filtering is already on, so a new text or new options take effect at once. SMITH matches
    // nothing while case counts. Without case it matches only Smith; Smithers and smithson begin
    // the same way, but the comparison is with the whole value.
    people->SetFilter(QStringLiteral("Name = 'SMITH'"));
    EXPECT_TRUE(Names(*people).isEmpty());
    people->SetFilterOptions(foCaseInsensitive);
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Smith")}));

    // An empty filter shows everything; a handler then decides alone.
    people->SetFilter(QString());
    EXPECT_EQ(people->RecordCount(), 4);
    people->SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
        Accept = DataSet->FieldByName(QStringLiteral("Name"))->AsString().endsWith(QLatin1Char('s'));
    });
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Smithers"), QStringLiteral("Jones")}));
    // The handler is removed and filtering switched off before the next filter text is set, so
    // that the refusal below is met by SetFiltered and not already by SetFilter.
    people->SetOnFilterRecord({});
    people->SetFiltered(false);
    EXPECT_EQ(people->RecordCount(), 4);
    // A bad filter text is refused by the expression engine, the data set stays as it was.
    people->SetFilter(QStringLiteral("NoSuchField = 3"));
    // The unknown field comes to light only when the filter is switched on. The call throws,
    // Filtered stays false and all four records remain visible.
    EXPECT_THROW(people->SetFiltered(true), EZORException);
    EXPECT_FALSE(people->Filtered());
    EXPECT_EQ(people->RecordCount(), 4);
}

TEST_F(DataSetComponentTest, FindNextSearchesWithTheFilterWithoutFiltering) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid"),
                              QStringLiteral("Dan")});
    // Ages are 20, 30, 40 and 50, so the expression matches Bob, Cid and Dan. Filtering stays off
    // throughout: the Find methods test records against the filter on their own while RecordCount
    // keeps giving 4.
    people->SetFilter(QStringLiteral("Age > 25"));
    ASSERT_TRUE(people->FindFirst());
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Bob"));
    ASSERT_TRUE(people->FindNext());
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Cid"));
    ASSERT_TRUE(people->FindLast());
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Dan"));
    // Dan is the last match, so the search fails, and it must leave the data set on Dan. FindPrior
    // then finds Cid; had the failed search moved past the end, it would have met Dan again.
    EXPECT_FALSE(people->FindNext());
    EXPECT_FALSE(people->Filtered());
    EXPECT_EQ(people->RecordCount(), 4);
    ASSERT_TRUE(people->FindPrior());
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Cid"));

    // The record handler takes part in searching as well, still without filtering.
    people->SetOnFilterRecord([](TDataSet* DataSet, bool& Accept) {
        Accept = DataSet->FieldByName(QStringLiteral("Name"))->AsString() != QStringLiteral("Bob");
    });
    ASSERT_TRUE(people->FindFirst());
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Cid"));
    EXPECT_EQ(people->RecordCount(), 4);
    EXPECT_EQ(Names(*people).size(), 4);
}

TEST_F(DataSetComponentTest, LocateAndLookup) {
    CreatePeople();
    // Smithers is stored before Smith on purpose: an exact search for Smith has to pass over a
    // longer name with the same beginning. Ages are 20, 30 and 40 in this order.
    auto people = OpenPeople({QStringLiteral("Jones"), QStringLiteral("Smithers"), QStringLiteral("Smith")});
    int scrolls = 0;
    // Both events feed one counter, so any scroll that Lookup announced would show, whether before
    // or after the move.
    people->BeforeScroll = [&](TDataSet*) { ++scrolls; };
    people->AfterScroll = [&](TDataSet*) { ++scrolls; };
    struct Case {
        const char* Key;
        TLocateOptions Options;
        const char* Found;  // null: not found
    } cases[] = {
        {"Smith", {}, "Smith"},
        {"Smithe", {}, nullptr},
        {"Smithe", loPartialKey, "Smithers"},
        {"smith", {}, nullptr},
        {"smith", loCaseInsensitive, "Smith"},
        {"SMITHE", TLocateOptions(loCaseInsensitive) | loPartialKey, "Smithers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Key);
        // Each case starts from Jones. A failed search must leave the data set there, which is why
        // the expected name falls back to Jones when Found is null.
        people->First();
        const bool found = people->Locate(QStringLiteral("Name"), QString::fromLatin1(c.Key), c.Options);
        EXPECT_EQ(found, c.Found != nullptr);
        EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(),
                  QString::fromLatin1(c.Found ? c.Found : "Jones"));
    }
    // Several fields are separated by semicolons and their values given as a list in the same
    // order. Smith is 40, so the pair with 41 must fail although its name alone would match.
    EXPECT_TRUE(people->Locate(QStringLiteral("Name;Age"), QVariantList({QStringLiteral("Smith"), 40}), {}));
    EXPECT_FALSE(people->Locate(QStringLiteral("Name;Age"), QVariantList({QStringLiteral("Smith"), 41}), {}));

    people->First();
    // The moves made so far were counted too, so the counter is cleared after First and just
    // before Lookup.
    scrolls = 0;
    EXPECT_EQ(people->Lookup(QStringLiteral("Name"), QStringLiteral("Smithers"), QStringLiteral("Age")).toInt(), 30);
    EXPECT_TRUE(people->Lookup(QStringLiteral("Name"), QStringLiteral("Nobody"), QStringLiteral("Age")).isNull());
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Jones"));
    // The current record alone could still be right if only the displayed data were unchanged.
    // Moving on to Smithers shows that the position underneath was put back as well, since the
    // successful lookup had stood on that very record.
    people->Next();
    EXPECT_EQ(people->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Smithers"));
}

TEST_F(DataSetComponentTest, TableDefinitionsAreCheckedBeforeCreation) {
    struct Case {
        const char* Title;
        TZORAdvancedFieldType Type;
        qint32 Size;
        TCompressionAlgorithm Compression;
        quint8 Mode;
        int Code;
    } cases[] = {
        {"string without size", aftString, 0, caNone, 0, 30453},
        {"compressed BLOB without level", aftBlob, 0, caZLIB, 0, 20257},
        {"compressed BLOB beyond level 9", aftBlob, 0, caZLIB, 10, 20257},
        {"compressed integer is fine", aftInteger, 0, caZLIB, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Checked"));
        table->AdvFieldDefs().Add(QStringLiteral("F"), c.Type, c.Size, false, c.Compression, c.Mode);
        EXPECT_EQ(NativeError([&] { table->CreateTable(); }), c.Code);
        // A refused definition must leave no table behind, so existence is expected exactly where
        // no error was. The one table that is created is deleted again, which frees the name for
        // the message check after the loop.
        EXPECT_EQ(table->Exists(), c.Code == 0);
        if (c.Code == 0) table->DeleteTable();
    }
    auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Checked"));
    table->AdvFieldDefs().Add(QStringLiteral("S"), aftString, 0);
    // The message must name both the table and the field at fault. Only its beginning is compared.
    const QString message = enginetest::MessageOf([&] { table->CreateTable(); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Cannot create table 'Checked' with field: S "))) << message.toStdString();
}

TEST_F(DataSetComponentTest, StructuralOperations) {
    CreatePeople();
    auto people = NewTable(QStringLiteral("MDB"), QStringLiteral("People"));
    EXPECT_TRUE(people->Exists());
    // The definitions are read from the stored table without opening the data set, which the
    // structural operations that follow need closed.
    people->InitFieldDefs();
    ASSERT_EQ(people->FieldDefs().Count(), 7);
    EXPECT_EQ(people->FieldDefs()[0]->Name, QStringLiteral("Name"));
    EXPECT_EQ(people->FieldDefs()[0]->Size, 30);

    // The last argument lists the fields to sort downwards, which is why the definition read back
    // carries ixDescending. IndexDefs is brought up to date by an explicit Update after each
    // change to the indexes.
    people->AddIndex(QStringLiteral("ByAge"), QStringLiteral("Age"), {}, QStringLiteral("Age"));
    people->IndexDefs().Update();
    ASSERT_EQ(people->IndexDefs().Count(), 1);
    EXPECT_EQ(people->IndexDefs()[0]->Name, QStringLiteral("ByAge"));
    EXPECT_TRUE(people->IndexDefs()[0]->Options.testFlag(ixDescending));

    people->Open();
    // The ages are appended out of order so that the two orders can be told apart: by the
    // descending index they come as 30, 20, 10, and with the index name cleared they come as
    // stored, 30, 10, 20.
    for (int age : {30, 10, 20}) people->AppendRecord({QStringLiteral("P%1").arg(age), age});
    people->SetIndexName(QStringLiteral("ByAge"));
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("P30"), QStringLiteral("P20"), QStringLiteral("P10")}));
    EXPECT_EQ(people->IndexFieldCount(), 1);
    people->SetIndexName(QString());
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("P30"), QStringLiteral("P10"), QStringLiteral("P20")}));
    // Choosing an order by fields and choosing it by index name exclude each other, so the index
    // name becomes empty. There is no index on Name, so asking for one is refused, and the earlier
    // choice of Age has to survive the error.
    people->SetIndexFieldNames(QStringLiteral("Age"));
    EXPECT_EQ(people->IndexName(), QString());
    EXPECT_EQ(Names(*people).first(), QStringLiteral("P30"));
    EXPECT_THROW(people->SetIndexFieldNames(QStringLiteral("Name")), EDatabaseError);
    EXPECT_EQ(people->IndexFieldNames(), QStringLiteral("Age"));  // a refused change keeps the old one
    people->SetIndexFieldNames(QString());
    // The table is closed before the index is deleted and the field and table are renamed. The
    // renames are then checked from the stored table, through InitFieldDefs and TableExists, and
    // not only from the component.
    people->Close();

    people->DeleteIndex(QStringLiteral("ByAge"));
    people->IndexDefs().Update();
    EXPECT_EQ(people->IndexDefs().Count(), 0);
    people->RenameField(QStringLiteral("Age"), QStringLiteral("Years"));
    people->InitFieldDefs();
    EXPECT_EQ(people->FieldDefs()[1]->Name, QStringLiteral("Years"));
    people->RenameTable(QStringLiteral("Persons"));
    EXPECT_EQ(people->TableName(), QStringLiteral("Persons"));
    EXPECT_FALSE(database->TableExists(QStringLiteral("People")));
    people->EmptyTable();
    people->Open();
    EXPECT_EQ(people->RecordCount(), 0);
    people->Open();
    // Emptying is allowed on a closed table, as done above, but refused by the data set framework
    // on an open one.
    EXPECT_EQ(FrameworkMessage([&] { people->EmptyTable(); }), QStringLiteral("Cannot perform this operation on an open dataset"));
    people->DeleteTable();  // closes first
    EXPECT_FALSE(people->Active());
    EXPECT_FALSE(people->Exists());
    // A name made only of blanks counts as missing and is refused with the framework's message.
    EXPECT_EQ(FrameworkMessage([&] { NewTable(QStringLiteral("MDB"), QStringLiteral(" "))->CreateTable(); }),
              QStringLiteral("Missing TableName property"));
}

// The definitions a table opened with and those it is to be restructured to start alike on every
// open but are edited apart; closing forgets the first and keeps the second.
TEST_F(DataSetComponentTest, RestructureDefinitionsStayApartFromTheOpenedOnesAcrossOpenAndClose) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann")});
    // Both references are kept across Close, Open and RestructureTable below. The lists themselves
    // stay the same objects; only their contents are emptied or filled again.
    TZORAdvFieldDefs& opened = people->AdvFieldDefs();
    TZORAdvFieldDefs& target = people->RestructureFieldDefs();
    ASSERT_EQ(target.Count(), 7);
    target.Find(QStringLiteral("Age"))->SetName(QStringLiteral("Years"));
    target.Add(QStringLiteral("City"), aftString, 20);
    ASSERT_EQ(opened.Count(), 7);
    EXPECT_NE(opened.Find(QStringLiteral("Age")), nullptr);
    EXPECT_EQ(opened.Find(QStringLiteral("Years")), nullptr);
    // The opposite direction of the check above: a change to the opened definitions must not show
    // in the target, whose Name keeps its size of 30.
    opened.Find(QStringLiteral("Name"))->SetSize(5);
    EXPECT_EQ(target.Find(QStringLiteral("Name"))->Size(), 30);
    people->Close();
    // Closing empties the opened definitions but keeps the edited target with its eight entries,
    // the seven stored ones plus City. That is what lets a caller open a table, edit the target,
    // close it and then restructure.
    EXPECT_EQ(opened.Count(), 0);
    ASSERT_EQ(target.Count(), 8);
    EXPECT_EQ(target[1]->Name(), QStringLiteral("Years"));
    EXPECT_EQ(target.Find(QStringLiteral("Name"))->Size(), 30);

    // Open and closed again untouched, both are the table's as stored.
    people->Open();
    people->Close();
    ASSERT_EQ(target.Count(), 7);
    EXPECT_EQ(target[1]->Name(), QStringLiteral("Age"));
    target.Find(QStringLiteral("Age"))->SetName(QStringLiteral("Years"));
    target.Add(QStringLiteral("City"), aftString, 20);
    // Seven fields plus City minus Photo gives seven again, with City last at position 6.
    target.DeleteFieldDef(QStringLiteral("Photo"));
    people->UpdateIndexDefs();
    QString log;
    // The log is filled by the call and printed only if the restructure fails.
    ASSERT_TRUE(people->RestructureTable(log)) << log.toStdString();
    people->Open();
    QStringList names;
    for (int i = 0; i < people->FieldCount(); ++i) names << people->Fields()[i]->FieldName();
    EXPECT_EQ(names, QStringList({"Name", "Years", "Born", "At", "Stamp", "Note", "City"}));
    // Age was renamed and not replaced, so Ann's 20 must now be found under Years.
    EXPECT_EQ(people->FieldByName(QStringLiteral("Years"))->AsInteger(), 20);
    EXPECT_EQ(people->FieldByName(QStringLiteral("City"))->Size(), 20);
    ASSERT_EQ(target.Count(), 7);
    EXPECT_EQ(target[6]->Name(), QStringLiteral("City"));
    EXPECT_EQ(opened[6]->Name(), QStringLiteral("City"));
}

// A statement after another session changed a table's definitions reads the new ones, whatever
// this session kept of the table from the statement before.
TEST_F(DataSetComponentTest, AStatementSeesTheDefinitionsAnotherSessionChanged) {
    CreatePeople();
    // The returned table is destroyed at the end of this statement. The records stay, but this
    // session holds no open table component on People while the other one restructures it.
    OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob")});
    // Describes each column of the result as name/type/size=value, with ~ for null. A new query is
    // built on each call, so anything carried over from one statement to the next must have been
    // kept by the session and not by the query. For Bob the first entry ends in /30=Bob and the
    // second in =30, his age.
    auto columns = [&] {
        TZORQuery q;
        q.SetDatabaseName(QStringLiteral("MDB"));
        q.SetSQL(QStringLiteral("SELECT * FROM People WHERE Name = 'Bob'"));
        q.Open();
        QStringList out;
        for (int i = 0; i < q.FieldCount(); ++i)
            out << QStringLiteral("%1/%2/%3=%4")
                       .arg(q.Fields()[i]->FieldName())
                       .arg(int(q.Fields()[i]->DataType()))
                       .arg(q.Fields()[i]->Size())
                       .arg(q.Fields()[i]->IsNull() ? QStringLiteral("~") : q.Fields()[i]->AsString());
        q.Close();
        return out;
    };
    const QStringList before = columns();
    ASSERT_EQ(before.size(), 7);
    EXPECT_TRUE(before[0].startsWith(QStringLiteral("Name/"))) << before[0].toStdString();
    EXPECT_TRUE(before[0].endsWith(QStringLiteral("/30=Bob"))) << before[0].toStdString();
    EXPECT_TRUE(before[1].endsWith(QStringLiteral("=30"))) << before[1].toStdString();
    // The same statement is run a second time before the change. This gives the session the chance
    // to reuse what it kept, which is the situation the rest of the test is about.
    EXPECT_EQ(columns(), before);

    TZORTable* changer = OpenOther();
    // The other session closes its table but goes on working with the restructure definitions that
    // the earlier opening filled, since closing keeps them.
    changer->Close();
    changer->UpdateIndexDefs();
    TZORAdvFieldDefs& target = changer->RestructureFieldDefs();
    target.Find(QStringLiteral("Name"))->SetSize(40);
    target.Find(QStringLiteral("Age"))->SetName(QStringLiteral("Years"));
    target.DeleteFieldDef(QStringLiteral("Photo"));
    target.Add(QStringLiteral("City"), aftString, 12);
    QString log;
    ASSERT_TRUE(changer->RestructureTable(log)) << log.toStdString();

    const QStringList after = columns();
    // The count is seven before and after, as Photo went and City came, so the count alone would
    // not reveal outdated definitions. The entries do: Name has size 40, Age is called Years but
    // keeps 30, and City is there with size 12 and null.
    ASSERT_EQ(after.size(), 7);
    EXPECT_TRUE(after[0].endsWith(QStringLiteral("/40=Bob"))) << after[0].toStdString();
    EXPECT_TRUE(after[1].startsWith(QStringLiteral("Years/"))) << after[1].toStdString();
    EXPECT_TRUE(after[1].endsWith(QStringLiteral("=30"))) << after[1].toStdString();
    EXPECT_TRUE(after[6].startsWith(QStringLiteral("City/"))) << after[6].toStdString();
    EXPECT_TRUE(after[6].endsWith(QStringLiteral("/12=~"))) << after[6].toStdString();
    // A table component of this session reopened sees them too, in every form of definitions.
    auto people = OpenPeople();
    EXPECT_EQ(people->FieldDefs()[0]->Size, 40);
    EXPECT_EQ(people->AdvFieldDefs()[1]->Name(), QStringLiteral("Years"));
    EXPECT_EQ(people->RestructureFieldDefs()[6]->Name(), QStringLiteral("City"));
}

TEST_F(DataSetComponentTest, StructuralOperationsRefuseTransactions) {
    CreatePeople();
    // The transaction is started on the database component, so that is opened explicitly; the
    // tables here are never opened themselves.
    database->Open();
    database->StartTransaction();
    auto people = NewTable(QStringLiteral("MDB"), QStringLiteral("People"));
    auto fresh = NewTable(QStringLiteral("MDB"), QStringLiteral("Fresh"));
    // This component only describes a table. It gives CreateTable something valid to make, so that
    // the transaction is the only reason to refuse it.
    fresh->AdvFieldDefs().Add(QStringLiteral("A"), aftInteger);
    struct Case {
        const char* Title;
        std::function<void()> Run;
        int Code;
    } cases[] = {
        {"CreateTable", [&] { fresh->CreateTable(); }, 20182},
        {"DeleteTable", [&] { people->DeleteTable(); }, 20183},
        {"RenameTable", [&] { people->RenameTable(QStringLiteral("X")); }, 20181},
        {"RenameField", [&] { people->RenameField(QStringLiteral("Age"), QStringLiteral("X")); }, 20179},
        {"AddIndex", [&] { people->AddIndex(QStringLiteral("I"), QStringLiteral("Age")); }, 20175},
        {"DeleteIndex", [&] { people->DeleteIndex(QStringLiteral("I")); }, 20177},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        EXPECT_EQ(NativeError(c.Run), c.Code);
        // A refused operation must not leave the table open as a side effect. After the rollback
        // People still exists under its own name, so neither the deletion nor the renaming took
        // hold.
        EXPECT_FALSE(people->Active());
    }
    database->Rollback();
    EXPECT_TRUE(people->Exists());
}

TEST_F(DataSetComponentTest, AddIndexNeedsTheTableToItself) {
    CreatePeople();
    // The returned pointer is not needed. What counts is that the fixture keeps the other
    // session's table open until it is closed further down.
    OpenOther();
    auto people = NewTable(QStringLiteral("MDB"), QStringLiteral("People"));
    try {
        people->AddIndex(QStringLiteral("ByName"), QStringLiteral("Name"));
        ADD_FAILURE() << "the other session's open table went unnoticed";
    } catch (const EZORException& e) {
        EXPECT_EQ(e.NativeError, 20228);
        // Only the beginning of the message is compared; it has to name the table and give the
        // reason.
        EXPECT_TRUE(e.Message().startsWith(
            QStringLiteral("Cannot access table 'People' in exclusive mode. Table is open by another user")));
    }
    other->Close();
    // The same component that was just refused tries again once the other table is closed, which
    // also shows that the failed attempt left it usable.
    people->AddIndex(QStringLiteral("ByName"), QStringLiteral("Name"));
    people->IndexDefs().Update();
    EXPECT_EQ(people->IndexDefs().Count(), 1);
}

}  // namespace

namespace {

TEST_F(DataSetComponentTest, CreateTableFillsEitherFormOfDefinitions) {
    // Advanced definitions only: the platform's are filled from them.
    auto advanced = NewTable(QStringLiteral("MDB"), QStringLiteral("Adv"));
    advanced->AdvFieldDefs().Add(QStringLiteral("Id"), aftAutoIncInteger);
    // The size 5 is not one a GUID can have. It must be replaced by 38, the length of the text
    // form: 32 hexadecimal digits, 4 hyphens and 2 braces.
    advanced->AdvFieldDefs().Add(QStringLiteral("Key"), aftGuid, 5);
    advanced->AdvFieldDefs().Add(QStringLiteral("Count"), aftInteger, 12);  // a size a number cannot have
    advanced->CreateTable();
    ASSERT_EQ(advanced->FieldDefs().Count(), 3);
    EXPECT_EQ(advanced->FieldDefs()[1]->Size, 38);
    EXPECT_EQ(advanced->AdvFieldDefs()[2]->Size(), 0);

    // Platform definitions and indexes only: the advanced ones are built from them.
    auto platform = NewTable(QStringLiteral("MDB"), QStringLiteral("Plain"));
    // The last argument makes Code a required field, which the check for a null code further down
    // relies on. The primary index provides the check for duplicates.
    platform->FieldDefs().Add(QStringLiteral("Code"), ftString, 8, true);
    platform->FieldDefs().Add(QStringLiteral("Amount"), ftFloat);
    platform->IndexDefs().Add(QStringLiteral("PK"), QStringLiteral("Code"), ixPrimary);
    platform->CreateTable();
    EXPECT_EQ(platform->AdvFieldDefs().Count(), 2);
    platform->Open();
    platform->AppendRecord({QStringLiteral("A1"), 1.5});
    // The primary key's constraint refuses a second record with the same code.
    EXPECT_EQ(comptest::EngineCode([&] { platform->AppendRecord({QStringLiteral("A1"), 2.5}); }), -8);
    EXPECT_EQ(platform->RecordCount(), 1);
    // So does the not-null constraint of the required field, before the engine is asked.
    EXPECT_THROW(platform->AppendRecord({QVariant(), 3.5}), EDatabaseError);

    // A table of a database file that does not exist does not exist either.
    auto nowhere = NewTable(db(QStringLiteral("nowhere.sup")), QStringLiteral("T"));
    EXPECT_FALSE(nowhere->Exists());
}

// A temporary table made by the cursor its data set then opens on shows what a table created
// and then opened shows (field names, types, sizes, an index of its definitions, its records),
// and is deleted by its closing unless another data set still has it open. A table of a
// database file goes the general way and is deleted alike.
TEST_F(DataSetComponentTest, ATableMadeByItsOwnCursorOpensAsOneCreatedApart) {
    // Gives both tables the same definitions. Key is defined with the unfitting size 5, so the
    // correction of sizes also has to come out alike in both ways of creating.
    const auto define = [](TZORTable& Table, bool WithIndex) {
        // With the index comes an automatic field, which the deletion has the session forget.
        Table.AdvFieldDefs().Add(QStringLiteral("Id"), WithIndex ? aftAutoIncInteger : aftInteger);
        Table.AdvFieldDefs().Add(QStringLiteral("Code"), aftString, 8);
        Table.AdvFieldDefs().Add(QStringLiteral("Amount"), aftDouble);
        Table.AdvFieldDefs().Add(QStringLiteral("Key"), aftGuid, 5);
        if (WithIndex) {
            TZORAdvIndexDef* index = Table.AdvIndexDefs().AddIndexDef();
            index->SetName(QStringLiteral("ByCode"));
            index->SetFields(QStringLiteral("Code"));
        }
    };
    // Puts names, types, sizes and index fields into one text, so that the two tables are compared
    // with a single check and a failure shows where they differ.
    const auto shape = [](TZORTable& Table) {
        QStringList fields;
        for (int i = 0; i < Table.FieldDefs().Count(); ++i) {
            const TFieldDef* d = Table.FieldDefs()[i];
            fields << QStringLiteral("%1:%2:%3").arg(d->Name).arg(int(d->DataType)).arg(d->Size);
        }
        QStringList indexes;
        Table.IndexDefs().Update();
        for (int i = 0; i < Table.IndexDefs().Count(); ++i) indexes << Table.IndexDefs()[i]->Fields;
        return fields.join(u' ') + QStringLiteral(" / ") + indexes.join(u' ');
    };
    // Asks through a component of its own, so the answer comes from the database and not from the
    // state of the tables under test.
    const auto exists = [](const QString& Database, const QString& Name) {
        auto probe = NewTable(Database, Name);
        return probe->Exists();
    };
    for (const QString& where : {QStringLiteral("TEMP"), QStringLiteral("MDB")}) {
        for (bool withIndex : {false, true}) {
            SCOPED_TRACE((where + (withIndex ? QStringLiteral(" with an index") : QString())).toStdString());
            const bool temporary = where == u"TEMP";
            auto apart = NewTable(where, QStringLiteral("Apart"));
            auto own = NewTable(where, QStringLiteral("Own"));
            if (temporary) {
                apart->SetTemporary(true);
                own->SetTemporary(true);
            }
            define(*apart, withIndex);
            define(*own, withIndex);
            apart->CreateTable();
            apart->Open();
            // Creates the table and already holds a cursor on it. The table exists from this
            // moment, before the data set is opened; Open then has to show the same shape as the
            // table that was created and opened in two steps.
            EXPECT_NE(own->CreateTableAndOpenCursorAhead(), nullptr);
            EXPECT_TRUE(exists(where, QStringLiteral("Own")));
            own->Open();
            EXPECT_EQ(shape(*own), shape(*apart));
            for (TZORTable* t : {apart.get(), own.get()}) {
                // With an automatic Id the value is left null and the table draws the number;
                // otherwise 1 and 2 are given. Codes are added as b and then a, so the order by
                // index differs from the order of entry.
                t->AppendRecord({withIndex ? QVariant() : QVariant(1), QStringLiteral("b"), 2.5});
                t->AppendRecord({withIndex ? QVariant() : QVariant(2), QStringLiteral("a"), 1.5});
            }
            QStringList rows[2];
            for (int k = 0; k < 2; ++k) {
                TZORTable* t = k == 0 ? apart.get() : own.get();
                if (withIndex) t->SetIndexName(QStringLiteral("ByCode"));
                for (t->First(); !t->Eof(); t->Next())
                    rows[k] << t->FieldByName(QStringLiteral("Id"))->AsString() + u'|' +
                                   t->FieldByName(QStringLiteral("Code"))->AsString();
            }
            EXPECT_EQ(rows[1], rows[0]);
            ASSERT_EQ(rows[1].size(), 2);
            // Pins the order itself, since the comparison above would also hold if the index had
            // been ignored in both tables: a comes first by the index, b comes first without it.
            EXPECT_TRUE(rows[1][0].endsWith(withIndex ? u'a' : u'b'));
            {
                auto reader = NewTable(where, QStringLiteral("Own"));
                if (temporary) reader->SetTemporary(true);
                reader->Open();
                EXPECT_EQ(reader->RecordCount(), 2);
                // Another data set has the temporary table: closing does not take it away from
                // that one. A table with an automatic field is deleted the general way, which
                // refuses.
                if (temporary) {
                    // Both cases leave the table to the reader and differ only in how. Without an
                    // automatic field the call just closes; with one it raises 20017, but only
                    // after its own data set has been closed, which the next check confirms. The
                    // reader then becomes the last user and deletes the table.
                    if (withIndex)
                        EXPECT_EQ(NativeError([&] { own->CloseAndDeleteTable(); }), 20017);
                    else
                        own->CloseAndDeleteTable();
                    EXPECT_FALSE(own->Active());
                    EXPECT_TRUE(exists(where, QStringLiteral("Own")));
                    EXPECT_EQ(reader->RecordCount(), 2);
                    reader->Close();
                    reader->DeleteTable();
                } else {
                    // For a database file the reader has to close first, because the deletion
                    // there needs the table free.
                    reader->Close();
                    own->CloseAndDeleteTable();
                }
            }
            EXPECT_FALSE(exists(where, QStringLiteral("Own")));
            // The component still has its definitions after the deletion and can make the table
            // again. This time it is not opened in between, so closing also has to deal with a
            // cursor made ahead that no data set took over.
            EXPECT_TRUE(own->CreateTableAndOpenCursorAhead());
            own->CloseAndDeleteTable();
            EXPECT_FALSE(exists(where, QStringLiteral("Own")));
            apart->CloseAndDeleteTable();
            EXPECT_FALSE(exists(where, QStringLiteral("Apart")));
        }
    }
}

TEST_F(DataSetComponentTest, MemoDefaultsStartNewRecords) {
    auto notes = NewTable(QStringLiteral("MDB"), QStringLiteral("Notes"));
    notes->AdvFieldDefs().Add(QStringLiteral("Id"), aftInteger);
    notes->AdvFieldDefs().Add(QStringLiteral("Text"), aftMemo, 0, false, caZLIB, 5);
    {
        // The variant ends with this block, before the table is created, so the default has to
        // outlast the value it was set from.
        TZORVariant value;
        value.SetDataAsAnsiString("to be written");
        notes->AdvFieldDefs()[1]->SetDefaultValue(value);
    }
    notes->CreateTable();
    notes->Open();
    notes->Append();
    // The default shows as soon as the new record is begun. Only Id is assigned before the post,
    // so the text found after reopening can only come from the default.
    EXPECT_EQ(notes->FieldByName(QStringLiteral("Text"))->AsString(), QStringLiteral("to be written"));
    notes->FieldByName(QStringLiteral("Id"))->SetAsInteger(1);
    notes->Post();
    notes->Close();
    notes->Open();
    EXPECT_EQ(notes->FieldByName(QStringLiteral("Text"))->AsString(), QStringLiteral("to be written"));
}

TEST_F(DataSetComponentTest, MemoryAndTemporaryTables) {
    struct Case {
        const char* Title;
        bool Temporary;
    } cases[] = {{"in memory", false}, {"temporary", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Title);
        // No database name is set. Switching on the temporary or in-memory property supplies it,
        // TEMP or MEMORY, which the first check confirms.
        auto table = std::make_unique<TZORTable>();
        if (c.Temporary)
            table->SetTemporary(true);
        else
            table->SetInMemory(true);
        EXPECT_EQ(table->DatabaseName(), QString::fromLatin1(c.Temporary ? "TEMP" : "MEMORY"));
        table->SetTableName(QStringLiteral("Scratch"));
        table->AdvFieldDefs().Add(QStringLiteral("N"), aftInteger);
        table->AdvFieldDefs().Add(QStringLiteral("S"), aftString, 10);
        table->CreateTable();
        table->Open();
        for (int i = 0; i < 3; ++i) table->AppendRecord({i, QStringLiteral("v%1").arg(i)});
        EXPECT_EQ(table->RecordCount(), 3);
        table->Last();
        EXPECT_EQ(table->FieldByName(QStringLiteral("S"))->AsString(), QStringLiteral("v2"));
        table->First();
        if (c.Temporary) {
            // Records of a temporary table are only ever added.
            EXPECT_EQ(comptest::EngineCode([&] { table->Edit(); }), -9);
            EXPECT_EQ(comptest::EngineCode([&] { table->Delete(); }), -10);
        } else {
            table->Delete();
            EXPECT_EQ(table->RecordCount(), 2);
        }
        table->DeleteTable();
        EXPECT_FALSE(table->Exists());
    }
}

}  // namespace

namespace {

// Records handed to a cursor many at a time go in as posting each in turn puts them in: the same
// values, nulls and autoincrement numbers (given ones kept, missing ones drawn), in their order,
// whether the cursor takes them together (a temporary table) or posts them one by one.
TEST_F(DataSetComponentTest, RecordsInsertedTogetherAreThoseInsertedOneByOne) {
    const struct {
        // Batches is what InsertsInBatches is expected to answer for the kind of table. Both kinds
        // must give the same rows in the end, so callers need not know which way the cursor takes.
        const char* Kind;
        bool Batches;
    } kinds[] = {{"TEMP", true}, {"MEMORY", false}};
    // Each table is opened right after it is created and stays open, because one is filled through
    // its data set and the other through the cursor behind it.
    const auto make = [](bool Temporary, const QString& Name) {
        auto table = std::make_unique<TZORTable>();
        if (Temporary)
            table->SetTemporary(true);
        else
            table->SetInMemory(true);
        table->SetTableName(Name);
        table->AdvFieldDefs().Add(QStringLiteral("Id"), aftAutoInc);
        table->AdvFieldDefs().Add(QStringLiteral("N"), aftInteger);
        table->AdvFieldDefs().Add(QStringLiteral("S"), aftString, 6);
        table->CreateTable();
        table->Open();
        return table;
    };
    // Writes each row as its fields joined by a bar, with ~ for null, so that a null and an empty
    // text do not look alike.
    const auto rows = [](TZORTable& Table) {
        QStringList out;
        for (Table.First(); !Table.Eof(); Table.Next()) {
            QStringList row;
            for (int i = 0; i < Table.Fields().Count(); ++i)
                row << (Table.Fields()[i]->IsNull() ? QStringLiteral("~") : Table.Fields()[i]->AsString());
            out << row.join(u'|');
        }
        return out;
    };
    // Row r: an Id given for every fifth row, N null for every third, S null for every fourth.
    const auto value = [](int R, int Field) -> QVariant {
        // Examples: row 0 has no Id, no N and the text s0; row 1 has no Id, N -43 and no text; row
        // 2 has Id 1002, N 14 - 50 = -36 and the text s2. The cycles of 5, 3 and 4 differ, so
        // nulls and given numbers meet in changing combinations.
        if (Field == 0) return R % 5 == 2 ? QVariant(1000 + R) : QVariant();
        if (Field == 1) return R % 3 == 0 ? QVariant() : QVariant(R * 7 - 50);
        return R % 4 == 1 ? QVariant() : QVariant(QStringLiteral("s%1").arg(R % 11));
    };
    constexpr int Count = 700;
    for (const auto& kind : kinds) {
        const bool temporary = QString::fromLatin1(kind.Kind) == QLatin1String("TEMP");
        SCOPED_TRACE(kind.Kind);
        auto posted = make(temporary, QStringLiteral("OneByOne"));
        for (int r = 0; r < Count; ++r) posted->AppendRecord({value(r, 0), value(r, 1), value(r, 2)});
        auto together = make(temporary, QStringLiteral("Together"));
        TZORCursor* cursor = together->Handle();
        ASSERT_NE(cursor, nullptr);
        EXPECT_EQ(cursor->InsertsInBatches(), kind.Batches);
        const qint32 size = cursor->RecordBufferSize();
        // The records lie one after another in a single block, each taking exactly the cursor's
        // record size. Record r starts at r * size, and the same size is later passed to
        // InsertRecords as the distance between records.
        std::vector<char> records(size_t(size) * Count, '\0');
        for (int r = 0; r < Count; ++r) {
            char* record = records.data() + qsizetype(r) * size;
            // The buffer must be initialised as an empty record before fields are set in it;
            // SetFieldValue then writes into this buffer and not into the cursor's current record.
            cursor->InternalInitRecord(record, true);
            for (int f = 0; f < 3; ++f) {
                const QVariant v = value(r, f);
                TZORVariant field;
                // Nulls are set explicitly, including the missing automatic numbers, which the
                // table then has to draw on insertion. Field 2 is the text; the other two are
                // integers.
                if (v.isNull())
                    field.SetNull();
                else if (f == 2)
                    field.SetDataAsAnsiString(v.toString().toLatin1());
                else
                    field.SetDataAsSignedInt32(v.toInt());
                cursor->SetFieldValue(&field, f, false, record);
            }
        }
        // Batches of one, of many and the rest, each ending where the next starts.
        qint32 at = 0;
        // 1 + 299 + 400 makes the 700 rows. The position moves on by each batch, so a cursor that
        // carried something over wrongly between calls would show it at row 1 or row 300.
        for (const qint32 batch : {1, 299, Count - 300}) {
            EXPECT_EQ(cursor->InsertRecords(records.data() + qsizetype(at) * size, batch, size), batch);
            EXPECT_EQ(cursor->ErrorCode(), 0);
            at += batch;
        }
        const QStringList expected = rows(*posted);
        ASSERT_EQ(expected.size(), Count);
        EXPECT_EQ(rows(*together), expected);
        // Row 2 is the first with a given Id, 1000 + 2. The comparison above only shows that both
        // ways agree; this ties the number to the one that was handed in.
        EXPECT_EQ(expected[2].section(u'|', 0, 0), QStringLiteral("1002"));
    }
}

TEST_F(DataSetComponentTest, EngineValuesForTheSqlLayer) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Ann"), QStringLiteral("Bob")});
    people->Edit();
    people->FieldByName(QStringLiteral("Photo"))->SetAsVariant(QByteArray("picture"));
    people->Post();

    TZORVariant value;
    // The fields are addressed by position as the engine layer does it: 0 is Name, 6 is Photo and
    // 5 is Note. One variant is reused for three fields, so each call must replace what the one
    // before left in it, including the change from a picture to null.
    people->GetFieldValue(&value, 0, false);
    EXPECT_EQ(value.GetDataAsVariant().toString(), QStringLiteral("Ann"));
    people->GetFieldValue(&value, 6, true);
    EXPECT_EQ(value.GetDataAsVariant().toByteArray(), QByteArray("picture"));
    people->GetFieldValue(&value, 5, false);
    EXPECT_TRUE(value.GetIsNull());  // an empty memo

    people->Next();
    people->Edit();
    TZORVariant age;
    age.SetDataAsSignedInt32(55);
    // The value goes to the record as an engine value and not through the TField, and still needs
    // edit state and a Post like any other change. The BLOB is given with its length, 3, so its
    // end does not depend on a terminator.
    people->SetFieldValue(&age, 1);
    TZORVariant blob;
    blob.SetData("xyz", 3, bftBlob, true);
    people->SetFieldValue(&blob, 6);
    people->Post();
    EXPECT_EQ(people->FieldByName(QStringLiteral("Age"))->AsInteger(), 55);
    EXPECT_EQ(static_cast<TBlobField*>(people->FieldByName(QStringLiteral("Photo")))->AsBytes(), QByteArray("xyz"));

    // A field copied from one data set's record into another's.
    auto copy = OpenPeople();
    // The target is already in insert state when the values arrive. The source is then moved to
    // Ann, the record with the picture, and remains in browse state; only the target needs a Post.
    copy->Append();
    people->First();
    people->CopyFieldValue(0, false, 0, copy.get());
    people->CopyFieldValue(6, true, 6, copy.get());
    copy->Post();
    EXPECT_EQ(copy->FieldByName(QStringLiteral("Name"))->AsString(), QStringLiteral("Ann"));
    EXPECT_EQ(static_cast<TBlobField*>(copy->FieldByName(QStringLiteral("Photo")))->AsBytes(), QByteArray("picture"));
}

TEST_F(DataSetComponentTest, DistinctIndexesAndProjection) {
    CreatePeople();
    auto people = OpenPeople({QStringLiteral("Cid"), QStringLiteral("Ann"), QStringLiteral("Cid"),
                              QStringLiteral("Bob"), QStringLiteral("Ann")});
    const QStringList name{QStringLiteral("Name")};
    EXPECT_FALSE(people->IndexExists(name, {QStringLiteral("ASC")}, {QStringLiteral("CASE")}));
    bool created = false;
    const QString index =
        people->FindOrCreateIndex(name, {QStringLiteral("ASC")}, {QStringLiteral("CASE")}, created);
    EXPECT_TRUE(created);
    EXPECT_FALSE(index.isEmpty());
    EXPECT_TRUE(people->IndexExists(name, {QStringLiteral("ASC")}, {QStringLiteral("CASE")}));

    EXPECT_FALSE(people->IsDistinctApplied());
    // Uses the same three lists as the index made above. Five records with two repeated names
    // shrink to three, and they come in name order and not in the order of entry.
    people->ApplyDistinct(name, {QStringLiteral("ASC")}, {QStringLiteral("CASE")});
    EXPECT_TRUE(people->IsDistinctApplied());
    EXPECT_EQ(Names(*people), QStringList({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")}));

    // Another data set over the table takes the same view.
    auto second = OpenPeople();
    second->ApplyDistinct(people.get());
    EXPECT_EQ(Names(*second), QStringList({QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cid")}));

    // A projection shows the chosen fields under their aliases.
    auto projected = OpenPeople();
    // The order of the fields follows the request, Age before Name. The data set stays open, and
    // its first record is the first one stored, Cid with age 20; the distinct views of the other
    // data sets do not reach this one.
    projected->ApplyProjection({QStringLiteral("Age"), QStringLiteral("Name")},
                               {QStringLiteral("Years"), QStringLiteral("Who")});
    ASSERT_TRUE(projected->Active());
    ASSERT_EQ(projected->FieldCount(), 2);
    EXPECT_EQ(projected->Fields()[0]->FieldName(), QStringLiteral("Years"));
    EXPECT_EQ(projected->FieldByName(QStringLiteral("Who"))->AsString(), QStringLiteral("Cid"));
    EXPECT_EQ(projected->FieldByName(QStringLiteral("Years"))->AsInteger(), 20);
    projected->Close();
}

}  // namespace

namespace {

// A value written through a stream must survive being read before the record is posted, in
// every kind of database (a read once released the memory table's unposted value).
TEST_F(DataSetComponentTest, MemoWrittenThroughAStreamSurvivesReadingAndPosting) {
    const char* kinds[] = {"MDB", "MEMORY", "TEMP"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        std::unique_ptr<TZORTable> table;
        if (QString::fromLatin1(kind) == QLatin1String("MDB")) {
            table = NewTable(QStringLiteral("MDB"), QStringLiteral("Streamed"));
        } else {
            table = std::make_unique<TZORTable>();
            if (QString::fromLatin1(kind) == QLatin1String("TEMP"))
                table->SetTemporary(true);
            else
                table->SetInMemory(true);
            table->SetTableName(QStringLiteral("Streamed"));
        }
        table->AdvFieldDefs().Add(QStringLiteral("N"), aftInteger);
        table->AdvFieldDefs().Add(QStringLiteral("M"), aftMemo, 0, false, caZLIB, 6);
        table->CreateTable();
        table->Open();
        // The field pointer is used until the table is closed. After reopening the field is looked
        // up again by name, because it may be a new object by then.
        TField* memo = table->FieldByName(QStringLiteral("M"));
        table->Append();
        table->FieldByName(QStringLiteral("N"))->SetAsInteger(1);
        {
            auto out = table->CreateBlobStream(memo, bmWrite);
            EXPECT_EQ(out->write("hello", 5), 5);
        }
        // Read twice, as the first read could return the right text and still disturb what is held
        // for the record; only the second would show it. The same text is then expected after the
        // post and after reopening.
        EXPECT_EQ(memo->AsString(), QStringLiteral("hello"));
        EXPECT_EQ(memo->AsString(), QStringLiteral("hello"));  // a read changes nothing
        table->Post();
        EXPECT_EQ(memo->AsString(), QStringLiteral("hello"));
        table->Close();
        table->Open();
        EXPECT_EQ(table->FieldByName(QStringLiteral("M"))->AsString(), QStringLiteral("hello"));
        table->Close();
        table->DeleteTable();
    }
}


// ---- filtered scans over every kind of value --------------------------------------------------

// One row of the scan table as written; an empty memo, wide memo or picture is stored as null.
struct TScanRow {
    // Also the index of the row in the vector, so a test can read ID from the current record and
    // find what was written at rows[ID].
    int Id = 0;
    int Val = 0;
    // Tells a Name that was cleared from one that was written as an empty text. Both end up null
    // in the table, but they are written in different ways.
    bool NameNull = false;
    QString Name;
    QString WName;
    qint64 Num = 0;
    double Amount = 0;
    QDate Day;
    QString Note;   // plain memo, read from its page
    QString CNote;  // compressed memo, read through the engine's stream
    QString WNote;  // wide memo
    QByteArray Pic;
};

// Adds a table with one field of each kind and the tools to scan it. MakeRows builds the expected
// contents, Fill writes them, ExpectRow compares the current record with its row, and Passing
// works out in plain code which rows a filter should show. The tests keep the rows as their model
// and change the model along with the table.
class FilteredScanTest : public DataSetComponentTest {
protected:
    static constexpr int RowCount = 240;

    void SetUp() override {
        DataSetComponentTest::SetUp();
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Kinds"));
        TZORAdvFieldDefs& f = table->AdvFieldDefs();
        f.Add(QStringLiteral("ID"), aftInteger);
        f.Add(QStringLiteral("Val"), aftInteger);
        f.Add(QStringLiteral("Name"), aftString, 40);
        f.Add(QStringLiteral("WName"), aftWideString, 40);
        f.Add(QStringLiteral("Num"), aftLargeint);
        f.Add(QStringLiteral("Amount"), aftDouble);
        f.Add(QStringLiteral("Day"), aftDate);
        f.Add(QStringLiteral("Note"), aftMemo);
        f.Add(QStringLiteral("CNote"), aftMemo, 0, false, caZLIB, 6);
        f.Add(QStringLiteral("WNote"), aftWideMemo);
        f.Add(QStringLiteral("Pic"), aftBlob);
        table->CreateTable();
    }

    // Rows of every kind: the special values first, then many memos of varying length, so that
    // the memos fill several pages of the large-object store.
    static std::vector<TScanRow> MakeRows() {
        std::vector<TScanRow> rows;
        const QString nonAscii = QStringLiteral("Zo\u00eb \u20acuro \u00c6r\u00f8");  // all in the ANSI page
        const QString wide = QStringLiteral("\u03a9\u03bb \U0001F600 \u4e2d\u6587");
        const QString big =
            QString(QStringLiteral("gro\u00dfe Notiz \u03a9 ")).repeated(1200);  // a large value
        for (int i = 0; i < RowCount; ++i) {
            TScanRow r;
            r.Id = i;
            // 37 and 100 have no common factor, so Val takes each number from 0 to 99 once in any
            // 100 consecutive rows: 0, 37, 74, 11, 48 and so on. Rows that pass a filter on Val
            // are therefore scattered among those that do not.
            r.Val = (i * 37) % 100;
            r.Name = QStringLiteral("name %1 ").arg(i) + (i % 3 == 0 ? nonAscii : QString());
            // The text has eight UTF-16 units, so the cut runs from nothing to the whole. A cut
            // after four units falls inside the surrogate pair and leaves half of it at the end,
            // which the wide field must give back unchanged as well.
            r.WName = wide.left(i % 9);
            // Runs from negative to positive: row 49 is still below zero, and row 50 gives
            // 50000150 - 50000000 = 150.
            r.Num = qint64(i) * 1000003 - 50000000;
            // Most sevenths have no exact binary form, so a value that passed through a shorter
            // text or a smaller type would come back different.
            r.Amount = i / 7.0 - 10;
            r.Day = QDate(1899, 12, 30).addDays(i * 211);
            r.Note = (i % 4 == 0 ? nonAscii : QStringLiteral("note ")) +
                     QString(i * 13 % 170, QLatin1Char('a' + i % 26));
            // Repeats the row number up to 19 times. Row 20 gives only the prefix, since 20 % 20
            // is 0, and row 21 has its number once.
            r.CNote = QStringLiteral("packed ") + QString::number(i).repeated(i % 20);
            // Every fifth row has an empty wide memo, which is expected back as null.
            r.WNote = wide.repeated(i % 5);
            // The bytes start with a zero, so their length is given explicitly. A picture is
            // missing in rows where i % 6 is 1 and also where i % 11 is 0, since repeating zero
            // times leaves nothing.
            if (i % 6 != 1) r.Pic = QByteArray("\0\x01\xff", 3).repeated(i % 11);
            rows.push_back(r);
        }
        // The edges of each kind.
        rows[0].NameNull = true;
        rows[0].Name.clear();
        rows[0].Note.clear();
        rows[0].CNote.clear();
        rows[1].Num = std::numeric_limits<qint64>::max();
        rows[1].Amount = 1e300;
        rows[1].Note = big;
        rows[1].WNote = wide.repeated(900);
        rows[2].Num = std::numeric_limits<qint64>::min();
        rows[2].Amount = -0.0;
        rows[2].Name = QString(40, QChar(0x20ac));  // fills the field to its last byte
        rows[2].Day = QDate(9999, 12, 31);
        rows[3].Name.clear();  // written as an empty text, stored as null
        // An invalid date stands for null; Write turns it into an empty variant and ExpectRow
        // expects a null field for it.
        rows[3].Day = QDate();
        return rows;
    }

    // Sets the fields of the current record and leaves the rest to the caller, who must have
    // called Append or Edit before and must call Post after. It assigns each field, including the
    // empty ones, so it can also replace the contents of an existing record.
    static void Write(TZORTable& Table, const TScanRow& Row) {
        Table.FieldByName(QStringLiteral("ID"))->SetAsInteger(Row.Id);
        Table.FieldByName(QStringLiteral("Val"))->SetAsInteger(Row.Val);
        if (Row.NameNull)
            Table.FieldByName(QStringLiteral("Name"))->Clear();
        else
            Table.FieldByName(QStringLiteral("Name"))->SetAsString(Row.Name);
        Table.FieldByName(QStringLiteral("WName"))->SetAsString(Row.WName);
        Table.FieldByName(QStringLiteral("Num"))->SetAsLargeInt(Row.Num);
        Table.FieldByName(QStringLiteral("Amount"))->SetAsFloat(Row.Amount);
        Table.FieldByName(QStringLiteral("Day"))
            ->SetAsVariant(Row.Day.isValid() ? QVariant(Row.Day) : QVariant());
        for (const char* memo : {"Note", "CNote", "WNote"}) {
            // The first letter is enough to pick the text, as the three names begin with N, C and
            // W.
            const QString& text = memo[0] == 'N' ? Row.Note : memo[0] == 'C' ? Row.CNote : Row.WNote;
            Table.FieldByName(QString::fromLatin1(memo))->SetAsString(text);
        }
        static_cast<TBlobField*>(Table.FieldByName(QStringLiteral("Pic")))->SetAsBytes(Row.Pic);
    }

    std::unique_ptr<TZORTable> Fill(const std::vector<TScanRow>& Rows) {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Kinds"));
        // The rows are appended in vector order, so an unfiltered scan meets them by ascending ID
        // and its running number equals the index of the row. The table is returned open on the
        // last record, and callers begin with First.
        table->Open();
        for (const TScanRow& r : Rows) {
            table->Append();
            Write(*table, r);
            table->Post();
        }
        return table;
    }

    // Every reader of every field of the current record against the row written.
    static void ExpectRow(TDataSet& Table, const TScanRow& Row) {
        // Takes any data set, so it can serve in browse and edit state and from inside a filter
        // handler. The trace names the row and the state, without which a failure among 240 rows
        // could not be placed.
        SCOPED_TRACE(testing::Message() << "row " << Row.Id << " in state " << int(Table.State()));
        const auto field = [&](const char* Name) { return Table.FieldByName(QString::fromLatin1(Name)); };
        EXPECT_EQ(field("ID")->AsInteger(), Row.Id);
        // Some fields are read on purpose through a reader of another type, such as an integer as
        // a 64-bit value or a 64-bit value as text and as a double, so that conversions are
        // covered as well as plain reads.
        EXPECT_EQ(field("Val")->AsLargeInt(), Row.Val);
        EXPECT_EQ(field("Val")->Value(), QVariant(Row.Val));

        // An empty text is stored as null, so a cleared Name and an empty one look the same when
        // read. AsString then gives an empty text, while Value gives an empty variant.
        const bool nameNull = Row.NameNull || Row.Name.isEmpty();
        EXPECT_EQ(field("Name")->IsNull(), nameNull);
        EXPECT_EQ(field("Name")->AsString(), Row.Name);
        EXPECT_EQ(field("Name")->Value(), nameNull ? QVariant() : QVariant(Row.Name));
        EXPECT_EQ(field("WName")->AsString(), Row.WName);

        EXPECT_EQ(field("Num")->AsLargeInt(), Row.Num);
        EXPECT_EQ(field("Num")->Value(), QVariant(qlonglong(Row.Num)));
        EXPECT_EQ(field("Num")->AsString(), QString::number(Row.Num));
        EXPECT_EQ(field("Num")->AsFloat(), double(Row.Num));
        const double amount = field("Amount")->AsFloat();
        // Compares the bits, because -0.0 and 0.0 are equal to the == operator and row 2 holds
        // -0.0 to see whether its sign is kept.
        EXPECT_EQ(std::memcmp(&amount, &Row.Amount, sizeof amount), 0) << amount;
        EXPECT_EQ(field("Amount")->Value().typeId(), QMetaType::Double);

        EXPECT_EQ(field("Day")->IsNull(), !Row.Day.isValid());
        EXPECT_EQ(field("Day")->Value(), Row.Day.isValid() ? QVariant(Row.Day) : QVariant());
        // A date read as a date-time is midnight in UTC; a null date gives an invalid QDateTime.
        EXPECT_EQ(field("Day")->AsDateTime(),
                  Row.Day.isValid() ? QDateTime(Row.Day, QTime(0, 0), Qt::UTC) : QDateTime());

        for (const char* memo : {"Note", "CNote", "WNote"}) {
            SCOPED_TRACE(memo);
            const QString& text = memo[0] == 'N' ? Row.Note : memo[0] == 'C' ? Row.CNote : Row.WNote;
            auto* blob = static_cast<TBlobField*>(field(memo));
            EXPECT_EQ(blob->IsNull(), text.isEmpty());
            EXPECT_EQ(blob->AsString(), text);
            EXPECT_EQ(blob->Value(), text.isEmpty() ? QVariant() : QVariant(text));
            // Checked apart from the value, so that an empty memo must give a variant without any
            // type and not one that holds an empty string.
            EXPECT_EQ(blob->Value().typeId(), text.isEmpty() ? QMetaType::UnknownType : QMetaType::QString);
            EXPECT_EQ(blob->AsBytes(), blob->ValueToBytes(text));
        }
        auto* pic = static_cast<TBlobField*>(field("Pic"));
        EXPECT_EQ(pic->IsNull(), Row.Pic.isEmpty());
        EXPECT_EQ(pic->AsBytes(), Row.Pic);
        EXPECT_EQ(pic->Value(), Row.Pic.isEmpty() ? QVariant() : QVariant(Row.Pic));
    }

    // The rows a filter on Val shows, in the order written.
    static std::vector<int> Passing(const std::vector<TScanRow>& Rows, bool (*Test)(int)) {
        std::vector<int> ids;
        for (const TScanRow& r : Rows)
            if (Test(r.Val)) ids.push_back(r.Id);
        return ids;
    }
};

// Each reader gives the value written, under a filter and without one, before and after the
// file is opened anew (the large-object pages then are read in again).
TEST_F(FilteredScanTest, EveryReaderGivesTheValueWrittenUnderAFilter) {
    std::vector<TScanRow> rows = MakeRows();
    const std::vector<int> low = Passing(rows, [](int Val) { return Val < 40; });
    // Val runs through 0 to 99 twice within the first 200 rows, so at least 80 rows pass. The
    // check keeps the scan from becoming too small to mean anything if MakeRows is changed.
    ASSERT_GT(low.size(), 40u);
    // The order of the two passes matters: the first writes the rows, and the second only reads
    // what the first left. The table of the first pass is gone when its pass ends, so the database
    // can be closed at the start of the second.
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "after reopening" : "as written");
        std::unique_ptr<TZORTable> table;
        if (reopened) {
            database->Close();
            table = NewTable(QStringLiteral("MDB"), QStringLiteral("Kinds"));
            table->Open();
        } else {
            table = Fill(rows);
        }
        table->SetFilter(QStringLiteral("Val < 40"));
        table->SetFiltered(true);
        std::vector<int> seen;
        for (table->First(); !table->Eof(); table->Next()) {
            seen.push_back(table->FieldByName(QStringLiteral("ID"))->AsInteger());
            // The filtered scan skips rows, so the expected row is found through the ID just read.
            // The unfiltered scan below can use its running number.
            ExpectRow(*table, rows[size_t(seen.back())]);
        }
        EXPECT_EQ(seen, low);
        table->SetFiltered(false);
        int all = 0;
        for (table->First(); !table->Eof(); table->Next(), ++all) ExpectRow(*table, rows[size_t(all)]);
        EXPECT_EQ(all, RowCount);
    }
}

// A filter replaced in the middle of a scan starts it again on the new filter's first row; a
// record edited in the middle of a scan shows its new values, also in edit state before posting,
// and the scan goes on after it.
TEST_F(FilteredScanTest, FilterChangesAndEditsInTheMiddleOfAScan) {
    std::vector<TScanRow> rows = MakeRows();
    auto table = Fill(rows);
    const std::vector<int> low = Passing(rows, [](int Val) { return Val < 40; });
    const std::vector<int> high = Passing(rows, [](int Val) { return Val >= 40; });
    table->SetFilter(QStringLiteral("Val < 40"));
    table->SetFiltered(true);
    std::vector<int> seen;
    for (table->First(); !table->Eof(); table->Next()) {
        const int id = table->FieldByName(QStringLiteral("ID"))->AsInteger();
        seen.push_back(id);
        // A reference, so the changes made below go into the model too, and the scans later in the
        // test expect the edited values.
        TScanRow& row = rows[size_t(id)];
        // True at the third and the eighth row seen, before the break at twelve. The third, an odd
        // count, gets a note three times as long plus a suffix; the eighth gets an empty note, so
        // a memo also turns into null.
        if (seen.size() % 5 == 3) {
            // Longer and shorter memos than before, a value that still passes the filter.
            table->Edit();
            row.Note = seen.size() % 2 ? row.Note.repeated(3) + QStringLiteral("\u00e9dit\u00e9") : QString();
            row.CNote = QStringLiteral("changed \u00fc ") + QString::number(id);
            row.WNote = QStringLiteral("\U0001F600").repeated(int(seen.size()));
            row.Pic = QByteArray(int(seen.size()), '\0');
            row.Name = QStringLiteral("edited \u00e6 %1").arg(id);
            row.NameNull = false;
            // Stays between 0 and 39, so the edited row still passes the filter and keeps its
            // place in the scan. It also keeps the lists worked out before the edits valid: no row
            // moves from the low group into the high one.
            row.Val = (row.Val + 1) % 40;
            Write(*table, row);
            // Before the post the values come from the edit buffer; the same row is checked again
            // below once it has been stored.
            ExpectRow(*table, row);
            table->Post();
        }
        ExpectRow(*table, row);
        // Stops in the middle with the filter still on, which is the position from which the next
        // step replaces it.
        if (seen.size() == 12) break;
    }
    ASSERT_EQ(seen, std::vector<int>(low.begin(), low.begin() + 12));

    // No First follows. The new filter itself must place the data set on its first row, and the
    // loop below starts reading right there.
    table->SetFilter(QStringLiteral("Val >= 40"));
    seen.clear();
    while (!table->Eof()) {
        seen.push_back(table->FieldByName(QStringLiteral("ID"))->AsInteger());
        ExpectRow(*table, rows[size_t(seen.back())]);
        // Happens once, as the list only grows. The narrower filter starts the scan again, so Next
        // is left out on this turn; calling it would skip the new first row.
        if (seen.size() == 7)
            table->SetFilter(QStringLiteral("Val >= 40 and Val < 70"));  // stands on its first row
        else
            table->Next();
    }
    // Seven rows of the wide filter followed by the complete list of the narrow one. Rows seen
    // before the change appear again, because the scan restarts and does not carry on from where
    // it was.
    std::vector<int> expected(high.begin(), high.begin() + 7);
    for (const int id : Passing(rows, [](int Val) { return Val >= 40 && Val < 70; })) expected.push_back(id);
    EXPECT_EQ(seen, expected);

    // The edits were stored: every row reads back as written, after the file is opened anew too.
    table->SetFiltered(false);
    int all = 0;
    for (table->First(); !table->Eof(); table->Next(), ++all) ExpectRow(*table, rows[size_t(all)]);
    EXPECT_EQ(all, RowCount);
    // The table goes before the database is closed, and a new component then reads the stored
    // records. The ID still matches the running number, as the edits left ID and order alone.
    table.reset();
    database->Close();
    table = NewTable(QStringLiteral("MDB"), QStringLiteral("Kinds"));
    table->Open();
    all = 0;
    for (table->First(); !table->Eof(); table->Next(), ++all) ExpectRow(*table, rows[size_t(all)]);
    EXPECT_EQ(all, RowCount);
}

// A record handler reads the candidate's fields in the filter state; after deletions the
// large-object pages have gaps between their values, which a scan of the rest reads past.
TEST_F(FilteredScanTest, RecordHandlerReadsCandidatesAndDeletedRowsLeaveNoTrace) {
    std::vector<TScanRow> rows = MakeRows();
    auto table = Fill(rows);
    std::vector<int> deleted;
    table->SetFiltered(false);
    // The loop header has no step of its own: Delete already brings the following record forward,
    // so Next is called only for rows that stay. Moving on after a deletion as well would pass
    // over a row untested.
    for (table->First(); !table->Eof();) {
        const int id = table->FieldByName(QStringLiteral("ID"))->AsInteger();
        if (id % 5 == 2) {
            deleted.push_back(id);
            table->Delete();
        } else {
            table->Next();
        }
    }
    table.reset();
    database->Close();
    table = NewTable(QStringLiteral("MDB"), QStringLiteral("Kinds"));
    table->Open();
    std::vector<int> candidates;
    // The handler checks the candidate against the model before deciding, so a field that still
    // showed the previous record would be noticed. It accepts notes with a euro sign: these are
    // rows whose number divides by four, apart from row 0, whose note was emptied.
    table->SetOnFilterRecord([&](TDataSet* DataSet, bool& Accept) {
        const int id = DataSet->FieldByName(QStringLiteral("ID"))->AsInteger();
        candidates.push_back(id);
        ExpectRow(*DataSet, rows[size_t(id)]);
        Accept = DataSet->FieldByName(QStringLiteral("Note"))->AsString().contains(QChar(0x20ac));
    });
    table->SetFilter(QStringLiteral("Val < 60"));
    table->SetFiltered(true);
    std::vector<int> seen;
    for (table->First(); !table->Eof(); table->Next()) {
        seen.push_back(table->FieldByName(QStringLiteral("ID"))->AsInteger());
        ExpectRow(*table, rows[size_t(seen.back())]);
    }
    std::vector<int> expectedCandidates, expectedSeen;
    for (const TScanRow& r : rows) {
        // The handler is expected to see only rows that were not deleted and that pass the filter
        // text, so the text acts as the first sieve and the handler as the second.
        if (r.Id % 5 == 2 || r.Val >= 60) continue;
        expectedCandidates.push_back(r.Id);
        if (r.Note.contains(QChar(0x20ac))) expectedSeen.push_back(r.Id);
    }
    // Makes sure that some row passes both conditions; otherwise two empty lists would agree.
    ASSERT_FALSE(expectedSeen.empty());
    EXPECT_EQ(seen, expectedSeen);
    // Every candidate was asked, in order; a scan may ask again about rows it asked about before.
    std::vector<int> asked = candidates;
    // Reduces the questions to a set of IDs: neighbouring repeats go first, then sorting brings
    // the remaining ones together. After the sort only which rows were asked about is compared,
    // not how often.
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    std::sort(asked.begin(), asked.end());
    asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
    EXPECT_EQ(asked, expectedCandidates);
    // The handler refers to the local list of candidates, which is destroyed before the table is,
    // so it is detached here.
    table->SetOnFilterRecord({});
    table->SetFiltered(false);
    table->SetFilter(QString());
}

// Two sessions of a multi-user file append to one table in turn, each new record leaving its
// automatic value to the table: every record gets a value of its own, counting on from the
// last one stored by either session, and each session's last value is its own latest.
TEST_F(DataSetComponentTest, AutomaticValuesOfAMultiUserTableCountOnAcrossRecordsAndSessions) {
    {
        auto table = NewTable(QStringLiteral("MDB"), QStringLiteral("Counted"));
        table->AdvFieldDefs().Add(QStringLiteral("Id"), aftAutoIncInteger);
        table->AdvFieldDefs().Add(QStringLiteral("Name"), aftString, 8);
        table->CreateTable();
    }
    // Set up by hand because OpenOther opens People, which this test does not create. The members
    // are still those of the fixture, so TearDown releases them in the right order.
    otherSession = std::make_unique<TZORSession>();
    otherSession->SetSessionName(QStringLiteral("Other"));
    otherDatabase = NewDatabase(QStringLiteral("MDB"), db(), otherSession.get());
    otherDatabase->SetMultiUser(true);
    auto mine = NewTable(QStringLiteral("MDB"), QStringLiteral("Counted"));
    other = NewTable(QStringLiteral("MDB"), QStringLiteral("Counted"), QStringLiteral("Other"));
    mine->Open();
    other->Open();
    // Who appends, and whether through AppendRecord with a null value or Append and Post
    // leaving the field unset.
    const struct {
        // Chooses the session that appends in this step. The sequence has runs by one session as
        // well as changes between the two, so a number kept by only one side would show as a
        // repeated or skipped value.
        bool Mine;
        bool Posted;
    } steps[] = {{true, false}, {true, false}, {false, false}, {true, true},
                 {false, true}, {false, false}, {true, false}, {true, true}};
    QStringList expected;
    qint64 lastMine = 0, lastOther = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(int(i));
        TZORTable& t = steps[i].Mine ? *mine : *other;
        const QString name = QStringLiteral("n%1").arg(i);
        if (steps[i].Posted) {
            t.Append();
            t.FieldByName(QStringLiteral("Name"))->SetAsString(name);
            t.Post();
        } else {
            t.AppendRecord({QVariant(), name});
        }
        // The expected number is the step plus one, whichever session appends: mine gets 1 and 2,
        // the other gets 3, mine 4, the other 5 and 6, mine 7 and 8.
        const qint64 id = qint64(i) + 1;
        EXPECT_EQ(t.FieldByName(QStringLiteral("Id"))->AsInteger(), id);
        (steps[i].Mine ? lastMine : lastOther) = id;
        // Asked of the table that has just appended, so it must give the number drawn for this
        // very record.
        EXPECT_EQ(t.LastAutoincValue(QStringLiteral("Id")), steps[i].Mine ? lastMine : lastOther);
        expected << QStringLiteral("%1|%2").arg(id).arg(name);
    }
    // A third component that added nothing reads the table from the start. It must see the records
    // of both sessions in the order they were added, from 1|n0 to 8|n7.
    auto reader = NewTable(QStringLiteral("MDB"), QStringLiteral("Counted"));
    reader->Open();
    QStringList rows;
    for (reader->First(); !reader->Eof(); reader->Next())
        rows << reader->FieldByName(QStringLiteral("Id"))->AsString() + u'|' +
                    reader->FieldByName(QStringLiteral("Name"))->AsString();
    EXPECT_EQ(rows, expected);
}

}  // namespace

}  // namespace data_set_component_test
