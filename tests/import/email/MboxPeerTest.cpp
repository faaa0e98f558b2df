// A mailbox written by Python's mailbox module imports with every header and body equal to what
// Python's email package reads from the same file: multiparts, quoted-printable and base64,
// character sets other than UTF-8, attachments, and a body line beginning with "From ".

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/KMiscFolders.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/email/Mbox.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "support/TempDir.h"

namespace mbox_peer_test {

// Writes the mailbox, then reads it back through mailbox + email and writes what they read.
const char kScript[] = R"PY(
import sys, json, mailbox, email, email.policy, email.utils, html.parser
from email.message import EmailMessage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.application import MIMEApplication
from email.header import Header

path, out = sys.argv[1], sys.argv[2]
box = mailbox.mbox(path, create=True)

def head(m, frm, to, subject, date, cc=None):
    m['From'] = frm
    m['To'] = to
    if cc: m['Cc'] = cc
    m['Subject'] = subject
    m['Date'] = date
    m['Received'] = 'from relay.example.net (relay.example.net [198.51.100.23]) by mx.example.org'
    return m

m = head(EmailMessage(), 'Alice Example <alice@example.org>', 'Bob <bob@example.org>, carol@example.org',
         'Plain words', 'Tue, 15 Dec 2026 14:20:00 +0000', cc='Dan <dan@example.org>')
m.set_content('First line\nFrom the harbour we sailed\nLast line\n')
box.add(m)

m = head(MIMEMultipart('alternative'), 'Eve <eve@example.org>', 'bob@example.org',
         'Alternatives', 'Wed, 16 Dec 2026 08:05:09 +0530')
m.attach(MIMEText('plain version\n', 'plain', 'utf-8'))
m.attach(MIMEText('<html><body><p>HTML <b>version</b> \u00e0 la carte</p><p>Second paragraph</p></body></html>',
                  'html', 'utf-8'))
box.add(m)

m = head(MIMEText('Caf\u00e9 au lait, cr\u00e8me br\u00fbl\u00e9e\nzweite Zeile \u00fc\n', 'plain', 'iso-8859-1'),
         Header('J\u00f6rg M\u00fcller', 'iso-8859-1').encode() + ' <jorg@example.de>', 'ann@example.org',
         Header('Gr\u00fc\u00dfe aus K\u00f6ln', 'iso-8859-1'), 'Thu, 17 Dec 2026 23:59:59 -0800')
box.add(m)

text = MIMEText('\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440\n', 'plain', 'koi8-r')
m = head(MIMEMultipart('mixed'), 'ivan@example.ru', 'ann@example.org',
         Header('\u041f\u0440\u0438\u0432\u0435\u0442', 'koi8-r'), 'Fri, 18 Dec 2026 10:00:00 +0300')
m.attach(text)
m.attach(MIMEApplication(b'%PDF-1.4 binary \x00\x01', 'pdf', Name='report.pdf'))
box.add(m)

m = head(MIMEText('Windows text \u2013 quoted \u201cwords\u201d \u20ac\n', 'plain', 'windows-1252'),
         'Zoe <zoe@example.org>', 'a@example.org, b@example.org, c@example.org',
         'Euro sign', 'Sat, 19 Dec 2026 12:00:00 +0000', cc='x@example.org, Y Person <y@example.org>')
box.add(m)
box.flush()
box.close()

class Text(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.lines, self.cur = [], ''
    def handle_starttag(self, tag, attrs):
        if tag in ('p', 'br', 'div'): self.brk()
    def handle_endtag(self, tag):
        if tag in ('p', 'div'): self.brk()
    def handle_data(self, d): self.cur += d
    def brk(self):
        self.lines.append(self.cur); self.cur = ''

def lines(text):
    return [' '.join(l.split()) for l in text.splitlines() if l.strip()]

def body_lines(msg):
    html, plain = None, None
    for part in msg.walk():
        if part.get_content_type() == 'text/html' and html is None: html = part.get_content()
        if part.get_content_type() == 'text/plain' and plain is None: plain = part.get_content()
    if html is not None:
        p = Text(); p.feed(html); p.brk()
        return lines('\n'.join(p.lines))
    return lines(plain or '')

def addresses(h):
    return [str(a) for a in h.addresses] if h is not None else []

result = []
for key, raw in mailbox.mbox(path).items():
    msg = email.message_from_bytes(raw.as_bytes(), policy=email.policy.default)
    date = email.utils.parsedate_to_datetime(str(msg['Date'])).astimezone()
    result.append({'from': str(msg['From']), 'to': addresses(msg['To']), 'cc': addresses(msg['Cc']),
                   'subject': str(msg['Subject']), 'date': date.strftime('%Y-%m-%d %H:%M:%S'),
                   'body': body_lines(msg)})
with open(out, 'w', encoding='utf-8') as f:
    json.dump(result, f, ensure_ascii=False)
)PY";

// Points the global KMisc::TempPath at a folder of this test's own for the length of one test and
// puts the earlier value back in TearDown.
class MboxPeer : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Saved before the assignment below overwrites it; TearDown has no other source for the
        // old value.
        savedTemp = KMisc::TempPath;
        KMisc::TempPath = path(QStringLiteral("temp/"));
        QDir().mkpath(KMisc::TempPath);
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
    }
    void TearDown() override { KMisc::TempPath = savedTemp; }
    ScriptedUi ui;
    QString savedTemp;
};

// Brings editor text into the same form as lines() in the script gives to Python's text: trimmed
// lines, runs of white space reduced to one blank, blank lines dropped. A difference in line-break
// style or spacing therefore does not fail the comparison, while a changed, lost or reordered word
// does.
QStringList normalisedLines(const QString& text) {
    QStringList out;
    // The pattern matches one character at a time, so a CR LF pair leaves an empty piece between
    // its two halves. "a  b\r\n\r\nc" splits into five pieces, three of them empty, and ends up as
    // "a b" and "c".
    for (const QString& l : text.split(QRegularExpression(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]")))) {
        const QString s = l.simplified();
        if (!s.isEmpty()) out << s;
    }
    return out;
}

// A missing key or a value that is no array gives an empty list, because toArray() then returns an
// empty array.
QStringList strings(const QJsonValue& v) {
    QStringList out;
    for (const QJsonValue& s : v.toArray()) out << s.toString();
    return out;
}

// The script both writes the mailbox and records what Python reads back from it as JSON; the
// importer then reads the same file, and table record r is compared with JSON element r - 1.
TEST_F(MboxPeer, EveryHeaderAndBodyEqualsWhatPythonReads) {
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    ASSERT_FALSE(python.isEmpty()) << "python3 is in deps/debian-packages.txt";
    const QString script = writeFile(QStringLiteral("make.py"), kScript);
    const QString mboxFile = path(QStringLiteral("peer.mbox"));
    const QString expectedFile = path(QStringLiteral("expected.json"));
    QProcess p;
    // The arguments go over as a list without a shell, so a path with blanks arrives whole. The
    // script takes the first as the mailbox and the second as the JSON file to write.
    p.start(python, {script, mboxFile, expectedFile});
    // This is also false when the process could not be started. The exit code means something only
    // once the process has ended, so the wait comes first; the limit is 60 seconds.
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Text that is not valid JSON parses to a null document and so to an empty array, which the
    // size check below catches.
    const QJsonArray expected = QJsonDocument::fromJson(readFile(expectedFile)).array();
    // The script adds five messages. Without this check an empty result on both sides would run
    // the loop zero times and pass.
    ASSERT_EQ(expected.size(), 5);
    // The writer escapes the body's "From " line, so the file holds it as ">From ".
    ASSERT_TRUE(readFile(mboxFile).contains("\n>From the harbour"));

    MboxImport::TMbox mbox;
    mbox.OutputFolder = path(QStringLiteral("work"));
    QDir().mkpath(mbox.OutputFolder);
    ASSERT_TRUE(mbox.MboxToKVD(mboxFile, {"0", "1", "2", "3", "4", "5", "6"})) << mbox.LastError().toStdString();
    auto dbf = kv::dbf::DbfFile::open(mbox.TableFile(), true);
    // Has to hold before the loop, which uses the record number as an index into the expected
    // array.
    ASSERT_EQ(dbf->recordCount(), quint32(expected.size()));
    // Finds fields by name, so the comparisons do not depend on the order of the table's columns.
    auto field = [&](const char* name) -> const kv::dbf::DbfField& {
        return dbf->fields()[size_t(dbf->fieldIndex(QString::fromLatin1(name)))];
    };
    // Records count from 1 and the JSON array from 0, hence the r - 1 below.
    for (quint32 r = 1; r <= dbf->recordCount(); ++r) {
        const QJsonObject e = expected[int(r - 1)].toObject();
        const char* rec = dbf->record(r);
        // Adds the subject to each failure message, which tells the five messages apart.
        SCOPED_TRACE(e.value(QStringLiteral("subject")).toString().toStdString());
        EXPECT_EQ(dbf->text(rec, field("FROM")), e.value(QStringLiteral("from")).toString());
        // The table keeps one address per line. Skipping empty parts turns an empty field into an
        // empty list, equal to the empty list the script writes for a message without the header;
        // a plain split would give a list holding one empty string.
        EXPECT_EQ(dbf->text(rec, field("SENT_TO")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), strings(e.value(QStringLiteral("to"))));
        EXPECT_EQ(dbf->text(rec, field("CC")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), strings(e.value(QStringLiteral("cc"))));
        EXPECT_EQ(dbf->text(rec, field("SUBJECT")), e.value(QStringLiteral("subject")).toString());
        // Both sides are in the local time of the machine: the script converts with astimezone().
        // The second message, sent at 08:05:09 +0530, reads 02:35:09 where local time is UTC.
        EXPECT_EQ(dbf->dateTime(rec, field("DATE")).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                  e.value(QStringLiteral("date")).toString());
        EXPECT_EQ(dbf->text(rec, field("IP")), QStringLiteral("198.51.100.23"));
        // A new editor for each record, so no text of the previous message can remain in it.
        richtext::RichText editor;
        editor.LoadFromBytes(dbf->bytes(rec, field("BODY")));
        // The script takes the first HTML part where there is one and falls back to the plain
        // part. For the message with alternatives the expected lines are therefore those of the
        // two HTML paragraphs, not "plain version".
        EXPECT_EQ(normalisedLines(editor.Text()), strings(e.value(QStringLiteral("body"))));
    }
}

}  // namespace mbox_peer_test
