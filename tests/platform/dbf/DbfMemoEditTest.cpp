// A memo edit that is abandoned (cancelled, or refused on its way to the file) must leave the
// stored value alone, however the new value compares in length with the old one: the old memo
// blocks belong to the stored record until the record itself is written.

#include "platform/dbf/AdsTable.h"
#include "platform/dbf/DbfTable.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace dbf_memo_edit_test {

using namespace kv::dbf;

namespace {

const QString kOld = QStringLiteral("{\\rtf1 the old document of carl, long enough for two blocks of the memo}");

struct Case {
    const char* name;
    QString value;
    bool fits;  // in the old value's blocks
};

const Case kCases[] = {
    {"shorter", QStringLiteral("{\\rtf1 new}"), true},
    {"equal length", QString(kOld.size(), u'z'), true},
    {"longer", QString(300, u'y'), false},
};

// The blocks of the stored values are as they were. A value that fits its old blocks has
// written nothing at all; a longer one may have taken new blocks at the end, which only a pack
// gives back.
void expectStoredMemosUnchanged(const QByteArray& before, const QByteArray& after, bool fits) {
    if (fits) {
        EXPECT_EQ(after, before) << "nothing was written to the memo file";
    } else {
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(after.mid(512, before.size() - 512), before.mid(512));
    }
}

class DbfMemoEditTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        kvtest::TempDirTest::SetUp();
        settings::reset();
    }

    // Each case gets a table of its own in its own folder.
    void makeTable(const char* folder) {
        QDir().mkpath(path(QString::fromLatin1(folder)));
        dataFolder = path(QString::fromLatin1(folder));
        file = dataFolder + QStringLiteral("/KVDProj.DBF");
        memoFile = dataFolder + QStringLiteral("/KVDProj.FPT");
        DbfTable::createTable(file, QStringLiteral("R3C_N0,C,12;NAME,C,10;DOC,BINARY,10;NOTE,MEMO,10"));
        DbfTable t;
        t.open(file);
        for (const char* name : {"carl", "anna"}) {
            t.append();
            t.setString(0, QString::fromLatin1(name).toUpper());
            t.setString(1, QString::fromLatin1(name));
            t.setString(2, name == QByteArrayView("carl") ? kOld : QStringLiteral("{\\rtf1 anna}"));
            t.post();
        }
    }

    QByteArray memoBytes() const {
        QFile f(memoFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The values as a fresh open of the files reads them.
    QStringList storedDocs() const {
        DbfTable t;
        t.open(file, OpenMode::ReadOnly);
        QStringList out;
        for (t.first(); !t.eof(); t.next()) out << t.asString(2);
        return out;
    }

    QString dataFolder, file, memoFile;
};

TEST_F(DbfMemoEditTest, CancelledEditLeavesTheStoredMemoAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        makeTable(c.name);
        const QByteArray before = memoBytes();
        DbfTable t;
        t.open(file);
        t.gotoRecord(1);
        t.edit();
        t.setString(2, c.value);
        EXPECT_EQ(t.asString(2), c.value) << "the edit buffer shows the new value";
        // The open table is exclusive: no second handle sees the file half-way.
        DbfTable other;
        EXPECT_THROW(other.open(file, OpenMode::ReadOnly), EDbfError);
        t.cancel();
        EXPECT_EQ(t.asString(2), kOld) << "the same handle after cancelling";
        t.gotoRecord(2);
        t.gotoRecord(1);
        EXPECT_EQ(t.asString(2), kOld) << "the same handle, record read again";
        t.close();
        expectStoredMemosUnchanged(before, memoBytes(), c.fits);
        EXPECT_EQ(storedDocs(), (QStringList{kOld, QStringLiteral("{\\rtf1 anna}")}));
    }
}

// A post that a handler refuses leaves the record unwritten, and so the memo too.
TEST_F(DbfMemoEditTest, RefusedPostLeavesTheStoredMemoAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        makeTable(c.name);
        const QByteArray before = memoBytes();
        DbfTable t;
        t.open(file);
        t.gotoRecord(1);
        t.edit();
        t.setString(2, c.value);
        t.beforePost = [] { throw std::runtime_error("refused"); };
        EXPECT_THROW(t.post(), std::runtime_error);
        t.beforePost = nullptr;
        t.cancel();
        t.close();
        expectStoredMemosUnchanged(before, memoBytes(), c.fits);
        EXPECT_EQ(storedDocs().value(0), kOld);
    }
}

// Posted, a value that fits goes into the old blocks, as before; one that does not is appended.
TEST_F(DbfMemoEditTest, PostedEditStoresTheValueInTheOldBlocksWhenItFits) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        makeTable(c.name);
        const qint64 sizeBefore = memoBytes().size();
        DbfTable t;
        t.open(file);
        t.gotoRecord(1);
        const quint32 oldBlock = t.file()->memoBlock(t.file()->record(1), t.field(2));
        t.edit();
        t.setString(2, c.value);
        t.post();
        const quint32 newBlock = t.file()->memoBlock(t.file()->record(1), t.field(2));
        EXPECT_EQ(newBlock == oldBlock, c.fits);
        EXPECT_LT(qint64(newBlock) * kMemoBlockSize, t.file()->memo()->size()) << "a real block is stored";
        t.close();
        if (c.fits) {
            EXPECT_EQ(memoBytes().size(), sizeBefore) << "no block was taken";
        }
        EXPECT_EQ(storedDocs(), (QStringList{c.value, QStringLiteral("{\\rtf1 anna}")}));
    }
}

// The same through the data set the program edits cases with, including the old value it keeps.
TEST_F(DbfMemoEditTest, DataSetCancelLeavesTheStoredMemoAlone) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        makeTable(c.name);
        const QByteArray before = memoBytes();
        {
            TAdsTable t;
            t.DatabaseName = dataFolder;
            t.TableName = QStringLiteral("KVDProj.DBF");
            t.Open();
            t.AdsGotoRecord(1);
            TField* doc = t.FieldByName("DOC");
            t.Edit();
            doc->SetAsString(c.value);
            EXPECT_EQ(doc->AsString(), c.value);
            EXPECT_EQ(doc->OldValue().toString(), kOld) << "the old value is still the stored one";
            t.Cancel();
            EXPECT_EQ(doc->AsString(), kOld);
            t.Close();
        }
        expectStoredMemosUnchanged(before, memoBytes(), c.fits);
        EXPECT_EQ(storedDocs().value(0), kOld);
    }
}

}  // namespace

}  // namespace dbf_memo_edit_test
