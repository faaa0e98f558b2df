/*
 * Checks how index and field definitions pass between three forms: the platform's TFieldDefs and
 * TIndexDefs, the editable advanced holders, and the engine's own lists. A typical case fills one
 * form, converts it, and compares the result item by item, often converting back as well. Some
 * target lists start with a "stale" entry, which shows that a conversion replaces what was there
 * instead of adding to it. Further cases pin down when two assigned holders may share definitions,
 * and which definitions are refused. Failures are compared by native error code or by the start of
 * the message. The tests share no state; they share only the filling helpers.
 */
#include "dbengine/EngineTestSupport.h"
#include "dbengine/components/ZORDataSet.h"
#include "dbengine/core/ZORException.h"
#include "dbengine/core/ZORMetadata.h"
#include "platform/dataset/FieldDefs.h"
#include "platform/runtime/Exceptions.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

namespace advanced_definitions_test {

using enginetest::MessageOf;
using enginetest::NativeError;

namespace {

// Platform definitions of a small person table: ID, NAME, CITY, PHOTO.
void FillPeople(TFieldDefs& Defs) {
    // ID alone is required, and NAME and CITY alone carry sizes, so the round-trip comparison can
    // tell a lost flag or size from a default one.
    Defs.Add(QStringLiteral("ID"), ftInteger, 0, true);
    Defs.Add(QStringLiteral("NAME"), ftString, 40);
    Defs.Add(QStringLiteral("CITY"), ftWideString, 30);
    Defs.Add(QStringLiteral("PHOTO"), ftBlob);
}

// The state one index column must have after the fill, compared by position. A MaxIndexedSize of
// 20 is expected wherever the case gives that column no size of its own.
struct TColumnExpect {
    const char* Field;
    bool Descending;
    bool CaseInsensitive;
    qint32 MaxIndexedSize;
};

// One call of FillZORIndexDef and its outcome. The lists are plain text, with an empty string for
// a list not given, while Options speaks for the index as a whole. Columns fixes both the number
// and the order of the resulting columns.
struct TIndexCase {
    const char* Title;
    const char* Fields;
    const char* DescFields;
    const char* CaseInsFields;
    const char* MaxIndexedSizes;
    TIndexOptions Options;
    std::vector<TColumnExpect> Columns;
};

}  // namespace

// Pins down how per-column lists and whole-index options combine. An option reaches every column
// only when its own list is empty. With fields "ID;NAME", descending list "id" and ixDescending,
// ID is descending and NAME is not, because the list decides alone once it is there.
TEST(AdvancedIndexDefs, FillBuildsColumnsFromListsAndOptions) {
    TFieldDefs People;
    FillPeople(People);
    // Sizes are matched to columns by position, and an empty entry still takes up its place:
    // "10;;30" over ID, NAME, CITY gives 10, 20, 30. A list that ends early leaves the remaining
    // columns at 20, as "8" does for CITY.
    const std::vector<TIndexCase> Cases = {
        {"comma list, one descending", "ID,NAME", "NAME", "", "", {},
         {{"ID", false, false, 20}, {"NAME", true, false, 20}}},
        {"descending option without list", "ID;NAME", "", "", "", ixDescending,
         {{"ID", true, false, 20}, {"NAME", true, false, 20}}},
        {"list wins over option", "ID;NAME", "id", "", "", ixDescending,
         {{"ID", true, false, 20}, {"NAME", false, false, 20}}},
        {"case-insensitive list ignores letter case", "NAME; CITY", "", "city", "", {},
         {{"NAME", false, false, 20}, {"CITY", false, true, 20}}},
        {"case-insensitive option", "NAME;CITY", "", "", "", ixCaseInsensitive,
         {{"NAME", false, true, 20}, {"CITY", false, true, 20}}},
        {"sizes with a gap", "ID;NAME;CITY", "", "", "10;;30", {},
         {{"ID", false, false, 10}, {"NAME", false, false, 20}, {"CITY", false, false, 30}}},
        {"fewer sizes than columns", "NAME;CITY", "", "", "8", {},
         {{"NAME", false, false, 8}, {"CITY", false, false, 20}}},
    };
    for (const TIndexCase& C : Cases) {
        SCOPED_TRACE(C.Title);
        TZORIndexDef Def;
        // The text lists go in as sizes, case-insensitive, descending, which is not the order of
        // the fields in TIndexCase. All three are QString, so a mix-up would compile and show only
        // in the expectations.
        FillZORIndexDef(Def, QStringLiteral("IX"), QString::fromLatin1(C.Fields), People,
                        QString::fromLatin1(C.MaxIndexedSizes), QString::fromLatin1(C.CaseInsFields),
                        QString::fromLatin1(C.DescFields), false, C.Options);
        // The count has to be fatal: the loop below asks for as many columns as the case expects,
        // so it must not run against a shorter definition.
        ASSERT_EQ(Def.GetColumnCount(), qint32(C.Columns.size()));
        for (size_t I = 0; I < C.Columns.size(); ++I) {
            const TZORIndexColumn* Column = Def.GetIndexColumn(qint32(I));
            EXPECT_EQ(Column->FieldName(), QString::fromLatin1(C.Columns[I].Field)) << I;
            EXPECT_EQ(Column->Descending(), C.Columns[I].Descending) << I;
            EXPECT_EQ(Column->CaseInsensitive(), C.Columns[I].CaseInsensitive) << I;
            EXPECT_EQ(Column->MaxIndexedSize(), C.Columns[I].MaxIndexedSize) << I;
        }
    }
}

// Each missing part has its own code: 20048 for an empty index name, 20049 for an empty field
// list, 20050 for a field the platform definitions don't have.
TEST(AdvancedIndexDefs, FillRaisesForMissingNameOrFields) {
    TFieldDefs People;
    FillPeople(People);
    TZORIndexDef Def;
    // Returns a callable instead of filling at once, so that the call runs inside NativeError or
    // MessageOf, where the exception is caught. Name and Fields are captured by value because they
    // are parameters of the outer lambda and end when it returns.
    auto Fill = [&](const char* Name, const char* Fields) {
        return [&Def, &People, Name, Fields] {
            FillZORIndexDef(Def, QString::fromLatin1(Name), QString::fromLatin1(Fields), People, {}, {}, {}, false, {});
        };
    };
    EXPECT_EQ(NativeError(Fill("", "ID")), 20048);
    EXPECT_EQ(NativeError(Fill("IX", "")), 20049);
    EXPECT_EQ(NativeError(Fill("IX", "ID;SURNAME")), 20050);
    // ID is found and SURNAME is not, so the message must name the one missing field and not the
    // whole list. Only the beginning is compared, which leaves the text after it free.
    EXPECT_TRUE(MessageOf(Fill("IX", "ID;SURNAME")).startsWith(QStringLiteral("Cannot find index field 'SURNAME'")));
    // A size that is not a number surfaces as the platform's conversion error, so it is checked by
    // exception type and not by a native code.
    EXPECT_THROW(FillZORIndexDef(Def, QStringLiteral("IX"), QStringLiteral("ID"), People, QStringLiteral("x"), {}, {},
                                 false, {}),
                 kv::rt::EConvertError);
}

// The way back yields the same meaning in a normal spelling, not the original text: "ID , NAME"
// returns as "ID;NAME", trimmed and joined by semicolons.
TEST(AdvancedIndexDefs, EngineIndexRoundTripsThroughAdvancedForm) {
    TFieldDefs People;
    FillPeople(People);
    TZORAdvIndexDefs Adv;
    TZORAdvIndexDef* Pk = Adv.AddIndexDef();
    Pk->SetName(QStringLiteral("PK"));
    Pk->SetFields(QStringLiteral("ID , NAME"));
    Pk->SetDescFields(QStringLiteral("NAME"));
    Pk->SetCaseInsFields(QStringLiteral("NAME"));
    // The leading semicolon leaves ID without a size. ID therefore gets 20 and NAME 40, and the
    // list reads back in full as "20;40".
    Pk->SetMaxIndexedSizes(QStringLiteral(";40"));
    Pk->SetOptions(ixPrimary | ixUnique);
    TZORAdvIndexDef* Tmp = Adv.AddIndexDef();
    Tmp->SetName(QStringLiteral("BYCITY"));
    Tmp->SetFields(QStringLiteral("CITY"));
    Tmp->SetTemporary(true);

    TZORIndexDefs Engine;
    Engine.AddCreated()->SetName(QStringLiteral("stale"));
    ConvertAdvIndexDefsToZORIndexDefs(Adv, Engine, People);
    // Two and not three: the stale entry must be gone after the conversion.
    ASSERT_EQ(Engine.GetCount(), 2);
    EXPECT_TRUE(Engine.GetIndexDef(0)->Primary());
    EXPECT_TRUE(Engine.GetIndexDef(0)->Unique());
    // Adv never names an index type, so the B-tree has to come from the conversion itself.
    EXPECT_EQ(Engine.GetIndexDef(0)->IndexType(), itBTree);
    EXPECT_TRUE(Engine.GetIndexDef(1)->Temporary());

    TZORAdvIndexDefs Back;
    ConvertZORIndexDefsToAdvIndexDefs(Engine, Back);
    ASSERT_EQ(Back.Count(), 2);
    EXPECT_EQ(Back[0]->Name(), QStringLiteral("PK"));
    EXPECT_EQ(Back[0]->Fields(), QStringLiteral("ID;NAME"));
    EXPECT_EQ(Back[0]->DescFields(), QStringLiteral("NAME"));
    EXPECT_EQ(Back[0]->CaseInsFields(), QStringLiteral("NAME"));
    EXPECT_EQ(Back[0]->MaxIndexedSizes(), QStringLiteral("20;40"));
    // Only NAME is descending and case-insensitive, so both facts stay in the lists and no
    // whole-index option for them may appear here.
    EXPECT_EQ(Back[0]->Options(), ixPrimary | ixUnique);
    EXPECT_FALSE(Back[0]->Temporary());
    EXPECT_EQ(Back[1]->Options(), TIndexOptions());
    EXPECT_TRUE(Back[1]->Temporary());
}

// A whole-index option is derived only when its list covers every field of the index. Descending
// "B" over "A;B" covers one of two and gives nothing, while the case-insensitive list "A;B" gives
// ixCaseInsensitive. Letter case and outer blanks don't matter, as " a;b " shows, and an index
// without fields derives nothing from its empty lists.
TEST(AdvancedIndexDefs, PlatformConversionDerivesWholeIndexOptions) {
    TZORAdvIndexDefs Adv;
    // Expected holds only the derived options. Every definition is also given ixUnique, which the
    // comparison adds, so a conversion that overwrote the options already set would fail.
    struct TCase {
        const char* Fields;
        const char* Desc;
        const char* CaseIns;
        TIndexOptions Expected;
    };
    const std::vector<TCase> Cases = {
        {"A;B", "", "", {}},
        {"A;B", " a;b ", "", ixDescending},
        {"A;B", "B", "A;B", ixCaseInsensitive},
        {"A", "A", "a", ixDescending | ixCaseInsensitive},
        {"", "", "", {}},
    };
    for (const TCase& C : Cases) {
        TZORAdvIndexDef* Def = Adv.AddIndexDef();
        // Count is read after the definition was added, so the names run from IX1 to IX5 and stay
        // distinct.
        Def->SetName(QStringLiteral("IX%1").arg(Adv.Count()));
        Def->SetFields(QString::fromLatin1(C.Fields));
        Def->SetDescFields(QString::fromLatin1(C.Desc));
        Def->SetCaseInsFields(QString::fromLatin1(C.CaseIns));
        Def->SetOptions(ixUnique);
    }
    TIndexDefs Platform;
    ConvertAdvIndexDefsToIndexDefs(Adv, Platform);
    ASSERT_EQ(Platform.Count(), int(Cases.size()));
    for (size_t I = 0; I < Cases.size(); ++I) {
        EXPECT_EQ(Platform[int(I)]->Options, Cases[I].Expected | ixUnique) << I;
        // The list travels as it was written, blanks included; only the derivation of options
        // looks past them.
        EXPECT_EQ(Platform[int(I)]->DescFields, QString::fromLatin1(Cases[I].Desc)) << I;
    }

    TZORAdvIndexDefs Again;
    ConvertIndexDefsToAdvIndexDefs(Platform, Again);
    ASSERT_EQ(Again.Count(), int(Cases.size()));
    // Options derived on the way out stay set on the way back: the "A", "A", "a" case began with
    // ixUnique alone and returns with all three.
    EXPECT_EQ(Again[3]->Options(), ixUnique | ixDescending | ixCaseInsensitive);
    EXPECT_EQ(Again[2]->CaseInsFields(), QStringLiteral("A;B"));
}

// With the second argument true, Assign leaves out session indexes, and it knows them in two ways.
// BYCITY goes because of its flag. My_Temporary_Order goes although its flag is false, so its name
// is what counts. Of four definitions BYNAME and PK remain, in their old order.
TEST(AdvancedIndexDefs, AssignCanSkipSessionIndexes) {
    TZORAdvIndexDefs Source;
    const std::vector<std::pair<const char*, bool>> Indexes = {
        {"BYNAME", false}, {"BYCITY", true}, {"My_Temporary_Order", false}, {"PK", false}};
    for (const auto& [Name, Temporary] : Indexes) {
        TZORAdvIndexDef* Def = Source.AddIndexDef();
        Def->SetName(QString::fromLatin1(Name));
        Def->SetTemporary(Temporary);
    }
    TZORAdvIndexDefs Copy;
    Copy.Assign(Source);
    EXPECT_EQ(Copy.Count(), 4);
    Copy.Assign(Source, true);
    ASSERT_EQ(Copy.Count(), 2);
    EXPECT_EQ(Copy[0]->Name(), QStringLiteral("BYNAME"));
    EXPECT_EQ(Copy[1]->Name(), QStringLiteral("PK"));
    // With two definitions left, index 2 is the first one out of range, and it must raise an error
    // instead of returning null.
    EXPECT_EQ(NativeError([&] { Copy.GetDef(2); }), 10413);
}

TEST(AdvancedFieldDefs, FindDeleteAndAssign) {
    TZORAdvFieldDefs Defs;
    Defs.Add(QStringLiteral("Id"), aftAutoIncInteger, 0, true);
    Defs.Add(QStringLiteral("Notes"), aftMemo, 0, false, caZLIB, 9);
    TZORAdvFieldDef* Score = Defs.AddFieldDef();
    Score->SetName(QStringLiteral("Score"));
    Score->SetDataType(aftInteger);
    {
        TZORVariant value;
        value.SetDataAsSignedInt32(1);
        Score->SetMinValue(value);
    }
    {
        TZORVariant value;
        value.SetDataAsSignedInt32(5);
        Score->SetMaxValue(value);
    }

    // Find ignores letter case and returns the very pointer the holder keeps. For an unknown name
    // it gives null, whereas DeleteFieldDef raises 30349.
    EXPECT_EQ(Defs.Find(QStringLiteral("NOTES")), Defs[1]);
    EXPECT_EQ(Defs.Find(QStringLiteral("missing")), nullptr);
    EXPECT_EQ(Defs[1]->BLOBCompressionAlgorithm(), caZLIB);
    EXPECT_EQ(Defs[1]->BLOBCompressionMode(), 9);
    // Add was given no block size, so 102400 is the value a definition starts with.
    EXPECT_EQ(Defs[1]->BLOBBlockSize(), 102400);

    TZORAdvFieldDefs Copy;
    Copy.Assign(Defs);
    ASSERT_EQ(Copy.Count(), 3);
    // The copy owns its values: changing the source leaves it as it was.
    {
        TZORVariant value;
        value.SetDataAsSignedInt32(10);
        Score->SetMaxValue(value);
    }
    EXPECT_EQ(Copy[2]->MaxValue().GetDataAsSignedInt32(), 5);
    EXPECT_EQ(Copy[2]->MinValue().GetDataAsSignedInt32(), 1);
    EXPECT_TRUE(Copy[0]->Required());

    Copy.DeleteFieldDef(QStringLiteral("nOtEs"));
    ASSERT_EQ(Copy.Count(), 2);
    // Deleting closes the gap: Score moves from position 2 to position 1, so positions remembered
    // from before a deletion no longer hold.
    EXPECT_EQ(Copy[1]->Name(), QStringLiteral("Score"));
    EXPECT_EQ(NativeError([&] { Copy.DeleteFieldDef(QStringLiteral("Notes")); }), 30349);
    EXPECT_TRUE(MessageOf([&] { Copy.DeleteFieldDef(QStringLiteral("Notes")); })
                    .startsWith(QStringLiteral("Field 'Notes' not found")));
}

namespace {

// Id (required), Notes (a compressed memo), Score (1..5, default 3).
void FillScores(TZORAdvFieldDefs& Defs) {
    Defs.Add(QStringLiteral("Id"), aftAutoIncInteger, 0, true);
    Defs.Add(QStringLiteral("Notes"), aftMemo, 0, false, caZLIB, 9);
    Defs.Add(QStringLiteral("Score"), aftInteger);
    TZORAdvFieldDef* Score = Defs.Find(QStringLiteral("Score"));
    // Each value is paired with the setter that receives it. The pairs can form one list only
    // because the three setters have the same signature.
    for (auto [Value, Set] : {std::pair{1, &TZORAdvFieldDef::SetMinValue}, std::pair{5, &TZORAdvFieldDef::SetMaxValue},
                              std::pair{3, &TZORAdvFieldDef::SetDefaultValue}}) {
        TZORVariant V;
        V.SetDataAsSignedInt32(Value);
        (Score->*Set)(V);
    }
}

// Turns a holder into one string, so that two holders, or one holder before and after an edit, can
// be compared at once. Null values appear as "~"; Score's default and bounds appear as 3:1:5. The
// values are read as 32-bit integers, so this suits only definitions with integer bounds.
// Compression algorithm, block size, object ID and the autoincrement settings are not included,
// and a change to those alone would go unnoticed.
QString Describe(const TZORAdvFieldDefs& Defs) {
    QStringList Lines;
    auto Text = [](const TZORVariant& V) {
        return V.GetIsNull() ? QStringLiteral("~") : QString::number(V.GetDataAsSignedInt32());
    };
    for (qint32 I = 0; I < Defs.Count(); ++I) {
        const TZORAdvFieldDef* D = Defs[I];
        // Each arg call fills the lowest markers still open, so the order of the calls must follow
        // the order of the fields in the text.
        Lines << QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8")
                     .arg(D->Name())
                     .arg(int(D->DataType()))
                     .arg(D->Size())
                     .arg(D->Required())
                     .arg(Text(D->DefaultValue()), Text(D->MinValue()), Text(D->MaxValue()))
                     .arg(D->BLOBCompressionMode());
    }
    return Lines.join(QLatin1Char(';'));
}

}  // namespace

// Holders filled by Assign share their definitions until one of them hands one out; an edit made
// through either, by any of the editable accessors, must never show in the other.
TEST(AdvancedFieldDefs, AssignedHoldersNeverSeeEachOthersEdits) {
    // One way of changing a holder. Every edit has to alter something Describe prints, since the
    // test also demands that the edited holder differs from the original.
    struct TEdit {
        const char* Title;
        std::function<void(TZORAdvFieldDefs&)> Edit;
    };
    // The table needs an entry for each route by which a definition can be changed. The const
    // route belongs here because GetDef on a const holder still gives out a pointer that can be
    // edited, so constness alone does not keep shared definitions from changing.
    const std::vector<TEdit> Edits = {
        {"size through GetDef", [](TZORAdvFieldDefs& D) { D.GetDef(0)->SetSize(99); }},
        {"name through Items", [](TZORAdvFieldDefs& D) { D.Items(1)->SetName(QStringLiteral("Remarks")); }},
        {"required through []", [](TZORAdvFieldDefs& D) { D[0]->SetRequired(false); }},
        {"bound through Find",
         [](TZORAdvFieldDefs& D) {
             TZORVariant V;
             V.SetDataAsSignedInt32(50);
             D.Find(QStringLiteral("score"))->SetMaxValue(V);
         }},
        {"mode through a const holder's pointer",
         [](TZORAdvFieldDefs& D) { static_cast<const TZORAdvFieldDefs&>(D).GetDef(1)->SetBLOBCompressionMode(1); }},
        {"definition added", [](TZORAdvFieldDefs& D) { D.Add(QStringLiteral("Extra"), aftString, 5); }},
        {"definition added empty", [](TZORAdvFieldDefs& D) { D.AddFieldDef()->SetName(QStringLiteral("New")); }},
        {"definition deleted", [](TZORAdvFieldDefs& D) { D.DeleteFieldDef(QStringLiteral("NOTES")); }},
        {"cleared", [](TZORAdvFieldDefs& D) { D.Clear(); }},
        {"room reserved, then a definition added",
         [](TZORAdvFieldDefs& D) {
             // Reserving changes nothing that Describe prints, so a definition is added afterwards
             // to make the edit visible.
             D.Reserve(10);
             D.Add(QStringLiteral("Extra"), aftInteger);
         }},
    };
    TZORAdvFieldDefs Expected;
    FillScores(Expected);
    const QString Original = Describe(Expected);
    // Each of the ten edits runs twice, once on the source and once on the copy, because either
    // side may be the one that has to part from the shared definitions.
    for (const TEdit& E : Edits)
        for (bool EditTheCopy : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1, editing the %2").arg(QLatin1String(E.Title), EditTheCopy ? "copy" : "source").toStdString());
            // Filling hands definitions out, so the filled list is copied into Source, which
            // then shares its copy with Copy.
            TZORAdvFieldDefs Filled, Source, Copy;
            FillScores(Filled);
            Source.Assign(Filled);
            Copy.Assign(Source);
            // Without this precondition the test would prove nothing: holders that never shared
            // would pass every check below.
            ASSERT_TRUE(Copy.SharesDefinitionsWith(Source));
            E.Edit(EditTheCopy ? Copy : Source);
            const TZORAdvFieldDefs& Edited = EditTheCopy ? Copy : Source;
            const TZORAdvFieldDefs& Other = EditTheCopy ? Source : Copy;
            // Sharing is checked before Describe reads the definitions through the holders, so the
            // answer reflects the edit alone.
            EXPECT_FALSE(Copy.SharesDefinitionsWith(Source));
            EXPECT_NE(Describe(Edited), Original);
            EXPECT_EQ(Describe(Other), Original);
        }
}

// A definition handed out before the list was assigned may still be edited through its pointer:
// the holder assigned from it gets definitions of its own.
TEST(AdvancedFieldDefs, PointerHandedOutBeforeAssignEditsOnlyItsHolder) {
    TZORAdvFieldDefs Source;
    FillScores(Source);
    const QString Original = Describe(Source);
    // Held is taken before the assignment and used after it, when Source is no longer asked for
    // anything and so gets no chance to part from a sharer. That is why Assign itself has to copy
    // here.
    TZORAdvFieldDef* Held = Source.GetDef(2);
    TZORAdvFieldDefs Copy, CopyOfCopy;
    Copy.Assign(Source);
    CopyOfCopy.Assign(Copy);
    EXPECT_FALSE(Copy.SharesDefinitionsWith(Source));
    // Copy has handed out nothing since it was filled, so assigning from it may share, unlike
    // assigning from Source.
    EXPECT_TRUE(CopyOfCopy.SharesDefinitionsWith(Copy));
    Held->SetName(QStringLiteral("Grade"));
    EXPECT_EQ(Source[2]->Name(), QStringLiteral("Grade"));
    EXPECT_EQ(Describe(Copy), Original);
    // The same through a definition added before the assignment.
    TZORAdvFieldDef* Added = Copy.AddFieldDef();
    TZORAdvFieldDefs Third;
    Third.Assign(Copy);
    Added->SetName(QStringLiteral("Late"));
    // Third copied the added definition while it still had no name, so the later "Late" must not
    // reach it. Position 3 is the fourth definition, behind the three from FillScores.
    EXPECT_EQ(Third[3]->Name(), QString());
    // CopyOfCopy shared with Copy until the definition was added there, and it must still show the
    // three original ones.
    EXPECT_EQ(Describe(CopyOfCopy), Original);
}

// Name, type, size and the required flag are the properties both forms have in common, so these
// four must survive the way there and back. CITY takes part with its wide string type, which must
// not come back as a plain string.
TEST(AdvancedFieldDefs, PlatformRoundTripKeepsNameTypeSizeRequired) {
    TFieldDefs People;
    FillPeople(People);
    TZORAdvFieldDefs Adv;
    Adv.Add(QStringLiteral("stale"), aftInteger);
    ConvertFieldDefsToAdvFieldDefs(People, Adv);
    ASSERT_EQ(Adv.Count(), 4);
    EXPECT_EQ(Adv[0]->DataType(), aftInteger);
    EXPECT_TRUE(Adv[0]->Required());
    EXPECT_EQ(Adv[1]->DataType(), aftString);
    EXPECT_EQ(Adv[1]->Size(), 40);
    EXPECT_EQ(Adv[3]->DataType(), aftBlob);

    TFieldDefs Back;
    ConvertAdvFieldDefsToFieldDefs(Adv, Back);
    ASSERT_EQ(Back.Count(), People.Count());
    for (int I = 0; I < People.Count(); ++I) {
        EXPECT_EQ(Back[I]->Name, People[I]->Name);
        EXPECT_EQ(Back[I]->DataType, People[I]->DataType);
        EXPECT_EQ(Back[I]->Size, People[I]->Size);
        EXPECT_EQ(Back[I]->Required(), People[I]->Required());
    }

    // The direct way from platform to engine form must agree with the way through the advanced
    // form, and it also sets the storage type: NAME becomes aftString, held as bftVarchar.
    TZORFieldDefs Engine;
    ConvertFieldDefsToZORFieldDefs(People, Engine);
    ASSERT_EQ(Engine.GetCount(), 4);
    EXPECT_EQ(Engine.GetDef(1)->AdvancedFieldType(), aftString);
    EXPECT_EQ(Engine.GetDef(1)->FieldSize(), 40);
    EXPECT_EQ(Engine.GetDef(1)->BaseFieldType(), bftVarchar);
}

namespace {

// Advanced definitions of a session table: an automatic key, a required name with a default, a
// bounded score and a compressed note.
void FillSessions(TZORAdvFieldDefs& Defs) {
    Defs.Add(QStringLiteral("ID"), aftAutoIncInteger, 0, true);
    Defs.Add(QStringLiteral("NAME"), aftString, 30, true);
    {
        TZORVariant value;
        value.SetDataAsAnsiString("anon");
        // Positions depend on the order of the calls: 1 is NAME here, and further down 0 is ID and
        // 3 is NOTE. A field inserted in between shifts them, along with the positions the tests
        // expect.
        Defs[1]->SetDefaultValue(value);
    }
    TZORAdvFieldDef* Score = Defs.AddFieldDef();
    Score->SetName(QStringLiteral("SCORE"));
    Score->SetDataType(aftInteger);
    {
        TZORVariant value;
        value.SetDataAsSignedInt32(0);
        Score->SetMinValue(value);
    }
    {
        TZORVariant value;
        value.SetDataAsSignedInt32(100);
        Score->SetMaxValue(value);
    }
    Defs.Add(QStringLiteral("NOTE"), aftMemo, 0, false, caZLIB, 2);
    // A block size of 0 stands for no choice; the engine definition must come out with 102400.
    Defs[3]->SetBLOBBlockSize(0);
    // Initial value and increment differ, so a conversion that swapped them would be noticed.
    Defs[0]->SetAutoincInitialValue(7);
    Defs[0]->SetAutoincIncrement(3);
    Defs[0]->SetAutoincCycled(true);
}

// Adds one index of each sort that matters for constraints: a primary one, a unique one and a
// plain one. The first two turn into constraints and the third must not.
void FillSessionIndexes(TZORIndexDefs& Indexes) {
    // Needed only because FillZORIndexDef looks up every index field in platform definitions; both
    // indexed names must be listed here.
    TFieldDefs Platform;
    Platform.Add(QStringLiteral("ID"), ftInteger);
    Platform.Add(QStringLiteral("NAME"), ftString, 30);
    FillZORIndexDef(*Indexes.AddCreated(), QStringLiteral("PK"), QStringLiteral("ID;NAME"), Platform, {}, {}, {},
                    false, ixPrimary | ixUnique);
    FillZORIndexDef(*Indexes.AddCreated(), QStringLiteral("UQ"), QStringLiteral("NAME"), Platform, {}, {}, {}, false,
                    ixUnique);
    FillZORIndexDef(*Indexes.AddCreated(), QStringLiteral("BYNAME"), QStringLiteral("NAME"), Platform, {}, {}, {},
                    false, {});
}

}  // namespace

// Constraints come from two sources, in a fixed order: first those of the fields, then those of
// the indexes. ID and NAME are required and give two ctNotNull, SCORE's bounds give a ctCheck, PK
// gives ctPK and UQ gives ctUnique. PK is flagged unique as well but yields only the one
// constraint.
TEST(AdvancedFieldDefs, EngineDefinitionsCarryConstraintsOfFieldsAndIndexes) {
    TZORAdvFieldDefs Adv;
    FillSessions(Adv);
    TZORIndexDefs Indexes;
    FillSessionIndexes(Indexes);
    TZORFieldDefs Engine;
    TZORConstraintDefs Constraints;
    Constraints.AddNotNull()->SetColumnName(QStringLiteral("stale"));
    ConvertAdvFieldDefsToZORFieldDefs(Adv, Engine, Indexes, false, Constraints);

    ASSERT_EQ(Engine.GetCount(), 4);
    const TZORFieldDef* Id = Engine.GetDef(0);
    EXPECT_EQ(Id->AutoincInitialValue(), 7);
    EXPECT_EQ(Id->AutoincIncrement(), 3);
    EXPECT_TRUE(Id->AutoincCycled());
    EXPECT_EQ(Engine.GetDef(1)->DefaultValue().GetDataAsAnsiString(), QByteArray("anon"));
    // The engine form keeps the algorithm as a plain number, where 1 corresponds to caZLIB.
    EXPECT_EQ(Engine.GetDef(3)->BLOBCompressionAlgorithm(), 1);
    EXPECT_EQ(Engine.GetDef(3)->BLOBCompressionMode(), 2);
    EXPECT_EQ(Engine.GetDef(3)->BLOBBlockSize(), 102400);

    std::vector<std::pair<TZORConstraintType, QString>> Seen;
    for (qint32 I = 0; I < Constraints.GetCount(); ++I)
        Seen.emplace_back(Constraints.GetDef(I)->ConstraintType(), Constraints.GetDef(I)->Name());
    const std::vector<TZORConstraintType> Kinds = {ctNotNull, ctNotNull, ctCheck, ctPK, ctUnique};
    ASSERT_EQ(Seen.size(), Kinds.size());
    for (size_t I = 0; I < Kinds.size(); ++I) EXPECT_EQ(Seen[I].first, Kinds[I]) << I;
    // Constraint names are built from the kind and the columns, joined by "$": PK over ID and NAME
    // becomes C_PK$ID$NAME. The index name is not part of it and is checked separately through
    // IndexName.
    EXPECT_EQ(Seen[3].second, QStringLiteral("C_PK$ID$NAME"));
    EXPECT_EQ(Seen[4].second, QStringLiteral("C_Unique$NAME"));
    // The static_cast fits only while position 3 holds the ctPK entry, so a change to the order in
    // Kinds has to be carried over to the positions used here and below.
    const auto* Pk = static_cast<const TZORConstraintDefPrimary*>(Constraints.GetDef(3));
    EXPECT_EQ(Pk->IndexName(), QStringLiteral("PK"));
    ASSERT_EQ(Pk->Columns().size(), 2u);
    EXPECT_EQ(Pk->Columns()[1].ColumnName, QStringLiteral("NAME"));
    const auto* Check = static_cast<const TZORConstraintDefCheck*>(Constraints.GetDef(2));
    EXPECT_EQ(Check->ColumnName(), QStringLiteral("SCORE"));
    EXPECT_EQ(Check->MinValue().GetDataAsSignedInt32(), 0);
    EXPECT_EQ(Check->MaxValue().GetDataAsSignedInt32(), 100);

    // A temporary table keeps only the index constraints.
    ConvertAdvFieldDefsToZORFieldDefs(Adv, Engine, Indexes, true, Constraints);
    // Of the five constraints the two ctNotNull and the ctCheck drop out. The same Constraints
    // object is used again, so this also shows that the earlier ones were cleared.
    ASSERT_EQ(Constraints.GetCount(), 2);
    EXPECT_EQ(Constraints.GetDef(0)->ConstraintType(), ctPK);
}

TEST(AdvancedFieldDefs, EngineDefinitionsReadBackIntoAdvancedAndPlatformForms) {
    TZORAdvFieldDefs Adv;
    FillSessions(Adv);
    TZORIndexDefs Indexes;
    FillSessionIndexes(Indexes);
    TZORFieldDefs Engine;
    TZORConstraintDefs Constraints;
    ConvertAdvFieldDefsToZORFieldDefs(Adv, Engine, Indexes, false, Constraints);
    // Gives the four fields the IDs 100 to 103, so the field at position 2 must read back as 102.
    for (qint32 I = 0; I < Engine.GetCount(); ++I) Engine.GetDef(I)->SetObjectID(100 + I);

    TZORAdvFieldDefs Back;
    // The first list says which fields to read, the second is the full set in which constraint
    // columns are looked up. Here they are the same.
    ConvertZORFieldDefsToAdvFieldDefs(Engine, Engine, Constraints, Back);
    ASSERT_EQ(Back.Count(), 4);
    EXPECT_EQ(Back[2]->ObjectID(), 102);
    EXPECT_TRUE(Back[0]->Required());
    EXPECT_TRUE(Back[1]->Required());
    EXPECT_FALSE(Back[2]->Required());
    EXPECT_EQ(Back[2]->MaxValue().GetDataAsSignedInt32(), 100);
    EXPECT_EQ(Back[1]->DefaultValue().GetDataAsAnsiString(), QByteArray("anon"));
    EXPECT_EQ(Back[1]->Size(), 30);
    EXPECT_EQ(Back[3]->BLOBCompressionAlgorithm(), caZLIB);
    EXPECT_EQ(Back[0]->AutoincInitialValue(), 7);

    // The platform form differs from the advanced one in the required flag: ID keeps it in Back
    // but loses it here, while NAME has it in both.
    TFieldDefs Platform;
    ConvertZORFieldDefsToFieldDefs(Engine, Constraints, Platform);
    ASSERT_EQ(Platform.Count(), 4);
    EXPECT_FALSE(Platform[0]->Required()) << "an automatic value needs no input";
    EXPECT_TRUE(Platform[1]->Required());
    EXPECT_EQ(Platform[1]->Size, 30);
    EXPECT_EQ(Platform[2]->Size, 0);
    EXPECT_EQ(Platform[3]->DataType, ftMemo);

    // Only a visible subset is read: constraints on hidden columns are passed over.
    TZORFieldDefs Visible;
    Visible.AddCreated()->Assign(Engine.GetDef(2));
    // The ctNotNull entries belong to ID and NAME, which Visible lacks but Engine knows, so they
    // are skipped without an error. SCORE's bounds still arrive, and Back shrinks from four
    // definitions to one.
    ConvertZORFieldDefsToAdvFieldDefs(Visible, Engine, Constraints, Back);
    ASSERT_EQ(Back.Count(), 1);
    EXPECT_EQ(Back[0]->MinValue().GetDataAsSignedInt32(), 0);
    EXPECT_FALSE(Back[0]->Required());
}

// A constraint column that is missing from the full field list is an error, unlike one that is
// merely hidden. The only field has ID 1 and the constraints point to 9: a ctNotNull then raises
// 30032 and a ctCheck 30031.
TEST(AdvancedFieldDefs, ReadingConstraintsOnUnknownColumnsFails) {
    TZORFieldDefs Engine;
    TZORFieldDef* Only = Engine.AddCreated();
    Only->SetName(QStringLiteral("A"));
    Only->SetObjectID(1);
    Only->SetFieldDefDataType(aftInteger, 0);
    TZORAdvFieldDefs Back;

    TZORConstraintDefs NotNull;
    NotNull.AddNotNull()->SetColumnObjectID(9);
    EXPECT_EQ(NativeError([&] { ConvertZORFieldDefsToAdvFieldDefs(Engine, Engine, NotNull, Back); }), 30032);
    EXPECT_TRUE(MessageOf([&] { ConvertZORFieldDefsToAdvFieldDefs(Engine, Engine, NotNull, Back); })
                    .startsWith(QStringLiteral("Field #9 not found")));
    TZORConstraintDefs Check;
    Check.AddCheck()->SetColumnObjectID(9);
    EXPECT_EQ(NativeError([&] { ConvertZORFieldDefsToAdvFieldDefs(Engine, Engine, Check, Back); }), 30031);
    TZORConstraintDefs Foreign;
    // A foreign key has no counterpart in the advanced form, so its kind alone is refused with
    // 30039; no column is set on it.
    Foreign.Add(new TZORConstraintDef(ctFK));
    EXPECT_EQ(NativeError([&] { ConvertZORFieldDefsToAdvFieldDefs(Engine, Engine, Foreign, Back); }), 30039);
}

// Strings, bytes and var-bytes need a size above 0, while a GUID passes with 0. The compression
// mode counts only with an algorithm: caZLIB refuses 0 and 10 and accepts 9, and caNone accepts 0.
// In Code, 0 means that no error is expected.
TEST(AdvancedFieldDefs, CheckRefusesDefinitionsNoTableCanHave) {
    struct TCase {
        const char* Title;
        TZORAdvancedFieldType Type;
        const char* Name;
        qint32 Size;
        TCompressionAlgorithm Algorithm;
        quint8 Mode;
        int Code;
    };
    const std::vector<TCase> Cases = {
        {"sound string", aftString, "A", 10, caNone, 0, 0},
        {"string of size 0", aftString, "A", 0, caNone, 0, 30453},
        {"bytes of negative size", aftBytes, "A", -1, caNone, 0, 30453},
        {"var-bytes of size 0", aftVarBytes, "A", 0, caNone, 0, 30453},
        {"guid takes its own size", aftGuid, "A", 0, caNone, 0, 0},
        {"unnamed field", aftInteger, "", 0, caNone, 0, 30499},
        {"zlib with mode 0", aftBlob, "A", 0, caZLIB, 0, 20257},
        {"zlib with mode 10", aftMemo, "A", 0, caZLIB, 10, 20257},
        {"zlib with mode 9", aftBlob, "A", 0, caZLIB, 9, 0},
        {"uncompressed mode 0", aftBlob, "A", 0, caNone, 0, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Title);
        TZORAdvFieldDefs Defs;
        // Add takes even impossible definitions without complaint, which is why it stands outside
        // NativeError; the refusal has to come from CheckAdvFieldDefs.
        Defs.Add(QString::fromLatin1(C.Name), C.Type, C.Size, false, C.Algorithm, C.Mode);
        EXPECT_EQ(NativeError([&] { CheckAdvFieldDefs(QStringLiteral("T"), Defs); }), C.Code);
    }
    TZORAdvFieldDefs Defs;
    Defs.Add(QStringLiteral("Title"), aftString, 0);
    EXPECT_TRUE(MessageOf([&] { CheckAdvFieldDefs(QStringLiteral("Docs"), Defs); })
                    .startsWith(QStringLiteral("Cannot create table 'Docs' with field: Title ")));
}

TEST(AdvancedDefinitionHelpers, NamesListsAndCompressionMapping) {
    QStringList List{QStringLiteral("old")};
    GetNamesList(List, QStringLiteral(" A , B;C ;"));
    // Commas and semicolons both separate, and names are trimmed. The final semicolon opens one
    // more, empty entry, so three names give four items, and "old" is gone.
    EXPECT_EQ(List, (QStringList{"A", "B", "C", ""}));
    GetNamesList(List, QStringLiteral("  "));
    // Text of blanks alone gives no entries at all, not a single empty one.
    EXPECT_TRUE(List.isEmpty());

    // Engine numbers 0 to 3 have a counterpart each; a number outside them, such as 7, falls back
    // to caNone instead of raising an error.
    const std::vector<std::pair<quint8, TCompressionAlgorithm>> Map = {
        {0, caNone}, {1, caZLIB}, {2, caBZIP}, {3, caPPM}, {7, caNone}};
    for (const auto& [Engine, Expected] : Map)
        EXPECT_EQ(ConvertZORCompressionAlgorithmToCompressionAlgorithm(Engine), Expected) << int(Engine);

    TFieldDefs People;
    FillPeople(People);
    // The lookup ignores letter case but compares whole names, so "photos" does not match PHOTO.
    EXPECT_TRUE(FindFieldInFieldDefs(People, QStringLiteral("photo")));
    EXPECT_FALSE(FindFieldInFieldDefs(People, QStringLiteral("photos")));
}

}  // namespace advanced_definitions_test
