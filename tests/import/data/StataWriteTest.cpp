/*
 * Checks the writing side of TStataObj, mostly by reading the result back with a second object and
 * in places by looking at the raw bytes. An export runs in a fixed order: CreateStataFile, the
 * variables and labels, StoreHeader, then Append, the Save calls and Post for each record, and
 * FinalizeStataFile at the end. Other tests open an existing file and either rewrite it with
 * SaveStataFile or change a record in place with Edit and Post(false). Files go to temporary
 * directories, and fixtures are copied there or loaded into memory before they are changed.
 */
#include "import/data/StataObj2.h"

#include "StataTestData.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>

namespace stata_write_test {

namespace {

using kvtest::TempDirTest;

// memcpy allows an offset that is not aligned. The bytes are taken in the host's order, so the
// result is the little-endian number on a little-endian host. Eight bytes must be available from
// at onwards.
quint64 le64(const QByteArray& b, qsizetype at) {
    quint64 v = 0;
    std::memcpy(&v, b.constData() + at, 8);
    return v;
}

// ---------------------------------------------------------------------------------------------
// Names

TEST(StataNames, FixStataName) {
    // The steps can be read from the results. Outer blanks go, accents are dropped, "%" becomes
    // "PCT" and other unsuitable characters become "_". A name that would start with a digit or a
    // replaced character gets a "_" in front, and then pairs of "_" shrink once: "a---b" turns
    // into "a___b" and then "a__b". The last case has 40 characters and is cut to 32.
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"a b", u"a_b"},
        {u"50% share", u"_50PCT_share"},
        {u"  \u00e9lan ", u"elan"},
        {u"Gr\u00f6\u00dfe", u"Gro_e"},  // sharp s has no plain letter
        {u"\u0178es \u00d8re", u"Yes_Ore"},
        {u"a\u00d7b", u"a_b"},
        {u"1st", u"_1st"},
        {u"a--b", u"a_b"},
        {u"a---b", u"a__b"},  // one pass only
        {u"_x", u"_x"},
        {u"\u65e5\u672c", u"__"},  // "_" + two replaced characters, then one pass of "__"
        {u"", u""},
        {u"abcdefghijklmnopqrstuvwxyz0123456789ABCD", u"abcdefghijklmnopqrstuvwxyz012345"},
    };
    for (const auto& c : cases) {
        QString name = QString::fromUtf16(c.in);
        TStataObj::FixStataName(name);
        EXPECT_EQ(name, QString::fromUtf16(c.out)) << QString::fromUtf16(c.in).toStdString();
    }
}

TEST(StataNames, FixVariableNamesMakesNamesUnique) {
    TStataObj st;
    // The double underscore stands behind character 32, so shrinking it does not alter the part
    // that is kept.
    const QString long40 = QStringLiteral("a_rather_long_variable_name_of_forty__ch").left(40);
    for (const QString& n : {QStringLiteral("a b"), QStringLiteral("a_b"), QStringLiteral("a_b2"),
                             QStringLiteral("!"), long40, long40})
        st.AddVariable(n, QStringLiteral("given"), skByte);
    st.varInfo(3).name.clear();  // a name that fixes to nothing
    // Position and order decide the outcome. The first "a b" takes a_b, an empty name becomes
    // "Var" with its position counted from 1, so index 3 gives Var4, and the second long name
    // gives up its last character for the "2" to stay within 32.
    st.FixVariableNames();
    QStringList names;
    for (int i = 0; i < st.varCount(); ++i) names << st.varInfo(i).name;
    // The second a_b would become a_b2, which is taken, so it moves on to a_b3.
    EXPECT_EQ(names, (QStringList{"a_b", "a_b3", "a_b2", "Var4", long40.left(32), long40.left(31) + "2"}));
    EXPECT_EQ(st.varInfo(4).label, long40);  // a long name keeps its full text as the label
    // A name that was not too long leaves the given label alone.
    EXPECT_EQ(st.varInfo(0).label, QStringLiteral("given"));
    // Lookup must go by the new names, not by those passed to AddVariable.
    EXPECT_EQ(st.IndexOfVar(QStringLiteral("a_b3")), 1);
}

// ---------------------------------------------------------------------------------------------
// Variable definitions

TEST(StataDefinitions, AddVariableByVersionAndKind) {
    // For strings, size is the width in bytes; for float and double it is the number of decimals,
    // so 4 gives "%10.4f" and leaving it out gives two. wantType is the code in tagged files and
    // wantOld the one-byte code of the old layout. A string's code is its width, and wantOld is 0
    // for strings that the old layout cannot hold.
    const struct {
        quint8 version;
        bool withSize;
        int size;
        quint8 kind;
        quint8 wantKind;
        int wantSize, wantType, wantOld;
        const char* wantFormat;
        const char* wantMessage;
    } cases[] = {
        {TStataObj::kFormat113, true, 300, skString, skString, 244, 244, 244, "%244s",
         "Size reduced to 244 characters"},
        {TStataObj::kRelease117, true, 300, skString, skString, 300, 300, 0, "%300s", ""},
        {TStataObj::kRelease118, true, 3000, skString, skString, 2045, 2045, 0, "%2045s",
         "Size reduced to 2045 characters"},
        {TStataObj::kFormat113, false, 0, skLongString, skString, 244, 244, 244, "%-244s",
         "Long strings are not supported in STATA 8 to 12. Long strings are converted to short strings."},
        {TStataObj::kRelease118, false, 0, skLongString, skLongString, 8, 32768, 0, "%10s", ""},
        {TStataObj::kRelease117, true, 5, skLongString, skLongString, 8, 32768, 0, "%10s", ""},
        {TStataObj::kFormat113, false, 0, skDateTime, skDate, 4, 65528, 253, "%td",
         "DateTime format is not supported in STATA 8 to 12. DateTime format is converted to Date format."},
        {TStataObj::kRelease117, false, 0, skDateTime, skDateTime, 8, 65526, 255, "%tc", ""},
        {TStataObj::kRelease117, false, 0, skFloat, skFloat, 4, 65527, 254, "%10.2f", ""},
        {TStataObj::kRelease117, true, 4, skDouble, skDouble, 8, 65526, 255, "%10.4f", ""},
        {TStataObj::kRelease117, false, 0, skByte, skByte, 1, 65530, 251, "%8.0g", ""},
        {TStataObj::kRelease117, false, 0, skInt, skInt, 2, 65529, 252, "%8.0g", ""},
        {TStataObj::kRelease117, false, 0, skLong, skLong, 4, 65528, 253, "%8.0g", ""},
        {TStataObj::kRelease117, false, 0, skDate, skDate, 4, 65528, 253, "%td", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("version %1 kind %2").arg(c.version).arg(c.kind).toStdString());
        QTemporaryDir dir;
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(dir.filePath(QStringLiteral("x.dta")), c.version));
        st.AddVariable(QStringLiteral("first"), QString(), skByte);
        // withSize selects the overload, since the two take different paths to the default width
        // or decimals.
        ASSERT_TRUE(c.withSize ? st.AddVariable(QStringLiteral("v"), QStringLiteral("lab"), c.size, c.kind)
                               : st.AddVariable(QStringLiteral("v"), QStringLiteral("lab"), c.kind));
        const TVarInfo& v = st.varInfo(1);
        EXPECT_EQ(v.kind, c.wantKind);
        EXPECT_EQ(v.size, c.wantSize);
        EXPECT_EQ(v.typeCode, c.wantType);
        EXPECT_EQ(v.oldTypeCode, c.wantOld);
        EXPECT_EQ(v.format, QLatin1String(c.wantFormat));
        // The byte variable in front takes one byte of the record, so v starts at 1.
        EXPECT_EQ(v.offset, 1);
        // An empty wantMessage also demands that nothing was reported, because joining an empty
        // list gives an empty text.
        EXPECT_EQ(st.messages().join('|'), QLatin1String(c.wantMessage));
    }
}

TEST(StataDefinitions, AddVariableRefusesWhatItCannotDefine) {
    // No file has been created here: variables can be defined, and refused, before there is one.
    // Each refusal gives one message and leaves the list as it was.
    TStataObj st;
    EXPECT_FALSE(st.AddVariable(QStringLiteral("s"), QString(), skString));  // no width given
    EXPECT_FALSE(st.AddVariable(QStringLiteral("x"), QString(), 3, 9));
    EXPECT_EQ(st.varCount(), 0);
    EXPECT_EQ(st.messages().size(), 2);
}

TEST(StataDefinitions, ValueLabelListsAndFormats) {
    TStataObj st;
    st.AddVariable(QStringLiteral("a"), QString(), skByte);
    st.AddVariable(QStringLiteral("b"), QString(), skByte);
    st.AddVariable(QStringLiteral("c"), QString(), skByte);
    st.AddVariable(QStringLiteral("d"), QString(), skByte);
    st.AddLabel(QStringLiteral("long"), 1, QString(55, QLatin1Char('x')));
    st.AddLabel(QStringLiteral("mid"), 1, QString(12, QLatin1Char('x')));
    st.AddLabel(QStringLiteral("short"), 1, QStringLiteral("x"));
    // The display width follows the label length, held between 8 and 40: 55 characters give 40, 12
    // give 12 and 1 gives 8. A list name without any labels is accepted and gets the smallest
    // width.
    st.AssociateLabelList(QStringLiteral("a"), QStringLiteral("long"));
    st.AssociateLabelList(QStringLiteral("b"), QStringLiteral("mid"));
    st.AssociateLabelList(QStringLiteral("c"), QStringLiteral("short"));
    st.AssociateLabelList(QStringLiteral("d"), QStringLiteral("none"));
    EXPECT_EQ(st.varInfo(0).format, QStringLiteral("%-40.0g"));
    EXPECT_EQ(st.varInfo(1).format, QStringLiteral("%-12.0g"));
    EXPECT_EQ(st.varInfo(2).format, QStringLiteral("%-8.0g"));
    EXPECT_EQ(st.varInfo(3).format, QStringLiteral("%-8.0g"));
    EXPECT_EQ(st.varInfo(3).valueLabelName, QStringLiteral("none"));

    // A second label for a value replaces the first; an empty label removes only its value.
    st.AddLabel(QStringLiteral("l"), 1, QStringLiteral("one"));
    st.AddLabel(QStringLiteral("l"), 2, QStringLiteral("two"));
    st.AddLabel(QStringLiteral("l"), 1, QStringLiteral("uno"));
    st.AddLabel(QStringLiteral("l"), 7, QString());
    st.AddLabel(QStringLiteral("l"), 3, QStringLiteral("three"));
    st.AddLabel(QStringLiteral("l"), 2, QString());
    const TLabelList& l = st.labelLists()[QStringLiteral("l")];
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].value, 1);
    EXPECT_EQ(l[0].label, QStringLiteral("uno"));
    EXPECT_EQ(l[1].value, 3);
}

TEST(StataDefinitions, TimeStamp) {
    // Seconds are dropped and not rounded, so 14:07:59 stays 14:07. The tests on fixtures rely on
    // this same form of the stamp.
    EXPECT_EQ(TStataObj::GetTimeStamp(QDateTime(QDate(2025, 3, 5), QTime(14, 7, 59))),
              QStringLiteral("05 Mar 2025 14:07"));
    EXPECT_EQ(TStataObj::GetTimeStamp(QDateTime(QDate(1999, 12, 31), QTime(0, 0))),
              QStringLiteral("31 Dec 1999 00:00"));
}

// ---------------------------------------------------------------------------------------------
// Writing and reading back

class StataRoundTrip : public TempDirTest, public ::testing::WithParamInterface<quint8> {};

TEST_P(StataRoundTrip, ValuesReadBackAsWritten) {
    const quint8 version = GetParam();
    const QString path = this->path(QStringLiteral("out.dta"));
    {
        // The inner block destroys the writer first, so everything checked below comes from the
        // file.
        TStataObj st;
        ASSERT_TRUE(statatest::writeSample(st, path, version));
    }
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(path)) << st.lastError().toStdString();
    st.setFormatSettings(statatest::isoSettings());
    ASSERT_EQ(st.obsCount(), 3);
    ASSERT_EQ(st.varCount(), 9);
    // The old layout has neither long strings nor date-times. There memo becomes a string of 244
    // bytes and when keeps only its day, while the other columns are expected to be the same in
    // all three layouts.
    const bool old = version == TStataObj::kFormat113;
    const QString memo = old ? statatest::longText().left(244) : statatest::longText();
    // The columns stand in the order in which writeSample adds them. In the second record nothing
    // was set: strings and dates read as empty, numbers as "Missing". The 123 milliseconds of the
    // first date-time do not appear in its text, and 23:00 on 1959-12-31 must not move the day.
    const QStringList want[] = {
        {"abc", memo, "Yes", "123456", "-300", "1.5", "3.14159265358979", "1960-01-01",
         old ? "2025-03-05" : "2025-03-05 14:07:09"},
        {"", "", "Missing", "Missing", "Missing", "Missing", "Missing", "", ""},
        {QStringLiteral("\u00e9\u00fc"), QStringLiteral("short \u00e9"), QStringLiteral("No \u00e9"),
         "-2147483647", "32740", "-0.25", "-1E300", "1959-12-31", old ? "1959-12-31" : "1959-12-31 23:59:59"},
    };
    st.First();
    for (const QStringList& row : want) {
        ASSERT_FALSE(st.Eof());
        for (int j = 0; j < row.size(); ++j) EXPECT_EQ(st.ReadVarAsString(j, true), row[j]) << "column " << j;
        st.Next();
    }
    EXPECT_TRUE(st.Eof());
    // The decimals passed to AddVariable survive as the display format: 3 gives "%10.3f".
    EXPECT_EQ(st.varInfo(5).format, QStringLiteral("%10.3f"));
    EXPECT_EQ(st.varInfo(7).label, QStringLiteral("Day \u00e9"));
    EXPECT_EQ(st.varInfo(2).valueLabelName, QStringLiteral("yesno"));
    EXPECT_EQ(st.varInfo(8).kind, old ? skDate : skDateTime);
    EXPECT_EQ(st.varInfo(1).kind, old ? skString : skLongString);
}

// The map of a tagged file names each section, ends at the file size, and N is patched in.
TEST_P(StataRoundTrip, LayoutOfTheFile) {
    const quint8 version = GetParam();
    const QString path = this->path(QStringLiteral("out.dta"));
    TStataObj st;
    ASSERT_TRUE(statatest::writeSample(st, path, version));
    const QByteArray b = readFile(path);
    if (version == TStataObj::kFormat113) {
        // The old header starts with 113 (0x71), 2 for little-endian, the file type 1 and an
        // unused zero.
        EXPECT_EQ(b.left(4), QByteArray("\x71\x02\x01\x00", 4));
        EXPECT_EQ(quint8(b[6]), 3);  // N
        return;
    }
    const qsizetype nAt = b.indexOf("<N>") + 3;
    // Only the lowest byte of N is compared, which is enough for three records. StoreHeader ran
    // before any record was added, so the count has to be written afterwards.
    EXPECT_EQ(quint8(b[nAt]), 3);
    // The map holds 14 numbers of eight bytes, each counted from the start of the file. Entry 0 is
    // the opening tag, entry 1 the map itself, entry 12 the closing tag and entry 13 the end of
    // the file.
    const qsizetype mapAt = b.indexOf("<map>") + 5;
    const char* tags[] = {"<stata_dta>",
                          "<map>",
                          "<variable_types>",
                          "<varnames>",
                          "<sortlist>",
                          "<formats>",
                          "<value_label_names>",
                          "<variable_labels>",
                          "<characteristics>",
                          "<data>",
                          "<strls>",
                          "<value_labels>",
                          "</stata_dta>"};
    // A section written with a wrong length shows up here, since the entries behind it no longer
    // point at their tags.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(b.mid(qsizetype(le64(b, mapAt + 8 * i)), qsizetype(std::strlen(tags[i]))),
                  QByteArray(tags[i]))
            << tags[i];
    EXPECT_EQ(le64(b, mapAt + 8 * 13), quint64(b.size()));
    // Row 2's empty long string is stored as (0, 0) and has no record: two records in all.
    EXPECT_EQ(b.count("GSO"), 2);
}

// versionName puts the layout into the test name, so a failure shows which one broke.
INSTANTIATE_TEST_SUITE_P(Stata, StataRoundTrip,
                         ::testing::Values(TStataObj::kFormat113, TStataObj::kRelease117,
                                           TStataObj::kRelease118),
                         statatest::versionName);

TEST_F(TempDirTest, StataTextIsCutWithinItsField) {
    const QString path = this->path(QStringLiteral("cut.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(path, TStataObj::kRelease118));
    // The width of 5 counts bytes. The first character takes 3, and the second would need bytes 4
    // to 6, so it is left out whole; half a character would not be valid UTF-8.
    st.AddVariable(QStringLiteral("s"), QString(), 5, skString);
    // Takes 1200 bytes in UTF-8, far more than the label field holds.
    st.AddVariable(QStringLiteral("n"), QString(400, QChar(0x65e5)), skByte);
    ASSERT_TRUE(st.StoreHeader(0));
    st.Append();
    st.SaveAsString(0, QStringLiteral("\u65e5\u672c"));  // 6 bytes: the second character does not fit
    ASSERT_TRUE(st.Post(true));
    ASSERT_TRUE(st.FinalizeStataFile(true));
    TStataObj rd;
    ASSERT_TRUE(rd.OpenStataFile(path));
    EXPECT_EQ(rd.ReadVarAsString(0, false), QStringLiteral("\u65e5"));
    // 320 bytes hold 106 three-byte characters.
    EXPECT_EQ(rd.varInfo(1).label, QString(106, QChar(0x65e5)));
}

TEST_F(TempDirTest, StataNumbersThatDoNotFitAreStoredAsMissing) {
    const QString path = this->path(QStringLiteral("range.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(path, TStataObj::kRelease117));
    st.AddVariable(QStringLiteral("b"), QString(), skByte);
    st.AddVariable(QStringLiteral("i"), QString(), skInt);
    st.AddVariable(QStringLiteral("l"), QString(), skLong);
    st.AddVariable(QStringLiteral("f"), QString(), skFloat);
    st.AddVariable(QStringLiteral("d"), QString(), skDouble);
    ASSERT_TRUE(st.StoreHeader(0));
    // The pairs sit on both sides of each limit. A byte runs from -127 to 100, an int from -32767
    // to 32740 and a long from -2147483647 to 2147483620, because the values above are the missing
    // codes. Float and double lose the top of their range in the same way, so 9e307 is a valid C++
    // double and still does not fit. NaN and infinity have no Stata value either.
    const struct {
        int var;
        double value;
        bool fits;
    } cases[] = {
        {0, 100, true},        {0, 101, false},
        {0, -127, true},       {0, -128, false},
        {0, 300, false},       {1, 32740, true},
        {1, 40000, false},     {1, -32768, false},
        {2, 2147483620, true}, {2, 2147483621, false},
        {2, 1e12, false},      {3, 1.7e38, true},
        {3, 1e39, false},      {3, std::numeric_limits<double>::quiet_NaN(), false},
        {4, -1e300, true},     {4, std::numeric_limits<double>::infinity(), false},
        {4, 9e307, false},
    };
    for (const auto& c : cases) {
        st.Append();
        st.SaveAsDouble(c.var, c.value);
        // Reads from the record being edited, before Post, so the change to missing must happen
        // when the value is saved.
        EXPECT_EQ(st.ReadVarAsFloat(c.var, false) != TStataObj::kRealMissing, c.fits)
            << c.var << " " << c.value;
        ASSERT_TRUE(st.Post(true));
    }
    // One message per variable, not one per value.
    EXPECT_EQ(st.messages().size(), 5);
    ASSERT_TRUE(st.FinalizeStataFile(true));
}

TEST_F(TempDirTest, StataStoringOutsideEditMode) {
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(path(QStringLiteral("x.dta")), TStataObj::kRelease117));
    st.AddVariable(QStringLiteral("s"), QString(), 4, skString);
    ASSERT_TRUE(st.StoreHeader(0));
    // The header is stored but Append has not been called, so there is no record to fill. The
    // string and integer calls each report this in their own wording, while the unknown name adds
    // no message.
    st.SaveAsString(0, QStringLiteral("x"));
    st.SaveAsInteger(0, 1);
    st.SaveAsString(QStringLiteral("nosuch"), QStringLiteral("x"));
    EXPECT_EQ(st.messages(), (QStringList{"Not in edit mode.", "Not in edit mode"}));
    EXPECT_FALSE(st.Post(true));
}

TEST_F(TempDirTest, StataDatesBefore1960KeepTheirDay) {
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(path(QStringLiteral("x.dta")), TStataObj::kRelease117));
    st.AddVariable(QStringLiteral("day"), QString(), skDate);
    st.AddVariable(QStringLiteral("when"), QString(), skDateTime);
    ASSERT_TRUE(st.StoreHeader(0));
    st.Append();
    st.SaveAsDate(0, QDateTime(QDate(1959, 12, 31), QTime(12, 0)));
    st.SaveAsDate(1, QDateTime(QDate(1959, 12, 31), QTime(12, 0)));
    // Noon on the last day of 1959 lies half a day before the start of the count. Rounding towards
    // zero would give day 0, which is 1960-01-01, so the day has to be rounded down to -1.
    EXPECT_EQ(st.ReadVarAsInteger(0, false), -1);
    // Date-times count milliseconds: twelve hours before the start is -12 * 3600 * 1000.
    EXPECT_EQ(st.ReadVarAsFloat(1, false), -43200000.0);
}

// An unwritable value label stops the export and leaves neither the file nor a part of it.
TEST_F(TempDirTest, StataUnwritableValueLabelsLeaveNoFile) {
    // One case for each rule. Release 117 stores single-byte text, which has no such characters;
    // the old layout allows 32 characters for a list name; and a label may have up to 32000.
    const struct {
        const char* what;
        quint8 version;
        QString list;
        QString label;
    } cases[] = {
        {"character outside the code page", TStataObj::kRelease117, "l", QStringLiteral("\u65e5\u672c")},
        {"list name too long", TStataObj::kFormat113, QString(33, QLatin1Char('n')), "x"},
        {"label too long", TStataObj::kRelease118, "l", QString(32001, QLatin1Char('x'))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = path(QStringLiteral("labels.dta"));
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(file, c.version));
        st.AddVariable(QStringLiteral("v"), QString(), skByte);
        st.AddLabel(c.list, 1, c.label);
        st.AssociateLabelList(QStringLiteral("v"), c.list);
        ASSERT_TRUE(st.StoreHeader(0));
        st.Append();
        st.SaveAsInteger(0, 1);
        ASSERT_TRUE(st.Post(true));
        // The records were accepted, so the failure belongs to the labels, which are written at
        // the end.
        EXPECT_FALSE(st.FinalizeStataFile(true));
        ASSERT_EQ(st.messages().size(), 1);
        EXPECT_TRUE(st.messages()[0].startsWith(QLatin1String("The value labels cannot be written")))
            << st.messages()[0].toStdString();
        // Checked while st still exists, so FinalizeStataFile itself must clean up. Hidden files
        // are listed too, to catch a temporary file under another name.
        EXPECT_EQ(QDir(path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
    // UTF-8 files take the same label.
    TStataObj st;
    // The list is not tied to a variable here, and finishing the file must succeed all the same.
    ASSERT_TRUE(st.CreateStataFile(path(QStringLiteral("ok.dta")), TStataObj::kRelease118));
    st.AddVariable(QStringLiteral("v"), QString(), skByte);
    st.AddLabel(QStringLiteral("l"), 1, QStringLiteral("\u65e5\u672c"));
    ASSERT_TRUE(st.StoreHeader(0));
    EXPECT_TRUE(st.FinalizeStataFile(true));
}

TEST_F(TempDirTest, StataUnfinishedExportLeavesNoFile) {
    {
        TStataObj st;
        ASSERT_TRUE(st.CreateStataFile(path(QStringLiteral("x.dta")), TStataObj::kRelease118));
        // A long string keeps its text outside the record, so anything stored for it on disk must
        // disappear along with the unfinished file.
        st.AddVariable(QStringLiteral("v"), QString(), skLongString);
        ASSERT_TRUE(st.StoreHeader(0));
        st.Append();
        st.SaveAsString(0, QStringLiteral("text"));
        ASSERT_TRUE(st.Post(true));
    }  // dropped without finishing
    // The destructor has to do the cleaning up, because nothing else ran after Post.
    EXPECT_EQ(QDir(path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(TempDirTest, StataCreateFailsInAMissingFolder) {
    TStataObj st;
    // The folders are not created on the way; the call fails at once, with a single message.
    EXPECT_FALSE(st.CreateStataFile(path(QStringLiteral("no/such/folder/x.dta")), TStataObj::kRelease117));
    EXPECT_EQ(st.messages(), QStringList{"Cannot create stata file."});
}

// A release-118 long string whose body is not UTF-8 reads as single-byte text.
TEST_F(TempDirTest, StataInvalidUtf8LongStringReadsAsAnsi) {
    const QString file = path(QStringLiteral("x.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(file, TStataObj::kRelease118));
    st.AddVariable(QStringLiteral("v"), QString(), skLongString);
    ASSERT_TRUE(st.StoreHeader(0));
    st.Append();
    st.SaveAsString(0, QStringLiteral("abc"));
    ASSERT_TRUE(st.Post(true));
    ASSERT_TRUE(st.FinalizeStataFile(true));
    QByteArray b = readFile(file);
    // The search starts at the long-string record, so an earlier "abc" in the file would not be
    // hit by mistake.
    const qsizetype body = b.indexOf("abc", b.indexOf("GSO"));
    // Byte e9 announces a three-byte UTF-8 sequence, but "t" cannot continue one, so decoding as
    // UTF-8 fails. The new text is as long as the old one, which keeps the stored length and the
    // map right.
    b.replace(body, 3, QByteArray("\xe9t\xe9"));
    writeFile(QStringLiteral("x.dta"), b);
    TStataObj rd;
    ASSERT_TRUE(rd.OpenStataFile(file));
    EXPECT_EQ(rd.ReadVarAsString(0, false), QStringLiteral("\u00e9t\u00e9"));
}

TEST_F(TempDirTest, StataDateTimeFormatsAreRecognised) {
    const QString file = path(QStringLiteral("x.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(file, TStataObj::kRelease118));
    st.AddVariable(QStringLiteral("a"), QString(), skDouble);
    st.AddVariable(QStringLiteral("b"), QString(), skLong);
    st.AddVariable(QStringLiteral("c"), QString(), skByte);
    st.AddVariable(QStringLiteral("m"), QString(), skLong);
    // Formats are changed between AddVariable and StoreHeader, so they reach the file while the
    // storage types stay as defined. On opening, the reader must recognise dates from the format
    // alone, even with a "-" or extra display codes in it.
    st.varInfo(0).format = QStringLiteral("%-tcDD_Mon_CCYY");
    st.varInfo(1).format = QStringLiteral("%tdD_m_Y");
    st.varInfo(2).format = QStringLiteral("%td");
    st.varInfo(3).format = QStringLiteral("%tm");
    ASSERT_TRUE(st.StoreHeader(0));
    st.Append();
    // One day and one second after the start of 1960, in milliseconds.
    st.SaveAsDouble(0, 86400000.0 + 1000);
    // 1960 was a leap year, so day 366 is the first of January 1961.
    st.SaveAsInteger(1, 366);
    st.SaveAsInteger(2, -3);
    st.SaveAsInteger(3, 24);
    ASSERT_TRUE(st.Post(true));
    ASSERT_TRUE(st.FinalizeStataFile(true));
    TStataObj rd;
    ASSERT_TRUE(rd.OpenStataFile(file));
    rd.setFormatSettings(statatest::isoSettings());
    EXPECT_EQ(rd.varInfo(0).kind, skDateTime);
    EXPECT_EQ(rd.varInfo(1).kind, skDate);
    // A monthly variable counts as a date kind, although its value is not turned into a calendar
    // date.
    EXPECT_EQ(rd.varInfo(3).kind, skDate);
    EXPECT_EQ(rd.ReadVarAsString(0, false), QStringLiteral("1960-01-02 00:00:01"));
    EXPECT_EQ(rd.ReadVarAsString(1, false), QStringLiteral("1961-01-01"));
    EXPECT_EQ(rd.ReadVarAsString(2, false), QStringLiteral("1959-12-29"));  // a date stored as a byte
    EXPECT_EQ(rd.ReadVarAsString(3, false), QStringLiteral("24"));          // months are shown as numbers
    EXPECT_EQ(rd.ReadVarAsInteger(2, false), -3);
}

// ---------------------------------------------------------------------------------------------
// Re-saving and editing a file that was read

TEST_F(TempDirTest, StataResaveKeepsLongStringsAndAddsLabels) {
    const QString file = path(QStringLiteral("copy.dta"));
    ASSERT_TRUE(QFile::copy(kvtest::fixturePath(QStringLiteral("stata/pandas118.dta")), file));
    QStringList before;
    {
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        // Plain values are collected, without labels, so the list attached to b further down
        // cannot change the comparison.
        for (st.First(); !st.Eof(); st.Next())
            for (int j = 0; j < st.varCount(); ++j) before << st.ReadVarAsString(j, false);
        st.AddLabel(QStringLiteral("CODES"), 100, QStringLiteral("hundred"));
        // The last character needs UTF-8, which this release 118 file can store.
        st.AddLabel(QStringLiteral("CODES"), -5, QStringLiteral("minus five \u65e5"));
        st.AssociateLabelList(QStringLiteral("b"), QStringLiteral("CODES"));
        ASSERT_TRUE(st.SaveStataFile());
        // The object stays usable after saving, but the record has to be chosen again before
        // reading.
        st.First();
        EXPECT_EQ(st.ReadVarAsString(st.IndexOfVar(QStringLiteral("b")), true),
                  QStringLiteral("minus five \u65e5"));
    }
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file));
    QStringList after;
    for (st.First(); !st.Eof(); st.Next())
        for (int j = 0; j < st.varCount(); ++j) after << st.ReadVarAsString(j, false);
    EXPECT_EQ(after, before);
    // One list came with the fixture, and CODES is the second.
    EXPECT_EQ(st.labelLists().size(), 2);
    EXPECT_EQ(st.varInfo(0).valueLabelName, QStringLiteral("CODES"));
    // The longer label, "minus five" with a blank and one more character, has 12 characters. The
    // width counts characters, since in UTF-8 it would be 14 bytes.
    EXPECT_EQ(st.varInfo(0).format, QStringLiteral("%-12.0g"));
    const QByteArray b = readFile(file);
    // The rewritten file needs a new map; an old last entry would no longer match the size.
    EXPECT_EQ(le64(b, b.indexOf("<map>") + 5 + 8 * 13), quint64(b.size()));
}

// A big-endian file re-saved becomes little-endian with the same values.
TEST_F(TempDirTest, StataResaveOfTheOtherByteOrder) {
    for (const char* name : {"pandas114_msf.dta", "pandas118_msf.dta"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(kvtest::fixturePath(QStringLiteral("stata/") + QLatin1String(name)), file));
        QStringList before;
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        ASSERT_TRUE(st.bigEndianSource());
        // Labels are included this time, so the label tables must survive the change of byte order
        // as well.
        for (st.First(); !st.Eof(); st.Next())
            for (int j = 0; j < st.varCount(); ++j) before << st.ReadVarAsString(j, true);
        ASSERT_TRUE(st.SaveStataFile());
        // The open object must now follow the new file. If it went on swapping bytes, the second
        // reading would give different numbers.
        EXPECT_FALSE(st.bigEndianSource());
        QStringList after;
        for (st.First(); !st.Eof(); st.Next())
            for (int j = 0; j < st.varCount(); ++j) after << st.ReadVarAsString(j, true);
        EXPECT_EQ(after, before);
    }
}

TEST_F(TempDirTest, StataEditInPlace) {
    // One tagged file and one big-endian file in the old layout. In the second, the new number has
    // to be stored in the file's own byte order, or it would come back different.
    for (const char* name : {"pandas117.dta", "pandas114_msf.dta"}) {
        SCOPED_TRACE(name);
        const QString file = path(QString::fromLatin1(name));
        ASSERT_TRUE(QFile::copy(kvtest::fixturePath(QStringLiteral("stata/") + QLatin1String(name)), file));
        // QFile::copy carries over the permissions of its source, and editing in place needs write
        // access to the copy.
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        {
            TStataObj st;
            ASSERT_TRUE(st.OpenStataFile(file));
            st.First();
            st.Next();
            st.Edit();
            st.SaveAsInteger(st.IndexOfVar(QStringLiteral("i")), -1234);
            st.SaveAsString(st.IndexOfVar(QStringLiteral("s")), QStringLiteral("changed"));
            // Edit and Post(false) change the current record, here the second; Append and
            // Post(true) are the pair used for adding one.
            ASSERT_TRUE(st.Post(false));
            EXPECT_EQ(st.ReadVarAsInteger(st.IndexOfVar(QStringLiteral("i")), false), -1234);
        }
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        st.First();
        // The first record and the b of the second were not touched. Checking them shows that the
        // write hit the right record and only the fields that were set.
        EXPECT_EQ(st.ReadVarAsInteger(st.IndexOfVar(QStringLiteral("i")), false), -32767);
        st.Next();
        EXPECT_EQ(st.ReadVarAsInteger(st.IndexOfVar(QStringLiteral("i")), false), -1234);
        EXPECT_EQ(st.ReadVarAsString(st.IndexOfVar(QStringLiteral("s")), false), QStringLiteral("changed"));
        EXPECT_EQ(st.ReadVarAsInteger(st.IndexOfVar(QStringLiteral("b")), false), 0);
    }
}

// A long string edited in place cannot live inside the old record area; it reaches the file
// when the object closes it, together with the values other records refer to.
TEST_F(TempDirTest, StataLongStringEditedInPlaceIsKept) {
    const QString file = path(QStringLiteral("copy.dta"));
    ASSERT_TRUE(QFile::copy(kvtest::fixturePath(QStringLiteral("stata/pandas117.dta")), file));
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    {
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        st.First();
        st.Edit();
        st.SaveAsString(st.IndexOfVar(QStringLiteral("memo")), QStringLiteral("edited \u00e9"));
        ASSERT_TRUE(st.Post(false));
    }
    TStataObj st;
    ASSERT_TRUE(st.OpenStataFile(file));
    const int memo = st.IndexOfVar(QStringLiteral("memo")), memo2 = st.IndexOfVar(QStringLiteral("memo2"));
    // Values are gathered record by record, memo and then memo2, so the ten texts below are five
    // pairs. Only the first memo differs from the fixture; "short" and "tail" occur in several
    // cells and must stay intact in the others.
    QStringList values;
    for (st.First(); !st.Eof(); st.Next())
        values << st.ReadVarAsString(memo, false) << st.ReadVarAsString(memo2, false);
    EXPECT_EQ(values, (QStringList{QStringLiteral("edited \u00e9"), "short", "short", "", "", "other",
                                   "short", "tail", "tail", "short"}));
}

TEST_F(TempDirTest, StataEmptyFileHasNoRecordToRead) {
    const QString file = path(QStringLiteral("x.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(file, TStataObj::kRelease117));
    st.AddVariable(QStringLiteral("v"), QString(), skDouble);
    ASSERT_TRUE(st.StoreHeader(0));
    ASSERT_TRUE(st.FinalizeStataFile(true));
    TStataObj rd;
    ASSERT_TRUE(rd.OpenStataFile(file));
    rd.First();
    // With no records, First lands directly at the end. Reading there must not reach into a
    // record: the stored number comes back as 0 and the text as empty.
    EXPECT_TRUE(rd.Eof());
    EXPECT_EQ(rd.ReadVarAsFloat(0, true), 0.0);
    EXPECT_EQ(rd.ReadVarAsString(0, false), QString());
}

}  // namespace

namespace {

// Files before 118 hold text in the program's single-byte code page (Windows-1252 here), which
// has room for characters Latin-1 lacks, such as the euro sign.
TEST_F(TempDirTest, StataSingleByteTextUsesTheCodePage) {
    const QString file = path(QStringLiteral("x.dta"));
    TStataObj st;
    ASSERT_TRUE(st.CreateStataFile(file, TStataObj::kRelease117));
    st.AddVariable(QStringLiteral("s"), QStringLiteral("Preis \u20ac"), 8, skString);
    // The list belongs to no variable, yet it has to be written and read back.
    st.AddLabel(QStringLiteral("money"), 1, QStringLiteral("\u20ac \u2013 \u00e9"));
    ASSERT_TRUE(st.StoreHeader(0));
    st.Append();
    st.SaveAsString(0, QStringLiteral("5 \u20ac"));
    ASSERT_TRUE(st.Post(true));
    ASSERT_TRUE(st.FinalizeStataFile(true));
    const QByteArray b = readFile(file);
    // In Windows-1252 the euro sign is 0x80 and the dash 0x96. The lengths are given because the
    // patterns end in a zero byte, which also checks that the text is ended or padded with zeros.
    EXPECT_TRUE(b.contains(QByteArray("5 \x80\0", 4)));
    EXPECT_TRUE(b.contains(QByteArray("\x80 \x96 \xe9\0", 6)));
    TStataObj rd;
    ASSERT_TRUE(rd.OpenStataFile(file));
    EXPECT_EQ(rd.ReadVarAsString(0, false), QStringLiteral("5 \u20ac"));
    EXPECT_EQ(rd.varInfo(0).label, QStringLiteral("Preis \u20ac"));
    EXPECT_EQ(rd.labelLists()[QStringLiteral("money")][0].label, QStringLiteral("\u20ac \u2013 \u00e9"));
}

}  // namespace

// Files of releases 114 and 115 keep their 49-byte format field when saved again; release 113's
// twelve bytes would cut long date and date-time formats.
TEST_F(TempDirTest, StataResaveKeepsLongDisplayFormats) {
    // Only the first byte tells the two releases apart here, so the 114 fixture can stand in for
    // both.
    for (const char release : {char(114), char(115)}) {
        SCOPED_TRACE(int(release));
        QByteArray bytes = readFile(kvtest::fixturePath(QStringLiteral("stata/pandas114.dta")));
        ASSERT_EQ(bytes[0], char(114));
        ASSERT_EQ(bytes[1], char(2)) << "the fixture is little-endian";
        bytes[0] = release;
        // K is a little-endian number at offset 4, which is why the byte order is asserted first.
        const int k = bytes[4] | (bytes[5] << 8);
        // Before the formats come the 109-byte header, a type byte and a 33-byte name for each
        // variable, and K + 1 sort entries of two bytes. With K = 2 that would be 109 + 68 + 6 =
        // 183.
        const int formatsAt = 109 + k * (1 + 33) + 2 * (k + 1);
        // The formats have 25 and 13 characters, so neither would fit into twelve bytes.
        const QByteArray formats[] = {"%tcDDmonCCYY_HH:MM:SS.sss", "%tdnn/dd/CCYY"};
        ASSERT_GE(k, 2);
        // Padding with zeros to the full 49 bytes wipes out the old format and keeps the fields
        // behind it in place.
        for (int j = 0; j < 2; ++j) bytes.replace(formatsAt + 49 * j, 49, formats[j].leftJustified(49, '\0'));
        const QString file = writeFile(QStringLiteral("formats.dta"), bytes);
        {
            TStataObj st;
            ASSERT_TRUE(st.OpenStataFile(file));
            // Confirms that the patch landed in the right field before the file is saved again.
            ASSERT_EQ(st.varInfo(0).format, QString::fromLatin1(formats[0]));
            ASSERT_TRUE(st.SaveStataFile());
        }
        const QByteArray saved = readFile(file);
        // The release byte must survive as well, because it tells a reader how wide the format
        // fields are.
        EXPECT_EQ(saved[0], release);
        TStataObj st;
        ASSERT_TRUE(st.OpenStataFile(file));
        for (int j = 0; j < 2; ++j) EXPECT_EQ(st.varInfo(j).format, QString::fromLatin1(formats[j]));
    }
}

}  // namespace stata_write_test
