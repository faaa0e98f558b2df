#include "core/Encryp.h"
#include "platform/runtime/Exceptions.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QRegularExpression>
#include <QFile>

#include <gtest/gtest.h>

namespace encryp_test {

using namespace Encryp;

namespace {

TEST(Scrambler, UnicodeFormRoundTripsAndIsHex) {
    const QString texts[] = {
        QStringLiteral("Admin/secret/1111111111111111111111111/"),
        QString::fromUtf16(u"R\u00E9mi/\u0416\u4E2D\U0001F600/0111/"),
        QString(),
    };
    for (quint16 key : {quint16(0), quint16(1), CoderListKey(), quint16(0xFFFF)}) {
        for (const QString& t : texts) {
            const QString s = EncryptW(t, key);
            EXPECT_EQ(s.size(), t.toUtf8().size() * 2);
            EXPECT_TRUE(QRegularExpression("^[0-9A-F]*$").match(s).hasMatch());
            EXPECT_EQ(DecryptW(s, key), t);
            EXPECT_EQ(DecryptW(s.toLower(), key), t);
        }
    }
    EXPECT_NE(EncryptW("same text", 1), EncryptW("same text", 2));
    EXPECT_NE(DecryptW(EncryptW("Admin", 1), 2), "Admin");
    EXPECT_EQ(DecryptW(EncryptW("ab", 9) + "F", 9), "ab");  // a last single digit is ignored
    EXPECT_THROW(DecryptW("4G", 9), kv::rt::EConvertError);
}

// The running key wraps at 16 bits by design; texts written before keep their bytes, including
// those whose key passes the top of its range on the way (a high key, or high bytes after it).
TEST(Scrambler, RunningKeyWrapsAndKeepsTheStoredBytes) {
    const struct {
        const char16_t* text;
        quint16 key;
        const char* stored;
    } cases[] = {
        {u"Admin/secret/1/", 0xFFFF, "BE09D936400E1A0C1B206146F45713"},
        {u"R\u00E9mi", 0x8000, "D2306F7464"},
        {u"x", 0, "78"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(EncryptW(text, c.key), QString::fromLatin1(c.stored)) << c.stored;
        EXPECT_EQ(DecryptW(QString::fromLatin1(c.stored), c.key), text) << c.stored;
    }
}

TEST(Scrambler, EightBitFormKeepsLengthAndControls) {
    QByteArray text("Name\tpass/1\r\n");
    for (int c = 32; c < 255; ++c) text += char(c);  // every printable code but the tab's stand-in
    for (quint16 key : {quint16(0), quint16(77), quint16(65535)}) {
        const QByteArray s = EncryptA(text, key);
        ASSERT_EQ(s.size(), text.size());
        EXPECT_EQ(s.at(11), '\r');  // controls other than the tab stay where they are
        EXPECT_EQ(s.at(12), '\n');
        EXPECT_NE(s.at(4), '\t');
        for (char c : s) EXPECT_TRUE(quint8(c) >= 32 || c == '\r' || c == '\n');
        EXPECT_EQ(DecryptA(s, key), text);
    }
}

TEST(Scrambler, CoderListKeyIsASettingWithDefault) {
    EXPECT_EQ(CoderListKey(), kDefaultCoderListKey);
    SetCoderListKeyReader([](quint16) -> quint16 { return 4242; });
    EXPECT_EQ(CoderListKey(), 4242);
    SetCoderListKeyReader([](quint16 defaultKey) { return defaultKey; });
    EXPECT_EQ(CoderListKey(), kDefaultCoderListKey);
    SetCoderListKeyReader(nullptr);
}

class ListFiles : public kvtest::TempDirTest {};

TEST_F(ListFiles, SaveAndLoadRoundTrip) {
    QStringList list{"Anger", "Joy", "Anger", QString::fromUtf16(u"\u00C9motion")};
    const QStringList original = list;
    ASSERT_TRUE(SaveEncryptList(list, path("emotions.cbl")));
    EXPECT_EQ(list, original);  // the caller's list is unchanged

    const QStringList lines =
        QString::fromLatin1(readFile(path("emotions.cbl"))).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.at(0), "1");
    EXPECT_NE(lines.at(1), lines.at(3));  // the same item scrambles differently on another line

    QStringList back;
    LoadEncryptList(back, path("emotions.cbl"));
    EXPECT_EQ(back, original);
}

TEST_F(ListFiles, RenamedFileNoLongerReads) {
    QStringList list{"Anger", "Joy"};
    ASSERT_TRUE(SaveCompressList(list, path("emotions.cbl")));
    ASSERT_TRUE(QFile::rename(path("emotions.cbl"), path("values.cbl")));
    QStringList back;
    LoadCompressList(back, path("values.cbl"));
    EXPECT_NE(back, list);
    // The first two letters alone make the key: a rename that keeps them keeps the file readable.
    ASSERT_TRUE(QFile::rename(path("values.cbl"), path("EMO.cbl")));
    ASSERT_TRUE(QFile::rename(path("EMO.cbl"), path("emx.cbl")));
    LoadCompressList(back, path("emx.cbl"));
    EXPECT_EQ(back, list);
}

TEST_F(ListFiles, PlainAndEmptyFiles) {
    QStringList list;
    LoadEncryptList(list, writeFile("plain.cbl", "2\r\nAnger\r\nJoy\r\n"));
    EXPECT_EQ(list, (QStringList{"2", "Anger", "Joy"}));
    LoadEncryptList(list, writeFile("empty.cbl", ""));
    EXPECT_TRUE(list.isEmpty());
    QStringList items{"x"};
    EXPECT_FALSE(SaveEncryptList(items, path("no/folder/x.cbl")));
}

}  // namespace

}  // namespace encryp_test
