// The pieces the e-mail importers are made of: the declared character set of HTML and the HTML
// conversion, sender addresses from "Received: " lines, the body search of a message, and the
// spool and names of the project layout.

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "core/KMiscVariables.h"
#include "import/email/EmailProject.h"
#include "import/email/fHTMLtoRTF.h"
#include "import/email/hvMime.h"
#include "import/email/hvRegex.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

namespace email_parts_test {

// Loads the RTF into an editor and returns its plain text, so that the conversion tests compare
// what a reader would see and not the RTF markup, which may change without the text changing.
QString rtfText(const QByteArray& rtf) {
    richtext::RichText editor;
    editor.LoadFromBytes(rtf, richtext::LoadFormat::Rtf);
    return editor.Text();
}

TEST(HtmlEncoding, TheDeclaredCharacterSetGivesItsNumber) {
    // Three kinds of answer are told apart: a positive number for a known character set, 0 when no
    // usable declaration is found, and -1 when a name is declared that has no number here, as with
    // Big5.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", 5},
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", 9},
        {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Big5\">", -1},
        {"<html><body>no declaration</body></html>", 0},
        {"<meta charset=\"ISO-8859-1\">", 1},
        {"<meta charset=\"\">", 0},              // an empty name
        {"charset=koi8-r", 0},                   // no closing quote, no semicolon
        {"charset=koi8-r;", 3},
        {"<meta charset=\"windows-1258\">", 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fHTMLtoRTF::getXMLEncodingFromString(QString::fromLatin1(c.text)), c.expected) << c.text;
}

// The conversion leaves its settings in a state that outlives the call, so each look at Settings()
// belongs to the HTMLTORTF call just before it and must stay behind that call. An encoding of -1
// asks for detection, and any other number is taken as given.
TEST(HtmlToRtf, SettingsAreResetAndAGivenEncodingSkipsDetection) {
    // The literal is cut before the "e" because a hex escape takes in every hex digit that
    // follows: joined, \x9f and e would be read as one escape and not as a byte and a letter.
    const QByteArray utf8Page("<html><head><meta charset=\"utf-8\"></head><body><p>Gr\xc3\xbc\xc3\x9f" "e</p></body></html>");
    EXPECT_EQ(rtfText(fHTMLtoRTF::HTMLTORTF(utf8Page, {}, -1)).trimmed(), QString::fromUtf8("Grüße"));
    EXPECT_EQ(fHTMLtoRTF::Settings().Encoding, 5);
    EXPECT_EQ(fHTMLtoRTF::Settings().FontSize, 10);
    EXPECT_EQ(fHTMLtoRTF::Settings().RtfLanguage, 1033);
    EXPECT_EQ(fHTMLtoRTF::Settings().PageNumbersAlignV, 5);
    // Read as ISO-8859-1 (1) the same bytes are two characters each.
    EXPECT_EQ(rtfText(fHTMLtoRTF::HTMLTORTF(utf8Page, {}, 1)).trimmed(), QString::fromUtf8("GrÃ¼Ã") + QChar(0x9f) + u'e');
    // The page still declares utf-8, which detection would have turned into 5, so a 1 here shows
    // that the declaration was not consulted.
    EXPECT_EQ(fHTMLtoRTF::Settings().Encoding, 1);
    // No declaration: the fallback character set of the call, else the ANSI code page.
    const QByteArray koi8("<p>\xf0\xd2\xc9\xd7\xc5\xd4</p>");
    EXPECT_EQ(rtfText(fHTMLtoRTF::HTMLTORTF(koi8, {}, -1, "koi8-r")).trimmed(), QString::fromUtf8("Привет"));
    // The fallback character set decodes the text but is not recorded: the setting keeps the 0 of
    // a page without a declaration.
    EXPECT_EQ(fHTMLtoRTF::Settings().Encoding, 0);
    // This expectation holds where the ANSI code page has é at E9, as windows-1252 does.
    EXPECT_EQ(rtfText(fHTMLtoRTF::HTMLTORTF("<p>caf\xe9</p>", {}, 0)).trimmed(), QString::fromUtf8("café"));
    // Formatting and links survive; scripts do not.
    const QByteArray rtf = fHTMLtoRTF::HTMLTORTF("<p><b>bold</b> <a href=\"https://example.org\">site</a>"
                                                 "<script>alert(1)</script></p>", {}, -1);
    EXPECT_TRUE(rtf.startsWith("{\\rtf"));
    EXPECT_TRUE(rtf.contains("\\b"));
    EXPECT_TRUE(rtf.contains("https://example.org"));
    EXPECT_FALSE(rtf.contains("alert"));
}

TEST(SenderAddress, AddressesAreFoundTrimmedAndJudged) {
    struct Found {
        const char* text;
        QStringList expected;
    } found[] = {
        {"from x ([10.0.0.5]) by y", {"10.0.0.5"}},
        {"(1.2.3.4 5.6.7.8)", {"1.2.3.4"}},  // the blank between them serves one match only
        {"a 1.2.3.4 b 5.6.7.8 c", {"1.2.3.4", "5.6.7.8"}},
        {"host 256.1.1.1 and 1.2.3", {}},
        {"x1.2.3.4 ", {}},
    };
    for (const Found& c : found) {
        QStringList list;
        // The return value must agree with the list: true exactly when at least one address was
        // put into it.
        EXPECT_EQ(hvRegex::hvGetIPAddressesFromText(QString::fromLatin1(c.text), &list), !c.expected.isEmpty()) << c.text;
        EXPECT_EQ(list, c.expected) << c.text;
    }
    // Without a list to fill the answer is false, although the text does hold an address.
    EXPECT_FALSE(hvRegex::hvGetIPAddressesFromText(QStringLiteral(" 1.2.3.4 "), nullptr));

    struct Private {
        const char* address;
        bool isPrivate;
    } addresses[] = {{"10.0.0.5", true},     {"110.5.3.2", false},  {"172.16.0.1", true}, {"172.31.9.9", true},
                     {"172.32.0.1", false},  {"192.168.1.1", true}, {"127.0.0.1", true},  {"localhost", true},
                     {"8.8.8.8", false},     {"127.0.0.2", false}};
    for (const Private& c : addresses)
        EXPECT_EQ(hvRegex::hvIsPrivateIPAddress(QString::fromLatin1(c.address)), c.isPrivate) << c.address;
}

TEST(SenderAddress, TheLastPublicAddressOfTheReceivedLinesWins) {
    struct Case {
        const char* header;
        const char* expected;
    } cases[] = {
        {"Received: from a ([10.0.0.5]) by b\r\nReceived: from c (c [203.0.113.7]) by d\r\n"
         "Received: from e (e [198.51.100.2]) by f\r\n",
         "198.51.100.2"},
        {"Received: from a ([10.0.0.5]) by b\r\nReceived: from c ([192.168.0.1]) by d\r\n", ""},
        {"received: from c (c [203.0.113.7]) by d\r\n", ""},       // the label is case-sensitive
        {"Received:\tfrom c (c [203.0.113.7]) by d\r\n", ""},     // and wants its blank
        {"Received: from c by d\r\n\t(c [203.0.113.7])\r\n", ""},  // folded lines are not read
        {"X-Originating-IP: [203.0.113.7]\r\n", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hvRegex::hvGetIPAddressFromEmailHeader(QString::fromLatin1(c.header)), QString::fromLatin1(c.expected))
            << c.header;
    QStringList lines;
    // Whole lines come back, label included, and the last one counts even though no line break
    // follows it.
    EXPECT_TRUE(hvRegex::hvGetLinesStartingWith(QStringLiteral("To"), QStringLiteral("To: a\r\nCc: b\r\nTo: c"), &lines));
    EXPECT_EQ(lines, QStringList({"To: a", "To: c"}));
}

// Each of the 200000 repeats opens an address that lacks its fourth number, about 1.4 million
// characters in all. A search that ran on from every opening would grow with the square of the
// length; the limit of ten seconds catches that and still leaves room for a slow machine.
TEST(SenderAddress, AHostileHeaderCostsBoundedTime) {
    QString header = QStringLiteral("Received: ");
    for (int i = 0; i < 200000; ++i) header += QStringLiteral("(1.1.1.");
    QElapsedTimer clock;
    clock.start();
    hvRegex::hvGetIPAddressFromEmailHeader(header);
    EXPECT_LT(clock.elapsed(), 10000);
}

const char kPlain[] = "From: a@example.org\nContent-Type: text/plain; charset=utf-8\n\nJust text\n";
// The HTML part lies two multiparts deep, inside A inside M, with a plain alternative before it
// and an attachment after the inner multipart. The search has to go down into A and prefer the
// later HTML to the earlier plain text.
const char kNested[] =
    "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n"
    "--M\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
    "--A\nContent-Type: text/plain\n\nplain words\n"
    "--A\nContent-Type: text/html; charset=windows-1252\n\n<p>html words</p>\n"
    "--A--\n"
    "--M\nContent-Type: application/octet-stream\n\nxx\n"
    "--M--\n";
// The same kind of message with one more multipart, N, around the alternative, which puts the HTML
// part one level beyond the reach of the search.
const char kThirdLevel[] =
    "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"M\"\n\n"
    "--M\nContent-Type: multipart/mixed; boundary=\"N\"\n\n"
    "--N\nContent-Type: multipart/alternative; boundary=\"A\"\n\n"
    "--A\nContent-Type: text/html\n\n<p>too deep</p>\n"
    "--A--\n--N--\n--M--\n";

TEST(MimeBody, TheHtmlPartIsFoundWithinTwoLevelsAndPlainTextStandsIn) {
    hvMime::ThvMimeObject m;
    // Starts as true so that the false expected below can only come from the call.
    bool found = true;
    ASSERT_TRUE(m.LoadFromBytes(kPlain));
    // The second argument allows plain text to stand in for missing HTML. The flag still reports
    // false then, which is how a caller knows that the text has to be turned into HTML first.
    EXPECT_EQ(m.GetHTMLText_Ansi(found, true), QByteArray("Just text\n"));
    EXPECT_FALSE(found);
    EXPECT_EQ(m.LastBodyCharset(), QByteArray("utf-8"));
    EXPECT_TRUE(m.GetHTMLText_Ansi(found, false).isEmpty());
    EXPECT_FALSE(found);

    ASSERT_TRUE(m.LoadFromBytes(kNested));
    // The line break before a boundary line belongs to the boundary, so the part ends without one,
    // unlike the single-part body above.
    EXPECT_EQ(m.GetHTMLText_Ansi(found, true), QByteArray("<p>html words</p>"));
    EXPECT_TRUE(found);
    // The character set is that of the part that was returned, not of the message or of its plain
    // alternative.
    EXPECT_EQ(m.LastBodyCharset(), QByteArray("windows-1252"));
    const kv::mail::MimePart* plain = m.GetBody(hvMime::ThvMimeObject::kPlain, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->content, QByteArray("plain words"));
    // An unknown type gives a null pointer and leaves the reason in LastError().
    EXPECT_EQ(m.GetBody(7, false), nullptr);
    EXPECT_EQ(m.LastError(), QStringLiteral("Invalid type."));

    ASSERT_TRUE(m.LoadFromBytes(kThirdLevel));
    // Plain text is allowed to stand in here too, but the message has no plain part, so the result
    // is empty.
    EXPECT_TRUE(m.GetHTMLText_Ansi(found, true).isEmpty());
    EXPECT_FALSE(found);
}

// The result has exactly n values: missing ones are filled up with empty strings, and with too
// many the last value keeps the rest, separators included, as "b\x1ec" for n = 2. The literals are
// cut after \x1e because a following b or c would be read as part of the hex escape.
TEST(EmailLayout, SpoolRecordsSplitIntoTheirValues) {
    struct Case {
        const char16_t* record;
        int n;
        QStringList expected;
    } cases[] = {
        {u"a\x1e" u"b\x1e" u"c", 3, {"a", "b", "c"}},
        {u"a\x1e" u"b", 3, {"a", "b", ""}},
        {u"a", 3, {"a", "", ""}},
        {u"", 2, {"", ""}},
        {u"a\x1e" u"b\x1e" u"c", 2, {"a", "b\x1e" "c"}},
        {u"\x1e\x1e", 3, {"", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EmailImport::GetTokens(QString::fromUtf16(c.record), c.n), c.expected) << c.n;
}

TEST(EmailLayout, WidthsGrowUntilTheColumnBecomesABlob) {
    // The string type is global to the process, so it is saved here and put back at the end for
    // the tests that run later.
    const QString saved = KMisc::StringFieldType;
    KMisc::StringFieldType = QStringLiteral("CHAR");
    EmailImport::TEmailField f;
    EmailImport::InitField(f);
    EXPECT_EQ(f.iLength, 1);
    EXPECT_EQ(f.FType, ftString);
    EmailImport::NoteValue(f, QString(254, u'x'));
    EXPECT_EQ(f.iLength, 254);
    EXPECT_EQ(f.FType, ftString);
    EmailImport::NoteValue(f, QString(255, u'x'));
    EXPECT_EQ(f.FType, ftBlob);
    EmailImport::NoteValue(f, QStringLiteral("short"));
    EXPECT_EQ(f.FType, ftBlob);  // for good
    // Unicode strings take two bytes a character: their columns hold 127.
    KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    // Initialising again clears the blob state left by the values above and picks up the new
    // string type, which InitField reads to choose between ftString and ftWideString.
    EmailImport::InitField(f);
    EmailImport::NoteValue(f, QString(127, u'x'));
    EXPECT_EQ(f.FType, ftWideString);
    EmailImport::NoteValue(f, QString(128, u'x'));
    EXPECT_EQ(f.FType, ftBlob);
    KMisc::StringFieldType = saved;
}

class SpoolTest : public kvtest::TempDirTest {};

// An index entry is "offset=length", the offset in bytes and the length in characters. The first
// record has 7 characters at two bytes each, so the next one starts at 14; being empty it takes no
// room, and the third starts at 14 as well.
TEST_F(SpoolTest, RecordsComeBackByTheirIndexAndTheFileGoesAway) {
    EmailImport::TEmailSpool spool;
    ASSERT_TRUE(spool.Start());
    const QString file = spool.FileName();
    EXPECT_TRUE(QFileInfo::exists(file));
    ASSERT_TRUE(spool.Append(QString::fromUtf8("Grüße\x1e" "b")));
    ASSERT_TRUE(spool.Append(QString()));
    ASSERT_TRUE(spool.Append(QStringLiteral("third")));
    EXPECT_EQ(spool.Index(), QStringList({"0=7", "14=0", "14=5"}));
    EXPECT_EQ(spool.Read(spool.Index()[0]), QString::fromUtf8("Grüße\x1e" "b"));
    EXPECT_TRUE(spool.Read(spool.Index()[1]).isEmpty());
    EXPECT_EQ(spool.Read(spool.Index()[2]), QStringLiteral("third"));
    // Malformed entries give an empty string: a negative offset, one that is no number, a length
    // beyond the end of the file, and an entry without "=".
    for (const char* bad : {"-1=5", "x=2", "0=999", "nothing"}) EXPECT_TRUE(spool.Read(QString::fromLatin1(bad)).isEmpty()) << bad;
    spool.Reset();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(spool.Count(), 0);
}

TEST_F(SpoolTest, AnExistingOptionsFileIsLeftAsItIs) {
    // No table is created; only its path matters, since the options file takes the same name with
    // the extension .lpj.
    const QString table = path(QStringLiteral("KVDProj.DBF"));
    const QString lpj = EmailImport::CreateLPJIfNotExists(table, EmailImport::MboxOptionLines());
    EXPECT_EQ(readFile(lpj), QByteArray("\xEF\xBB\xBF[DATA]\r\nSingle=0\r\n\r\n[OPTIONS]\r\nDescription={FROM} - {SUBJECT}\r\n"
                                        "Case Tree=1\r\nCase Panel=33\r\nVariable Panel=33\r\n"));
    writeFile(QStringLiteral("KVDProj.lpj"), "[OPTIONS]\r\nmine=1\r\n");
    EmailImport::CreateLPJIfNotExists(table, EmailImport::OutlookOptionLines());
    EXPECT_EQ(readFile(lpj), QByteArray("[OPTIONS]\r\nmine=1\r\n"));
    // A name without the table's extension gives an empty path back.
    EXPECT_TRUE(EmailImport::CreateLPJIfNotExists(path(QStringLiteral("x.csv")), {}).isEmpty());
}

}  // namespace email_parts_test
