#include "dbengine/EngineTestSupport.h"
#include "dbengine/core/ZORStreams.h"
#include "dbengine/core/ZORConverts.h"
#include "dbengine/core/ZORException.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QDir>
#include <QFile>

namespace streams_test {

namespace {

using enginetest::NativeError;

QByteArray Pattern(qint64 n) {
    QByteArray b(qsizetype(n), Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i) b[qsizetype(i)] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

QByteArray Contents(TZORStream& s) {
    const qint64 pos = s.GetPosition();
    s.SetPosition(0);
    QByteArray b(qsizetype(s.GetSize()), Qt::Uninitialized);
    const qint64 got = s.Read(b.data(), b.size());
    b.resize(qsizetype(got));
    s.SetPosition(pos);
    return b;
}

TEST(MemoryStreamTest, GrowthReadsAndSeeks) {
    TZORMemoryStream m;
    EXPECT_EQ(m.Write("0123456789", 10), 10);
    EXPECT_EQ(m.AllocatedBufferSize(), 10);  // the first growth takes exactly what is asked
    EXPECT_EQ(m.Write("a", 1), 1);
    EXPECT_EQ(m.AllocatedBufferSize(), 22);  // then twice the size reached
    char buf[4];
    EXPECT_EQ(m.Read(buf, 4), 0);  // at the end
    m.Seek(5, soEnd);
    EXPECT_EQ(m.Read(buf, 4), 0);   // past the end
    EXPECT_EQ(m.Write("z", 1), 1);  // a write there extends the stream
    EXPECT_EQ(m.GetSize(), 17);
    m.SetSize(3);
    EXPECT_EQ(m.GetPosition(), 3);
    EXPECT_EQ(m.AllocatedBufferSize(), 22);  // shrinking keeps the capacity
    EXPECT_EQ(Contents(m), "012");
}

TEST(MemoryStreamTest, BlockCopies) {
    TZORMemoryStream src, dst;
    const QByteArray data = Pattern(250000);
    src.Write(data.constData(), data.size());
    src.SetPosition(17);
    dst.Write("xyz", 3);
    std::vector<double> progress;
    dst.SetOnProgress([&](TZORStream*, double p) { progress.push_back(p); });
    dst.LoadFromStreamWithPosition(&src, 1000, 200000);
    EXPECT_EQ(Contents(dst), data.mid(1000, 200000));
    EXPECT_EQ(src.GetPosition(), 17);  // both positions restored
    EXPECT_EQ(dst.GetPosition(), 3);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);

    progress.clear();
    dst.LoadFromStreamWithPosition(&src, 0, 0);
    EXPECT_EQ(dst.GetSize(), 0);
    EXPECT_EQ(progress, (std::vector<double>{0, 100}));

    TZORMemoryStream out;
    out.Write("ab", 2);
    src.SaveToStream(&out);  // appended at the destination's position, not truncating
    EXPECT_EQ(out.GetSize(), 2 + data.size());
    EXPECT_EQ(Contents(out).mid(2), data);

    src.SetBlockSize(0);
    EXPECT_EQ(NativeError([&] { src.SaveToStream(&out); }), 10418);
    EXPECT_EQ(NativeError([&] { src.LoadFromStream(&out); }), 10419);
    EXPECT_EQ(src.GetSize(), data.size());  // refused before touching either stream

    TZORMemoryStream copy;
    src.SetPosition(0);
    EXPECT_EQ(StreamCopyFrom(&src, &copy, 1500000 / 6), 250000);
    EXPECT_EQ(Contents(copy), data);
    EXPECT_EQ(StreamCopyFrom(&src, &copy, 0), 0);
    EXPECT_EQ(NativeError([&] { StreamCopyFrom(&src, &copy, 10); }), 10148);  // source exhausted
}

class TemporaryStreamTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        SetZORTempFolder(path());
    }
    void TearDown() override { SetZORTempFolder(QString()); }
    QStringList Files() const { return QDir(path()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(TemporaryStreamTest, StaysInMemoryUpToOneMebibyte) {
    const QByteArray data = Pattern(1048577);
    {
        TZORTemporaryStream t;
        ASSERT_EQ(t.Write(data.constData(), 1048000), 1048000);
        ASSERT_EQ(t.Write(data.constData() + 1048000, 576), 576);
        EXPECT_TRUE(t.InMemory());
        EXPECT_EQ(t.GetSize(), 1048576);
        t.Seek(-100, soCurrent);
        t.Seek(100, soCurrent);
        ASSERT_EQ(t.Write(data.constData() + 1048576, 1), 1);
        EXPECT_FALSE(t.InMemory());
        EXPECT_EQ(t.MemoryStream(), nullptr);
        ASSERT_NE(t.FileStream(), nullptr);
        EXPECT_EQ(t.GetPosition(), 1048577);
        EXPECT_EQ(Contents(t), data);
        // The file has no name on disk even while open, so a killed process leaves nothing.
        EXPECT_FALSE(t.FileName().isEmpty());
        EXPECT_FALSE(QFile::exists(t.FileName()));
        EXPECT_TRUE(Files().isEmpty()) << Files().join(',').toStdString();
        t.SetSize(10);
        EXPECT_FALSE(t.InMemory());
        EXPECT_EQ(Contents(t), data.left(10));
    }
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(TemporaryStreamTest, DisabledTempFilesStayInMemory) {
    TZORTemporaryStream t(true);
    const QByteArray data = Pattern(1500000);
    ASSERT_EQ(t.Write(data.constData(), data.size()), data.size());
    EXPECT_TRUE(t.InMemory());
    EXPECT_TRUE(Files().isEmpty());
}

TEST_F(TemporaryStreamTest, FileStreams) {
    {
        TZORFileStream f(path("x.bin"), 0xFF00, true);
        EXPECT_EQ(f.Write("hello", 5), 5);
        EXPECT_EQ(f.GetSize(), 5);
        EXPECT_FALSE(QFile::exists(path("x.bin")));
    }
    EXPECT_TRUE(Files().isEmpty());
    {
        TZORFileStream f(path("y.bin"), 0xFF00, false);
        f.Write("hello world", 11);
        f.SetSize(5);
        EXPECT_EQ(f.GetPosition(), 5);
        f.SetPosition(2);
        f.SetSize(8);
        EXPECT_EQ(f.GetPosition(), 2);
    }
    EXPECT_EQ(readFile(path("y.bin")), QByteArray("hello\0\0\0", 8));
    TZORFileStream r(path("y.bin"), 0x0000);
    char buf[3];
    EXPECT_EQ(r.Read(buf, 3), 3);
    // A size the system refuses (the file is open for reading) is the engine's error, the file untouched.
    EXPECT_EQ(NativeError([&] { r.SetSize(1); }), 10108);
    EXPECT_EQ(r.GetSize(), 8);
    EXPECT_EQ(r.GetPosition(), 3);
    EXPECT_EQ(NativeError([&] { TZORFileStream(path("missing.bin"), 0x0000); }), 10105);
    EXPECT_EQ(NativeError([&] { TZORFileStream(path("no/such/dir.bin"), 0xFF00); }), 10104);
    const QString name = GetTempFileName();
    EXPECT_TRUE(QFileInfo(name).fileName().startsWith("ZOR"));
    EXPECT_TRUE(name.endsWith(".tmp"));
    EXPECT_TRUE(QFile::exists(name));
}

}  // namespace

}  // namespace streams_test
