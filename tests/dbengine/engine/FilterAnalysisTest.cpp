// Which parts of a filter become index conditions: the cases the analysis must take and the ones
// it must leave to the filter, the key values it writes, multi-column extension, and taking the
// chosen parts out of the filter and putting them back.
#include "dbengine/expr/ZORExpression.h"

#include "dbengine/EngineTestSupport.h"

#include "dbengine/core/ZORMetadata.h"
#include "dbengine/core/ZORTypes.h"
#include "dbengine/expr/ZORScanConditions.h"
#include "dbengine/expr/ZORExprNodes.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace filter_analysis_test {

namespace {

// A cursor over fields A, B, C (integers) and S (string of 10).
class TFieldsCursor : public enginetest::TStubCursor {
public:
    // The steps depend on each other: the definitions fix the offsets, the offsets fix the record
    // size, and the size must be known before the buffer is allocated. The cursor owns that buffer
    // until its destructor frees it.
    TFieldsCursor() {
        for (const char* name : {"A", "B", "C"}) Add(name, aftInteger, 0);
        Add("S", aftString, 10);
        FFieldDefs.RecalcFieldOffsets();
        FRecordBufferSize = FFieldDefs.GetMemoryRecordBufferSize();
        FCurrentRecordBuffer = AllocateRecordBuffer();
    }
    ~TFieldsCursor() override { FreeRecordBuffer(FCurrentRecordBuffer); }

private:
    void Add(const char* Name, TZORAdvancedFieldType Type, qint32 Size) {
        TZORFieldDef* def = FFieldDefs.AddCreated();
        def->SetName(QString::fromLatin1(Name));
        def->SetFieldDefDataType(Type, Size);
    }
};

// "NAME:F1,F2" with a column marked "-" descending and "~" case-insensitive ("AD:-A", "SCI:~S").
void AddIndexes(TZORIndexDefs& Defs, const QStringList& Specs, qint32 SessionOfTemporary = -1) {
    // Ids run from 101 in the order of the specs, so a test can recognise an index by its id.
    qint32 id = 100;
    for (const QString& spec : Specs) {
        TZORIndexDef* def = Defs.AddCreated();
        def->SetName(spec.section(u':', 0, 0));
        def->SetObjectID(++id);
        QStringList fields, asc, cases;
        // The descending mark is taken off before the case mark, so a column with both has to be
        // written "-~S". "AD:-A" becomes index AD on field A with DESC and CASE.
        for (QString column : spec.section(u':', 1).split(u',')) {
            asc << (column.startsWith(u'-') ? "DESC" : "ASC");
            if (column.startsWith(u'-')) column.remove(0, 1);
            cases << (column.startsWith(u'~') ? "NO_CASE" : "CASE");
            if (column.startsWith(u'~')) column.remove(0, 1);
            fields << column;
        }
        def->AssignByNames(fields, asc, cases);
        // A name starting with TMP makes the index temporary and ties it to the given session.
        if (def->Name().startsWith(u"TMP")) {
            def->SetTemporary(true);
            def->SetSessionID(SessionOfTemporary);
        }
    }
}

// A condition outside these five becomes "?", which matches no expected text and so fails the
// test.
QString OperatorText(TZORSearchCondition C) {
    switch (C) {
        case scEqual: return "=";
        case scLower: return "<";
        case scGreater: return ">";
        case scLowerEqual: return "<=";
        case scGreaterEqual: return ">=";
        default: return "?";
    }
}

// "INDEX op key1,key2" for each index condition.
QString Describe(const TZORScanSearchConditionArray& Conditions, const TZORIndexDefs& Defs,
                 const TZORFieldDefs& Fields) {
    // The array also holds the filter expressions themselves, which are skipped. A condition
    // stores the object id of its index, so the id is turned into a position before the definition
    // is fetched.
    QStringList out;
    for (const auto& c : Conditions.Items()) {
        if (c->Expression()) continue;
        const TZORIndexDef* def = Defs.GetIndexDef(Defs.GetDefNumberByObjectId(c->IndexID()));
        QStringList keys;
        // KeyFieldCount can be smaller than the number of index columns: "A = 1 AND C = 3" on an
        // index over A, B, C fills one key column, because B has no condition.
        for (qint32 k = 0; k < c->KeyFieldCount(); ++k) {
            const qint32 no = Fields.GetDefNumberByName(def->GetIndexColumn(k)->FieldName());
            const TZORFieldDef* f = Fields.GetDef(no);
            // The null flag is tested before the bytes, which say nothing about a null key.
            if (CheckNullFlag(no, c->KeyRecordBuffer())) {
                keys << "null";
            } else if (f->AdvancedFieldType() == aftInteger) {
                qint32 v;
                std::memcpy(&v, c->KeyRecordBuffer() + f->MemoryOffset(), 4);
                keys << QString::number(v);
            } else {
                keys << QString::fromLatin1(c->KeyRecordBuffer() + f->MemoryOffset());
            }
        }
        out << def->Name() + u' ' + OperatorText(c->Condition()) + u' ' + keys.join(u',');
    }
    return out.join(u"; ");
}

struct TAnalysisCase {
    const char* Filter;
    QStringList Indexes;
    const char* Expected;
};

// Each filter is parsed, added to the condition array and analysed against the case's indexes, and
// the conditions found are compared as text. An empty expected text means that the whole filter
// stays a filter.
TEST(FilterAnalysisTest, IndexConditionsFromFilters) {
    // A constant on the left turns the operator round, so "5 < A" gives IA > 5. A descending index
    // turns it round as well, because the condition follows index order. Ten characters fill field
    // S completely and are left to the filter, while nine are taken. An OR gives no condition,
    // since neither side has to hold for an accepted record.
    const std::vector<TAnalysisCase> cases = {
        {"A = 1 AND B > 2", {"IA:A", "IB:B"}, "IA = 1; IB > 2"},
        {"A = 1 OR B = 2", {"IA:A", "IB:B"}, ""},
        {"5 < A", {"IA:A"}, "IA > 5"},
        {"A > 5", {"IA:A"}, "IA > 5"},
        {"5 >= A", {"IA:A"}, "IA <= 5"},
        {"A <> 1", {"IA:A"}, ""},
        {"NOT (A = 1)", {"IA:A"}, ""},
        {"A = 1 AND (B = 2 OR C = 3)", {"IA:A", "IB:B", "IC:C"}, "IA = 1"},
        {"(A = 1 AND B = 2) AND C = 3", {"IC:C", "IA:A"}, "IC = 3; IA = 1"},
        {"S LIKE 'x%'", {"IS:S"}, ""},
        {"UPPER(S) = 'AB'", {"SCI:~S"}, "SCI = AB"},
        {"UPPER(S) = 'AB'", {"SCS:S"}, ""},
        {"UPPER(S) = 'ab'", {"SCI:~S"}, ""},
        {"LOWER(S) = 'ab'", {"SCI:~S"}, "SCI = ab"},
        {"S = 'ab'", {"SCI:~S", "SCS:S"}, "SCS = ab"},
        {"S = 'abcdefghi'", {"SCS:S"}, "SCS = abcdefghi"},
        {"S = 'abcdefghij'", {"SCS:S"}, ""},
        {"S = 'abcdefghijklm'", {"SCS:S"}, ""},
        {"A IS NOT NULL", {"IA:A"}, "IA > null"},
        {"A IS NULL", {"IA:A"}, "IA = null"},
        {"A > 5", {"AD:-A"}, "AD < 5"},
        {"A <= 5", {"AD:-A"}, "AD >= 5"},
        {"A = 1", {"IA:A", "IA2:A", "IB:B"}, "IA = 1; IA2 = 1"},
        // A key cast to the field's type must keep the constant's value.
        {"A > 2.5", {"IA:A"}, ""},
        {"A = 2.0", {"IA:A"}, "IA = 2"},
        {"A = 'x'", {"IA:A"}, ""},
        // Several columns: only equalities extend a condition, column by column.
        {"A = 1 AND B = 2", {"IAB:A,B"}, "IAB = 1,2"},
        {"B = 2 AND A = 1", {"IAB:A,B"}, "IAB = 1,2"},
        {"A > 1 AND B = 2", {"IAB:A,B"}, "IAB > 1"},
        {"A = 1 AND B > 2", {"IAB:A,B"}, "IAB = 1"},
        {"A = 1 AND B IS NULL", {"IAB:A,B"}, "IAB = 1,null"},
        {"A = 1 AND B = 2 AND C = 3", {"IABC:A,B,C"}, "IABC = 1,2,3"},
        {"A = 1 AND C = 3", {"IABC:A,B,C"}, "IABC = 1"},
        // A temporary index serves only the session that made it.
        {"A = 1", {"TMPA:A"}, ""},
    };
    for (const TAnalysisCase& test : cases) {
        SCOPED_TRACE(test.Filter);
        TFieldsCursor cursor;
        TZORIndexDefs defs;
        // The temporary index belongs to session 7 while the analysis below runs for session 1, so
        // TMPA must not be chosen.
        AddIndexes(defs, test.Indexes, 7);
        TZORExpression filter;
        filter.ParseForFilter(&cursor, QString::fromLatin1(test.Filter), false, false);
        TZORScanSearchConditionArray conditions;
        conditions.AddExpression(&filter);
        conditions.CreateIndexScanConditionsFromExpressions(&defs, 1);
        EXPECT_EQ(Describe(conditions, defs, cursor.FieldDefs()), QString::fromLatin1(test.Expected));
        for (const auto& c : conditions.Items()) {
            if (c->Expression()) continue;
            EXPECT_TRUE(c->CreatedFromExpression());
            // A key column comes from one comparison, so "A = 1 AND B = 2" on an index over A and
            // B has two parents for its two key columns.
            EXPECT_EQ(c->ParentExpressions().size(), size_t(c->KeyFieldCount()));
            EXPECT_EQ(c->ParentExpressionNodes().size(), size_t(c->KeyFieldCount()));
        }
    }
}

TEST(FilterAnalysisTest, TemporaryIndexOfTheSameSessionIsUsed) {
    TFieldsCursor cursor;
    TZORIndexDefs defs;
    // Here the index belongs to session 1, the one the analysis runs for.
    AddIndexes(defs, {"TMPA:A"}, 1);
    TZORExpression filter;
    filter.ParseForFilter(&cursor, "A = 4", false, false);
    TZORScanSearchConditionArray conditions;
    conditions.AddExpression(&filter);
    conditions.CreateIndexScanConditionsFromExpressions(&defs, 1);
    EXPECT_EQ(Describe(conditions, defs, cursor.FieldDefs()), "TMPA = 4");
}

TEST(FilterAnalysisTest, CaseInsensitiveFilterUsesCaseInsensitiveIndex) {
    TFieldsCursor cursor;
    TZORIndexDefs defs;
    AddIndexes(defs, {"SCS:S", "SCI:~S"});
    TZORExpression filter;
    // The filter is parsed as case-insensitive, so the case-sensitive SCS is passed over although
    // it comes first. The key keeps the constant as written, "Ab".
    filter.ParseForFilter(&cursor, "S = 'Ab'", true, false);
    TZORScanSearchConditionArray conditions;
    conditions.AddExpression(&filter);
    conditions.CreateIndexScanConditionsFromExpressions(&defs, 1);
    EXPECT_EQ(Describe(conditions, defs, cursor.FieldDefs()), "SCI = Ab");
}

// The record's values make the filter true or false; the tree is evaluated on the cursor's buffer.
bool Accepts(TZORExpression& Filter, TFieldsCursor& Cursor, qint32 A, qint32 B) {
    const TZORFieldDefs& f = Cursor.FieldDefs();
    // A and B are marked as filled, C and S as null.
    for (qint32 i = 0; i < f.GetCount(); ++i) SetNullFlag(i > 1, i, Cursor.FCurrentRecordBuffer);
    std::memcpy(Cursor.FCurrentRecordBuffer + f.GetDef(0)->MemoryOffset(), &A, 4);
    std::memcpy(Cursor.FCurrentRecordBuffer + f.GetDef(1)->MemoryOffset(), &B, 4);
    // Extraction can take out the whole filter, as with "A = 1". An empty filter accepts every
    // record, and this has to be tested before a result is asked for.
    return Filter.IsEmpty() || Filter.GetResult();
}

TEST(FilterAnalysisTest, ExtractingAndReturningChosenConditionsRestoresTheFilter) {
    TFieldsCursor cursor;
    TZORIndexDefs defs;
    AddIndexes(defs, {"IA:A", "IB:B"});
    // The condition on A stands first, alone, and between two conditions on B, so that it is taken
    // out of and put back into different places of the tree.
    for (const char* text : {"A = 1 AND B > 2", "A = 1", "B > 2 AND A = 1 AND B < 9"}) {
        SCOPED_TRACE(text);
        TZORExpression filter;
        filter.ParseForFilter(&cursor, QString::fromLatin1(text), false, false);
        TZORScanSearchConditionArray conditions;
        conditions.AddExpression(&filter);
        conditions.CreateIndexScanConditionsFromExpressions(&defs, 1);
        std::vector<std::pair<int, int>> rows;
        // The 48 records have A from 0 to 3 and B from 0 to 11, which covers both sides of the
        // limits 1, 2 and 9. Their results are noted before anything is extracted.
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 12; ++b) rows.push_back({a, b});
        std::vector<bool> before;
        for (auto [a, b] : rows) before.push_back(Accepts(filter, cursor, a, b));

        // The condition on A is chosen.
        qint32 start = -1, end = -1;
        // IA was added first and therefore has id 101. An end of -1 means that no second condition
        // is chosen.
        for (qint32 i = 0; i < conditions.Count(); ++i)
            if (conditions.Items()[size_t(i)]->IndexID() == 101) start = i;
        ASSERT_NE(start, -1);
        conditions.ExtractChosenConditionsFromExpressions(start, end);
        // What is left no longer tests A.
        EXPECT_EQ(Accepts(filter, cursor, 0, 5), Accepts(filter, cursor, 1, 5));
        // B = 5 satisfies both B > 2 and B < 9, so with the test on A gone the record with A = 0
        // is accepted.
        EXPECT_TRUE(Accepts(filter, cursor, 0, 5));
        // Gets the same pair of numbers as the extraction, so that exactly the parts taken out go
        // back.
        conditions.ReturnExtractedConditionsToExpressions(start, end);
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(Accepts(filter, cursor, rows[i].first, rows[i].second), before[i]) << i;
    }
}

TEST(FilterAnalysisTest, UnusedDerivedConditionsGoWhileChosenNumbersFollow) {
    TFieldsCursor cursor;
    TZORIndexDefs defs;
    AddIndexes(defs, {"IA:A", "IB:B", "IC:C"});
    TZORExpression filter;
    filter.ParseForFilter(&cursor, "A = 1 AND B = 2 AND C = 3", false, false);
    TZORScanSearchConditionArray conditions;
    conditions.AddExpression(&filter);
    conditions.CreateIndexScanConditionsFromExpressions(&defs, 1);
    // The filter itself is item 0, followed by one derived condition for each of the three
    // indexes.
    ASSERT_EQ(conditions.Count(), 4);
    // The id is kept because the position changes when other conditions are removed.
    const qint32 chosenIndex = conditions.Items()[3]->IndexID();
    qint32 start = 3, end = -1;
    // Both numbers are passed by reference and adjusted. Items 1 and 2 are derived and not chosen,
    // so they go and the chosen one moves from 3 to 1. The -1 for no second condition stays, and
    // the filter stays at 0.
    conditions.RemoveUnusedConditionsCreatedFromExpressions(start, end);
    ASSERT_EQ(conditions.Count(), 2);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, -1);
    EXPECT_EQ(conditions.Items()[size_t(start)]->IndexID(), chosenIndex);
    EXPECT_EQ(conditions.Items()[0]->Expression(), &filter);
}

}  // namespace

}  // namespace filter_analysis_test
