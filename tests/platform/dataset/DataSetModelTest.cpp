/*
 * Checks that DataSetModel shows a data set's records as rows and its visible fields as columns,
 * and that it stays in step while the data set is edited, filtered, refreshed, closed or
 * destroyed. The fixture opens a TMemDataSet over a shared MemTable and gives it to the model.
 * Tests then change either the data set, which notifies the model, or the MemTable behind it,
 * which notifies nobody. Where the model catches up through queued events, settle() has to run
 * before signals are counted or rows compared. Signal spies hold on to one model, so they are
 * created after the last make().
 */
#include "MemDataSet.h"

#include "platform/dataset/DataSetModel.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace data_set_model_test {

namespace {

// Up to five rows take the fixed names, with ages counting up from 20. A larger table gets P0, P1
// and so on for all its rows, so that a name tells its row number and the name array is not read
// past its end.
std::shared_ptr<MemTable> PeopleTable(int count = 5) {
    auto table = std::make_shared<MemTable>();
    table->Defs = {TFieldDef(QStringLiteral("NAME"), ftString, 20, false, 1),
                   TFieldDef(QStringLiteral("AGE"), ftInteger, 0, false, 2),
                   TFieldDef(QStringLiteral("NOTE"), ftMemo, 0, false, 3),
                   TFieldDef(QStringLiteral("DATA"), ftBlob, 0, false, 4)};
    const char* names[] = {"Adams", "Baker", "Clark", "Smithers", "Evans"};
    for (int i = 0; i < count; ++i) {
        const QString name = count <= 5 ? QString::fromLatin1(names[i]) : QStringLiteral("P%1").arg(i);
        table->AddRow({name, 20 + i, QStringLiteral("note"), QByteArray("\x01\x02", 2)});
    }
    return table;
}

// Lets the model catch up with what the data set did, as the event loop would.
void settle() {
    QCoreApplication::processEvents();
}

// Holds one table, data set and model for the test. SetUp() builds the five-row case, and a test
// that needs another size or fetch step calls make() again.
class DataSetModelTest : public ::testing::Test {
protected:
    void SetUp() override { make(PeopleTable()); }

    // Takes the old objects down from the outside in, tester before model and model before data
    // set, so that none is left watching something already destroyed. With checked set to false
    // the tester is left off, for tests that count reads or depend on how far the model has read.
    void make(std::shared_ptr<MemTable> t, int fetchSize = 256, bool checked = true) {
        tester.reset();
        model.reset();
        ds.reset();
        table = std::move(t);
        ds = std::make_unique<TMemDataSet>(table);
        ds->SetName(QStringLiteral("People"));
        ds->AfterScroll = [this](TDataSet*) { ++scrolls; };
        ds->Open();
        model = std::make_unique<DataSetModel>();
        // The step size is set before the data set is handed over, so that the first batch of rows
        // already has that size.
        model->setFetchSize(fetchSize);
        model->setDataSet(ds.get());
        // Checks every signal the model sends against what it then answers (and reads every
        // row while at it).
        if (checked) check();
    }
    void check() {
        // In Fatal mode the tester ends the process at the first broken model rule, so a mistake
        // shows as an abort and not as a failed expectation.
        tester = std::make_unique<QAbstractItemModelTester>(model.get(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Covers just the rows the model has read so far. In a table larger than the fetch size, the
    // rest must be fetched before comparing with tableNames().
    QStringList modelNames() const {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data().toString();
        return out;
    }
    // Reads the stored rows directly, past any filter or open edit. value(0) gives an invalid
    // value for a row without columns instead of reading out of range.
    QStringList tableNames() const {
        QStringList out;
        for (const MemTable::Row& row : table->Rows) out << row.Values.value(0).toString();
        return out;
    }

    // Members are destroyed in reverse order of declaration, which gives the same tester, model,
    // data set, table order that make() uses.
    std::shared_ptr<MemTable> table;
    std::unique_ptr<TMemDataSet> ds;
    std::unique_ptr<DataSetModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    // Counts AfterScroll notices. Opening and positioning may add to it, so a test sets it to zero
    // just before the part it checks.
    int scrolls = 0;
};

TEST_F(DataSetModelTest, RowsAreRecordsAndColumnsAreVisibleFields) {
    EXPECT_EQ(model->rowCount(), 5);
    EXPECT_EQ(model->columnCount(), 4);
    EXPECT_EQ(modelNames(), tableNames());
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("AGE"));
    // Row 1 is Baker, aged 20 + 1 = 21: the display role gives text, the edit role the typed
    // number.
    EXPECT_EQ(model->index(1, 1).data(Qt::DisplayRole), QVariant(QStringLiteral("21")));
    EXPECT_EQ(model->index(1, 1).data(Qt::EditRole), QVariant(21));
    // BLOB values are not read for the grid.
    EXPECT_EQ(model->index(1, 2).data().toString(), QStringLiteral("(memo)"));
    EXPECT_EQ(model->index(1, 3).data().toString(), QStringLiteral("(binary)"));
    EXPECT_FALSE(model->index(1, 3).data(Qt::EditRole).isValid());
    EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);

    // Labels and read-only flags a window sets after opening show at once; hidden fields
    // leave when the data set is given to the model again.
    ds->FieldByName(QStringLiteral("AGE"))->SetDisplayLabel(QStringLiteral("Age in years"));
    ds->FieldByName(QStringLiteral("NAME"))->SetReadOnly(true);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Age in years"));
    ds->FieldByName(QStringLiteral("NOTE"))->SetVisible(false);
    // Handing over the same data set again rebuilds the columns. With NOTE hidden, four become
    // three and DATA moves from column 3 to column 2.
    model->setDataSet(ds.get());
    EXPECT_EQ(model->columnCount(), 3);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Age in years"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("DATA"));
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    ds->ReadOnly = true;
    // AGE was not made read-only itself, so a missing edit flag can only come from the data set.
    EXPECT_FALSE(model->flags(model->index(0, 1)) & Qt::ItemIsEditable);
}

TEST_F(DataSetModelTest, OpeningAndClosingResetTheModel) {
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    ds->Close();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->columnCount(), 0);
    // A view asks this to decide whether to read on, so a closed data set must answer no.
    EXPECT_FALSE(model->canFetchMore({}));
    ds->Open();
    EXPECT_EQ(model->rowCount(), 5);
    // One reset for the close and one for the open. No settle() stands in between, so the model
    // has to react to both at once.
    EXPECT_EQ(resets.count(), 2);

    // A data set that goes away leaves an empty model, not a dangling one.
    ds.reset();
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(model->dataSet(), nullptr);
}

TEST_F(DataSetModelTest, LargeTablesAreReadInStepsWithoutDisturbingTheCursor) {
    make(PeopleTable(10000), 100, false);
    // Detaching the model first keeps the preparation out of the counts: the filter is installed
    // and the cursor moved to the second record before the counters go back to zero.
    model->setDataSet(nullptr);
    int reads = 0;
    // The handler accepts all records; it is there because the data set calls it for a record it
    // reads, which makes the reads countable.
    ds->SetOnFilterRecord([&](TDataSet*, bool& accept) {
        ++reads;
        accept = true;
    });
    ds->SetFiltered(true);
    ds->Next();
    reads = 0;
    scrolls = 0;
    model->setDataSet(ds.get());
    EXPECT_EQ(model->rowCount(), 100);
    // 100 rows are shown, and one more read is allowed for finding out whether anything follows.
    EXPECT_LE(reads, 101);
    EXPECT_TRUE(model->canFetchMore({}));

    model->fetchMore({});
    EXPECT_EQ(model->rowCount(), 200);
    EXPECT_EQ(model->index(150, 0).data().toString(), QStringLiteral("P150"));
    while (model->canFetchMore({})) model->fetchMore({});
    EXPECT_EQ(model->rowCount(), 10000);
    EXPECT_EQ(model->index(9999, 0).data().toString(), QStringLiteral("P9999"));
    // Reading moved nothing the program can see.
    EXPECT_EQ(ds->RecNo(), 2);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("P1"));
    EXPECT_EQ(scrolls, 0);
    // The step to P2 shows that the position inside the table was put back as well, not just the
    // record on display.
    ds->Next();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("P2"));
}

TEST_F(DataSetModelTest, ScrollingMovesOnlyTheCurrentRow) {
    make(PeopleTable(1000), 100);
    QSignalSpy current(model.get(), &DataSetModel::currentRowChanged);
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
    EXPECT_EQ(model->currentRow(), 0);
    ds->Next();
    ds->Next();
    EXPECT_EQ(model->currentRow(), 2);
    settle();
    ds->Last();
    // The last record has not been read into the model yet.
    EXPECT_EQ(model->currentRow(), -1);
    settle();
    // Moving the cursor alone changes no cell and reads no new rows, so a grid has nothing to
    // repaint but its row marker.
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    // At least one notice for each of the two Next() calls and the Last().
    EXPECT_GE(current.count(), 3);

    // Model rows count from 0 and record numbers from 1, so row 42 is record 43.
    EXPECT_TRUE(model->setCurrentRow(42));
    EXPECT_EQ(ds->RecNo(), 43);
    EXPECT_EQ(model->currentRow(), 42);
}

TEST_F(DataSetModelTest, SetDataEditsAndPostsThroughTheField) {
    EXPECT_TRUE(model->setData(model->index(2, 0), QStringLiteral("Carter")));
    EXPECT_EQ(table->Rows[2].Values[0], QVariant(QStringLiteral("Carter")));
    // setData() opened the edit itself here, so it also posts it and leaves the data set browsing.
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("Carter"));
    EXPECT_EQ(model->currentRow(), 2);

    // Typed values and text both go through the field's conversions.
    EXPECT_TRUE(model->setData(model->index(0, 1), 77));
    EXPECT_TRUE(model->setData(model->index(1, 1), QStringLiteral("78")));
    EXPECT_EQ(table->Rows[0].Values[1], QVariant(77));
    EXPECT_EQ(table->Rows[1].Values[1], QVariant(78));
    // Text longer than the column is cut to the field's size, and the model shows what was stored.
    EXPECT_TRUE(model->setData(model->index(3, 0), QString(30, QLatin1Char('x'))));
    EXPECT_EQ(model->index(3, 0).data().toString(), QString(20, QLatin1Char('x')));
    settle();
    EXPECT_EQ(modelNames(), tableNames());
}

TEST_F(DataSetModelTest, AFailedEditIsCancelledAndReported) {
    QSignalSpy errors(model.get(), &DataSetModel::errorOccurred);
    // A null message marks a case refused without checking for a report: the memo column has no
    // edit flag, and row 7 does not exist in a table of five, which makes its index invalid.
    const struct {
        int row, column;
        QVariant value;
        const char* message;
    } cases[] = {
        {1, 1, QStringLiteral("abc"), "is not a valid integer value"},
        {1, 2, QStringLiteral("text"), nullptr},  // a BLOB cell is not editable
        {7, 0, QStringLiteral("nobody"), nullptr},
    };
    for (const auto& c : cases) {
        const int before = errors.count();
        EXPECT_FALSE(model->setData(model->index(c.row, c.column), c.value));
        EXPECT_EQ(ds->State(), dsBrowse);
        if (c.message) {
            EXPECT_EQ(errors.count(), before + 1);
            EXPECT_TRUE(model->lastError().contains(QString::fromLatin1(c.message))) << model->lastError().toStdString();
        }
    }
    EXPECT_EQ(table->Rows[1].Values[1], QVariant(21));
    EXPECT_EQ(model->index(1, 1).data(), QVariant(QStringLiteral("21")));

    // A record that another session deleted cannot be edited any more.
    table->Rows.erase(table->Rows.begin() + 4);
    // The row was taken out of the table without any notice, so the model still counts five rows
    // and index 4 is valid; the record turns out to be gone only when the edit looks for it.
    EXPECT_FALSE(model->setData(model->index(4, 0), QStringLiteral("Ghost")));
    EXPECT_EQ(model->lastError(), QStringLiteral("People: Record not found"));
    EXPECT_EQ(ds->State(), dsBrowse);

    // Required fields are checked at the post, and the edit does not stay open.
    ds->FieldByName(QStringLiteral("NAME"))->SetRequired(true);
    // An invalid QVariant clears the field, which a required field refuses at the post. The edit
    // is then cancelled and Adams stays in the table.
    EXPECT_FALSE(model->setData(model->index(0, 0), QVariant()));
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(table->Rows[0].Values[0], QVariant(QStringLiteral("Adams")));
}

TEST_F(DataSetModelTest, AnEditInProgressShowsAndIsLeftToItsOwner) {
    QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
    ds->Next();
    ds->Edit();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Becker"));
    // An assertion and not an expectation, because the next line takes the last entry of the list.
    ASSERT_GE(changes.count(), 1);
    EXPECT_EQ(changes.last().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Becker"));
    // Typing into the same record joins the open edit without posting it.
    EXPECT_TRUE(model->setData(model->index(1, 1), 40));
    // The edit was opened by the program and not by setData(), so setData() leaves it open and 40
    // stays out of the table.
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(table->Rows[1].Values[1], QVariant(21));
    // Cancelling drops both changes, the name set through the field and the age set through the
    // model.
    ds->Cancel();
    settle();
    EXPECT_EQ(model->index(1, 0).data().toString(), QStringLiteral("Baker"));
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("21"));
}

TEST_F(DataSetModelTest, InsertsAndDeletesThroughTheDataSetBecomeRowSignals) {
    QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(model.get(), &QAbstractItemModel::rowsRemoved);

    ds->Append();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Fisher"));
    settle();
    EXPECT_EQ(model->rowCount(), 5);  // nothing stored yet
    // A record being inserted has no row in the model until it is posted, so there is no current
    // row.
    EXPECT_EQ(model->currentRow(), -1);
    ds->Post();
    settle();
    ASSERT_EQ(inserts.count(), 1);
    // The arguments of rowsInserted are parent, first and last, so entry 1 is the first new row:
    // 5, after rows 0 to 4.
    EXPECT_EQ(inserts[0][1].toInt(), 5);
    EXPECT_EQ(model->index(5, 0).data().toString(), QStringLiteral("Fisher"));
    EXPECT_EQ(model->currentRow(), 5);

    ds->First();
    ds->Next();
    // The cursor is on row 1, and Insert() puts the new record in front of it, so Able takes row 1
    // and Baker moves to row 2.
    ds->Insert();
    ds->FieldByName(QStringLiteral("NAME"))->SetAsString(QStringLiteral("Able"));
    ds->Post();
    settle();
    ASSERT_EQ(inserts.count(), 2);
    EXPECT_EQ(inserts[1][1].toInt(), 1);

    ds->Delete();
    settle();
    ASSERT_EQ(removes.count(), 1);
    EXPECT_EQ(removes[0][1].toInt(), 1);
    EXPECT_EQ(removes[0][2].toInt(), 1);
    EXPECT_EQ(modelNames(), tableNames());
    EXPECT_EQ(resets.count(), 0);
}

// Whatever changed behind the data set's back, a refresh brings the model to the data set's
// rows with row signals, never a reset.
TEST_F(DataSetModelTest, ARefreshReportsOnlyTheDifferences) {
    // Each case gives a change to the stored rows and the number of rows that may be removed,
    // inserted or changed for it. A moved row counts as one removal and one insertion. Reversing
    // five rows leaves one of them in place, hence 4 and 4.
    const struct {
        const char* name;
        std::function<void(MemTable&)> change;
        int removed, inserted, changed;
    } cases[] = {
        {"delete first", [](MemTable& t) { t.Rows.erase(t.Rows.begin()); }, 1, 0, 0},
        {"delete two apart",
         [](MemTable& t) {
             // The later row is erased first, so that the earlier index still points at the
             // intended row.
             t.Rows.erase(t.Rows.begin() + 3);
             t.Rows.erase(t.Rows.begin() + 1);
         },
         2, 0, 0},
        {"insert middle", [](MemTable& t) { t.Rows.insert(t.Rows.begin() + 2, {t.NextId++, {QStringLiteral("New")}}); }, 0, 1, 0},
        {"change value", [](MemTable& t) { t.Rows[3].Values[0] = QStringLiteral("Smith"); }, 0, 0, 1},
        {"move last to front",
         [](MemTable& t) { std::rotate(t.Rows.begin(), t.Rows.end() - 1, t.Rows.end()); }, 1, 1, 0},
        {"move first to back",
         [](MemTable& t) { std::rotate(t.Rows.begin(), t.Rows.begin() + 1, t.Rows.end()); }, 1, 1, 0},
        {"empty", [](MemTable& t) { t.Rows.clear(); }, 5, 0, 0},
        {"reverse", [](MemTable& t) { std::reverse(t.Rows.begin(), t.Rows.end()); }, 4, 4, 0},
    };
    for (const auto& c : cases) {
        make(PeopleTable());
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        c.change(*table);
        // The change went straight into the table, so the data set learns of it only by reading
        // again.
        ds->Refresh();
        settle();
        EXPECT_EQ(modelNames(), tableNames()) << c.name;
        int removed = 0, inserted = 0;
        // One signal can cover a range of rows, so the rows are added up as last - first + 1: a
        // signal for rows 1 to 3 counts as 3.
        for (const auto& s : removes) removed += s[2].toInt() - s[1].toInt() + 1;
        for (const auto& s : inserts) inserted += s[2].toInt() - s[1].toInt() + 1;
        EXPECT_EQ(removed, c.removed) << c.name;
        EXPECT_EQ(inserted, c.inserted) << c.name;
        EXPECT_EQ(changes.count(), c.changed) << c.name;
        EXPECT_EQ(resets.count(), 0) << c.name;
    }
}

TEST_F(DataSetModelTest, AFilterNarrowsTheRows) {
    // The trailing star matches any ending, and Smithers is the one name that begins with S.
    ds->SetFilter(QStringLiteral("NAME = 'S*'"));
    ds->SetFiltered(true);
    settle();
    EXPECT_EQ(modelNames(), QStringList{QStringLiteral("Smithers")});
    ds->SetFiltered(false);
    settle();
    EXPECT_EQ(modelNames(), tableNames());
}

TEST_F(DataSetModelTest, DisabledControlsHoldTheModelUntilEnabled) {
    ds->DisableControls();
    for (int i = 0; i < 3; ++i) ds->AppendRecord({QStringLiteral("Batch%1").arg(i), i});
    settle();
    EXPECT_EQ(model->rowCount(), 5);
    // With controls disabled the model must not read on either, or it would pick up part of the
    // batch early.
    EXPECT_FALSE(model->canFetchMore({}));
    ds->EnableControls();
    settle();
    EXPECT_EQ(model->rowCount(), 8);
    EXPECT_EQ(modelNames(), tableNames());
}

TEST_F(DataSetModelTest, ReadingOnAfterARecordDeletedElsewhereDoesNotRepeatRows) {
    make(PeopleTable(300), 100, false);
    // The record the next step would continue after is gone; the in-memory data set then
    // starts over from its first record.
    const int held = model->rowCount();
    ASSERT_LT(held, 300);
    // Removes the record behind the last row the model holds: with 100 rows read, that is index
    // 99, P99.
    table->Rows.erase(table->Rows.begin() + held - 1);
    model->fetchMore({});
    // The tester is attached only now, because until this fetch the model was meant to be out of
    // step with the table.
    check();
    while (model->canFetchMore({})) model->fetchMore({});
    // 300 less the deleted record. Rows read a second time after the restart would push the count
    // above this.
    EXPECT_EQ(model->rowCount(), 299);
    EXPECT_EQ(modelNames(), tableNames());
}

TEST_F(DataSetModelTest, ReadRecordsWalksWithoutMovingAndOnlyWhileBrowsing) {
    ds->Next();
    scrolls = 0;
    QStringList seen;
    QList<TBookmark> marks;
    // An empty bookmark starts at the first record. Three records are allowed and five exist, so
    // the walk stops short of the end and returns false.
    const bool pastEnd = ds->ReadRecords({}, 3, [&](const TBookmark& b) {
        seen << ds->FieldByName(QStringLiteral("NAME"))->AsString();
        marks << b;
        return true;
    });
    EXPECT_FALSE(pastEnd);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Adams"), QStringLiteral("Baker"), QStringLiteral("Clark")}));
    seen.clear();
    // The walk goes on after the given record and not with it. Two records remain for a limit of
    // ten, so it runs past the end and returns true.
    EXPECT_TRUE(ds->ReadRecords(marks[2], 10, [&](const TBookmark&) {
        seen << ds->FieldByName(QStringLiteral("NAME"))->AsString();
        return true;
    }));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Smithers"), QStringLiteral("Evans")}));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Baker"));
    EXPECT_EQ(scrolls, 0);
    ds->Next();
    EXPECT_EQ(ds->FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Clark"));

    ds->Edit();
    // Walking needs the browse state. The refusal must leave the open edit as it was.
    EXPECT_EQ(MessageOf([&] { ds->ReadRecords({}, 1, [](const TBookmark&) { return true; }); }),
              QStringLiteral("People: Dataset not in browse mode"));
    EXPECT_EQ(ds->State(), dsEdit);
    ds->Cancel();
}

}  // namespace

}  // namespace data_set_model_test
