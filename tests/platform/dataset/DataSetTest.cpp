/*
 * Pins down the behaviour that callers of TDataSet rely on, using TMemDataSet over an in-memory
 * table: navigation, editing and its events, bookmarks, searching, fields and blobs, filters, and
 * the links that feed grids and detail sets. The fixture leaves the data set closed, so a test can
 * change definitions, add its own fields or set properties before Open(). Edits live in the data
 * set until Post(), so tests compare the field's value with the stored row to tell the two apart.
 * A second data set on the same table plays another session. CountingLink takes the place of a
 * grid and shows what notices and which window of records one would get.
 */
#include "MemDataSet.h"

#include "platform/dataset/DataSource.h"

#include "support/TempDir.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace data_set_test {

namespace {

// Five records with ages 20 to 24 and scores 0 to 6 in steps of 1.5; NOTE and DATA start out null.
// A call makes a new table, so two data sets share rows only if they are given the same pointer.
std::shared_ptr<MemTable> PeopleTable() {
    auto table = std::make_shared<MemTable>();
    table->Defs = {TFieldDef(QStringLiteral("NAME"), ftString, 20, false, 1),
                   TFieldDef(QStringLiteral("AGE"), ftInteger, 0, false, 2),
                   TFieldDef(QStringLiteral("SCORE"), ftFloat, 0, false, 3),
                   TFieldDef(QStringLiteral("NOTE"), ftMemo, 0, false, 4),
                   TFieldDef(QStringLiteral("DATA"), ftBlob, 0, false, 5)};
    const char* names[] = {"Adams", "Baker", "Clark", "Smithers", "Evans"};
    for (int i = 0; i < 5; ++i)
        table->AddRow({QString::fromLatin1(names[i]), 20 + i, 1.5 * i, QVariant(), QVariant()});
    return table;
}

// Keeps the table beside the data set, so that a test can look at stored rows or change them
// without going through the data set.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        table = PeopleTable();
        ds = std::make_unique<TMemDataSet>(table);
        ds->SetName(QStringLiteral("People"));
    }

    // Reads through the field, so it gives the value of an open edit, or of the row a link has
    // made active, and not necessarily the stored one.
    QString Name() const { return ds->FieldByName(QStringLiteral("NAME"))->AsString(); }

    // Hooks every event so that a test can compare the order against what callers rely on.
    void RecordEvents() {
        // The data set writes its own Internal steps to the same list as the handlers below, which
        // puts both into one sequence that can be compared.
        ds->Log = &log;
        // Builds a handler that logs one name. It keeps the bare pointer, so the name must be a
        // string literal, which lives as long as the program.
        auto note = [this](const char* what) {
            return [this, what](TDataSet*) { log.append(QString::fromLatin1(what)); };
        };
        ds->BeforeOpen = note("BeforeOpen");
        ds->AfterOpen = note("AfterOpen");
        ds->BeforeClose = note("BeforeClose");
        ds->AfterClose = note("AfterClose");
        ds->BeforeInsert = note("BeforeInsert");
        ds->AfterInsert = note("AfterInsert");
        ds->BeforeEdit = note("BeforeEdit");
        ds->AfterEdit = note("AfterEdit");
        ds->BeforePost = note("BeforePost");
        ds->AfterPost = note("AfterPost");
        ds->BeforeCancel = note("BeforeCancel");
        ds->AfterCancel = note("AfterCancel");
        ds->BeforeDelete = note("BeforeDelete");
        ds->AfterDelete = note("AfterDelete");
        ds->BeforeScroll = note("BeforeScroll");
        ds->AfterScroll = note("AfterScroll");
        ds->OnNewRecord = note("OnNewRecord");
    }

    // The log outlives the data set, whose closing still reports events.
    QStringList log;
    std::shared_ptr<MemTable> table;
    std::unique_ptr<TMemDataSet> ds;
};

// A link that counts what it hears, standing in for a grid.
class CountingLink : public TDataLink {
public:
    // Change notices are counted apart from activations; actives goes up on closing as well as on
    // opening.
    int changes = 0;
    int actives = 0;
    QList<TField*> records;

protected:
    void ActiveChanged() override { ++actives; }
    void DataSetChanged() override { ++changes; }
    void RecordChanged(TField* Field) override { records.append(Field); }
};

// ---------------------------------------------------------------------------------------------
// Navigation

TEST_F(DataSetTest, WalksForwardAndBackwardThroughAllRecords) {
    ds->Open();
    QStringList forward;
    // Eof turns true only when Next() finds nothing further, not on arriving at the last record,
    // so the loop handles Evans before it ends.
    for (ds->First(); !ds->Eof(); ds->Next()) forward << Name();
    EXPECT_EQ(forward, QStringList({"Adams", "Baker", "Clark", "Smithers", "Evans"}));
    EXPECT_EQ(Name(), "Evans");  // Next at the end stays on the last record

    QStringList backward;
    // The mirror image: Bof turns true when Prior() fails to move, so Adams is still collected.
    for (ds->Last(); !ds->Bof(); ds->Prior()) backward << Name();
    EXPECT_EQ(backward, QStringList({"Evans", "Smithers", "Clark", "Baker", "Adams"}));
    EXPECT_EQ(Name(), "Adams");
}

TEST_F(DataSetTest, MoveByStopsAtEitherEndAndReportsTheDistanceMoved) {
    struct Case {
        int start;  // record number to start from
        int distance;
        int moved;
        const char* name;
        bool bof;
        bool eof;
    };
    // The distance returned is the one actually moved. From record 1, a step of 10 passes four
    // records, stops at Evans and sets Eof; from record 3, a step of -2 lands exactly on Adams and
    // leaves Bof false, because nothing was cut short.
    const Case cases[] = {
        {1, 2, 2, "Clark", false, false},   {1, 10, 4, "Evans", false, true},
        {5, -10, -4, "Adams", true, false}, {3, -2, -2, "Adams", false, false},
        {3, 0, 0, "Clark", false, false},   {5, 1, 0, "Evans", false, true},
    };
    ds->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " distance " << c.distance);
        ds->First();
        ds->MoveBy(c.start - 1);
        // MoveBy(4) lands on the last record without setting Eof, so one more step is needed. The
        // case with distance -10 then also shows that moving away clears Eof.
        if (c.start == 5) ds->Next();  // reach the end so that Eof is set
        EXPECT_EQ(ds->MoveBy(c.distance), c.moved);
        EXPECT_EQ(Name(), c.name);
        EXPECT_EQ(ds->Bof(), c.bof);
        EXPECT_EQ(ds->Eof(), c.eof);
    }
}

TEST_F(DataSetTest, RecordWindowOfAGridKeepsTheCurrentRecordVisible) {
    TDataSource source(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    // The window holds three of the five records, so the walk below has to scroll it.
    link.SetBufferCount(3);
    ds->Open();
    EXPECT_EQ(link.actives, 1);
    EXPECT_EQ(link.RecordCount(), 3);
    QStringList seen;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        // The active record is a position within the window, 0 to 2, and not a record number.
        ASSERT_GE(link.ActiveRecord(), 0);
        ASSERT_LT(link.ActiveRecord(), 3);
        seen << Name();
    }
    EXPECT_EQ(seen.size(), 5);
    // A grid paints other rows by moving the link's active record, then puts it back.
    ds->First();
    // This changes which buffered record the fields read from; the data set's cursor stays where
    // it is. After First() the window holds Adams, Baker and Clark, so position 2 is Clark.
    link.SetActiveRecord(2);
    EXPECT_EQ(Name(), "Clark");
    link.SetActiveRecord(0);
    EXPECT_EQ(Name(), "Adams");
    ds->Last();
    EXPECT_EQ(link.ActiveRecord(), 2);
    // Goes from record 5 to record 1, further than the window reaches, so it has to be filled
    // again from the top.
    ds->MoveBy(-4);
    EXPECT_EQ(Name(), "Adams");
    EXPECT_EQ(link.ActiveRecord(), 0);
}

TEST_F(DataSetTest, EmptyDataSetIsAtBothEnds) {
    table->Rows.clear();
    ds->Open();
    EXPECT_TRUE(ds->IsEmpty());
    EXPECT_TRUE(ds->Bof());
    EXPECT_TRUE(ds->Eof());
    // Moving in an empty data set is no error; it reports a distance of 0. Its fields exist and
    // read as null.
    EXPECT_EQ(ds->MoveBy(1), 0);
    EXPECT_TRUE(ds->FieldByName("NAME")->IsNull());
    EXPECT_EQ(ds->RecordCount(), 0);
}

TEST_F(DataSetTest, RecNoFollowsTheRecordAndIsMinusOneWhileInserting) {
    ds->Open();
    ds->First();
    EXPECT_EQ(ds->RecNo(), 1);
    ds->MoveBy(3);
    EXPECT_EQ(ds->RecNo(), 4);
    ds->Insert();
    // A record being inserted has no place in the table yet. Cancelling returns to the record that
    // was current before, number 4.
    EXPECT_EQ(ds->RecNo(), -1);
    ds->Cancel();
    EXPECT_EQ(ds->RecNo(), 4);
    ds->SetRecNo(2);
    EXPECT_EQ(Name(), "Baker");
}

TEST_F(DataSetTest, RecordCountHonoursTheFilter) {
    ds->Open();
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->SetOnFilterRecord(
        [](TDataSet* d, bool& accept) { accept = d->FieldByName("AGE")->AsInteger() % 2 == 0; });
    // The handler and the switch are separate: the handler takes effect once Filtered is on. The
    // even ages 20, 22 and 24 then leave three records.
    EXPECT_EQ(ds->RecordCount(), 5);  // a handler alone does not filter
    ds->SetFiltered(true);
    EXPECT_EQ(ds->RecordCount(), 3);
    EXPECT_EQ(Name(), "Adams");
    // Baker, aged 21, is skipped, so one step goes from Adams to Clark.
    ds->Next();
    EXPECT_EQ(Name(), "Clark");
    ds->SetFiltered(false);
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(DataSetTest, ClosedDataSetRefusesNavigationWithThePlatformMessage) {
    // The message starts with the name given in SetUp().
    EXPECT_EQ(MessageOf([&] { ds->First(); }), "People: Cannot perform this operation on a closed dataset");
}

// ---------------------------------------------------------------------------------------------
// Editing

TEST_F(DataSetTest, EditAndPostRunEventsInOrderAndStoreTheValue) {
    ds->Open();
    RecordEvents();
    ds->First();
    // Drops what First() logged, so the list starts at the edit.
    log.clear();
    ds->Edit();
    EXPECT_EQ(ds->State(), dsEdit);
    ds->FieldByName("NAME")->SetAsString("Abbott");
    EXPECT_TRUE(ds->Modified());
    ds->Post();
    // Before handlers run ahead of the internal step and After handlers behind it. Neither Edit()
    // nor Post() leaves the record, so no scroll events appear.
    EXPECT_EQ(log, QStringList({"BeforeEdit", "InternalEdit", "AfterEdit", "BeforePost", "InternalPost",
                                "AfterPost"}));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(table->Rows[0].Values[0].toString(), "Abbott");
    EXPECT_EQ(Name(), "Abbott");
}

TEST_F(DataSetTest, InsertAppendDeleteAndCancelRunEventsInOrder) {
    ds->Open();
    ds->First();
    RecordEvents();
    // The cases run in this order on one data set, each starting from the state the one before it
    // left: cancel ends the insert, post stores the append, and delete removes the posted record.
    struct Case {
        const char* what;
        std::function<void(TDataSet&)> act;
        QStringList expected;
    };
    const Case cases[] = {
        {"insert",
         [](TDataSet& d) { d.Insert(); },
         {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"cancel", [](TDataSet& d) { d.Cancel(); }, {"BeforeCancel", "InternalCancel", "AfterCancel"}},
        {"append",
         [](TDataSet& d) { d.Append(); },
         {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll"}},
        {"post",
         [](TDataSet& d) { d.FieldByName("NAME")->SetAsString("Fox"), d.Post(); },
         {"BeforePost", "InternalPost", "AfterPost"}},
        {"delete",
         [](TDataSet& d) { d.Delete(); },
         {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        c.act(*ds);
        EXPECT_EQ(log, c.expected);
    }
    EXPECT_EQ(table->Rows.size(), 5u);  // appended Fox, then deleted it
}

TEST_F(DataSetTest, CancelRestoresTheValuesAsTheyWere) {
    ds->Open();
    ds->MoveBy(2);
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Changed");
    ds->FieldByName("AGE")->Clear();
    // While an edit is open, OldValue() still gives the value as it was read.
    EXPECT_EQ(ds->FieldByName("NAME")->OldValue().toString(), "Clark");
    ds->Cancel();
    EXPECT_EQ(Name(), "Clark");
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 22);
    EXPECT_EQ(table->Rows[2].Values[0].toString(), "Clark");
}

TEST_F(DataSetTest, InsertPutsTheRecordBeforeTheCurrentOneAndAppendAtTheEnd) {
    ds->Open();
    ds->MoveBy(1);  // Baker
    ds->Insert();
    ds->FieldByName("NAME")->SetAsString("Ahmed");
    ds->Post();
    EXPECT_EQ(Name(), "Ahmed");
    EXPECT_EQ(ds->RecNo(), 2);
    ds->Next();
    EXPECT_EQ(Name(), "Baker");
    ds->Append();
    ds->FieldByName("NAME")->SetAsString("Young");
    ds->Post();
    EXPECT_EQ(Name(), "Young");
    // Five records, plus Ahmed and Young, make seven, and an append goes last.
    EXPECT_EQ(ds->RecNo(), 7);
    // Appends, fills the fields in their order and posts in one call; fields without a value in
    // the list are left out.
    ds->AppendRecord({"Zimmer", 99});
    EXPECT_EQ(Name(), "Zimmer");
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 99);
    EXPECT_EQ(table->Rows.size(), 8u);
}

TEST_F(DataSetTest, WritingOutsideEditStatesFailsWithThePlatformMessage) {
    ds->Open();
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"post in browse state", [&] { ds->Post(); }},
        {"field assignment in browse state", [&] { ds->FieldByName("NAME")->SetAsString("X"); }},
        {"blob write stream in browse state",
         [&] { ds->CreateBlobStream(ds->FieldByName("DATA"), bmWrite); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Posting, assigning and opening a write stream are refused with one and the same message,
        // and none of them opens an edit on its own.
        EXPECT_EQ(MessageOf(c.act), "People: Dataset not in edit or insert mode");
    }
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(DataSetTest, RequiredFieldMustHaveAValueBeforePosting) {
    // Set on the table's definition before opening, because the fields are created from the
    // definitions at Open().
    table->Defs[0].SetRequired(true);
    ds->Open();
    ds->Append();
    ds->FieldByName("AGE")->SetAsInteger(5);
    // The check runs at the post and not while filling in, so AGE can be set first. A failed post
    // keeps the insert open with what was entered.
    EXPECT_EQ(MessageOf([&] { ds->Post(); }), "People: Field 'NAME' must have a value");
    EXPECT_EQ(ds->State(), dsInsert);  // the user can still fill it in
    ds->FieldByName("NAME")->SetAsString("Kim");
    ds->Post();
    EXPECT_EQ(table->Rows.size(), 6u);
}

TEST_F(DataSetTest, PostErrorHandlerCanRetryOrAbort) {
    table->Defs[0].SetRequired(true);
    ds->Open();
    ds->Append();
    int calls = 0;
    // The handler supplies the missing name and asks for a retry. The second attempt succeeds, so
    // the handler runs once.
    ds->OnPostError = [&](TDataSet* d, EDatabaseError&, TDataAction& action) {
        ++calls;
        d->FieldByName("NAME")->SetAsString("Fixed");
        action = daRetry;
    };
    ds->Post();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(table->Rows.back().Values[0].toString(), "Fixed");

    ds->Append();
    ds->OnPostError = [](TDataSet*, EDatabaseError&, TDataAction& action) { action = daAbort; };
    // Aborting ends Post() with an exception type of its own, and the insert stays open as after a
    // plain failure.
    EXPECT_THROW(ds->Post(), EDatabaseAbort);
    EXPECT_EQ(ds->State(), dsInsert);
}

TEST_F(DataSetTest, ReadOnlyDataSetAndFieldRefuseChanges) {
    ds->ReadOnly = true;
    ds->Open();
    EXPECT_EQ(MessageOf([&] { ds->Edit(); }), "People: Cannot modify a read-only dataset");
    // The data set is closed before its read-only switch is changed and opened again afterwards.
    ds->Close();
    ds->ReadOnly = false;
    ds->Open();
    ds->FieldByName("AGE")->SetReadOnly(true);
    // With just the field read-only the edit itself opens; the refusal comes at the assignment.
    ds->Edit();
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("AGE")->SetAsInteger(1); }),
              "People: Field 'AGE' cannot be modified");
}

TEST_F(DataSetTest, DeletingTheLastRecordMovesToTheNewLast) {
    ds->Open();
    ds->Last();
    ds->Delete();
    // Nothing follows a deleted last record, so the cursor falls back to the one before it.
    EXPECT_EQ(Name(), "Smithers");
    while (!ds->IsEmpty()) ds->Delete();
    EXPECT_TRUE(ds->Eof());
    // On an empty data set Delete() throws instead of doing nothing, so callers have to check
    // first.
    EXPECT_THROW(ds->Delete(), EDatabaseError);
}

TEST_F(DataSetTest, NestedDisableControlsNeedsAsManyEnables) {
    TDataSource source(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    ds->Open();
    // Opening has already sent notices, so counting starts from here.
    link.changes = 0;
    ds->DisableControls();
    ds->DisableControls();
    ds->Next();
    ds->EnableControls();
    EXPECT_TRUE(ds->ControlsDisabled());
    ds->Next();
    // One enable has matched one of the two disables, so both moves so far went unreported.
    EXPECT_EQ(link.changes, 0);
    ds->EnableControls();
    EXPECT_FALSE(ds->ControlsDisabled());
    EXPECT_EQ(link.changes, 1);  // one catch-up notice
    ds->EnableControls();        // an extra enable does not go below zero
    ds->DisableControls();
    // Had the extra enable pushed the counter below zero, this single disable would only bring it
    // back to zero and controls would count as enabled.
    EXPECT_TRUE(ds->ControlsDisabled());
}

TEST_F(DataSetTest, ClosingWithControlsDisabledStillDeactivatesLinks) {
    TDataSource source(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    ds->Open();
    ds->DisableControls();
    ds->Close();
    // Closing goes through to the link even with controls disabled, since a link that still
    // counted as active would show records that are gone.
    EXPECT_FALSE(link.Active());
    ds->Open();
    EXPECT_FALSE(link.Active());  // reopening waits for the enable
    ds->EnableControls();
    EXPECT_TRUE(link.Active());
    // One activation each for the first open, the close, and the enable that makes up for the
    // second open.
    EXPECT_EQ(link.actives, 3);
}

TEST_F(DataSetTest, DataSourceReportsStateAndFieldChanges) {
    TDataSource source(ds.get());
    QList<TDataSetState> states;
    QList<TField*> changed;
    source.OnStateChange = [&](TDataSource* s) { states.append(s->State()); };
    source.OnDataChange = [&](TDataSource*, TField* f) { changed.append(f); };
    ds->Open();
    ds->Edit();
    TField* name = ds->FieldByName("NAME");
    name->SetAsString("Q");
    ds->Cancel();
    ds->Close();
    // One entry per change of state: open, edit, cancel, close. The assignment in between is a
    // data change and adds none.
    EXPECT_EQ(states, QList<TDataSetState>({dsBrowse, dsEdit, dsBrowse, dsInactive}));
    EXPECT_TRUE(changed.contains(name));
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

TEST_F(DataSetTest, BookmarksSurviveNavigation) {
    ds->Open();
    ds->MoveBy(3);
    const TBookmark mark = ds->GetBookmark();
    ds->First();
    ds->Last();
    ds->GotoBookmark(mark);
    EXPECT_EQ(Name(), "Smithers");
}

TEST_F(DataSetTest, BookmarkIsInvalidAfterTheRecordWasDeletedElsewhere) {
    ds->Open();
    ds->MoveBy(1);
    const TBookmark mark = ds->GetBookmark();
    EXPECT_TRUE(ds->BookmarkValid(mark));
    // A second data set on the same rows acts as another session. Its delete reaches the shared
    // table, but the first data set is not told.
    TMemDataSet other(table);
    other.Open();
    other.MoveBy(1);
    other.Delete();
    EXPECT_FALSE(ds->BookmarkValid(mark));
    EXPECT_EQ(Name(), "Baker");  // still shown as it was read
    // The buffered copy can still be shown, but going to the bookmark needs the record in the
    // table, so it throws.
    EXPECT_THROW(ds->GotoBookmark(mark), EDatabaseError);
}

TEST_F(DataSetTest, CompareBookmarksOrdersRecordsAndTreatsMissingOnes) {
    ds->Open();
    const TBookmark first = ds->GetBookmark();
    ds->Last();
    const TBookmark last = ds->GetBookmark();
    struct Case {
        TBookmark a, b;
        int expected;
    };
    // Two empty bookmarks are equal, and an empty one sorts after a real one.
    const Case cases[] = {{first, last, -1}, {last, first, 1}, {first, first, 0},
                          {{}, {}, 0},       {{}, first, 1},   {first, {}, -1}};
    for (const Case& c : cases) EXPECT_EQ(ds->CompareBookmarks(c.a, c.b), c.expected);
}

// ---------------------------------------------------------------------------------------------
// Searching

TEST_F(DataSetTest, LocateHonoursCaseAndPartialKeyOptions) {
    struct Case {
        QVariant key;
        TLocateOptions options;
        bool found;
    };
    // Without options the whole value must match in its exact case. Each option loosens one of the
    // two, and "smi" needs both.
    const Case cases[] = {
        {"Smith", {}, false},
        {"Smith", loPartialKey, true},
        {"smithers", {}, false},
        {"smithers", loCaseInsensitive, true},
        {"smi", TLocateOptions(loCaseInsensitive) | loPartialKey, true},
        {"Smithers", {}, true},
    };
    ds->Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toString().toStdString() + " " + std::to_string(c.options.toInt()));
        ds->First();
        EXPECT_EQ(ds->Locate("NAME", c.key, c.options), c.found);
        // A failed search leaves the cursor where it was, on Adams.
        EXPECT_EQ(Name(), c.found ? "Smithers" : "Adams");
    }
}

TEST_F(DataSetTest, LocateOnSeveralFieldsComparesInTheFieldsTypes) {
    ds->Open();
    // The key "22" is text while AGE is an integer; it matches because the comparison is made in
    // the field's type.
    EXPECT_TRUE(ds->Locate("NAME;AGE", QVariantList({"Clark", "22"}), {}));
    EXPECT_EQ(ds->RecNo(), 3);
    // Clark exists and so does 23, but that age belongs to Smithers. All keys must match within
    // one record.
    EXPECT_FALSE(ds->Locate("NAME;AGE", QVariantList({"Clark", 23}), {}));
    EXPECT_EQ(ds->RecNo(), 3);
    // Two fields need two values; a shorter list is an error and not a partial search.
    EXPECT_THROW(ds->Locate("NAME;AGE", QVariantList({"Clark"}), {}), EDatabaseError);
}

TEST_F(DataSetTest, LookupReturnsValuesWithoutMovingOrScrolling) {
    ds->Open();
    ds->MoveBy(1);
    RecordEvents();
    log.clear();
    EXPECT_EQ(ds->Lookup("NAME", "Evans", "AGE").toInt(), 24);
    // One result field gives a plain value, several give a list in the order asked for. Clark's
    // score is 1.5 * 2 = 3.0.
    EXPECT_EQ(ds->Lookup("AGE", 22, "NAME;SCORE"), QVariant(QVariantList({"Clark", 3.0})));
    EXPECT_TRUE(ds->Lookup("NAME", "Nobody", "AGE").isNull());
    EXPECT_TRUE(log.isEmpty()) << log.join(',').toStdString();
    EXPECT_EQ(Name(), "Baker");
    // The step to Clark shows that the lookups also left the reading position at Baker, not just
    // the displayed name.
    ds->Next();
    EXPECT_EQ(Name(), "Clark");
}

TEST_F(DataSetTest, FindNextUsesTheFilterTextWithoutFilteringTheDataSet) {
    ds->Open();
    // Only the text is set; Filtered stays off, so the Find calls use the expression while the
    // count further down remains 5.
    ds->SetFilter("NAME = 'S*'");
    EXPECT_TRUE(ds->FindFirst());
    EXPECT_EQ(Name(), "Smithers");
    // No later name begins with S. The search fails, Found() turns false and the cursor stays on
    // the last match.
    EXPECT_FALSE(ds->FindNext());
    EXPECT_FALSE(ds->Found());
    EXPECT_EQ(Name(), "Smithers");
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->SetFilter("AGE = 21");
    EXPECT_TRUE(ds->FindLast());
    EXPECT_EQ(Name(), "Baker");
    ds->First();
    ds->Next();
    ds->Next();
    // The cursor is on Clark, so the search runs backwards and meets Baker, aged 21.
    EXPECT_TRUE(ds->FindPrior());
    EXPECT_EQ(Name(), "Baker");
}

// ---------------------------------------------------------------------------------------------
// Fields

TEST_F(DataSetTest, FieldByNameIgnoresCaseAndNamesAMissingField) {
    ds->Open();
    EXPECT_EQ(ds->FieldByName("name"), ds->FindField("NAME"));
    // FindField() answers null for an unknown name, where FieldByName() throws and names the
    // field.
    EXPECT_EQ(ds->FindField("Missing"), nullptr);
    EXPECT_EQ(MessageOf([&] { ds->FieldByName("Missing"); }), "People: Field 'Missing' not found");
}

TEST_F(DataSetTest, BlobStreamWritesAndReadsBackTenMegabytes) {
    QByteArray data(10 * 1024 * 1024, '\0');
    // 131 * i alone repeats after 256 bytes, which would make all 65536-byte chunks alike. The i /
    // 977 term shifts the pattern by about 67 from one chunk to the next, so a chunk lost or put
    // in the wrong place is noticed.
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    ds->Open();
    TField* blob = ds->FieldByName("DATA");
    ds->Edit();
    {
        // The stream hands over its data when it is destroyed, so it has to go out of scope before
        // the post.
        std::unique_ptr<QIODevice> out = ds->CreateBlobStream(blob, bmWrite);
        // 10 MiB is exactly 160 chunks of 65536 bytes, so the last write does not run past the
        // end.
        for (qsizetype at = 0; at < data.size(); at += 65536)
            ASSERT_EQ(out->write(data.constData() + at, 65536), 65536);
    }
    ds->Post();
    // Leaves the record and comes back, so that the value is read from the stored row.
    ds->Last();
    ds->First();
    std::unique_ptr<QIODevice> in = ds->CreateBlobStream(blob, bmRead);
    EXPECT_EQ(in->size(), data.size());
    // Compared as a plain condition, so that a failure does not print ten megabytes.
    EXPECT_TRUE(in->readAll() == data);
}

TEST_F(DataSetTest, WriteStreamReplacesTheWholeValue) {
    ds->Open();
    auto* blob = dynamic_cast<TBlobField*>(ds->FieldByName("DATA"));
    ds->Edit();
    blob->SetAsBytes(QByteArray(10, 'x'));
    {
        std::unique_ptr<QIODevice> out = ds->CreateBlobStream(blob, bmWrite);
        // Three bytes go over a value of ten. The result must be just these three, with none of
        // the old bytes behind them.
        out->write("abc", 3);
    }
    EXPECT_EQ(blob->AsBytes(), QByteArray("abc"));
    EXPECT_TRUE(blob->Modified);
}

TEST_F(DataSetTest, WriteStreamOutlivingTheEditIsReportedAndWritesNothing) {
    std::vector<std::string> reported;
    // The stream's error comes up while it is being destroyed, where it cannot be thrown to the
    // caller, so it arrives here as an exception pointer. Rethrowing it is the way to get at its
    // type and message.
    ds->SetOnException([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const EDatabaseError& x) {
            reported.push_back(x.Message().toStdString());
        }
    });
    ds->Open();
    TField* blob = ds->FieldByName("DATA");
    ds->Edit();
    std::unique_ptr<QIODevice> out = ds->CreateBlobStream(blob, bmWrite);
    out->write("late", 4);
    ds->Cancel();
    ds->Next();
    ds->Edit();  // another record's edit must not receive it
    // Destroying the stream is what tries to store the data. An edit is open again, but on another
    // record, so the stream must still refuse.
    out.reset();
    ds->Post();
    // The handler writes to a local list and the data set lives longer than this function, so the
    // handler is removed before the list goes.
    ds->SetOnException(nullptr);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "People: Dataset not in edit or insert mode");
    for (const MemTable::Row& row : table->Rows) EXPECT_TRUE(row.Values[4].isNull());
}

TEST_F(DataSetTest, MemoKeepsLineBreaksAndUnicodeThroughValuesStreamsAndFiles) {
    // Mixes Windows line ends, an empty line, an accented letter, a Chinese character and an
    // emoji, which takes two UTF-16 units, so that a conversion to a narrower encoding or to other
    // line ends would show.
    const QString text = QStringLiteral("Zeile eins\r\nline two \u00e9\u4e2d\U0001F600\r\n\r\nend");
    ds->Open();
    auto* memo = dynamic_cast<TBlobField*>(ds->FieldByName("NOTE"));
    ASSERT_NE(memo, nullptr);
    ds->Edit();
    memo->SetAsString(text);
    ds->Post();
    EXPECT_EQ(memo->AsString(), text);
    EXPECT_EQ(table->Rows[0].Values[3].toString(), text);

    QBuffer saved;
    saved.open(QIODevice::ReadWrite);
    memo->SaveToStream(saved);
    // Saving leaves the position at the end of the buffer; without going back to the start there
    // would be nothing to load.
    saved.seek(0);
    ds->Next();
    ds->Edit();
    memo->LoadFromStream(saved);
    ds->Post();
    EXPECT_EQ(memo->AsString(), text);
}

// Needs the temporary folder of TempDirTest as its base, so its test creates a table and data set
// of its own.
class BlobFileTest : public kvtest::TempDirTest {};

TEST_F(BlobFileTest, LoadFromFileStoresTheFileContentAndMissingFileIsAnError) {
    auto table = PeopleTable();
    TMemDataSet ds(table);
    ds.Open();
    // The length is given explicitly because the content begins with a zero byte, at which a plain
    // string would end.
    const QByteArray bytes("\x00\x01\xff binary\r\n", 13);
    const QString file = writeFile("in.bin", bytes);
    auto* blob = dynamic_cast<TBlobField*>(ds.FieldByName("DATA"));
    ds.Edit();
    blob->LoadFromFile(file);
    ds.Post();
    EXPECT_EQ(table->Rows[0].Values[4].toByteArray(), bytes);
    blob->SaveToFile(path("out.bin"));
    EXPECT_EQ(readFile(path("out.bin")), bytes);
    ds.Edit();
    EXPECT_THROW(blob->LoadFromFile(path("missing.bin")), EDatabaseError);
    EXPECT_EQ(blob->AsBytes(), bytes);  // a failed load leaves the value
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Persistent, calculated and lookup fields

TEST_F(DataSetTest, CalculatedFieldsFollowTheRecordAndItsEdits) {
    // Fields added before Open() replace the automatic ones, so what is to be used has to be added
    // here, including the two fields the calculation reads.
    auto* name = ds->Fields().Add(std::make_unique<TStringField>(20));
    name->SetFieldName("NAME");
    auto* age = ds->Fields().Add(std::make_unique<TIntegerField>());
    age->SetFieldName("AGE");
    auto* label = ds->Fields().Add(std::make_unique<TStringField>(40));
    label->SetFieldName("LABEL");
    label->SetFieldKind(fkCalculated);
    int runs = 0;
    // Runs for the record whose fields are being read, so the same names give the values of
    // whichever record is being calculated.
    ds->OnCalcFields = [&](TDataSet* d) {
        ++runs;
        d->FieldByName("LABEL")->SetAsString(d->FieldByName("NAME")->AsString() + " (" +
                                             d->FieldByName("AGE")->AsString() + ")");
    };
    ds->Open();
    EXPECT_FALSE(ds->DefaultFields());
    EXPECT_EQ(ds->FieldCount(), 3);  // persistent fields only: SCORE and the rest are not shown
    EXPECT_EQ(label->AsString(), "Adams (20)");
    ds->Next();
    EXPECT_EQ(label->AsString(), "Baker (21)");
    // Field numbers of calculated fields are negative, which keeps them apart from fields stored
    // in the table.
    EXPECT_LT(label->FieldNo(), 0);
    ds->Edit();
    age->SetAsInteger(30);
    EXPECT_EQ(label->AsString(), "Baker (30)");  // recalculated on a data field change
    ds->Cancel();
    // Cancelling restores AGE to 21, and the label has to be worked out again from it.
    EXPECT_EQ(label->AsString(), "Baker (21)");
    EXPECT_TRUE(ds->Locate("LABEL", "Clark (22)", {}));  // searchable like a data field
    EXPECT_EQ(name->AsString(), "Clark");
    EXPECT_GT(runs, 0);
    ds->Close();
    EXPECT_EQ(ds->FieldCount(), 3);  // persistent fields stay after closing
    EXPECT_TRUE(label->IsNull());
}

TEST_F(DataSetTest, LookupFieldTakesItsValueFromAnotherDataSet) {
    auto cities = std::make_shared<MemTable>();
    cities->Defs = {TFieldDef("AGE", ftInteger, 0, false, 1), TFieldDef("CITY", ftString, 20, false, 2)};
    cities->AddRow({20, "Bergen"});
    cities->AddRow({22, "Cork"});
    TMemDataSet lookupSet(cities);
    lookupSet.Open();
    // Adding the lookup field by hand switches off the automatic fields, so NAME and AGE are
    // created from their definitions. Without AGE the lookup would have no key.
    for (const char* n : {"NAME", "AGE"}) {
        TFieldDef def = table->Defs[std::string(n) == "NAME" ? 0 : 1];
        def.CreateField(ds.get());
    }
    auto* city = ds->Fields().Add(std::make_unique<TStringField>(20));
    city->SetFieldName("CITYNAME");
    city->SetFieldKind(fkLookup);
    city->LookupDataSet = &lookupSet;
    // The AGE of the current record is looked for in the AGE column of the cities, and the CITY
    // found there becomes the value.
    city->KeyFields = "AGE";
    city->LookupKeyFields = "AGE";
    city->LookupResultField = "CITY";
    ds->Open();
    QStringList seen;
    for (; !ds->Eof(); ds->Next()) seen << city->AsString();
    // Cities exist for ages 20 and 22 only, so Adams and Clark get one and the other three read as
    // empty.
    EXPECT_EQ(seen, QStringList({"Bergen", "", "Cork", "", ""}));
    EXPECT_EQ(lookupSet.RecNo(), 1);  // the lookup source did not move
}

TEST_F(DataSetTest, DefinitionsCanBeReadWithoutOpening) {
    // Reads the definitions from the table while the data set stays closed. No field objects are
    // made, so the field count remains 0.
    ds->FieldDefs().Update();
    EXPECT_FALSE(ds->Active());
    ASSERT_EQ(ds->FieldDefs().Count(), 5);
    EXPECT_EQ(ds->FieldDefs().Find("note")->DataType, ftMemo);
    EXPECT_EQ(ds->FieldCount(), 0);
}

TEST_F(DataSetTest, PersistentFieldMustMatchTheDefinitions) {
    struct Case {
        const char* what;
        // A function and not a finished field, since the data set takes over ownership of the one
        // it is given.
        std::function<std::unique_ptr<TField>()> make;
        const char* message;
    };
    const Case cases[] = {
        {"unknown name",
         [] {
             auto f = std::make_unique<TStringField>();
             f->SetFieldName("NOPE");
             return f;
         },
         "People: Field 'NOPE' not found"},
        {"wrong type",
         [] {
             auto f = std::make_unique<TIntegerField>();
             f->SetFieldName("NAME");
             return f;
         },
         "People: Type mismatch for field 'NAME', expecting: Integer actual: String"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the field of the case before, which is still there because a failed open does
        // not drop persistent fields.
        ds->Fields().Clear();
        ds->Fields().Add(c.make());
        EXPECT_EQ(MessageOf([&] { ds->Open(); }), c.message);
        EXPECT_FALSE(ds->Active());
        EXPECT_EQ(ds->FieldCount(), 1);
    }
    // Names stay unique within a data set, also when renaming.
    TField* second = ds->Fields().Add(std::make_unique<TStringField>());
    // The field named NAME from the last case is still in the list, and names are compared without
    // regard to case, so "name" clashes with it.
    EXPECT_THROW(second->SetFieldName("name"), EDatabaseError);
}

// ---------------------------------------------------------------------------------------------
// Filters

TEST_F(DataSetTest, FilterHandlerErrorsAreReportedAndTheScanGoesOn) {
    std::vector<std::string> reported;
    ds->SetOnException([&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            reported.push_back(x.what());
        }
    });
    ds->Open();
    ds->SetOnFilterRecord([](TDataSet* d, bool& accept) {
        accept = true;
        if (d->FieldByName("NAME")->AsString() == "Clark") {
            // Clark is refused before the exception is thrown, so the record stays out and the
            // scan goes on with Smithers.
            accept = false;
            throw std::runtime_error("bad record");
        }
    });
    ds->SetFiltered(true);
    QStringList seen;
    for (ds->First(); !ds->Eof(); ds->Next()) seen << Name();
    ds->SetOnException(nullptr);
    EXPECT_EQ(seen, QStringList({"Adams", "Baker", "Smithers", "Evans"}));
    // How often a scan visits the record is left open, so the test asks for at least one report
    // and looks at the first.
    EXPECT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), "bad record");
}

TEST_F(DataSetTest, FilterSwitchesRefreshAndKeepTheCurrentRecord) {
    ds->Open();
    ds->SetFiltered(true);  // no text, no handler: everything shows
    EXPECT_EQ(ds->RecordCount(), 5);
    ds->SetFilterOptions(foCaseInsensitive);
    ds->SetFilter("NAME = 'c*'");
    EXPECT_EQ(ds->RecordCount(), 1);
    EXPECT_EQ(Name(), "Clark");
    // Without partial comparison the star is no longer a wildcard, so the filter finds no name and
    // the data set is empty.
    ds->SetFilterOptions(TFilterOptions(foCaseInsensitive) | foNoPartialCompare);
    EXPECT_EQ(ds->RecordCount(), 0);
    EXPECT_TRUE(ds->IsEmpty());
    ds->SetFilterOptions(foCaseInsensitive);
    ds->SetFiltered(false);
    EXPECT_EQ(Name(), "Clark");  // the refresh keeps the record
    EXPECT_EQ(ds->RecNo(), 3);
    // A handler given to an open, filtered data set takes part in the next scan at once.
    ds->SetFilter("");
    // With the text emptied first, the handler set next is the only condition left.
    ds->SetFiltered(true);
    ds->SetOnFilterRecord(
        [](TDataSet* d, bool& accept) { accept = d->FieldByName("AGE")->AsInteger() > 22; });
    // Clark is 22 and no longer passes, so the cursor goes on to the next record that does.
    // Smithers with 23 and Evans with 24 make two.
    EXPECT_EQ(Name(), "Smithers");
    EXPECT_EQ(ds->RecordCount(), 2);
}

// ---------------------------------------------------------------------------------------------
// Editing details

TEST_F(DataSetTest, LeavingAnUnchangedEditCancelsAndAChangedOnePosts) {
    ds->Open();
    RecordEvents();
    log.clear();
    ds->Edit();
    ds->Next();  // nothing changed: cancelled, not posted
    EXPECT_TRUE(log.contains("BeforeCancel"));
    EXPECT_FALSE(log.contains("BeforePost"));
    log.clear();
    ds->Edit();
    ds->FieldByName("AGE")->SetAsInteger(77);
    // The first Next() had moved to Baker, so it is the second row that is changed, and leaving it
    // posts the change.
    ds->Prior();
    EXPECT_TRUE(log.contains("AfterPost"));
    EXPECT_EQ(table->Rows[1].Values[1].toInt(), 77);
}

TEST_F(DataSetTest, ClosingWhileEditingDiscardsTheChange) {
    ds->Open();
    ds->Edit();
    ds->FieldByName("NAME")->SetAsString("Lost");
    // Unlike moving to another record, closing does not post an open edit, even a changed one.
    ds->Close();
    EXPECT_EQ(ds->State(), dsInactive);
    EXPECT_EQ(table->Rows[0].Values[0].toString(), "Adams");
    ds->Open();
    EXPECT_EQ(Name(), "Adams");
}

TEST_F(DataSetTest, OldValueIsTheReadValueAndNullForANewRecord) {
    ds->Open();
    TField* name = ds->FieldByName("NAME");
    EXPECT_EQ(name->OldValue().toString(), "Adams");
    ds->Edit();
    name->SetAsString("New");
    EXPECT_EQ(name->OldValue().toString(), "Adams");
    EXPECT_EQ(name->NewValue().toString(), "New");
    ds->Post();
    ds->Append();
    // A new record was not read from the table, so there is no earlier value to give.
    EXPECT_TRUE(name->OldValue().isNull());
    ds->Cancel();
    EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(DataSetTest, InsertRecordAddsBeforeTheCurrentRecordAndDefaultsApply) {
    ds->Open();
    ds->FieldByName("AGE")->DefaultExpression = "18";
    ds->Append();
    EXPECT_EQ(ds->FieldByName("AGE")->AsInteger(), 18);
    EXPECT_FALSE(ds->Modified());  // defaults are no user change
    ds->Cancel();
    ds->Last();
    // The values go by field order, NAME, AGE, SCORE. The cursor is on Evans, record 5, so Ingrid
    // becomes record 5 and Evans follows.
    ds->InsertRecord({"Ingrid", QVariant(), 9.5});
    EXPECT_EQ(Name(), "Ingrid");
    EXPECT_EQ(ds->RecNo(), 5);
    EXPECT_EQ(ds->FieldByName("SCORE")->AsFloat(), 9.5);
    EXPECT_TRUE(ds->FieldByName("AGE")->IsNull());  // an invalid entry leaves the field alone
    ds->Next();
    EXPECT_EQ(Name(), "Evans");
}

// ---------------------------------------------------------------------------------------------
// Data sources and links

TEST_F(DataSetTest, DetailLinkFollowsTheMasterAndHearsWhenItCloses) {
    TDataSource masterSource(ds.get());
    TMemDataSet detail(PeopleTable());
    TMasterDataLink link(&detail);
    QStringList heard;
    // Notes the master's value at the moment of the notice, so the list shows which record the
    // detail set would have followed.
    link.OnMasterChange = [&] { heard << "change " + link.Fields().front()->AsString(); };
    link.OnMasterDisable = [&] { heard << "disable"; };
    link.SetFieldNames("NAME");
    link.SetDataSource(&masterSource);
    ds->Open();
    ds->Next();
    ds->Edit();
    // The link is bound to NAME, so this assignment concerns no master field; the one after it
    // does.
    ds->FieldByName("AGE")->SetAsInteger(50);  // not a master field
    ds->FieldByName("NAME")->SetAsString("Bakker");
    ds->Post();
    ds->Close();
    EXPECT_EQ(heard.first(), "change Adams");
    EXPECT_TRUE(heard.contains("change Baker"));
    EXPECT_TRUE(heard.contains("change Bakker"));
    // Closing the master must end with the disable notice, so that a detail set does not go on
    // showing rows for a master that is gone.
    EXPECT_EQ(heard.last(), "disable");
}

TEST_F(DataSetTest, CircularLinksAreRefused) {
    TDataSource source;
    ds->Master = &source;
    // The data set already follows this source as its master, so feeding the source from the same
    // data set would close a loop. The refused assignment leaves the source empty.
    EXPECT_EQ(MessageOf([&] { source.SetDataSet(ds.get()); }), "People: Circular datalinks are not allowed");
    EXPECT_EQ(source.DataSet(), nullptr);
}

TEST_F(DataSetTest, LinkOutlivingItsDataSetIsLeftInactive) {
    CountingLink link;
    // Held by pointer so that the test can destroy it at a chosen moment, after the data set and
    // before the link.
    auto source = std::make_unique<TDataSource>(ds.get());
    link.SetDataSource(source.get());
    ds->Open();
    EXPECT_TRUE(link.Active());
    ds.reset();
    EXPECT_FALSE(link.Active());
    EXPECT_EQ(source->DataSet(), nullptr);
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
}

// The rows a grid of this link would paint, top to bottom.
QStringList WindowRows(TDataSet& d, TDataLink& link) {
    QStringList rows;
    // Reading a row means making it the active one, so the position is kept here and put back at
    // the end; otherwise the fields would go on reading from the last row of the window.
    const int active = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
        link.SetActiveRecord(i);
        rows << d.FieldByName("NAME")->AsString();
    }
    link.SetActiveRecord(active);
    return rows;
}

TEST_F(DataSetTest, GridWindowStaysInTableOrderThroughInsertAppendAndCancel) {
    TDataSource source(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(3);
    ds->Open();
    ds->MoveBy(2);  // Clark
    ds->Insert();
    ds->FieldByName("NAME")->SetAsString("Chen");
    EXPECT_EQ(Name(), "Chen");
    ds->Post();
    EXPECT_EQ(Name(), "Chen");
    QStringList rows = WindowRows(*ds, link);
    EXPECT_TRUE(rows.contains("Chen"));
    const QStringList order = {"Adams", "Baker", "Chen", "Clark", "Smithers", "Evans"};
    // Where the window starts is left open. The test finds its first row in the expected order and
    // requires the rest to follow without gap or repeat, such as Baker, Chen, Clark.
    const qsizetype at = order.indexOf(rows.first());
    EXPECT_EQ(rows, order.mid(at, rows.size()));

    ds->Append();
    ds->Cancel();
    EXPECT_EQ(Name(), "Evans");
    // Leaving the append must take its empty row out of the window and bring back the last three
    // records.
    EXPECT_EQ(WindowRows(*ds, link), QStringList({"Clark", "Smithers", "Evans"}));
    ds->First();
    ds->Insert();
    ds->Cancel();
    EXPECT_EQ(Name(), "Adams");
    // The same at the top: cancelling an insert before the first record leaves no gap there.
    EXPECT_EQ(WindowRows(*ds, link), QStringList({"Adams", "Baker", "Chen"}));
    EXPECT_EQ(ds->RecordCount(), 6);
}

TEST_F(DataSetTest, ShrinkingTheWindowKeepsTheCurrentRecord) {
    TDataSource source(ds.get());
    CountingLink link;
    link.SetDataSource(&source);
    link.SetBufferCount(5);
    ds->Open();
    ds->Last();
    EXPECT_EQ(ds->BufferedRecordCount(), 5);
    link.SetBufferCount(2);
    // Evans sat in the fifth place of the window, which no longer exists with two. The buffers
    // have to be shifted so that it stays current.
    EXPECT_EQ(Name(), "Evans");
    ds->Prior();
    EXPECT_EQ(Name(), "Smithers");
    ds->Prior();
    ds->Prior();
    // Three steps back from Evans lead over Smithers and Clark to Baker, so the smaller window
    // still scrolls correctly past its own size.
    EXPECT_EQ(Name(), "Baker");
    EXPECT_EQ(ds->BufferedRecordCount(), 2);
}

}  // namespace

}  // namespace data_set_test
