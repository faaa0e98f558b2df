// The mail layer against hostile input: regular expressions that would backtrack without end,
// HTML that tries to run, fetch or nest without end, and messages with monstrous headers and
// nesting; and the fields a message's headers decode to.

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "platform/mail/HtmlClean.h"
#include "platform/mail/LimitedRegex.h"
#include "platform/mail/MimeMessage.h"
#include "support/Sanitizers.h"

namespace mail_layer_test {

using kv::mail::CleanHtml;
using kv::mail::HtmlCleanOptions;
using kv::mail::LimitedRegex;
using kv::mail::MimeMessage;

TEST(LimitedRegex, FindsMatchesAndGivesUpOnCatastrophicSubjects) {
    const LimitedRegex word("b+");
    const LimitedRegex::Match m = word.Find("aabbbc", 0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m.start, 2);
    EXPECT_EQ(m.end, 5);
    EXPECT_FALSE(word.Find("aabbbc", 5));
    EXPECT_FALSE(word.Find("aabbbc", 99));

    // Nested quantifiers against a subject that almost matches: exponential without a limit.
    LimitedRegex::Options o;
    o.matchLimit = 100000;
    const LimitedRegex evil("^(a+)+$", o);
    const QByteArray subject = QByteArray(40, 'a') + '!';
    // Exhausted: the matcher stopped at its limit of steps instead of trying every split.
    EXPECT_FALSE(evil.Find(subject));
    EXPECT_TRUE(evil.Exhausted());
    EXPECT_TRUE(evil.Find(QByteArray(40, 'a')));
    EXPECT_FALSE(evil.Exhausted());

    EXPECT_THROW(LimitedRegex("(unclosed"), std::invalid_argument);
}

TEST(HtmlClean, KeepsTextAndFormattingAndDropsWhatCouldRunOrFetch) {
    struct Case {
        const char* html;
        const char* contains;     // in the result
        const char* notContains;  // nowhere in the result
    } cases[] = {
        {"<p>Hello <b>world</b></p>", "<p>Hello <b>world</b></p>", "<script"},
        {"<script>alert(1)</script><p>x</p>", "<p>x</p>", "alert"},
        {"<style>p{color:red}</style>text", "text", "color:red"},
        {"<img src=\"file:///etc/passwd\">after", "after", "passwd"},
        {"<img src=\"http://tracker.example/p.gif\">", "<body></body>", "tracker"},
        {"<a href=\"javascript:alert(1)\">click</a>", "click", "javascript"},
        {"<a href=\"https://example.org/a?b=1&amp;c=2\">site</a>", "href=\"https://example.org/a?b=1&amp;c=2\"", "<script"},
        {"<a href=\"mailto:a@b.org\">mail</a>", "href=\"mailto:a@b.org\"", "javascript"},
        {"<span style=\"color:red;background:url(http://x/y)\">s</span>", "style=\"color:red\"", "url("},
        {"<p onclick=\"evil()\" align=\"center\">c</p>", "align=\"center\"", "evil"},
        {"<iframe src=\"http://x\">inner</iframe>ok", "ok", "inner"},
        {"<table border=1><tr><td colspan=2>cell</td></tr></table>", "<td colspan=\"2\">cell</td>", "<script"},
        {"a &lt; b &amp; c", "a &lt; b &amp; c", "<b "},
        {"<p>unclosed <i>italic", "<i>italic</i>", "<script"},
    };
    for (const Case& c : cases) {
        const QString out = CleanHtml(QByteArray(c.html));
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.contains))) << c.html << " -> " << out.toStdString();
        EXPECT_FALSE(out.contains(QString::fromUtf8(c.notContains))) << c.html << " -> " << out.toStdString();
    }
}

TEST(HtmlClean, ReadsTheCharacterSetItIsGivenOrThePageDeclares) {
    // "Привет" in windows-1251.
    const QByteArray cp1251("<p>\xcf\xf0\xe8\xe2\xe5\xf2</p>");
    HtmlCleanOptions o;
    o.encoding = "windows-1251";
    EXPECT_TRUE(CleanHtml(cp1251, o).contains(QString::fromUtf8("Привет")));
    const QByteArray declared("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">"
                              "</head><body>\xcf\xf0\xe8\xe2\xe5\xf2</body></html>");
    EXPECT_TRUE(CleanHtml(declared).contains(QString::fromUtf8("Привет")));
    o.encoding = "no-such-charset";
    EXPECT_TRUE(CleanHtml("<p>plain</p>", o).contains(QStringLiteral("plain")));
}

TEST(HtmlClean, DeepNestingKeepsItsTextWithoutTheDeepTags) {
    auto nested = [](int levels) {
        QByteArray html;
        for (int i = 0; i < levels; ++i) html += "<div><b>";
        return html + "deep";
    };
    HtmlCleanOptions o;
    o.maxDepth = 50;
    const QString out = CleanHtml(nested(100), o);
    EXPECT_TRUE(out.contains(QStringLiteral("deep")));
    EXPECT_LE(out.count(QStringLiteral("<div>")), 50);
    // Far deeper than any page: the parser stops building the tree at its own depth limit.
    const QString deepest = CleanHtml(nested(50000), o);
    EXPECT_TRUE(deepest.startsWith(QStringLiteral("<html>")));
    EXPECT_LE(deepest.count(QStringLiteral("<div>")), 50);
}

QByteArray message(const QByteArray& headers, const QByteArray& body) {
    return headers + "\n" + body;
}

TEST(MimeMessage, DecodesHeaderFieldsAndKeepsTheOthersAsPhysicalLines) {
    const QByteArray raw = message(
        "Received: from relay.example.org (relay [203.0.113.9])\n"
        "\tby mx.example.net; Tue, 15 Dec 2026 10:00:00 +0000\n"
        "From: =?UTF-8?B?SsO2cmc=?= <jorg@example.org>\n"
        "To: Ann <ann@example.org>, bob@example.org\n"
        "Cc: Carl <carl@example.org>\n"
        "Subject: =?ISO-8859-1?Q?Gr=FC=DFe?= from afar\n"
        "Date: Tue, 15 Dec 2026 10:00:00 +0200\n"
        "X-Custom: one\n"
        "MIME-Version: 1.0\n"
        "Content-Type: text/plain; charset=utf-8\n",
        "Body text\n");
    MimeMessage m;
    ASSERT_TRUE(m.Load(raw));
    EXPECT_EQ(m.From(), QString::fromUtf8("Jörg <jorg@example.org>"));
    EXPECT_EQ(m.ToList(), QStringList({"Ann <ann@example.org>", "bob@example.org"}));
    EXPECT_EQ(m.CCList(), QStringList({"Carl <carl@example.org>"}));
    EXPECT_EQ(m.Subject(), QString::fromUtf8("Grüße from afar"));
    EXPECT_EQ(m.Date().toUTC(), QDateTime(QDate(2026, 12, 15), QTime(8, 0), Qt::UTC));
    const QStringList extra = m.ExtraHeaders();
    ASSERT_GE(extra.size(), 2);
    EXPECT_EQ(extra[0], QStringLiteral("Received: from relay.example.org (relay [203.0.113.9])"));
    EXPECT_TRUE(extra[1].startsWith(u'\t'));
    EXPECT_TRUE(extra.contains(QStringLiteral("X-Custom: one")));
    for (const QString& l : extra) EXPECT_FALSE(l.startsWith(QStringLiteral("Subject")));
    EXPECT_EQ(m.Root().subtype, QByteArray("PLAIN"));
    EXPECT_EQ(m.Root().charset, QByteArray("utf-8"));
    EXPECT_EQ(m.Root().content, QByteArray("Body text\n"));
}

// Adjacent base64 words whose first ends in "=" padding: each word's text is kept, in the
// subject as in the names of the addresses.
TEST(MimeMessage, AdjacentEncodedWordsWithPaddingKeepEveryWord) {
    const struct {
        const char* subject;
        const char* expected;
    } subjects[] = {
        {"=?utf-8?b?YQ==?= =?utf-8?b?Yg==?=", "ab"},
        {"=?UTF-8?B?YQ==?=\n =?utf-8?B?Yg==?= =?utf-8?b?Yw==?= tail", "abc tail"},
        {"Re: =?utf-8?b?R3LDvA==?= =?utf-8?b?w59l?=", "Re: Grüße"},
        // A character split between two words.
        {"=?utf-8?b?w6k=?= =?utf-8?b?w6k=?=", "éé"},
        // Different character sets are decoded each on its own.
        {"=?utf-8?b?YQ==?= =?iso-8859-1?b?6Q==?=", "aé"},
        {"=?utf-8?b?YWJj?= =?utf-8?b?ZA==?=", "abcd"},
        {"=?utf-8?q?a?= =?utf-8?b?Yg==?=", "ab"},
        {"plain words only", "plain words only"},
    };
    for (const auto& c : subjects) {
        MimeMessage m;
        ASSERT_TRUE(m.Load(message(QByteArray("From: a@example.org\nSubject: ") + c.subject + "\n", "x\n")));
        EXPECT_EQ(m.Subject(), QString::fromUtf8(c.expected)) << c.subject;
    }
    MimeMessage m;
    ASSERT_TRUE(m.Load(message("From: =?utf-8?b?SsO2cg==?= =?utf-8?b?Zw==?= <jorg@example.org>\n"
                               "To: =?utf-8?b?QQ==?= =?utf-8?b?bm4=?= <ann@example.org>, bob@example.org\n"
                               "Cc: =?utf-8?b?Qw==?= =?utf-8?b?YXJs?= <carl@example.org>\n"
                               "Subject: x\n",
                               "x\n")));
    EXPECT_EQ(m.From(), QString::fromUtf8("Jörg <jorg@example.org>"));
    EXPECT_EQ(m.ToList(), QStringList({"Ann <ann@example.org>", "bob@example.org"}));
    EXPECT_EQ(m.CCList(), QStringList({"Carl <carl@example.org>"}));
}

TEST(MimeMessage, DecodesTransferEncodingsOfTheTextParts) {
    const QByteArray raw = message(
        "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"XX\"\n",
        "--XX\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\n"
        "caf=E9 =\nau lait\n"
        "--XX\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
        "PHA+SGk8L3A+\n"
        "--XX\nContent-Type: application/pdf\nContent-Disposition: attachment; filename=a.pdf\n"
        "Content-Transfer-Encoding: base64\n\nJVBERi0=\n"
        "--XX--\n");
    MimeMessage m;
    ASSERT_TRUE(m.Load(raw));
    ASSERT_TRUE(m.Root().isMultipart);
    ASSERT_EQ(m.Root().parts.size(), 3u);
    EXPECT_EQ(m.Root().parts[0].content, QByteArray("caf\xe9 au lait"));  // the break before a boundary is the boundary's
    EXPECT_EQ(m.Root().parts[0].charset, QByteArray("iso-8859-1"));
    EXPECT_EQ(m.Root().parts[1].content, QByteArray("<p>Hi</p>"));
    EXPECT_TRUE(m.Root().parts[2].isAttachment);
    EXPECT_TRUE(m.Root().parts[2].content.isEmpty());
}

TEST(MimeMessage, HostileMessagesAreReadInBoundedTime) {
    QElapsedTimer clock;
    clock.start();
    // A header line of 10 MB. Under the address sanitizer every realloc of the parser's header
    // buffer copies, so the line is cut to 1 MB there and only the results are checked.
    const qsizetype longLine = kSanitized ? 1024 * 1024 : 10 * 1024 * 1024;
    QByteArray huge = "From: a@example.org\nX-Long: " + QByteArray(longLine, 'x') + "\nSubject: after\n\nbody\n";
    MimeMessage m;
    ASSERT_TRUE(m.Load(huge));
    EXPECT_EQ(m.Subject(), QStringLiteral("after"));

    // Multiparts nested 1,000 deep.
    QByteArray nested = "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b0\"\n\n";
    for (int i = 1; i < 1000; ++i)
        nested += "--b" + QByteArray::number(i - 1) + "\nContent-Type: multipart/mixed; boundary=\"b" +
                  QByteArray::number(i) + "\"\n\n";
    nested += "--b999\nContent-Type: text/plain\n\ninnermost\n";
    for (int i = 999; i >= 0; --i) nested += "--b" + QByteArray::number(i) + "--\n";
    ASSERT_TRUE(m.Load(nested));
    int depth = 0;
    const kv::mail::MimePart* p = &m.Root();
    while (!p->parts.empty()) {
        p = &p->parts.front();
        ++depth;
    }
    EXPECT_LE(depth, MimeMessage::kMaxDepth);
    if (!kSanitized) {
        EXPECT_LT(clock.elapsed(), 20000);
    }

    // Not a message at all.
    EXPECT_TRUE(m.Load(QByteArray(1000, '\0')) || m.From().isEmpty());
    EXPECT_TRUE(m.From().isEmpty());
}

// A recipient list folded over many lines, with names and without: every recipient comes back,
// and twice the list costs about twice the time.
TEST(MimeMessage, FoldedRecipientListsReadInLinearTime) {
    const int n = kSanitized ? 5000 : 50000;
    auto headerOf = [](int count, bool named) {
        QByteArray h = "To: ";
        for (int i = 0; i < count; ++i) {
            const QByteArray address = "user" + QByteArray::number(i) + "@example.org";
            h += named ? "User " + QByteArray::number(i) + " <" + address + ">" : address;
            if (i + 1 < count) h += ",\r\n ";
        }
        return "From: a@example.org\r\n" + h + "\r\nSubject: s\r\n\r\nbody\r\n";
    };
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "bare");
        qint64 ms[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const int count = n << k;
            const QByteArray raw = headerOf(count, named);
            MimeMessage m;
            // The thread's own CPU time: wall time on a machine running other tests beside this one
            // says little about how the work grows.
            auto cpuMs = [] {
                timespec t{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
                return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
            };
            const qint64 start = cpuMs();
            ASSERT_TRUE(m.Load(raw));
            const QStringList to = m.ToList();
            ms[k] = cpuMs() - start;
            ASSERT_EQ(to.size(), count);
            EXPECT_EQ(to.last(), named ? QStringLiteral("User %1 <user%1@example.org>").arg(count - 1)
                                       : QStringLiteral("user%1@example.org").arg(count - 1));
            EXPECT_EQ(m.Subject(), QStringLiteral("s"));
        }
        if (!kSanitized) {
            EXPECT_LT(ms[1], 60000);
            // Quadratic work would take four times as long; a loaded machine blurs the rest.
            EXPECT_LT(ms[1], 3 * ms[0] + 500) << ms[0] << " ms, then " << ms[1] << " ms";
        }
    }
}

}  // namespace mail_layer_test
