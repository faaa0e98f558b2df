/*
 * Exercises the two kinds of internal file, both kept as chains of pages: transacted ones, whose
 * writes belong to a session until they are applied or cancelled, and direct ones, whose bytes go
 * straight to the file and can be locked. The fixture creates a database with very small pages and
 * keeps it open in a shared manager. Many tests write through that manager and check through
 * another one opened afterwards, so the result comes from the file. Damage is made by overwriting
 * raw page regions, and many sizes sit at page borders, which a 10-byte file header shifts.
 */
#include "dbengine/storage/ZORInternalFiles.h"

#include "dbengine/codecs/ZORCompression.h"
#include "dbengine/storage/ZORDiskPageManager.h"

#include "StorageTestSupport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace internal_files_test {

using storagetest::NativeError;

namespace {

constexpr quint16 kPageSize = 128;
// The first page of a file holds D - 10 = 78 content bytes, because the file header takes 10 of
// the 88; each later page holds 88. The border sizes in the tests follow from this.
constexpr int D = kPageSize - ZORDiskPageHeaderSize;  // page data size: 88

// Linear congruential generator in wrapping 32-bit arithmetic: equal size and seed give equal
// bytes on each run, so a test can build the expected content again.
QByteArray Noise(int size, int seed = 1) {
    QByteArray b(size, '\0');
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes bits 23 to 30, since the low bits of such a generator repeat after short periods.
        b[i] = char(x >> 23);
    }
    return b;
}

// Repeats one phrase, so the content compresses well. The round-trip test counts on 5000 such
// bytes shrinking to less than a quarter.
QByteArray Text(int size) {
    const QByteArray phrase("The quick brown fox codes a passage of the interview. ");
    QByteArray b;
    while (b.size() < size) b += phrase;
    return b.left(size);
}

// Opens the file for shared use, which lets several managers in one test hold the same database at
// once.
void OpenShared(TZORDiskPageManager& m, const QString& file) {
    bool ro = false, repair = false, multi = true;
    m.OpenDatabase(file, {}, ro, repair, false, multi);
}

class InternalFilesTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        // The base class comes first because db() takes its path from it.
        kvtest::TempDirTest::SetUp();
        {
            // The creating manager lives only in this block, so it is gone before the shared one
            // opens the file.
            TZORDiskPageManager creator;
            creator.CreateAndOpenDatabase(db(), {}, kPageSize);
        }
        OpenShared(m, db());
    }

    QString db() const { return path(QStringLiteral("internal.db")); }

    // The page numbers of a chain, read straight from the file.
    static std::vector<qint32> Chain(TZORDiskPageManager& pm, qint32 start) {
        std::vector<qint32> pages;
        // A chain ends at -1. The limit of 1000 pages stops the walk when a damaged chain leads
        // back into itself.
        for (qint32 n = start; n != -1 && pages.size() < 1000;) {
            pages.push_back(n);
            TZORDiskPageHeader h{};
            pm.ReadPageRegion(&h, n, 0, sizeof(h));
            n = h.NextPageNo;
        }
        return pages;
    }

    // A transacted file written and applied by session 0.
    qint32 NewTransacted(const QByteArray& content, quint8 algorithm = 0, quint8 mode = 0) {
        TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
        f.CreateFile(0);
        f.WriteFile(0, content.constData(), qint32(content.size()), algorithm, mode);
        m.ApplyChanges(0);
        return f.GetStartPageNo();
    }

    // The session decides which state is read: its own unapplied changes are included, those of
    // another session are not. Empty content gives a read of 0 bytes, which has to succeed too.
    static QByteArray ReadTransacted(TZORDiskPageManager& pm, qint32 start, qint32 session = 0) {
        TZORInternalDBTransactedAccessFile f(&pm, pgtTableMetaData);
        f.OpenFile(start);
        QByteArray out(f.GetSize(session), '\0');
        f.ReadFile(session, out.data(), qint32(out.size()));
        return out;
    }

    // Unlike ReadTransacted, this leaves sizing the buffer to ReadAll, which matters when the
    // declared size is wrong.
    QByteArray ReadAllOf(qint32 start) {
        TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
        f.OpenFile(start);
        return f.ReadAll(0);
    }

    // Overwrites the four bytes at offset 10 of the page header, the link that Chain follows. The
    // write goes past sessions, so nothing has to be applied and CancelChanges does not take it
    // back.
    void PatchNextPageNo(qint32 pageNo, qint32 next) { m.WritePageRegion(&next, pageNo, 10, sizeof(next)); }

    TZORDiskPageManager m;
};

// ---- page arithmetic --------------------------------------------------------------------------

TEST(InternalFilePages, CountAtTheBorders) {
    // The count is that of size + 10 bytes in pages of 88. 78 bytes make 88 and fit one page, 79
    // need a second, 166 fill two, and 167 need a third. Empty and negative sizes still take one
    // page, which holds the header.
    struct Case {
        qint64 size;
        qint64 pages;
    };
    for (const Case c :
         {Case{0, 1}, Case{D - 10, 1}, Case{D - 9, 2}, Case{2 * D - 10, 2}, Case{2 * D - 9, 3}, Case{-5, 1}})
        EXPECT_EQ(ZORInternalFilePageCount(c.size, D), c.pages) << c.size;
}

struct ChainCase {
    int size;
    size_t pages;
};

class TransactedChainTest : public InternalFilesTest, public ::testing::WithParamInterface<ChainCase> {};

// Chain checks the page count in the file itself, and a second manager reads the content, so
// neither result can come from the cache of the writing manager.
TEST_P(TransactedChainTest, ContentFillsExactlyItsPages) {
    const QByteArray content = Noise(GetParam().size);
    const qint32 start = NewTransacted(content);
    EXPECT_EQ(Chain(m, start).size(), GetParam().pages);
    TZORDiskPageManager other;
    OpenShared(other, db());
    EXPECT_EQ(ReadTransacted(other, start), content);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite.
// ChainCase{79, 2} becomes Bytes79Pages2.
std::string ChainName(const ::testing::TestParamInfo<ChainCase>& info) {
    return "Bytes" + std::to_string(info.param.size) + "Pages" + std::to_string(info.param.pages);
}

INSTANTIATE_TEST_SUITE_P(Borders, TransactedChainTest,
                         ::testing::Values(ChainCase{0, 1}, ChainCase{D - 10, 1}, ChainCase{D - 9, 2},
                                           ChainCase{2 * D - 10, 2}, ChainCase{2 * D - 9, 3},
                                           ChainCase{10 * D, 11}),
                         ChainName);

// ---- transacted files -------------------------------------------------------------------------

struct RoundTripCase {
    quint8 algorithm;
    int size;
};

class TransactedRoundTripTest : public InternalFilesTest,
                                public ::testing::WithParamInterface<RoundTripCase> {};

// Writes text with the given algorithm at level 6, then checks the sizes and the algorithm
// reported by a second manager. The stored size equals the content size only when nothing was
// compressed.
TEST_P(TransactedRoundTripTest, ReadsBackWhatWasWritten) {
    const RoundTripCase c = GetParam();
    const QByteArray content = Text(c.size);
    const qint32 start = NewTransacted(content, c.algorithm, 6);

    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
    f.OpenFile(start);
    qint32 stored = 0, decompressed = 0;
    quint8 algorithm = 0;
    bool changed = false;
    f.GetFileSize(0, stored, decompressed, algorithm, changed);
    EXPECT_EQ(decompressed, c.size);
    EXPECT_EQ(f.GetSize(0), c.size);
    if (c.size == 0) {
        EXPECT_EQ(algorithm, 0);  // nothing to compress
    } else {
        EXPECT_EQ(algorithm, c.algorithm);
        if (c.algorithm == 0) {
            EXPECT_EQ(stored, c.size);
        } else if (c.size >= 1000) {
            EXPECT_LT(stored, c.size / 4);
        }
    }
    EXPECT_EQ(ReadTransacted(other, start), content);
    // A shorter read delivers the first bytes.
    if (c.size > 3) {
        // For a compressed file this shows that a caller may ask for fewer bytes than the content
        // has.
        char head[3] = {};
        f.ReadFile(0, head, 3);
        EXPECT_EQ(QByteArray(head, 3), content.left(3));
    }
}

std::string RoundTripName(const ::testing::TestParamInfo<RoundTripCase>& info) {
    const char* algorithm = info.param.algorithm == acaNone   ? "Stored"
                            : info.param.algorithm == acaZLIB ? "Zlib"
                            : info.param.algorithm == acaBZIP ? "Bzip"
                                                              : "Other";
    return algorithm + std::to_string(info.param.size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransactedRoundTripTest,
                         ::testing::Values(RoundTripCase{0, 0}, RoundTripCase{0, 1},
                                           RoundTripCase{0, 3 * D + 5}, RoundTripCase{acaZLIB, 0},
                                           RoundTripCase{acaZLIB, 40}, RoundTripCase{acaZLIB, 5000},
                                           RoundTripCase{acaBZIP, 5000}),
                         RoundTripName);

TEST_F(InternalFilesTest, ShorterContentReleasesTheTailAndGrowsAgain) {
    // 440 bytes and the header make 450, which is five full pages of 88 and a sixth for the rest.
    const qint32 start = NewTransacted(Noise(5 * D));
    const std::vector<qint32> longChain = Chain(m, start);
    ASSERT_EQ(longChain.size(), 6u);

    TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
    f.OpenFile(start);
    const QByteArray shorter = Noise(D, 7);
    f.WriteFile(0, shorter.constData(), qint32(shorter.size()));
    m.ApplyChanges(0);
    EXPECT_EQ(ReadTransacted(m, start), shorter);
    EXPECT_EQ(Chain(m, start).size(), 2u);
    // 88 bytes and the header need two pages, so entries 2 to 5 of the old chain must be marked
    // unused in the page map. The old chain had to be noted before the write, as the new one no
    // longer leads there.
    for (size_t i = 2; i < longChain.size(); ++i)
        EXPECT_FALSE(m.FreeSpaceManager()->GetPageUsageFromPFS(longChain[i])) << longChain[i];

    const QByteArray longer = Noise(4 * D, 9);
    // The same file object writes again after its chain was cut, so it must not rely on the pages
    // it had before. 352 bytes and the header take five pages.
    f.WriteFile(0, longer.constData(), qint32(longer.size()));
    m.ApplyChanges(0);
    TZORDiskPageManager other;
    OpenShared(other, db());
    EXPECT_EQ(ReadTransacted(other, start), longer);
    EXPECT_EQ(Chain(m, start).size(), 5u);
}

// Content that stays within the first page is written in one visit of it; every step across the
// border of that page, either way, still grows or cuts the chain.
TEST_F(InternalFilesTest, ContentAroundTheFirstPageBorderReadsBackAndKeepsItsChain) {
    const qint32 start = NewTransacted(Noise(20));
    TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
    f.OpenFile(start);
    struct Step {
        qint32 Size;
        size_t Pages;
    };
    // The sizes are 78, 5, 0, 79, 3, 176, 78 and 17 bytes. They go from one page to two, back to
    // one, up to three and back to one, with steps inside the first page between them.
    for (const Step& step : {Step{D - 10, 1}, Step{5, 1}, Step{0, 1}, Step{D - 9, 2}, Step{3, 1}, Step{2 * D, 3},
                             Step{D - 10, 1}, Step{17, 1}}) {
        SCOPED_TRACE(step.Size);
        const QByteArray content = Noise(step.Size, step.Size + 1);
        // Taken before the write, so that pages dropped by this step can still be named
        // afterwards.
        const auto before = Chain(m, start);
        f.WriteFile(0, content.constData(), qint32(content.size()));
        // Read before ApplyChanges through a new file object, so the pending pages of session 0
        // must already form a complete file.
        EXPECT_EQ(ReadTransacted(m, start), content) << "in the session";
        m.ApplyChanges(0);
        TZORDiskPageManager other;
        OpenShared(other, db());
        EXPECT_EQ(ReadTransacted(other, start), content);
        const auto after = Chain(m, start);
        EXPECT_EQ(after.size(), step.Pages);
        // Runs only when the chain became shorter; the pages it lost must be free.
        for (size_t i = after.size(); i < before.size(); ++i)
            EXPECT_FALSE(m.FreeSpaceManager()->GetPageUsageFromPFS(before[i])) << before[i];
    }
}

TEST_F(InternalFilesTest, ChangesStayInTheWritingSessionUntilApplied) {
    const QByteArray before = Text(3 * D);
    const qint32 start = NewTransacted(before);
    TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
    f.OpenFile(start);
    const QByteArray after = Noise(4 * D);
    // Session 1 writes five pages over a file of four, so both changed and added pages must stay
    // hidden from session 0.
    f.WriteFile(1, after.constData(), qint32(after.size()));
    EXPECT_EQ(ReadTransacted(m, start, 1), after);
    EXPECT_EQ(ReadTransacted(m, start, 0), before);
    m.CancelChanges(1);
    // After cancelling, session 1 sees the applied content again, including its old length.
    EXPECT_EQ(ReadTransacted(m, start, 1), before);
}

TEST_F(InternalFilesTest, DeleteTakesEffectOnlyWhenApplied) {
    const QByteArray content = Noise(3 * D);
    const qint32 start = NewTransacted(content);
    const std::vector<qint32> pages = Chain(m, start);

    TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
    f.DeleteFile(0, start);
    // The object forgets its start page at once, although the pages are still in place. That is
    // why the second DeleteFile is given the page number again.
    EXPECT_EQ(f.GetStartPageNo(), -1);
    m.CancelChanges(0);
    EXPECT_EQ(ReadTransacted(m, start), content);

    f.DeleteFile(0, start);
    m.ApplyChanges(0);
    // The page numbers were collected before the delete, and each must now be free in the page
    // map.
    for (qint32 n : pages) EXPECT_FALSE(m.FreeSpaceManager()->GetPageUsageFromPFS(n)) << n;
}

TEST_F(InternalFilesTest, TransactedErrors) {
    TZORInternalDBTransactedAccessFile closed(&m, pgtTableMetaData);
    char buffer[4] = {};
    qint32 a = 0, b = 0;
    quint8 c = 0;
    bool d = false;
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"SetSize", [&] { closed.SetFileSize(0, 1, 1, 0); }},
        {"GetSize", [&] { closed.GetSize(0); }},
        {"GetSize", [&] { closed.GetFileSize(0, a, b, c, d); }},
        {"ReadFile", [&] { closed.ReadFile(0, buffer, 1); }},
        {"WriteFile", [&] { closed.WriteFile(0, buffer, 1); }},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            // ADD_FAILURE does not end the test, so the remaining operations are still tried.
            ADD_FAILURE() << k.operation << " raised nothing";
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, 30389);
            EXPECT_TRUE(e.Message().startsWith(
                QStringLiteral("Cannot perform this operation (%1) on closed internal file")
                    .arg(k.operation)))
                << e.Message().toStdString();
        }
    }
    // InitFileHeader answers a closed file with a code of its own and so stands outside the table.
    EXPECT_EQ(NativeError([&] { closed.InitFileHeader(0); }), 20301);

    const qint32 start = NewTransacted(Noise(20));
    TZORInternalDBTransactedAccessFile f(&m, pgtTableMetaData);
    f.OpenFile(start);
    EXPECT_EQ(NativeError([&] { f.CreateFile(0); }), 30383);
    QByteArray big(21, '\0');
    // One byte more than the file holds. A transacted read is refused here, while a direct read is
    // cut to what is left.
    EXPECT_EQ(NativeError([&] { f.ReadFile(0, big.data(), 21); }), 30387);
    // A level the codec refuses.
    EXPECT_EQ(NativeError([&] { f.WriteFile(0, big.constData(), 21, acaZLIB, 10); }), 20187);
    // Drops whatever the refused write left pending in session 0.
    m.CancelChanges(0);
}

TEST_F(InternalFilesTest, DamagedChainsAreReportedNotFollowedForever) {
    const qint32 start = NewTransacted(Noise(3 * D));
    const std::vector<qint32> pages = Chain(m, start);
    ASSERT_EQ(pages.size(), 4u);

    // A link that leads back to the start.
    PatchNextPageNo(pages[3], start);
    {
        TZORDiskPageManager other;
        OpenShared(other, db());
        TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
        // Deleting has to visit the whole chain to release it, so it meets the loop and must stop
        // with an error.
        EXPECT_EQ(NativeError([&] { f.DeleteFile(0, start); }), 20300);
        // Pages visited before the error may already carry pending changes, which must not reach
        // the file.
        other.CancelChanges(0);
    }
    // A chain cut short.
    PatchNextPageNo(pages[1], -1);
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
    f.OpenFile(start);
    QByteArray out(3 * D, '\0');
    // Two pages are left, holding 78 + 88 = 166 bytes, while the header still promises 264. The
    // read must report the gap and not return a partly filled buffer.
    EXPECT_EQ(NativeError([&] { f.ReadFile(0, out.data(), qint32(out.size())); }), 30388);
}

// A chain that comes back to itself under a huge declared size must neither run until that size
// is reached nor take memory for it.
TEST_F(InternalFilesTest, ALoopingChainWithAHugeSizeIsReportedAtOnce) {
    const qint32 start = NewTransacted(Text(4000), acaZLIB, 6);
    const std::vector<qint32> pages = Chain(m, start);
    ASSERT_GT(pages.size(), 1u);
    PatchNextPageNo(pages.back(), start);
    // 15 below the largest qint32, so adding the 10-byte file header still does not overflow.
    const qint32 huge = 0x7FFFFFF0;
    for (quint8 algorithm : {quint8(acaZLIB), quint8(0)}) {
        SCOPED_TRACE(int(algorithm));
        // Both four-byte sizes of the file header, at offsets 1 and 5, get the huge value, and the
        // algorithm at offset 9 selects the compressed or the plain path.
        m.WritePageRegion(&huge, start, ZORDiskPageHeaderSize + 1, sizeof(huge));
        m.WritePageRegion(&huge, start, ZORDiskPageHeaderSize + 5, sizeof(huge));
        m.WritePageRegion(&algorithm, start, ZORDiskPageHeaderSize + 9, sizeof(algorithm));
        TZORDiskPageManager other;
        OpenShared(other, db());
        TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
        f.OpenFile(start);
        // Reported as a loop, not as a failed allocation or a size mismatch.
        EXPECT_EQ(NativeError([&] { f.ReadAll(0); }), 20300);
        if (algorithm != 0) {
            QByteArray out(4000, '\0');
            EXPECT_EQ(NativeError([&] { f.ReadFile(0, out.data(), qint32(out.size())); }), 20300);
        }
        // Cut short instead of looping: the size is refused without reading that much.
        PatchNextPageNo(pages.back(), -1);
        TZORDiskPageManager third;
        OpenShared(third, db());
        TZORInternalDBTransactedAccessFile g(&third, pgtTableMetaData);
        g.OpenFile(start);
        EXPECT_EQ(NativeError([&] { g.ReadAll(0); }), 30388);
        // Restores the loop for the next algorithm, since the cut above is already in the file.
        PatchNextPageNo(pages.back(), start);
    }
}

TEST_F(InternalFilesTest, ReadAllGivesTheContentPlainOrCompressed) {
    const QByteArray text = Text(4000), noise = Noise(3 * D + 5);
    // Compressed text, plain noise of 269 bytes over several pages, and an empty file, whose
    // result is an empty array and no error.
    EXPECT_EQ(ReadAllOf(NewTransacted(text, acaZLIB, 6)), text);
    EXPECT_EQ(ReadAllOf(NewTransacted(noise)), noise);
    EXPECT_EQ(ReadAllOf(NewTransacted(QByteArray())), QByteArray());
}

TEST_F(InternalFilesTest, DamagedCompressedContentRaisesDecompressionError) {
    const QByteArray content = Text(4000);
    const qint32 start = NewTransacted(content, acaZLIB, 6);
    // Scramble the compressed bytes behind the zlib header.
    const QByteArray junk = Noise(40, 3);
    // Offset 12 is the 10-byte file header plus the two bytes of the zlib header. The 40 junk
    // bytes end at offset 52, inside the first page, so the chain and the sizes stay intact and
    // only the decompression can fail.
    m.WritePageRegion(junk.constData(), start, ZORDiskPageHeaderSize + 12, junk.size());
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
    f.OpenFile(start);
    QByteArray out(content.size(), '\0');
    EXPECT_EQ(NativeError([&] { f.ReadFile(0, out.data(), qint32(out.size())); }), 20189);
}

TEST_F(InternalFilesTest, InitFileHeaderRepairsAPageOfTheWrongType) {
    const qint32 start = NewTransacted(Noise(2 * D));
    const quint16 wrongType = pgtTableRecord;
    // The page type is the two-byte field at offset 8 of the page header, just before the link.
    m.WritePageRegion(&wrongType, start, 8, sizeof(wrongType));
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
    f.OpenFile(start);
    // OpenFile does not notice the wrong type; the first access to the header does.
    EXPECT_EQ(NativeError([&] { f.GetSize(0); }), 20153);
    f.InitFileHeader(0);
    // The repair must not leave the manager ignoring checksum errors on later reads.
    EXPECT_FALSE(other.IgnoreCRCErrors());
    other.ApplyChanges(0);
    TZORDiskPageManager third;
    OpenShared(third, db());
    // The repair makes the page usable again as an empty file; the old content is not brought
    // back.
    EXPECT_EQ(ReadTransacted(third, start), QByteArray());
}

TEST_F(InternalFilesTest, FileWasChangedTellsAReadFromTheFile) {
    const qint32 start = NewTransacted(Noise(10));
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBTransactedAccessFile f(&other, pgtTableMetaData);
    f.OpenFile(start);
    qint32 a = 0, b = 0;
    quint8 c = 0;
    bool changed = false;
    f.GetFileSize(0, a, b, c, changed);
    // Nothing has been read yet, so the first call counts as changed. The second finds the file as
    // the first left it.
    EXPECT_TRUE(changed);
    f.GetFileSize(0, a, b, c, changed);
    EXPECT_FALSE(changed);

    TZORInternalDBTransactedAccessFile writer(&m, pgtTableMetaData);
    writer.OpenFile(start);
    const QByteArray next = Noise(12, 5);
    writer.WriteFile(0, next.constData(), qint32(next.size()));
    m.ApplyChanges(0);
    f.GetFileSize(0, a, b, c, changed);
    // The write came through another manager, so this one has to notice it from the file. The new
    // size of 12 shows that the header was read again.
    EXPECT_TRUE(changed);
    EXPECT_EQ(b, 12);
}

// ---- direct files -----------------------------------------------------------------------------

class DirectFileTest : public InternalFilesTest {
protected:
    // A direct file of size bytes, created and applied by the system session, then opened.
    qint32 NewDirect(TZORInternalDBDirectAccessFile& f, qint32 size) {
        TZORInternalDBDirectAccessFile creator(&m, pgtTableLocks);
        creator.CreateFile(size);
        m.ApplyChanges(ZORSystemSessionID);
        f.OpenFile(creator.GetStartPageNo());
        return creator.GetStartPageNo();
    }
};

TEST_F(DirectFileTest, BytesLieWhereThePageArithmeticSays) {
    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 size = 3 * D;
    NewDirect(f, size);
    ASSERT_EQ(f.FFilePages.ItemCount(), 4);
    EXPECT_EQ(f.GetSize(), size);
    EXPECT_EQ(f.GetFileSize(), size);
    struct Case {
        qint32 position;
        int page;
        int offset;  // inside the page, header included
    };
    // Position p lies on page (p + 10) / 88 at offset 40 + (p + 10) % 88. Position 77 gives page
    // 0, offset 127, the last byte of that page; 78 gives page 1, offset 40; the last position,
    // 263, gives page 3, offset 49.
    for (const Case c : {Case{0, 0, 50}, Case{D - 11, 0, kPageSize - 1}, Case{D - 10, 1, 40},
                         Case{2 * D - 10, 2, 40}, Case{size - 1, 3, 40 + (size - 1 + 10) % D}}) {
        const char marker = char(0x5A + c.page);
        f.WriteBuffer(&marker, 1, c.position);
        char raw = 0;
        // Reads the byte by page and offset, past the file object, so an error shared by
        // ReadBuffer and WriteBuffer cannot hide.
        m.ReadPageRegion(&raw, f.FFilePages.Items()[size_t(c.page)], c.offset, 1);
        EXPECT_EQ(raw, marker) << c.position;
        char back = 0;
        EXPECT_EQ(f.ReadBuffer(&back, 1, c.position), 1);
        EXPECT_EQ(back, marker);
    }
}

TEST_F(DirectFileTest, ReadsAndWritesAcrossPagesMatchAModel) {
    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 size = 5 * D + 17;
    NewDirect(f, size);
    QByteArray model(size, '\0');
    struct Case {
        qint32 position, count;
    };
    int seed = 1;
    // The first write covers the whole file. The later ones cross the first border (76 to 80),
    // fill exactly the second page (78 to 165), span several pages from the middle of one, touch
    // the last byte, and end exactly at the end of the file.
    for (const Case c : {Case{0, size}, Case{D - 12, 5}, Case{D - 10, D}, Case{3, 3 * D}, Case{size - 1, 1},
                         Case{size - 2 * D, 2 * D}}) {
        const QByteArray bytes = Noise(c.count, ++seed);
        f.WriteBuffer(bytes.constData(), c.count, c.position);
        // Replaces as many bytes as it inserts, so the model keeps the size of the file.
        model.replace(c.position, c.count, bytes);
    }
    QByteArray all(size, '\0');
    EXPECT_EQ(f.ReadBuffer(all.data(), size, 0), size);
    EXPECT_EQ(all, model);
    // Another process's view is the file itself.
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBDirectAccessFile g(&other, pgtTableLocks);
    g.OpenFile(f.GetStartPageNo());
    QByteArray part(2 * D, '\0');
    // The writes were never applied, yet the other manager sees them, because direct files bypass
    // sessions. The range of 176 bytes from 85 touches three pages.
    EXPECT_EQ(g.ReadBuffer(part.data(), 2 * D, D - 3), 2 * D);
    EXPECT_EQ(part, model.mid(D - 3, 2 * D));
    // Reads stop at the end of the file.
    EXPECT_EQ(g.ReadBuffer(part.data(), 10, size - 4), 4);
}

TEST_F(DirectFileTest, Errors) {
    TZORInternalDBDirectAccessFile closed(&m, pgtTableLocks);
    char buffer[4] = {};
    struct Case {
        const char* operation;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"GetSize", [&] { closed.GetSize(); }},
        {"DirectReadBuffer", [&] { closed.ReadBuffer(buffer, 1, 0); }},
        {"DirectWriteBuffer", [&] { closed.WriteBuffer(buffer, 1, 0); }},
        {"LockFile", [&] { closed.LockFile(); }},
        {"UnlockFile", [&] { closed.UnlockFile(); }},
        {"LockByte", [&] { closed.LockByte(0); }},
        {"UnlockByte", [&] { closed.UnlockByte(0); }},
        {"IsByteLocked", [&] { closed.IsByteLocked(0); }},
        {"IsRegionLocked", [&] { closed.IsRegionLocked(0, 1); }},
    };
    for (const Case& k : cases) {
        try {
            k.call();
            ADD_FAILURE() << k.operation << " raised nothing";
        } catch (const EZORException& e) {
            EXPECT_EQ(e.NativeError, 20156);
            EXPECT_TRUE(e.Message().startsWith(
                QStringLiteral("Cannot perform this operation (%1) on closed internal file")
                    .arg(k.operation)))
                << e.Message().toStdString();
        }
    }

    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 start = NewDirect(f, 100);
    EXPECT_EQ(NativeError([&] { f.CreateFile(10); }), 20157);
    // Bytes 97 to 100 would pass the end of the 100-byte file by one. A direct write does not
    // enlarge the file.
    EXPECT_EQ(NativeError([&] { f.WriteBuffer(buffer, 4, 97); }), 20158);
    EXPECT_EQ(NativeError([&] { f.ReadBuffer(buffer, 1, 101); }), 20159);
    EXPECT_EQ(NativeError([&] { f.LockByte(500); }), 20159);
    // The start page of a file of another kind.
    TZORInternalDBDirectAccessFile wrongKind(&m, pgtActiveSessionList);
    EXPECT_EQ(NativeError([&] { wrongKind.OpenFile(start); }), 20155);
    // A refused open leaves the object closed.
    EXPECT_EQ(wrongKind.GetStartPageNo(), -1);
}

TEST_F(DirectFileTest, SizeIsCutToWhatTheChainHolds) {
    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 start = NewDirect(f, 2 * D);  // three pages
    // The header claims more than the chain holds; then the first page loses its successor.
    char header[5] = {10};
    const qint32 claimed = 10 * D;
    // Byte 0 is set to 10 and the claimed size of 880 follows at offset 1, in the byte order of
    // the machine.
    std::memcpy(header + 1, &claimed, 4);
    m.WritePageRegion(header, start, ZORDiskPageHeaderSize, 5);
    TZORInternalDBDirectAccessFile g(&m, pgtTableLocks);
    g.OpenFile(start);
    EXPECT_EQ(g.GetSize(), claimed);
    // GetSize repeats the header, while GetFileSize is limited by the pages present: 3 * 88 - 10 =
    // 254.
    EXPECT_EQ(g.GetFileSize(), 3 * D - 10);
    PatchNextPageNo(start, -1);
    TZORInternalDBDirectAccessFile h(&m, pgtTableLocks);
    h.OpenFile(start);
    // With the link gone only the first page counts, which leaves 78 bytes.
    EXPECT_EQ(h.GetFileSize(), D - 10);
}

TEST_F(DirectFileTest, DeleteReleasesThePagesWhenApplied) {
    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 start = NewDirect(f, 3 * D);
    // Copied before the delete. ItemCount gives the number of pages in use and bounds the copy.
    const std::vector<qint32> pages(f.FFilePages.Items().begin(),
                                    f.FFilePages.Items().begin() + f.FFilePages.ItemCount());
    f.DeleteFile(start);
    EXPECT_EQ(f.GetStartPageNo(), -1);
    // Until the system session applies the delete, the pages stay marked as used and cannot be
    // handed out again.
    for (qint32 n : pages) EXPECT_TRUE(m.FreeSpaceManager()->GetPageUsageFromPFS(n));
    m.ApplyChanges(ZORSystemSessionID);
    for (qint32 n : pages) EXPECT_FALSE(m.FreeSpaceManager()->GetPageUsageFromPFS(n));
}

TEST_F(DirectFileTest, LocksAreSeenByOtherHandles) {
    TZORInternalDBDirectAccessFile f(&m, pgtTableLocks);
    const qint32 start = NewDirect(f, 4 * D);
    TZORDiskPageManager other;
    OpenShared(other, db());
    TZORInternalDBDirectAccessFile g(&other, pgtTableLocks);
    g.OpenFile(start);

    ASSERT_TRUE(f.LockFile());
    // A lock held by another handle is answered with false and raises nothing.
    EXPECT_FALSE(g.LockFile());
    EXPECT_TRUE(f.UnlockFile());
    EXPECT_TRUE(g.LockFile());
    EXPECT_TRUE(g.UnlockFile());

    // A lock on the last byte of a range that spans a page border, and one in a middle page.
    const qint32 held = 2 * D - 10 + 3;  // fourth byte of the third page
    ASSERT_TRUE(g.LockByte(held));
    EXPECT_TRUE(f.IsByteLocked(held));
    EXPECT_FALSE(f.LockByte(held));
    // The region runs from 139 to 169 and just includes the held byte. With 30 bytes it ends at
    // 168 and must be reported free, though it still crosses the page border at 166.
    EXPECT_TRUE(f.IsRegionLocked(held - 30, 31));
    EXPECT_FALSE(f.IsRegionLocked(held - 30, 30));
    EXPECT_TRUE(f.IsRegionLocked(0, 4 * D));
    EXPECT_TRUE(f.IsRegionLocked(held, 1));
    EXPECT_FALSE(f.IsRegionLocked(held + 1, D));
    // An empty region holds no byte, so it is not locked even at the held position.
    EXPECT_FALSE(f.IsRegionLocked(held, 0));
    EXPECT_TRUE(g.UnlockByte(held));
    EXPECT_FALSE(f.IsRegionLocked(0, 4 * D));
    // Once its holder has released the byte, the handle refused before can take it.
    EXPECT_TRUE(f.LockByte(held));
    EXPECT_TRUE(f.UnlockByte(held));
}

}  // namespace

}  // namespace internal_files_test
