// The key store and the usage log with its summary.
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "ai/AIKeys.h"
#include "ai/AIUsage.h"
#include "platform/runtime/NumberFormat.h"
#include "support/TempDir.h"

namespace {

using kv::rt::TFormatSettings;

// Exercises the places where AI keys are kept and the log that records each request's tokens, time
// and cost. The key tests set, read back and clear a key through the private file and through the
// keyring, each in a temporary folder. The usage tests follow a tab-separated log line from the
// entry that is appended, through the reader, to the formatted rows for display and the grouped
// summary. Number formats are passed in as settings, so the expected texts do not depend on the
// machine's locale.
class AIKeysTest : public kvtest::TempDirTest {};

// Reading an engine that has no key succeeds and gives an empty key, so callers must test the key
// itself and not only the return value.
TEST_F(AIKeysTest, FileStoreRoundTripsAndIsTheUsersAlone) {
    TFileKeyStore store(path(QStringLiteral("conf/AI keys")));
    QString key, error;
    EXPECT_TRUE(store.get(QStringLiteral("OpenAI"), key, error));
    EXPECT_TRUE(key.isEmpty());
    // The key carries an equals sign, a slash and a plus, which must all survive being written and
    // read back.
    ASSERT_TRUE(store.set(QStringLiteral("OpenAI"), QStringLiteral("sk-one=two/three+"), error));
    ASSERT_TRUE(store.set(QStringLiteral("Gemini"), QStringLiteral("gm-key-123"), error));
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Masking with the six group and other bits must leave nothing, whatever the owner's own bits
    // are.
    EXPECT_EQ(QFileInfo(store.fileName()).permissions() & others, QFileDevice::Permissions());
    EXPECT_TRUE(QFileInfo(store.fileName()).permissions() & QFileDevice::ReadOwner);
    // The key is not in the file as typed.
    EXPECT_FALSE(readFile(store.fileName()).contains("sk-one=two"));
    EXPECT_TRUE(store.get(QStringLiteral("OpenAI"), key, error));
    EXPECT_EQ(key, QStringLiteral("sk-one=two/three+"));
    // Storing an empty key is how a key is cleared. The next read succeeds with an empty result,
    // and the other engine's key in the same file stays as it was.
    ASSERT_TRUE(store.set(QStringLiteral("OpenAI"), QString(), error));
    EXPECT_TRUE(store.get(QStringLiteral("OpenAI"), key, error));
    EXPECT_TRUE(key.isEmpty());
    EXPECT_TRUE(store.get(QStringLiteral("Gemini"), key, error));
    EXPECT_EQ(key, QStringLiteral("gm-key-123"));
    // A file others could read is closed to them.
    QFile::setPermissions(store.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // Only a read happens between loosening the permissions and checking them, so get itself has
    // to tighten the file and not just set.
    EXPECT_TRUE(store.get(QStringLiteral("Gemini"), key, error));
    EXPECT_FALSE(QFileInfo(store.fileName()).permissions() & QFileDevice::ReadOther);
}

TEST_F(AIKeysTest, KeyringStoreRoundTripsWhereverTheKeyIsKept) {
    // With a keyring the key lives there; without one it falls back to the private file.
    TKeyringKeyStore store(path(QStringLiteral("AI keys")));
    // A keyring is shared by the user's programs and outlives the temporary folder, so the process
    // id keeps test programs running at once off each other's entry.
    const QString engine = QStringLiteral("KorvadelTest-") + QString::number(QCoreApplication::applicationPid());
    QString key, error;
    ASSERT_TRUE(store.set(engine, QStringLiteral("sk-ring-456"), error)) << error.toStdString();
    ASSERT_TRUE(store.get(engine, key, error)) << error.toStdString();
    EXPECT_EQ(key, QStringLiteral("sk-ring-456"));
    // Clearing the key also leaves no usable test key behind in the keyring.
    ASSERT_TRUE(store.set(engine, QString(), error));
    ASSERT_TRUE(store.get(engine, key, error));
    EXPECT_TRUE(key.isEmpty());
    // The file is expected only in the fallback case, and it still exists there after its one key
    // has been cleared.
    if (store.usingFallback()) {
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("AI keys"))));
    }
}

// Blanks go from the middle as well as the ends, and a tab counts as one.
TEST(AIKeysTest2, TypedBlanksAreDropped) {
    EXPECT_EQ(KeyWithoutBlanks(QStringLiteral(" sk-a b\tc ")), QStringLiteral("sk-abc"));
}

// Builds one log line of eleven tab-separated fields in the order the log uses, with the total
// worked out as p + c. The cost is passed as text so that a test can choose its decimal mark.
QString Line(const QString& project, const QString& engine, const QString& model, int p, int c, const QString& cost) {
    return QStringList{project, QStringLiteral("46000.5"), engine, model, QStringLiteral("Generic"), QString::number(p),
                       QString::number(c), QString::number(p + c), QStringLiteral("1.0"), QStringLiteral("0"), cost}
        .join(u'\t');
}

TEST(AIUsageTest, SummaryRoundsEachLineToCentsPerGroup) {
    const TFormatSettings fs = TFormatSettings::Invariant();
    // The first two lines differ only in letter case and in the decimal mark of the cost, so they
    // must fall into one group and both costs must be read.
    const QStringList lines{Line(QStringLiteral("Study"), QStringLiteral("OpenAI"), QStringLiteral("gpt-4o"), 1000, 200, QStringLiteral("0.004")),
                            Line(QStringLiteral("Study"), QStringLiteral("openai"), QStringLiteral("GPT-4o"), 1000, 200, QStringLiteral("0,004")),
                            Line(QStringLiteral("Other"), QStringLiteral("Mistral"), QStringLiteral("large"), 500, 50, QStringLiteral("0.5"))};
    const QList<QStringList> rows = AIUsage::Summary(lines, QStringLiteral("Study"), fs);
    ASSERT_EQ(rows.size(), 6);
    // The overall cost is rounded once, after adding: 0.004 + 0.004 + 0.5 = 0.508, shown as $0.51.
    // A comma cost read as zero would give 0.504 and show $0.50.
    EXPECT_EQ(rows[0], (QStringList{QStringLiteral("OVERALL"), QString(), QStringLiteral("2,500"), QStringLiteral("450"),
                                    QStringLiteral("2,950"), QStringLiteral("$0.51")}));
    // Groups sorted and told apart without case; the first spelling names the group.
    EXPECT_EQ(rows[1], (QStringList{QString(), QStringLiteral("Mistral - large"), QStringLiteral("500"), QStringLiteral("50"),
                                    QStringLiteral("550"), QStringLiteral("$0.50")}));
    // Within a group each line is rounded to cents before adding, so 0.004 twice gives $0.00,
    // although the unrounded sum 0.008 would show $0.01.
    EXPECT_EQ(rows[2], (QStringList{QString(), QStringLiteral("OpenAI - gpt-4o"), QStringLiteral("2,000"), QStringLiteral("400"),
                                    QStringLiteral("2,400"), QStringLiteral("$0.00")}));
    // A row of six empty cells parts the overall block from the project block.
    EXPECT_EQ(rows[3], QStringList(6));
    // Only the lines of the named project count here, and their total is rounded after adding:
    // 0.008 becomes $0.01 while the group row below it stays on per-line rounding.
    EXPECT_EQ(rows[4], (QStringList{QStringLiteral("PROJECT"), QString(), QStringLiteral("2,000"), QStringLiteral("400"),
                                    QStringLiteral("2,400"), QStringLiteral("$0.01")}));
    EXPECT_EQ(rows[5][1], QStringLiteral("OpenAI - gpt-4o"));

    // With no lines the two total rows and the row between them remain, so the project row sits at
    // index 2.
    const QList<QStringList> empty = AIUsage::Summary({}, QStringLiteral("Study"), fs);
    ASSERT_EQ(empty.size(), 3);
    EXPECT_EQ(empty[0][0], QStringLiteral("OVERALL"));
    EXPECT_EQ(empty[0][5], QStringLiteral("$0.00"));
    EXPECT_EQ(empty[2][0], QStringLiteral("PROJECT"));
    // Short and damaged lines count zeros.
    const QList<QStringList> damaged = AIUsage::Summary({QStringLiteral("Study\tx"), QStringLiteral("Study\t1\tA\tB\tR\tabc\t\t\t\t\tnope")},
                                                        QStringLiteral("Study"), fs);
    // The first line ends after two fields, and the second has letters where its prompt count and
    // cost belong. Neither stops the summary.
    EXPECT_EQ(damaged[0][2], QStringLiteral("0"));
    EXPECT_EQ(damaged[0][5], QStringLiteral("$0.00"));
}

TEST(AIUsageTest, TimeForms) {
    TFormatSettings comma = TFormatSettings::Invariant();
    comma.DecimalSeparator = u',';
    struct Case {
        double seconds;
        QString text;
    };
    // 3725.4 is 3600 + 2 * 60 + 5.4 and loses its fraction, while 42.26 stays below a minute and
    // keeps one decimal, written with the separator from the settings.
    const Case cases[] = {{3725.4, QStringLiteral("1h 2m 5s")}, {42.26, QStringLiteral("42,3s")},
                          {125.0, QStringLiteral("2m 5s")},      {0.04, QStringLiteral("0,0s")}};
    for (const Case& c : cases) EXPECT_EQ(AIUsage::TimeStr(c.seconds, comma), c.text) << c.seconds;
}

class AIUsageLogTest : public kvtest::TempDirTest {};

TEST_F(AIUsageLogTest, AppendWritesTheHeaderOnceAndLogRowsReadBack) {
    const TFormatSettings fs = TFormatSettings::Invariant();
    AIUsage::TLogEntry e;
    e.project = QStringLiteral("Study");
    e.date = 46000.25;
    e.engine = QStringLiteral("OpenAI");
    e.model = QStringLiteral("gpt\t4o");  // a TAB would break the line
    e.rule = QStringLiteral("Generic");
    e.prompt = 1234;
    e.completion = 100;
    e.total = 1334;
    e.seconds = 42.26;
    e.estimate = 1200;
    e.cost = 0.0123;
    const QString file = path(QStringLiteral("AI.Log"));
    QString error;
    ASSERT_TRUE(AIUsage::AppendToLog(file, e, fs, error));
    // The second entry goes to the same file under another project, which gives both the single
    // header and the project filter something to prove.
    e.project = QStringLiteral("Other");
    // 400000 seconds is a little over 111 hours, past the limit for showing a time.
    e.seconds = 400000;
    ASSERT_TRUE(AIUsage::AppendToLog(file, e, fs, error));
    const QByteArray bytes = readFile(file);
    EXPECT_TRUE(bytes.startsWith(AIUsage::HeaderLine().toUtf8() + "\r\n"));
    EXPECT_EQ(bytes.count("PROJECT"), 1);
    // The header is not among the lines returned, so two appends give two lines.
    const QStringList lines = AIUsage::ReadLogLines(file);
    ASSERT_EQ(lines.size(), 2);
    // The tab in the model name has become a space, which keeps the field count right. Seconds are
    // stored with one decimal, while the cost keeps its four.
    EXPECT_EQ(lines[0], QStringLiteral("Study\t46000.25\tOpenAI\tgpt 4o\tGeneric\t1234\t100\t1334\t42.3\t1200\t0.0123"));
    const QList<QStringList> project = AIUsage::LogRows(lines, QStringLiteral("Study"), false, fs);
    ASSERT_EQ(project.size(), 1);
    // The columns from the sixth on are the three token counts, the time and the cost. The
    // estimate is in the log line but not in the row.
    EXPECT_EQ(project[0].mid(5), (QStringList{QStringLiteral("1,234"), QStringLiteral("100"), QStringLiteral("1,334"),
                                              QStringLiteral("42.3s"), QStringLiteral("$0.01")}));
    // With the flag set, the project name no longer filters and the other project's line appears
    // too.
    const QList<QStringList> all = AIUsage::LogRows(lines, QStringLiteral("Study"), true, fs);
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[1][8], QString());  // 100 hours or more: no time shown
    EXPECT_TRUE(AIUsage::ReadLogLines(path(QStringLiteral("missing"))).isEmpty());
}

}  // namespace
