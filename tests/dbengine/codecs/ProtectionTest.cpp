#include "dbengine/codecs/ZORCipher.h"
#include "dbengine/codecs/ZORHash.h"
#include "dbengine/codecs/ZORProtection.h"
#include "dbengine/core/ZORStreams.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include "CodecTestData.h"
#include "support/ReferenceScript.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <memory>

namespace protection_test {

namespace {

using codectest::Random;
using kvtest::SystemPython;

// ---- string formats -----------------------------------------------------------------------------

TEST(StringFormatTest, Mime64AgreesWithPythonBase64) {
    // One line per input: the hex of the bytes; Python answers with its base64 text per line.
    QByteArray input;
    std::vector<QByteArray> samples;
    for (int len = 0; len <= 70; ++len) samples.push_back(Random(len, quint32(100 + len)));
    for (const QByteArray& s : samples) input += s.toHex() + '\n';
    QProcess p;
    p.start(SystemPython(), {QStringLiteral("-c"),
                       QStringLiteral("import sys, base64\n"
                                      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
                                      "    print(base64.b64encode(bytes.fromhex(line)).decode())\n")});
    ASSERT_TRUE(p.waitForStarted(10000)) << "python3 is needed";
    p.write(input);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
    ASSERT_GE(lines.size(), qsizetype(samples.size()));
    for (size_t i = 0; i < samples.size(); ++i) {
        const QByteArray& s = samples[i];
        const QByteArray text = StrToFormat(s.constData(), s.size(), 4196);
        EXPECT_EQ(text, lines[qsizetype(i)]) << "length " << i;
        EXPECT_EQ(FormatToStr(text.constData(), text.size(), -1), s) << "length " << i;
    }
}

TEST(StringFormatTest, Mime64EdgeCases) {
    EXPECT_EQ(StrToFormat("a", 1, 4196), QByteArray("YQ=="));
    EXPECT_EQ(StrToFormat("ab", 2, 4196), QByteArray("YWI="));
    // Missing pads read as if they were there.
    EXPECT_EQ(FormatToStr("YWI", 3, 4196), QByteArray("ab"));
    EXPECT_EQ(FormatToStr("YQ", 2, 4196), QByteArray("a"));
    // A negative length stops at the first zero byte.
    EXPECT_EQ(StrToFormat("abc\0def", -1, 4196), QByteArray("YWJj"));
    // No input, format 0 or length 0 give nothing.
    EXPECT_EQ(StrToFormat(nullptr, 5, 4196), QByteArray());
    EXPECT_EQ(StrToFormat("abc", 3, 0), QByteArray());
    EXPECT_EQ(StrToFormat("abc", 0, 4196), QByteArray());
    // Format 1 copies.
    EXPECT_EQ(StrToFormat("a\x01z", 3, 1), QByteArray("a\x01z"));
    EXPECT_EQ(StringFormat(-1), StringFormat(4196));
    ASSERT_NE(StringFormat(-1), nullptr);
    EXPECT_EQ(StringFormat(-1)->Name(), QStringLiteral("MIME Base 64"));
    EXPECT_EQ(StringFormat(12345), nullptr);
}

TEST(StringFormatTest, InvalidInputAndUnknownFormatsRaise) {
    struct Case {
        const char* text;
        int format;
        const char* message;
    };
    for (const Case c : {Case{"YWJj\nYWJj", 4196, "Input is not an valid MIME Base 64 Format."},
                         Case{"YW-j", 4196, "Input is not an valid MIME Base 64 Format."},
                         Case{"YWJj", 16, "String Format \"16\" not exists."}}) {
        try {
            FormatToStr(c.text, -1, c.format);
            ADD_FAILURE() << c.text;
        } catch (const EStringFormat& e) {
            EXPECT_EQ(e.Message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_THROW(StrToFormat("x", 1, 99), EStringFormat);
}

TEST(StringFormatTest, RegisteringReplacesTheFormatOfTheSameId) {
    struct Upper : TStringFormat {
        QByteArray StrTo(const char* Value, qint64 Len) const override { return QByteArray(Value, Len).toUpper(); }
        QString Name() const override { return QStringLiteral("upper"); }
        int Format() const override { return 77; }
    };
    RegisterStringFormats({std::make_shared<Upper>()});
    EXPECT_EQ(StrToFormat("abc", 3, 77), QByteArray("ABC"));
    EXPECT_EQ(StringFormat(77)->Name(), QStringLiteral("upper"));
}

// ---- protections --------------------------------------------------------------------------------

// Adds a constant to every byte; lets the order of a chain be seen.
class TAdd : public TProtection {
public:
    explicit TAdd(char Delta, TProtectionRef Next = nullptr) : TProtection(std::move(Next)), FDelta(Delta) {}
    void CodeBuf(void* Buffer, qint64 Size, TPAction Action) override {
        auto* p = static_cast<char*>(Buffer);
        for (qint64 i = 0; i < Size; ++i) p[i] = char(p[i] + (Action == paDecode ? -FDelta : FDelta));
        TProtection::CodeBuf(Buffer, Size, Action);
    }
    char FDelta;
};

TEST(ProtectionTest, CircularChainIsRefusedAndLeavesNothingChanged) {
    auto a = std::make_shared<TAdd>(1);
    auto b = std::make_shared<TAdd>(2);
    a->SetProtection(b);
    try {
        b->SetProtection(a);
        FAIL() << "circular chain accepted";
    } catch (const EProtection& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Circular Protection detected, Protection Object is invalid."));
    }
    EXPECT_EQ(b->Protection(), nullptr);
    EXPECT_THROW(a->SetProtection(a), EProtection);
    EXPECT_EQ(a->Protection(), b);
}

TEST(ProtectionTest, CodeStreamInPlaceCrossesChunks) {
    const QByteArray data = Random(10000, 4);
    TCipher_Rijndael c;
    c.InitKey("stream", nullptr);
    TZORMemoryStream s;
    s.Write(data.constData(), data.size());
    c.CodeStream(&s, nullptr, -1, paEncode);
    const QByteArray coded(s.Buffer(), qsizetype(s.GetSize()));
    QByteArray direct = data;
    c.EncodeBuffer(direct.constData(), direct.data(), direct.size());
    c.Done();
    // Chunks of 4096 bytes chain on, so the stream codes as one message.
    EXPECT_EQ(coded, direct);
    c.CodeStream(&s, nullptr, -1, paDecode);
    EXPECT_EQ(QByteArray(s.Buffer(), qsizetype(s.GetSize())), data);
}

TEST(ProtectionTest, CodeStringThroughAChainRoundTrips) {
    auto inner = std::make_shared<TAdd>(3);
    TCipher_Blowfish c(inner);
    c.InitKey("chained", nullptr);
    const QByteArray plain = "Some text to protect, longer than one block.";
    const QByteArray text = c.CodeString(plain, paEncode, -1);
    EXPECT_TRUE(StringFormat(4196)->IsValid(text.constData(), text.size(), true));
    EXPECT_EQ(c.CodeString(text, paDecode, -1), plain);
    // The chained protection ran first when encoding.
    QByteArray manual = plain;
    for (char& ch : manual) ch = char(ch + 3);
    c.EncodeBuffer(manual.constData(), manual.data(), manual.size());
    c.Done();
    EXPECT_EQ(StrToFormat(manual.constData(), manual.size(), -1), text);
    EXPECT_EQ(c.CodeString({}, paEncode, -1), QByteArray());
}

TEST(ProtectionTest, HashAsProtection) {
    THash_RipeMD128 h;
    const QByteArray data = Random(5000, 8);
    TZORMemoryStream s;
    s.Write(data.constData(), data.size());
    h.CodeStream(&s, nullptr, -1, paCalc);
    const QByteArray viaStream = h.Digest();
    h.Init();
    h.Calc(data.constData(), data.size());
    h.Done();
    EXPECT_EQ(viaStream, h.Digest());
    // As a keystream it gives the data back.
    QByteArray buf = data;
    h.CodeBuffer(buf.data(), buf.size(), paEncode);
    EXPECT_NE(buf, data);
    h.CodeBuffer(buf.data(), buf.size(), paDecode);
    EXPECT_EQ(buf, data);
    EXPECT_THROW(h.CodeBuffer(buf.data(), buf.size(), paWipe), kv::rt::Exception);
}

class ProtectionFileTest : public kvtest::TempDirTest {};

TEST_F(ProtectionFileTest, CodeFileToAnotherFileAndInPlace) {
    const QByteArray data = Random(9000, 12);
    const QString src = writeFile(QStringLiteral("plain.bin"), data);
    const QString dst = path(QStringLiteral("coded.bin"));
    TCipher_Twofish c;
    c.InitKey("file", nullptr);
    c.CodeFile(src, dst, paEncode);
    const QByteArray coded = readFile(dst);
    ASSERT_EQ(coded.size(), data.size());
    EXPECT_NE(coded, data);
    c.CodeFile(dst, QString(), paDecode);
    EXPECT_EQ(readFile(dst), data);
}

}  // namespace

}  // namespace protection_test
