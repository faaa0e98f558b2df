/*
 * Checks the KMisc helpers that read text through a rich-text editor interface, and the one that
 * turns a PDF into text with an outside converter. FakeEditor answers from public fields, so a
 * test sets the fields and then calls the helper. LoadFromBytes is its one method that changes
 * state: it counts the load and rebuilds document, which Text and CharAt then read. The converter
 * test runs small shell scripts in a temporary folder.
 */
#include "core/KMiscRichText.h"
#include "support/TempDir.h"

#include "support/QtPrint.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace k_misc_rich_text_test {

namespace {

// An editor with planned answers, standing in for the rich-text view.
class FakeEditor : public KMisc::IRichTextEditor {
public:
    QString selText, selUnicode, document;
    QByteArray selRtf;
    int selStart = 0, selLength = 0;
    QStringList paragraphs;
    QList<bool> tables;
    // Loading gives back what the reader makes of the bytes: it drops trailing bytes until
    // enough zeros follow the text (as a reader that reads in steps might).
    int zerosNeeded = 0;
    int loads = 0;

    QString SelText() const override { return selText; }
    QString SelTextUnicode() const override { return selUnicode; }
    QByteArray SelTextRTF() const override { return selRtf; }
    int SelStart() const override { return selStart; }
    int SelLength() const override { return selLength; }
    QChar CharAt(int position) const override {
        return position >= 0 && position < document.size() ? document.at(position) : QChar(0);
    }
    int ParagraphCount() const override { return int(paragraphs.size()); }
    bool ParagraphIsTable(int index) const override { return tables.value(index); }
    QString ParagraphText(int index) const override { return paragraphs.at(index); }
    void LoadFromBytes(const QByteArray& bytes) override {
        ++loads;
        // The first three bytes are dropped unseen, so the helper has to load the text behind a
        // prefix of that length; without one the text would lose its start.
        QByteArray body = bytes.mid(3);
        int zeros = 0;
        while (body.endsWith('\0')) {
            body.chop(1);
            ++zeros;
        }
        // With too few zeros the last byte goes too. In "café" that byte is half of the two-byte
        // é, so the text read back differs from the text loaded.
        document =
            zeros >= zerosNeeded ? QString::fromUtf8(body) : QString::fromUtf8(body.left(body.size() - 1));
    }
    QString Text() const override { return document; }
};

TEST(RichText, RobustSelTextFallsBackInTurn) {
    FakeEditor e;
    e.selLength = 3;
    e.selText = "abc";
    EXPECT_EQ(KMisc::RobustSelText(e), "abc");
    e.selText.clear();
    e.selUnicode = QString::fromUtf16(u"\u0416bc");
    EXPECT_EQ(KMisc::RobustSelText(e), QString::fromUtf16(u"\u0416bc"));
    e.selUnicode.clear();
    // 1046 is decimal for U+0416, and the '?' after it is the substitute for readers without
    // Unicode, so it must not reach the result.
    e.selRtf = "{\\rtf1 x\\u1046?y}";
    EXPECT_EQ(KMisc::RobustSelText(e), QString::fromUtf16(u"x\u0416y"));
    e.selLength = 0;
    // The length is asked first: selRtf still holds text, yet a selection of length 0 gives
    // nothing.
    EXPECT_EQ(KMisc::RobustSelText(e), "");
}

TEST(RichText, RobustGetUnicodeReadsCharactersWhenTheSelectionComesShort) {
    FakeEditor e;
    e.document = "0123456789ABCDEF";
    e.selStart = 2;
    e.selLength = 10;
    e.selUnicode = "234";  // shorter than length - 4
    // Three characters are fewer than 10 - 4 = 6, so positions 2 to 11 are read one by one from
    // the document.
    EXPECT_EQ(KMisc::RobustGetUnicode(e), "23456789AB");
    e.selUnicode = "234567";  // within four of the length
    EXPECT_EQ(KMisc::RobustGetUnicode(e), "234567");
}

TEST(RichText, ParagraphsAndRanges) {
    FakeEditor e;
    e.paragraphs = {"first", "cell text", "third"};
    e.tables = {false, true, false};
    QStringList lines{"stale"};
    KMisc::WPToStringList(e, lines);
    // The old line is cleared, and the table paragraph keeps its place as an empty line, so line
    // numbers still match paragraph numbers.
    EXPECT_EQ(lines, (QStringList{"first", "", "third"}));
    EXPECT_EQ(KMisc::WPToString(e), "first\r\n\r\nthird\r\n");
    EXPECT_EQ(KMisc::WPParToString(e, 2), "third");

    e.document = QString("ab") + QChar(1) + "c" + QChar(3) + QChar(0) + "de" + QChar(4);
    // Both ends are included: position 1 is 'b' and position 8 is the character 4, which stays
    // while 1, 3 and 0 are left out.
    EXPECT_EQ(KMisc::GetTextBetween(e, 1, 8), QString("bcde") + QChar(4));
}

TEST(RichText, RobustUtf8AddsZerosUntilTheReaderKeepsTheText) {
    FakeEditor e;
    EXPECT_EQ(KMisc::RobustUTF8("plain ascii", e), QByteArray("plain ascii"));
    EXPECT_EQ(e.loads, 0);

    const QString text = QString::fromUtf16(u"caf\u00E9");
    EXPECT_EQ(KMisc::RobustUTF8(text, e), text.toUtf8());
    EXPECT_EQ(e.loads, 1);

    e.loads = 0;
    e.zerosNeeded = 2;
    EXPECT_EQ(KMisc::RobustUTF8(text, e), text.toUtf8() + QByteArray(2, '\0'));
    // The loads carry no zero, then one, then two. The result keeps the zeros but not the
    // three-byte prefix.
    EXPECT_EQ(e.loads, 3);

    e.loads = 0;
    e.zerosNeeded = 99;  // never satisfied: six tries, then the bytes as they stand
    EXPECT_EQ(KMisc::RobustUTF8(text, e), text.toUtf8() + QByteArray(6, '\0'));
    EXPECT_EQ(e.loads, 6);
}

class PdfText : public kvtest::TempDirTest {};

TEST_F(PdfText, ConverterOutputOrError) {
    const QString pdf = writeFile("in.pdf", "%PDF-1.4 not really");
    QDir().mkpath(path("tmp"));
    // A stand-in converter: copies a fixed UTF-8 text to its second argument.
    const QString script = writeFile("convert.sh", "#!/bin/sh\nprintf 'caf\\303\\251' > \"$2\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(KMisc::PdfAsString(pdf, script, path("tmp")), QString::fromUtf16(u"caf\u00E9"));

    const QString failing = writeFile("fail.sh", "#!/bin/sh\nexit 3\n");
    QFile::setPermissions(failing, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(KMisc::PdfAsString(pdf, failing, path("tmp")), "ERROR! Cannot import " + pdf);
    // A converter that fails and one that cannot start give the same text, which names the PDF and
    // not the converter.
    EXPECT_EQ(KMisc::PdfAsString(pdf, path("missing-converter"), path("tmp")), "ERROR! Cannot import " + pdf);
}

}  // namespace

}  // namespace k_misc_rich_text_test
