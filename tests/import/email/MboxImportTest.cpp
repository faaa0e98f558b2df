// Mailboxes into the working files of a new project: the separator lines, the plain-text body,
// one case per message with every field, messages across blocks, the spool's widths and names,
// and hostile mailboxes that must end with a clear result in bounded time and memory.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/email/Mbox.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/Sanitizers.h"
#include "support/TempDir.h"

namespace mbox_import_test {

using MboxImport::TMbox;

// A separator needs "From " at the very start of the line, a sender and a full date. A looser test
// would cut a message in two at a body line such as "From here we went on Tuesday". A time zone
// may stand before the year.
TEST(MboxSeparator, StandardSeparatorLinesAndNothingElse) {
    struct Case {
        const char* line;
        bool separates;
    } cases[] = {
        {"From john@example.org Tue Dec 15 14:20:00 2026", true},
        {"From john@example.org Thu Jan  1 09:05:00 2026", true},  // a day of one digit, two blanks
        {"From MAILER-DAEMON Thu Jan  1 00:00:00 2026", true},     // a sender without "@"
        {"From - Sat Jan  3 01:05:34 1996", true},
        {"From 1234@xxx Mon Dec 14 12:34:56 +0000 2020", true},
        {"From here we went on Tuesday", false},
        {">From john@example.org Tue Dec 15 14:20:00 2026", false},
        {" From john@example.org Tue Dec 15 14:20:00 2026", false},
        {"From: john@example.org", false},
        {"From john@example.org", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MboxImport::IsSeparatorLine(QByteArray(c.line)), c.separates) << c.line;
}

TEST(MboxText, PlainBodiesBecomeHtmlLinesAndReferencesAreSimplified) {
    // A "\r\n" pair counts as one break, while a lone "\r" or "\n" makes one each.
    EXPECT_EQ(MboxImport::ReplaceCRLFtoBR("a\r\nb\rc\nd"), QByteArray("<html>a<br>b<br>c<br>d</html>"));
    // The characters with a meaning in HTML are escaped, otherwise an address in angle brackets
    // would vanish as a tag.
    EXPECT_EQ(MboxImport::ReplaceCRLFtoBR("x < y & <z@a.org>"), QByteArray("<html>x &lt; y &amp; &lt;z@a.org&gt;</html>"));
    EXPECT_EQ(MboxImport::ReplaceInvalidHTMLChar("it&#8217;s &#8211; &#8220;q&#8221;"), QByteArray("it's - \"q\""));
    // The round trip includes bytes that are not text, 01 and FF, which must come back unchanged.
    EXPECT_EQ(MboxImport::Base64ToStr(MboxImport::StrToBase64("\x01\xff rtf")), QByteArray("\x01\xff rtf"));
}

// Each test gets its own temporary and output folders. import() runs the mailbox through mbox and
// opens the resulting table in dbf, and the helpers f(), text() and body() read from that table,
// so they may be called only after a successful import().
class MboxTest : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        savedTemp = KMisc::TempPath;
        // A folder of its own lets a test count the working files that the import leaves behind.
        KMisc::TempPath = path(QStringLiteral("temp/"));
        QDir().mkpath(KMisc::TempPath);
        // Unicode columns take two bytes a character, which is why the tests halve the field
        // lengths.
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
        mbox.OutputFolder = path(QStringLiteral("work"));
        QDir().mkpath(mbox.OutputFolder);
    }
    void TearDown() override { KMisc::TempPath = savedTemp; }

    // Imports with every field; the table is opened for reading.
    void import(const QByteArray& content, QStringList fields = {"0", "1", "2", "3", "4", "5", "6"}) {
        const QString file = writeFile(QStringLiteral("mail.mbox"), content);
        // ASSERT_TRUE works only in a function returning void, so the table is handed over through
        // dbf. A failure ends this helper, not the test that called it.
        ASSERT_TRUE(mbox.MboxToKVD(file, fields)) << mbox.LastError().toStdString();
        dbf = kv::dbf::DbfFile::open(mbox.TableFile(), true);
    }
    // Points into the field list of the open table, so the result is good only until the next
    // import(). An unknown name gives null, which text() and body() do not check for: they need a
    // field that was imported.
    const kv::dbf::DbfField* f(const char* name) {
        const int i = dbf->fieldIndex(QString::fromLatin1(name));
        return i < 0 ? nullptr : &dbf->fields()[size_t(i)];
    }
    QString text(quint32 rec, const char* name) { return dbf->text(dbf->record(rec), *f(name)); }
    // The body is stored as a document, so it is read through an editor and compared as plain
    // text, without the blank lines around it.
    QString body(quint32 rec) {
        richtext::RichText editor;
        editor.LoadFromBytes(dbf->bytes(dbf->record(rec), *f("BODY")));
        return editor.Text().trimmed();
    }

    ScriptedUi ui;
    QString savedTemp;
    TMbox mbox;
    std::unique_ptr<kv::dbf::DbfFile> dbf;
};

// Three different messages: plain text in Latin-1 with a quoted "From" line and two Received
// lines, a multipart with an encoded subject and a base64 HTML part, and one without date,
// recipients or body. The line before the first separator belongs to none of them.
const char kThree[] =
    "ignored text before the first separator\n"
    "From alice@example.org Tue Dec 15 14:20:00 2026\n"
    "Received: from mx.example.org (mx [10.0.0.5]) by a\n"
    "Received: from out.example.org (out.example.org [203.0.113.7]) by b\n"
    "From: Alice <alice@example.org>\n"
    "To: Bob <bob@example.org>, carol@example.org\n"
    "Cc: Dan <dan@example.org>\n"
    "Subject: Plain one\n"
    "Date: Tue, 15 Dec 2026 14:20:00 +0000\n"
    "Content-Type: text/plain; charset=iso-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Caf=E9 first line\n"
    ">From the start\n"
    "\n"
    "From MAILER-DAEMON Thu Jan  1 09:05:00 2026\n"
    "From: Eve <eve@example.org>\n"
    "To: bob@example.org\n"
    "Subject: =?UTF-8?B?w4Rsc28=?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/alternative; boundary=\"B\"\n"
    "\n"
    "--B\nContent-Type: text/plain\n\nplain version\n"
    "--B\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
    "PHA+PGI+SFRNTDwvYj4gdmVyc2lvbjwvcD4=\n"
    "--B--\n"
    "\n"
    "From frank@example.org Wed Dec 16 08:00:00 2026\n"
    "From: frank@example.org\n"
    "Subject: no body\n"
    "\n";

TEST_F(MboxTest, EachMessageBecomesACaseWithItsFields) {
    import(kThree);
    ASSERT_EQ(dbf->recordCount(), 3u);
    EXPECT_EQ(mbox.CountRecord(), 3);
    QStringList names;
    for (int i : dbf->visible()) names << dbf->fields()[size_t(i)].name;
    // R3C_N0 comes first without being asked for. The others follow the requested numbers, so 0 is
    // FROM, 1 SENT_TO, 2 CC, 3 SUBJECT, 4 DATE, 5 BODY and 6 IP.
    EXPECT_EQ(names, QStringList({"R3C_N0", "FROM", "SENT_TO", "CC", "SUBJECT", "DATE", "BODY", "IP"}));
    EXPECT_EQ(text(1, "FROM"), QStringLiteral("Alice <alice@example.org>"));
    // Each recipient ends with a line break, the last one too, so a single address also carries
    // "\r\n".
    EXPECT_EQ(text(1, "SENT_TO"), QStringLiteral("Bob <bob@example.org>\r\ncarol@example.org\r\n"));
    EXPECT_EQ(text(1, "CC"), QStringLiteral("Dan <dan@example.org>\r\n"));
    EXPECT_EQ(text(1, "SUBJECT"), QStringLiteral("Plain one"));
    // The table holds local time, so the UTC time of the header is converted before comparing; the
    // test then passes in whatever time zone it runs.
    EXPECT_EQ(dbf->dateTime(dbf->record(1), *f("DATE")),
              QDateTime(QDate(2026, 12, 15), QTime(14, 20), Qt::UTC).toLocalTime());
    EXPECT_EQ(text(1, "IP"), QStringLiteral("203.0.113.7"));
    // The breaks made from the body lines may come back as "\r", "\n" or the line separator
    // U+2028, so the text is split at runs of them all.
    const QStringList lines = body(1).split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}]+")), Qt::SkipEmptyParts);
    // The ">" that protects the line in the mailbox is kept in the body.
    EXPECT_EQ(lines, QStringList({QString::fromUtf8("Café first line"), ">From the start"}));
    EXPECT_EQ(text(2, "SUBJECT"), QString::fromUtf8("Älso"));
    EXPECT_EQ(body(2), QStringLiteral("HTML version"));
    EXPECT_TRUE(text(2, "IP").isEmpty());
    // The third message has no Date header; a field that is null and one that is blank both count
    // as no date.
    EXPECT_TRUE(dbf->isNull(dbf->record(3), *f("DATE")) || dbf->isBlank(dbf->record(3), *f("DATE")));
    // Widths are those of the longest values; an always-empty field is one wide.
    EXPECT_EQ(f("SUBJECT")->length / 2, 9);
    EXPECT_EQ(f("CC")->length / 2, QStringLiteral("Dan <dan@example.org>\r\n").size());
    // The options file describes the cases by sender and subject; the spool is gone.
    EXPECT_TRUE(readFile(mbox.OutputFolder + QStringLiteral("/KVDProj.lpj")).contains("Description={FROM} - {SUBJECT}"));
    // One working file stays in the temporary folder after the import, and Clear() is what removes
    // it.
    EXPECT_EQ(QDir(KMisc::TempPath).entryList(QDir::Files).size(), 1);
    mbox.Clear();
    EXPECT_TRUE(QDir(KMisc::TempPath).entryList(QDir::Files).isEmpty());
}

TEST_F(MboxTest, ChosenFieldsOnlyAndLongValuesBecomeBlobs) {
    // A subject of 200 characters is beyond the 127 that fit a Unicode column, so the field has to
    // become a blob.
    QByteArray content = "From a@example.org Tue Dec 15 14:20:00 2026\nFrom: a@example.org\nSubject: " +
                         QByteArray(200, 's') + "\n\nbody\n";
    import(content, {"3", "0", "2"});
    QStringList names;
    for (int i : dbf->visible()) names << dbf->fields()[size_t(i)].name;
    // The columns follow the order of the request, 3, 0, 2, and not the order of the numbers.
    EXPECT_EQ(names, QStringList({"R3C_N0", "SUBJECT", "FROM", "CC"}));
    EXPECT_EQ(f("SUBJECT")->kind, kv::dbf::FieldKind::BinaryMemo);
    // In the blob the plain subject takes one byte a character, not two as in a wide column.
    EXPECT_EQ(dbf->bytes(dbf->record(1), *f("SUBJECT")), QByteArray(200, 's'));
    EXPECT_EQ(f("CC")->kind, kv::dbf::FieldKind::WideChar);
    EXPECT_EQ(f("CC")->length, 2);  // empty in every message: one character wide
}

TEST_F(MboxTest, MessagesSpanningBlocksAreCollectedWhole) {
    QByteArray content;
    // The counter also serves as the last digit of the seconds in the separator line, so it must
    // stay below ten for the time to remain valid.
    for (int m = 0; m < 5; ++m) {
        content += "From a@example.org Tue Dec 15 14:20:0" + QByteArray::number(m) + " 2026\n";
        content += "From: a@example.org\nSubject: message " + QByteArray::number(m) + "\n\n";
        for (int l = 0; l < 3000; ++l) content += "line " + QByteArray::number(l) + " of a long body text\n";
        content += "last line " + QByteArray::number(m) + "\n\n";
    }
    // Guards the test itself: 3 * 0x20000 is 393216 bytes. Each message has nearly 89000 bytes of
    // numbered lines, so the five together pass that size and block borders fall inside messages.
    // With shorter bodies the test could pass without crossing any.
    ASSERT_GT(content.size(), 3 * 0x20000);
    import(content, {"3", "5"});
    ASSERT_EQ(dbf->recordCount(), 5u);
    for (quint32 r = 1; r <= 5; ++r) {
        // Records count from 1 and the messages from 0, hence r - 1.
        EXPECT_EQ(text(r, "SUBJECT"), QStringLiteral("message %1").arg(r - 1));
        EXPECT_TRUE(body(r).endsWith(QStringLiteral("last line %1").arg(r - 1)));
        EXPECT_TRUE(body(r).startsWith(QStringLiteral("line 0 of")));
    }
}

// A file without separators is not an error: import() itself asserts success, and the table exists
// with its fields but no records.
TEST_F(MboxTest, AFileWithoutSeparatorsMakesAProjectWithoutCases) {
    import("just some text\nwithout any separator\n");
    EXPECT_EQ(dbf->recordCount(), 0u);
    EXPECT_EQ(mbox.CountRecord(), 0);
}

TEST_F(MboxTest, AMissingFileIsAClearError) {
    // Called directly, because import() writes the mailbox first and expects the conversion to
    // succeed.
    EXPECT_FALSE(mbox.MboxToKVD(path(QStringLiteral("nowhere.mbox")), {"0"}));
    EXPECT_TRUE(mbox.LastError().contains(QStringLiteral("nowhere.mbox")));
}

TEST_F(MboxTest, HostileMessagesEndInBoundedTimeAndMemory) {
    QByteArray content;
    content += "From a@example.org Tue Dec 15 14:20:00 2026\nFrom: a@example.org\nSubject: long header\nX-Long: ";
    // A single header line of 10 MB, which must neither fail the message nor hide the subject
    // before it.
    content += QByteArray(10 * 1024 * 1024, 'x');
    content += "\n\nbody one\n";
    content += "From a@example.org Tue Dec 15 14:20:01 2026\nFrom: a@example.org\nSubject: deep\nMIME-Version: 1.0\n"
               "Content-Type: multipart/mixed; boundary=\"b0\"\n\n";
    // Each pass opens a part of the previous boundary and declares the next, from b0 to b999, so
    // the multiparts lie a thousand deep and none is closed. Code that went down without a limit
    // could exhaust the stack.
    for (int i = 1; i < 1000; ++i)
        content += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" +
                   QByteArray::number(i) + "\"\n\n";
    content += "--b999\nContent-Type: text/html\n\n<p>x</p>\n";
    // Long runs of opening characters that never close, in the subject, the Received line and the
    // body, make a pattern search that backtracks very slow.
    content += "From a@example.org Tue Dec 15 14:20:02 2026\nFrom: a@example.org\nSubject: " +
               QByteArray(30, 'a') + "! (((((((((((1.1.1.1\nReceived: " + QByteArray(100000, '(') + "\n\n" +
               QByteArray(50000, '<') + "\n";
    content += "From a@example.org Tue Dec 15 14:20:04 2026\nFrom: a@example.org\nSubject: last\n\nfine\n";
    QElapsedTimer clock;
    clock.start();
    import(content, {"3", "5", "6"});
    // Sanitizers slow the code down a great deal, so such builds get five minutes and others one.
    EXPECT_LT(clock.elapsed(), kSanitized ? 300000 : 60000);
    QStringList subjects;
    for (quint32 r = 1; r <= dbf->recordCount(); ++r) subjects << text(r, "SUBJECT");
    // Stops the test here if a message was lost, since the lines below index the list.
    ASSERT_EQ(subjects.size(), 4);
    EXPECT_EQ(subjects[0], QStringLiteral("long header"));
    EXPECT_EQ(subjects[1], QStringLiteral("deep"));
    // The message after the hostile ones arrives intact, so none of them swallowed the separator
    // that follows.
    EXPECT_EQ(subjects[3], QStringLiteral("last"));
    // The address in this message stands in the subject, and its Received line has only brackets,
    // so no sender address is found.
    EXPECT_TRUE(text(3, "IP").isEmpty());
    EXPECT_EQ(body(4), QStringLiteral("fine"));
}

TEST_F(MboxTest, AMessageLargerThanTheLimitIsSkippedAndCounted) {
    QByteArray content = "From a@example.org Tue Dec 15 14:20:00 2026\nFrom: a@example.org\nSubject: big\n\n" +
                         QByteArray(300000, 'z') + "\n" +
                         "From a@example.org Tue Dec 15 14:20:01 2026\nFrom: a@example.org\nSubject: big line\n\n" +
                         QByteArray(300000, 'y') +
                         "\nFrom a@example.org Tue Dec 15 14:20:02 2026\nFrom: a@example.org\nSubject: small\n\nok\n";
    // Must be set before the import. Both large messages have bodies of 300000 bytes, three times
    // the limit, and the small one stays far below it.
    mbox.MaxMessageBytes = 100000;
    import(content, {"3"});
    // Skipped messages leave no empty cases behind: the small one is record 1, and the other two
    // show only in SkippedCount().
    ASSERT_EQ(dbf->recordCount(), 1u);
    EXPECT_EQ(text(1, "SUBJECT"), QStringLiteral("small"));
    EXPECT_EQ(mbox.SkippedCount(), 2);
}

}  // namespace mbox_import_test
