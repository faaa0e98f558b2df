/*
 * Checks what TStataObj does when it opens and reads .dta files: good ones are compared value by
 * value, broken ones must be refused with a set message. Good input comes from fixtures, one test
 * taking its answers from expected.json. Bad input is built in memory from a fixture or a freshly
 * written file and goes through openBytes, which stores it in a temporary file. Reading tests look
 * up columns by name, call First and step with Next, because the read calls act on the current
 * record. Their last argument chooses between the plain value (false) and the label text or stored
 * number (true).
 */
#include "import/data/StataObj2.h"

#include "StataTestData.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace stata_read_test {

namespace {

// An unreadable file and text that is not a JSON array both give an empty array. The at() call in
// the test then yields an undefined value, which becomes an empty object and trips the isEmpty
// check there.
QJsonArray expectedFixtures() {
    QFile f(kvtest::fixturePath(QStringLiteral("stata/expected.json")));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).array();
}

// Opens these bytes as a file of their own.
bool openBytes(TStataObj& st, const QByteArray& bytes) {
    // The directory and its file are removed on return, so callers look only at the result, the
    // messages and what st loaded while opening.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.dta"));
    QFile f(path);
    // A short write counts as failure too. It is recorded with ADD_FAILURE because many callers
    // expect false, and a file that was not written would otherwise pass for one that was refused.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return false;
    }
    // Closing flushes QFile's buffer, so that the object opens the complete file.
    f.close();
    return st.OpenStataFile(path);
}

// The parameter is the index of a fixture's entry in expected.json.
class PandasFixture : public ::testing::TestWithParam<int> {};

// Every file pandas wrote reads as pandas itself reads it: types, formats, labels, values.
TEST_P(PandasFixture, ReadsAsPandasDoes) {
    const QJsonObject fx = expectedFixtures().at(GetParam()).toObject();
    ASSERT_FALSE(fx.isEmpty()) << "expected.json is missing or short";
    const QString file = fx[QStringLiteral("file")].toString();
    SCOPED_TRACE(file.toStdString());

    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(kvtest::fixturePath(QStringLiteral("stata/") + file)))
        << st.lastError().toStdString();
    const int version = fx[QStringLiteral("version")].toInt();
    // version() names the layout and not the exact release: a file of release 114 reports
    // kFormat113, because it shares the old untagged layout. An entry that is neither 114 nor 117
    // is expected to be release 118.
    EXPECT_EQ(st.version(), version == 114   ? TStataObj::kFormat113
                            : version == 117 ? TStataObj::kRelease117
                                             : TStataObj::kRelease118);
    EXPECT_EQ(st.bigEndianSource(), fx[QStringLiteral("bigEndian")].toBool());
    EXPECT_EQ(st.dataLabel(), fx[QStringLiteral("dataLabel")].toString());
    EXPECT_EQ(st.timeStamp(), QStringLiteral("05 Mar 2025 14:07"));

    const QJsonArray vars = fx[QStringLiteral("variables")].toArray();
    // This has to stop the test on a mismatch, because the loop below uses the expected count to
    // index the object's variables.
    ASSERT_EQ(st.varCount(), vars.size());
    for (int j = 0; j < vars.size(); ++j) {
        const QJsonObject v = vars[j].toObject();
        const TVarInfo& info = st.varInfo(j);
        SCOPED_TRACE(v[QStringLiteral("name")].toString().toStdString());
        EXPECT_EQ(info.name, v[QStringLiteral("name")].toString());
        // The casts make gtest compare and print numbers; a quint8 would be printed as a
        // character.
        EXPECT_EQ(int(info.kind), v[QStringLiteral("kind")].toInt());
        EXPECT_EQ(int(info.typeCode), v[QStringLiteral("type")].toInt());
        EXPECT_EQ(info.format, v[QStringLiteral("format")].toString());
        EXPECT_EQ(info.label, v[QStringLiteral("label")].toString());
        EXPECT_EQ(info.valueLabelName, v[QStringLiteral("valueLabels")].toString());
        EXPECT_EQ(st.IndexOfVar(info.name), j);
    }

    const QJsonObject labels = fx[QStringLiteral("labels")].toObject();
    // Equal sizes, together with the contains check for each expected key, mean that the two sets
    // of list names are the same.
    ASSERT_EQ(st.labelLists().size(), labels.size());
    for (auto it = labels.begin(); it != labels.end(); ++it) {
        ASSERT_TRUE(st.labelLists().contains(it.key()));
        const TLabelList& list = st.labelLists()[it.key()];
        const QJsonArray want = it.value().toArray();
        // Entries are compared by position, as [value, label] pairs, so expected.json must list
        // them in the order in which the object keeps them.
        ASSERT_EQ(int(list.size()), want.size());
        for (int i = 0; i < want.size(); ++i) {
            EXPECT_EQ(list[size_t(i)].value, want[i].toArray()[0].toInt());
            EXPECT_EQ(list[size_t(i)].label, want[i].toArray()[1].toString());
        }
    }

    const QJsonArray rows = fx[QStringLiteral("rows")].toArray();
    ASSERT_EQ(st.obsCount(), rows.size());
    st.First();
    for (int r = 0; r < rows.size(); ++r) {
        ASSERT_FALSE(st.Eof());
        const QJsonArray cells = rows[r].toArray();
        for (int j = 0; j < cells.size(); ++j) {
            SCOPED_TRACE(QStringLiteral("row %1 column %2").arg(r).arg(j).toStdString());
            const QJsonValue want = cells[j];
            const quint8 kind = st.varInfo(j).kind;
            // The kind picks the reader. A null cell in a string column becomes an empty text
            // through toString(), while a null in a numeric column must read as kRealMissing.
            if (kind == skString || kind == skLongString) {
                EXPECT_EQ(st.ReadVarAsString(j, false), want.toString());
            } else if (want.isNull()) {
                EXPECT_EQ(st.ReadVarAsFloat(j, false), TStataObj::kRealMissing);
            } else {
                // The comparison is exact, without a tolerance, so the JSON numbers need enough
                // digits to give back the same double.
                EXPECT_EQ(st.ReadVarAsFloat(j, false), want.toDouble());
            }
        }
        st.Next();
    }
    // Eof must turn true after exactly obsCount() steps, neither earlier (checked in the loop) nor
    // later.
    EXPECT_TRUE(st.Eof());
}

// The end of Range is exclusive, so this runs entries 0 to 4. A sixth entry in expected.json is
// not tested until the end is raised; with fewer than five, the isEmpty check fails.
INSTANTIATE_TEST_SUITE_P(Stata, PandasFixture, ::testing::Range(0, 5));

// Text forms of what pandas wrote: labels, the "Missing" word, dates and date-times.
TEST(StataRead, TextFormsOfValues) {
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(kvtest::fixturePath(QStringLiteral("stata/pandas117.dta"))));
    // Dates and decimals are turned into text with these settings, so without them the expected
    // texts would depend on the machine.
    st.setFormatSettings(statatest::isoSettings());
    const int b = st.IndexOfVar(QStringLiteral("b")), cat = st.IndexOfVar(QStringLiteral("cat")),
              day = st.IndexOfVar(QStringLiteral("day")), when = st.IndexOfVar(QStringLiteral("when")),
              f = st.IndexOfVar(QStringLiteral("f"));
    // One record's expected texts. cat appears twice, as the plain code and as its label.
    struct Row {
        const char *b, *cat, *catLabel, *day, *when, *f;
    };
    // Dates count from 1960-01-01, so the day before it is a negative count that must not slip to
    // 1960. A date-time at midnight shows no time, as "1960-01-01" does in the first row. A
    // missing cat is empty as a plain value and "Missing" when labels are asked for. These are the
    // first four of the file's five records.
    const Row rows[] = {
        {"-5", "0", "low", "1960-01-01", "1960-01-01", "1.5"},
        {"0", "2", "high", "1959-12-31", "2025-03-05 14:07:09", ""},
        {"100", "", "Missing", "", "", "-32500000000"},
        {"-127", "1", "mid", "2024-02-29", "1959-12-31 23:59:59", "0.1"},
    };
    st.First();
    for (const Row& r : rows) {
        EXPECT_EQ(st.ReadVarAsString(b, false), QLatin1String(r.b));
        EXPECT_EQ(st.ReadVarAsString(cat, false), QLatin1String(r.cat));
        EXPECT_EQ(st.ReadVarAsString(cat, true), QLatin1String(r.catLabel));
        EXPECT_EQ(st.ReadVarAsString(day, false), QLatin1String(r.day));
        EXPECT_EQ(st.ReadVarAsString(when, false), QLatin1String(r.when));
        EXPECT_EQ(st.ReadVarAsString(f, false), QLatin1String(r.f));
        st.Next();
    }
}

// Shows what the last argument changes for numbers. With false, a missing value or an unsuitable
// type gives the missing constant; with true, the stored number is handed over.
TEST(StataRead, IntegerReadingAndMissing) {
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(kvtest::fixturePath(QStringLiteral("stata/pandas114.dta"))));
    const int b = st.IndexOfVar(QStringLiteral("b")), cat = st.IndexOfVar(QStringLiteral("cat")),
              d = st.IndexOfVar(QStringLiteral("d")), s = st.IndexOfVar(QStringLiteral("s"));
    st.First();
    EXPECT_EQ(st.ReadVarAsInteger(b, false), -5);
    EXPECT_EQ(st.ReadVarAsInteger(d, false), TStataObj::kIntMissing);  // not an integer variable
    EXPECT_EQ(st.ReadVarAsInteger(d, true), 0);
    // A string variable has no number to give, so the numeric read reports missing.
    EXPECT_EQ(st.ReadVarAsFloat(s, false), TStataObj::kRealMissing);
    // Two steps lead to the third record, where cat is missing. Its stored code 101 lies one past
    // 100, the largest value a byte variable can hold.
    st.Next();
    st.Next();
    EXPECT_EQ(st.ReadVarAsInteger(cat, false), TStataObj::kIntMissing);
    EXPECT_EQ(st.ReadVarAsInteger(cat, true), 101);  // the stored missing code
    EXPECT_EQ(st.ReadVarAsFloat(d, true), -1e300);
}

// Input that is not recognised from its start gets a message of its own, apart from the "damaged"
// one for files that are recognised and then fail. Release 119 has the tagged form but lies past
// the newest release read, and 112 lies before the oldest.
TEST(StataRead, UnknownFilesAreRefused) {
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("hello world, this is not a data file")},
        {"release 119", QByteArray("<stata_dta><header><release>119</release>")},
        {"old format 112", QByteArray(1, char(112)) + QByteArray(200, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStataObj st;
        QStringList shown;
        st.setMessageHandler([&](const QString& m) { shown << m; });
        EXPECT_FALSE(openBytes(st, c.bytes));
        // Comparing the whole list demands exactly one message, so a second report of the same
        // failure would show up here.
        EXPECT_EQ(shown, QStringList{QStringLiteral("Invalid file or version.")});
        EXPECT_EQ(st.varCount(), 0);
    }
}

// Damaged copies of a good file: each gives a clear error and no crash.
TEST(StataRead, DamagedFilesGiveAnError) {
    QFile good(kvtest::fixturePath(QStringLiteral("stata/pandas118.dta")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // Four of these point just behind a tag, at the first byte of its content: "<K>" is 3
    // characters long, "<variable_types>" 16. gso points at the record's own mark. They hold only
    // while the fixture contains these tags and a long-string record.
    const qsizetype kPos = bytes.indexOf("<K>") + 3, nPos = bytes.indexOf("<N>") + 3,
                    gso = bytes.indexOf("GSO"), lbl = bytes.indexOf("<lbl>") + 5,
                    types = bytes.indexOf("<variable_types>") + 16;
    // Overwrites as many bytes as it is given, so everything behind the patch keeps its place and
    // the file is wrong in that one spot only. The shared bytes stay unchanged, since b is a copy.
    auto patched = [&](qsizetype at, QByteArray with) {
        QByteArray b = bytes;
        b.replace(at, with.size(), with);
        return b;
    };
    // Numbers are little-endian. The huge N is 2^63 - 1, so multiplying it by a record size would
    // overflow. Type 0x9000 is 36864, which is neither a string width up to 2045 nor 32768 nor a
    // numeric code from 65526 on. A long-string record holds "GSO" (3), v (4), o (8) and a type
    // byte, so its length stands at 16. A label table has its length (4), name (129) and padding
    // (3) before the entry count, here set to 9.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut in the header", bytes.left(kPos + 1)},
        {"cut in the data", bytes.left(bytes.indexOf("<data>") + 20)},
        {"cut in the long strings", bytes.left(gso + 30)},
        {"huge K", patched(kPos, QByteArray("\xff\xff", 2))},
        {"huge N", patched(nPos, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f", 8))},
        {"unknown type code", patched(types, QByteArray("\x00\x90", 2))},
        {"long-string length past the end", patched(gso + 16, QByteArray("\xff\xff\xff\x7f", 4))},
        {"value-label table longer than the file", patched(lbl, QByteArray("\xff\xff\xff\x0f", 4))},
        {"value-label counts not matching the length",
         patched(lbl + 4 + 129 + 3, QByteArray("\x09\x00\x00\x00", 4))},
        {"byte order unknown", patched(bytes.indexOf("LSF"), "XYZ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStataObj st;
        EXPECT_FALSE(openBytes(st, c.bytes));
        EXPECT_TRUE(st.lastError().startsWith(QLatin1String("The Stata file is damaged")))
            << st.lastError().toStdString();
        // One message, and no variables afterwards: a failed opening must not leave a half-filled
        // object behind.
        EXPECT_EQ(st.messages().size(), 1);
        EXPECT_EQ(st.varCount(), 0);
    }
}

// A file without variables holds records of no bytes; a count of them that the file could not
// hold even at one byte each is refused rather than walked for ever.
TEST(StataRead, RecordsWithoutVariablesCannotOutnumberTheFile) {
    const struct {
        quint8 version;
        QByteArray n;  // the count patched in, in the file's byte order
    } cases[] = {
        {TStataObj::kRelease118, QByteArray("\xff\xff\xff\xff\xff\xff\xff\x7f", 8)},
        {TStataObj::kRelease117, QByteArray("\xff\xff\xff\xff", 4)},
        {TStataObj::kFormat113, QByteArray("\xff\xff\xff\xff", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.dta"));
        {
            // The inner block destroys the writer, so that the file is finished and released
            // before it is read back.
            TStataObj writer;
            ASSERT_TRUE(writer.CreateStataFile(path, c.version));
            ASSERT_TRUE(writer.StoreHeader(0));
            ASSERT_TRUE(writer.FinalizeStataFile(true));
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        f.close();
        {
            // The unpatched file must open. That proves that having no variables is acceptable,
            // and that the refusal below comes from the record count alone.
            TStataObj st;
            ASSERT_TRUE(openBytes(st, bytes));
            EXPECT_EQ(st.varCount(), 0);
        }
        // In the old layout N follows four single bytes and the two-byte K, which puts it at
        // offset 6. Tagged files have it right behind "<N>".
        const qsizetype at = c.version == TStataObj::kFormat113 ? 6 : bytes.indexOf("<N>") + 3;
        bytes.replace(at, c.n.size(), c.n);
        TStataObj st;
        EXPECT_FALSE(openBytes(st, bytes));
        EXPECT_TRUE(st.lastError().startsWith(QLatin1String("The Stata file is damaged")))
            << st.lastError().toStdString();
    }
}

TEST(StataRead, OldLayoutDamage) {
    QFile good(kvtest::fixturePath(QStringLiteral("stata/pandas114.dta")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The old header is 109 bytes long and the type codes follow it, so offset 109 is the first
    // variable's type; 0 is neither a string width nor a numeric code. Value-label tables come
    // last, so losing 3 bytes cuts into one. Offset 1 holds the byte order, where 1 and 2 are the
    // known values. replace() works in place, hence the copies of bytes.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"cut after the header", bytes.left(200)},
        {"cut inside a value-label table", bytes.left(bytes.size() - 3)},
        {"byte order 7", QByteArray(bytes).replace(1, 1, "\x07")},
        {"unknown type code 0", QByteArray(bytes).replace(109, 1, QByteArray(1, '\0'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStataObj st;
        EXPECT_FALSE(openBytes(st, c.bytes));
        EXPECT_TRUE(st.lastError().startsWith(QLatin1String("The Stata file is damaged")))
            << st.lastError().toStdString();
    }
}

}  // namespace

namespace {

// Gives the bytes as they lie in memory, so on a little-endian host they match the files TStataObj
// writes.
template <class T>
QByteArray bytesOf(T v) {
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v);
}

// Replaces the one place these bytes stand in the file; a second place would make the patch a guess.
bool patchOnce(QByteArray& file, const QByteArray& from, const QByteArray& to) {
    const qsizetype at = file.indexOf(from);
    // The second search starts one byte further on, so that an overlapping match counts as a
    // second place too.
    if (at < 0 || file.indexOf(from, at + 1) >= 0) return false;
    file.replace(at, from.size(), to);
    return true;
}

}  // namespace

// Labels given to ".", ".a" and ".z" show for the missing values they name, in every numeric type
// and layout; a missing value without a label still reads as the word "Missing".
TEST(StataRead, ExtendedMissingValuesShowTheirLabels) {
    for (const quint8 version : {TStataObj::kFormat113, TStataObj::kRelease117, TStataObj::kRelease118}) {
        SCOPED_TRACE(int(version));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("m.dta"));
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(path, version));
        st.AddVariable(QStringLiteral("l"), QString(), skLong);
        st.AddVariable(QStringLiteral("f"), QString(), 2, skFloat);
        st.AddVariable(QStringLiteral("d"), QString(), skDouble);
        // Labels for missing values use the codes of a long: 2147483621 is ".", the next is ".a",
        // and ".z" is 26 further on, at 2147483647. The list serves the float and double as well,
        // so their own missing values have to be translated to these codes before the lookup.
        st.AddLabel(QStringLiteral("answers"), 1, QStringLiteral("Yes"));
        st.AddLabel(QStringLiteral("answers"), 2147483621, QStringLiteral("Not asked"));
        st.AddLabel(QStringLiteral("answers"), 2147483622, QStringLiteral("Refused"));
        st.AddLabel(QStringLiteral("answers"), 2147483647, QStringLiteral("Lost"));
        for (const char* v : {"l", "f", "d"}) st.AssociateLabelList(QString::fromLatin1(v), QStringLiteral("answers"));
        ASSERT_TRUE(st.StoreHeader(0));
        st.Append();
        // These three values are markers, chosen to be easy to find in the raw file, and patchOnce
        // replaces them below.
        st.SaveAsInteger(QStringLiteral("l"), 1234567);
        st.SaveAsDouble(QStringLiteral("f"), 1234.5);
        st.SaveAsDouble(QStringLiteral("d"), 98765.4321);
        ASSERT_TRUE(st.Post(true));
        // The float and double are left unset here, so they are stored as ".".
        st.Append();
        st.SaveAsInteger(QStringLiteral("l"), 1);
        ASSERT_TRUE(st.Post(true));
        ASSERT_TRUE(st.FinalizeStataFile(true));
        st.CloseStataFile();

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray file = f.readAll();
        f.close();
        // .a in the long, .z in the float, "." itself in the double; the second row's float has
        // ".b", which has no label.
        ASSERT_TRUE(patchOnce(file, bytesOf(qint32(1234567)), bytesOf(qint32(2147483622))));
        // In a float, "." is 0x7f000000 and each letter adds 0x800, so .z is 0x7f00d000 and .b,
        // used below, is 0x7f001000.
        ASSERT_TRUE(patchOnce(file, bytesOf(1234.5f), bytesOf(quint32(0x7f000000u + 26 * 0x800u))));
        ASSERT_TRUE(patchOnce(file, bytesOf(98765.4321), bytesOf(quint64(0x7fe0000000000000ull))));
        // Finds the "." of the second record. The first record's float already holds .z, and the
        // search runs from the end of the file.
        const qsizetype secondFloat = file.lastIndexOf(bytesOf(quint32(0x7f000000u)));
        ASSERT_GE(secondFloat, 0);
        file.replace(secondFloat, 4, bytesOf(quint32(0x7f000000u + 2 * 0x800u)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(file), file.size());
        f.close();
        ASSERT_TRUE(st.OpenStataFile(path));
        const int l = st.IndexOfVar(QStringLiteral("l")), fl = st.IndexOfVar(QStringLiteral("f")),
                  d = st.IndexOfVar(QStringLiteral("d"));
        st.First();
        // The same list answers for three types: .a in the long, .z in the float and "." in the
        // double.
        EXPECT_EQ(st.ReadVarAsString(l, true), "Refused");
        EXPECT_EQ(st.ReadVarAsString(fl, true), "Lost");
        EXPECT_EQ(st.ReadVarAsString(d, true), "Not asked");
        // Without labels, .a is no different from any other missing value: empty as text and
        // kIntMissing as a number.
        EXPECT_EQ(st.ReadVarAsString(l, false), "");
        EXPECT_EQ(st.ReadVarAsInteger(l, false), TStataObj::kIntMissing);
        st.Next();
        EXPECT_EQ(st.ReadVarAsString(l, true), "Yes");
        EXPECT_EQ(st.ReadVarAsString(fl, true), "Missing");
        st.CloseStataFile();
    }
}

}  // namespace stata_read_test
