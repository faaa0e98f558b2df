// Documents made strings and strings made dates on a real case table: the plain text of a
// document (paragraphs, link marks, control characters, widths), the automatic and the given
// width, both destinations, field type and place, the case filter, and declined, invalid and
// unsuitable requests; dates read in the three orders, from labels, with and without time, and
// the confirmation that guards texts an in-place conversion would lose.

#include "core/DataModuleFixture.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "platform/dataset/Fields.h"
#include "platform/richtext/RichText.h"
#include "statistics/CaseTableChange.h"
#include "statistics/DocToStr.h"
#include "statistics/StringToDate.h"

#include <QDate>
#include <QDateTime>

#include <gtest/gtest.h>

namespace doc_to_str_test {

namespace {

// Stores the text through the rich-text class, so the conversion gets RTF bytes as a document
// variable would hold them, not bare characters.
QByteArray Doc(const QString& text) {
    richtext::RichText r;
    r.InsertText(text);
    return r.SaveToRtf();
}

// Both fixtures below derive from this class, so conversions to strings and to dates are checked
// with the same readers. The readers look a field up by name at each call because a conversion may
// have replaced it in the meantime.
class CaseTableTest : public kvtest::DataModuleTest {
protected:
    // Returns one entry per case in record order. A null value gives an empty string and an
    // unknown field gives "?" for each case, so a variable that was never created can't pass for
    // an empty one. Values are trimmed, so blanks at either end don't show in the result. The
    // table is left at its end.
    QStringList column(const QString& field) {
        QStringList out;
        const bool filtered = dm->Table1.Filtered();
        // A filter would hide cases from the loop, so it is switched off for the reading and put
        // back as it was. Tests can therefore call this in the middle of a filtered scenario.
        dm->Table1.SetFiltered(false);
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next())
            out << (f ? (f->IsNull() ? QString() : f->AsString().trimmed()) : QStringLiteral("?"));
        dm->Table1.SetFiltered(filtered);
        return out;
    }
    // Index of the field in table order, or -1 when absent. The comparison is exact, so the name
    // must be given in the case the table uses.
    int position(const QString& field) {
        for (int i = 0; i < dm->Table1.FieldCount(); ++i)
            if (dm->Table1.Fields()[i]->FieldName() == field) return i;
        return -1;
    }
    // An absent field reports ftUnknown instead of failing on a null pointer.
    TFieldType type(const QString& field) {
        TField* f = dm->Table1.FindField(field);
        return f ? f->DataType() : ftUnknown;
    }
};

// Each definition is name, type and width, closed by a semicolon. The rows given to makeCases list
// their values in this same order.
const QString kDocFields = QStringLiteral("R3C_N0,CHAR,10;DOC,BINARY,10;TAG,CHAR,10;");

class DocToStrTest : public CaseTableTest {
protected:
    void SetUp() override {
        CaseTableTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        // 2500 lies between the automatic limit of 1000 and the 5000 used for the wide variable,
        // so one document shows both a cut and an uncut result.
        long2500 = QString(2500, u'x');
        // The first column is left null in each row. The third case has no document at all, which
        // must come out as an empty text and not stop the run.
        makeCases(kDocFields, {{QVariant(), Doc(QStringLiteral("A\nB")), QStringLiteral("one")},
                               {QVariant(), Doc(QStringLiteral("see <LK>K17</LK>here")), QStringLiteral("two")},
                               {QVariant(), QVariant(), QStringLiteral("three")},
                               {QVariant(), Doc(long2500), QStringLiteral("four")}});
        // Drops answers left over from the setup, so a test is driven only by those it queues
        // itself.
        ui.answers.clear();
    }
    // With autoSize on, the length of 10 is still passed but must have no effect: the automatic
    // test expects a width of 1000.
    Doctostr::TOutcome run(bool overwrite, const QString& name, bool autoSize = true, int length = 10) {
        Doctostr::TRequest r;
        r.source = QStringLiteral("DOC");
        r.overwrite = overwrite;
        r.newName = name;
        r.autoSize = autoSize;
        r.maxLength = length;
        return Doctostr::Run(*dm, r);
    }
    QString long2500;
};

}  // namespace

TEST(DocToStrText, PlainTextOfOneDocument) {
    // Each row gives the stored bytes, the width and the expected text. Blanks and paragraph ends
    // around the text are dropped, a link mark disappears with its content while the blank before
    // it stays, a tab becomes one blank, and "abcdef" at width 3 is cut to "abc". The last row
    // holds bytes that aren't RTF and must come back as they are.
    const struct {
        QByteArray stored;
        int width;
        QString text;
    } cases[] = {
        {Doc(QStringLiteral("A\nB")), 100, QStringLiteral("A  B")},  // a paragraph end gives CR LF, two blanks
        {Doc(QStringLiteral("  padded  \n\n")), 100, QStringLiteral("padded")},
        {Doc(QStringLiteral("see <LK>K17</LK>here")), 100, QStringLiteral("see here")},
        {Doc(QStringLiteral("a\tb")), 100, QStringLiteral("a b")},
        {Doc(QStringLiteral("abcdef")), 3, QStringLiteral("abc")},
        {QByteArray(), 10, QString()},
        {QByteArray("plain old text"), 100, QStringLiteral("plain old text")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Doctostr::PlainText(c.stored, c.width), c.text);
    }
}

// 127 is the widest string and 128 the first width that needs a memo. The optional last argument
// is added in brackets at the end of the definition; left out, as in the first check, it adds
// nothing.
TEST(DocToStrText, TargetDefinitionFitsTheStringTypeOrBecomesAMemo) {
    EXPECT_EQ(Doctostr::TargetDefinition(QStringLiteral("S"), 127), QStringLiteral("S,NVARCHAR,127"));
    EXPECT_EQ(Doctostr::TargetDefinition(QStringLiteral("S"), 128, 3), QStringLiteral("S,MEMO,(3)"));
}

// The automatic width stops at 1000: the long text is cut there, in a memo since no string
// field holds 1000 characters.
TEST_F(DocToStrTest, AutomaticWidthIntoANewVariable) {
    // No width is requested, so it follows the documents: the longest has 2500 characters, which
    // is over the limit, and the outcome reports 1000.
    const auto out = run(false, QStringLiteral("TXT"));
    ASSERT_EQ(out.result, Doctostr::dsDone);
    EXPECT_EQ(out.width, 1000);
    EXPECT_EQ(out.target, QStringLiteral("TXT"));
    EXPECT_EQ(column(QStringLiteral("TXT")),
              (QStringList{"A  B", "see here", "", QString(1000, u'x')}));
    EXPECT_EQ(type(QStringLiteral("TXT")), ftMemo);
    EXPECT_EQ(type(QStringLiteral("DOC")), ftBlob) << "the document stays";
}

// The three runs share one table. The in-place run has to come last, since it replaces the
// document that the other two read.
TEST_F(DocToStrTest, GivenWidthsAndInPlace) {
    // 5000 wide: nothing of 2500 characters is cut.
    ASSERT_EQ(run(false, QStringLiteral("WIDE"), false, 5000).result, Doctostr::dsDone);
    EXPECT_EQ(column(QStringLiteral("WIDE")).at(3), long2500);
    // 4 wide: a string of width 4.
    ASSERT_EQ(run(false, QStringLiteral("SHORT"), false, 4).result, Doctostr::dsDone);
    // "see here" cut to 4 characters is "see " with a trailing blank, which column() trims to
    // "see". "A  B" has exactly 4 characters and stays whole.
    EXPECT_EQ(column(QStringLiteral("SHORT")), (QStringList{"A  B", "see", "", "xxxx"}));
    EXPECT_TRUE(type(QStringLiteral("SHORT")) == ftWideString);
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("SHORT"))->Size(), 4);

    // In place the document variable becomes a string at its own place.
    const int before = position(QStringLiteral("DOC"));
    // The new name is left empty because an in-place run keeps the source's name. Width 20 cuts
    // only the long text.
    ASSERT_EQ(run(true, QString(), false, 20).result, Doctostr::dsDone);
    EXPECT_EQ(position(QStringLiteral("DOC")), before);
    EXPECT_TRUE(type(QStringLiteral("DOC")) == ftWideString);
    EXPECT_EQ(column(QStringLiteral("DOC")), (QStringList{"A  B", "see here", "", QString(20, u'x')}));
}

// The cases from SetUp contain text, so the table has to be built again with empty documents only.
// It is closed before its files are deleted. The memo extensions are tried in several spellings,
// and removing a file that doesn't exist does no harm.
TEST_F(DocToStrTest, EmptyDocumentsGiveAOneCharacterString) {
    dm->Table1.Close();
    QFile::remove(KMisc::DbfFile);
    for (const QString& ext : {QStringLiteral("FPT"), QStringLiteral("fpt"), QStringLiteral("ADT"), QStringLiteral("adm")})
        QFile::remove(path(QStringLiteral("KVDProj.") + ext));
    // One case has no document and the other has a document without text. Both count as length 0.
    makeCases(kDocFields, {{QVariant(), QVariant(), QStringLiteral("a")}, {QVariant(), Doc(QString()), QStringLiteral("b")}});
    const auto out = run(false, QStringLiteral("TXT"));
    ASSERT_EQ(out.result, Doctostr::dsDone);
    // The longest text has 0 characters, yet the field gets width 1, so the width has a lower
    // bound as well as an upper one.
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("TXT"))->Size(), 1);
    EXPECT_EQ(column(QStringLiteral("TXT")), (QStringList{"", ""}));
}

// Every case is converted whatever the filter, which is on again afterwards; an existing
// variable is replaced at its place only once the user agrees.
TEST_F(DocToStrTest, FilterExistingTargetsAndRefusals) {
    // Only the first case passes this filter, so a conversion that followed it would leave the
    // other three untouched.
    dm->Table1.SetFilter(QStringLiteral("TAG = 'one'"));
    dm->Table1.SetFiltered(true);
    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(run(false, QStringLiteral("TAG")).result, Doctostr::dsDeclined);
    EXPECT_EQ(column(QStringLiteral("TAG")), (QStringList{"one", "two", "three", "four"}));
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Do you want to overwrite TAG"));

    const int at = position(QStringLiteral("TAG"));
    ui.answers = {UiServices::mrYes};
    // The lower-case name must find the existing TAG, which is also the variable the filter reads.
    // Afterwards no case holds 'one', so the check further down looks only at whether the filter
    // is switched on.
    ASSERT_EQ(run(false, QStringLiteral("tag"), false, 8).result, Doctostr::dsDone);
    EXPECT_EQ(position(QStringLiteral("TAG")), at);
    EXPECT_EQ(column(QStringLiteral("TAG")), (QStringList{"A  B", "see here", "", "xxxxxxxx"}));
    EXPECT_TRUE(dm->Table1.Filtered());

    // A name that starts with a digit is refused. So is the source's own name as a new variable,
    // whatever its case, as the "doc" request shows.
    EXPECT_EQ(run(false, QStringLiteral("9")).result, Doctostr::dsInvalidName);
    EXPECT_EQ(ui.messages.back().message, QStringLiteral("Invalid variable name"));
    EXPECT_EQ(run(false, QStringLiteral("doc")).result, Doctostr::dsInvalidName);
    // TAG is a string by now, so it can't serve as a document source, and X must not be created.
    Doctostr::TRequest r;
    r.source = QStringLiteral("TAG");
    r.newName = QStringLiteral("X");
    EXPECT_EQ(Doctostr::Run(*dm, r).result, Doctostr::dsNotDocument);
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("X")), nullptr);
}

// A document of several megabytes: only its first characters are kept, and quickly.
TEST_F(DocToStrTest, HugeDocument) {
    // First() makes the first case current, Edit() opens it for changes and Post() writes the
    // large document back before the conversion reads it.
    dm->Table1.First();
    dm->Table1.Edit();
    dm->Table1.FieldByName(QStringLiteral("DOC"))->SetAsVariant(Doc(QString(3000000, u'y')));
    dm->Table1.Post();
    ASSERT_EQ(run(false, QStringLiteral("TXT"), false, 50).result, Doctostr::dsDone);
    EXPECT_EQ(column(QStringLiteral("TXT")).at(0), QString(50, u'y'));
}

// ---- String to date -----------------------------------------------------------------------------

namespace {

const QString kDateFields =
    QStringLiteral("R3C_N0,CHAR,10;WHEN,NVARCHAR,30;CODE,INTEGER,4,NULL;OTHER,CHAR,5;");

// Fixed settings keep the results independent of the machine's regional settings. Here "mm" is the
// month and "nn" the minutes, whereas the Qt formats in dates() use "MM" and "mm".
kv::rt::TFormatSettings IsoSettings() {
    kv::rt::TFormatSettings fs;
    fs.DateSeparator = u'-';
    fs.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    fs.TimeSeparator = u':';
    fs.ShortTimeFormat = QStringLiteral("hh:nn");
    fs.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return fs;
}

class StringToDateTest : public CaseTableTest {
protected:
    void SetUp() override {
        CaseTableTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
        // The four texts are a year-first date with a time, a date whose day and month can be
        // swapped, an empty text and one that holds no date. The last case also has a null code.
        makeCases(kDateFields, {{QVariant(), QStringLiteral("2021-03-04 14:30"), 1, QStringLiteral("x")},
                                {QVariant(), QStringLiteral("12/11/2020"), 2, QStringLiteral("y")},
                                {QVariant(), QString(), 3, QStringLiteral("z")},
                                {QVariant(), QStringLiteral("not a date"), QVariant(), QStringLiteral("w")}});
        // Only codes 1 and 2 get a label. Code 3 stays without one, to show what a nominal run
        // does with a bare number.
        ASSERT_TRUE(CaseTableChange::SetLabelLines(
            QStringLiteral("CODE"), {QStringLiteral("1 = '2019-05-06'"), QStringLiteral("2 = 'June 1, 2018'")}));
        ui.answers.clear();
    }
    Stringtodate::TOutcome run(const QString& source, bool overwrite, const QString& name,
                               ExtractDates::dFormat order = ExtractDates::MDY, bool dateTime = false,
                               bool nominal = false) {
        Stringtodate::TRequest r;
        r.source = source;
        r.overwrite = overwrite;
        r.newName = name;
        r.order = order;
        r.dateTime = dateTime;
        r.fromNominal = nominal;
        return Stringtodate::Run(*dm, r, nullptr, IsoSettings());
    }
    // The field must exist, because it is used without a check; the tests assert the outcome
    // first. Null and invalid dates both come back as empty strings. Unlike column(), this leaves
    // the filter alone.
    QStringList dates(const QString& field, bool withTime = false) {
        QStringList out;
        TField* f = dm->Table1.FindField(field);
        for (dm->Table1.First(); !dm->Table1.Eof(); dm->Table1.Next()) {
            const QDateTime d = f->IsNull() ? QDateTime() : f->AsDateTime();
            out << (d.isValid() ? d.toString(withTime ? QStringLiteral("yyyy-MM-dd hh:mm") : QStringLiteral("yyyy-MM-dd"))
                                : QString());
        }
        return out;
    }
};

}  // namespace

TEST(StringToDateSwitches, MenuTags) {
    // The two switches combine by addition: 1 asks for the time, 100 for the labels, and 101 for
    // both.
    const struct {
        int tag;
        bool dateTime, nominal;
    } cases[] = {{0, false, false}, {1, true, false}, {100, false, true}, {101, true, true}};
    for (const auto& c : cases) {
        Stringtodate::SetSwitchesFromTag(c.tag);
        EXPECT_EQ(Stringtodate::isStringToDateTime, c.dateTime) << c.tag;
        EXPECT_EQ(Stringtodate::IsFromNominal, c.nominal) << c.tag;
    }
    // The switches are shared state that outlives this test, so they are put back to the plain
    // setting.
    Stringtodate::SetSwitchesFromTag(0);
    EXPECT_EQ(Stringtodate::TargetDefinition(QStringLiteral("D"), false), QStringLiteral("D,DATE"));
    EXPECT_EQ(Stringtodate::TargetDefinition(QStringLiteral("D"), true, 2), QStringLiteral("D,TIMESTAMP,(2)"));
}

// The order decides how 12/11/2020 reads; only the date-time target keeps the time of day; an
// empty text counts neither as found nor as failed.
TEST_F(StringToDateTest, OrdersTimeAndCounts) {
    // The first text starts with the year and reads the same in both orders, so only the second
    // one tells them apart. A date target drops 14:30, and a text without a time gets 00:00 in a
    // date-time target.
    const struct {
        const char* name;
        ExtractDates::dFormat order;
        bool dateTime;
        QStringList values;
    } cases[] = {
        {"MDY", ExtractDates::MDY, false, {"2021-03-04", "2020-12-11", "", ""}},
        {"DMY", ExtractDates::DMY, false, {"2021-03-04", "2020-11-12", "", ""}},
        {"MDYT", ExtractDates::MDY, true, {"2021-03-04 14:30", "2020-12-11 00:00", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = run(QStringLiteral("WHEN"), false, QString::fromLatin1(c.name), c.order, c.dateTime);
        ASSERT_EQ(out.result, Stringtodate::sdDone);
        EXPECT_EQ(out.found, 2);
        EXPECT_EQ(out.failed, 1);
        EXPECT_EQ(type(QString::fromLatin1(c.name)), c.dateTime ? ftDateTime : ftDate);
        EXPECT_EQ(dates(QString::fromLatin1(c.name), c.dateTime), c.values);
    }
    // The messages of all three runs have piled up here. Notices are allowed, questions are not.
    for (const auto& m : ui.messages) EXPECT_FALSE(m.yesNo) << "a new variable loses nothing and asks nothing";
}

// In place: 2 of 3 texts hold a date, so the user is asked; No leaves the texts, Yes makes the
// variable a date at its place.
TEST_F(StringToDateTest, InPlaceAsksBeforeLosingTexts) {
    const int at = position(QStringLiteral("WHEN"));
    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(run(QStringLiteral("WHEN"), true, QString()).result, Stringtodate::sdDeclined);
    ASSERT_FALSE(ui.messages.empty());
    // The 3 strings are the two dates and the unreadable text; the empty one isn't counted. Only
    // the start of the message is compared.
    EXPECT_TRUE(ui.messages.back().message.startsWith(QStringLiteral("2 date(s) found out of 3 strings.\n")));
    EXPECT_EQ(column(QStringLiteral("WHEN")).at(3), QStringLiteral("not a date"));

    ui.answers = {UiServices::mrYes};
    ASSERT_EQ(run(QStringLiteral("WHEN"), true, QString()).result, Stringtodate::sdDone);
    EXPECT_EQ(position(QStringLiteral("WHEN")), at);
    EXPECT_EQ(type(QStringLiteral("WHEN")), ftDate);
    EXPECT_EQ(dates(QStringLiteral("WHEN")), (QStringList{"2021-03-04", "2020-12-11", "", ""}));
}

// Labels are read, not codes; a code without a label is read as the number itself and fails.
TEST_F(StringToDateTest, NominalLabelsIntoANewVariableAndInPlace) {
    // Codes 1 and 2 are found through their labels, 3 is read as "3" and fails, and the null code
    // counts as neither. Creating FROMLAB leaves CODE and its labels in place for the in-place run
    // that follows.
    auto out = run(QStringLiteral("CODE"), false, QStringLiteral("FROMLAB"), ExtractDates::MDY, false, true);
    ASSERT_EQ(out.result, Stringtodate::sdDone);
    EXPECT_EQ(dates(QStringLiteral("FROMLAB")), (QStringList{"2019-05-06", "2018-06-01", "", ""}));
    EXPECT_EQ(out.found, 2);
    EXPECT_EQ(out.failed, 1);

    ui.answers = {UiServices::mrYes};
    ASSERT_EQ(run(QStringLiteral("CODE"), true, QString(), ExtractDates::MDY, false, true).result, Stringtodate::sdDone);
    EXPECT_EQ(type(QStringLiteral("CODE")), ftDate);
    EXPECT_EQ(dates(QStringLiteral("CODE")), (QStringList{"2019-05-06", "2018-06-01", "", ""}));
    EXPECT_TRUE(KMisc::GetVar(QStringLiteral("CODE"))->ValueLabel.isEmpty()) << "the codes' labels are gone";
}

TEST_F(StringToDateTest, RefusedRequestsChangeNothing) {
    // The source must match the switch: a numeric variable is refused without the nominal option,
    // and a text variable is refused with it.
    EXPECT_EQ(run(QStringLiteral("CODE"), false, QStringLiteral("D")).result, Stringtodate::sdWrongSource);
    EXPECT_EQ(run(QStringLiteral("WHEN"), false, QStringLiteral("D"), ExtractDates::MDY, false, true).result,
              Stringtodate::sdWrongSource);
    // A leading underscore makes the name invalid, and so does the source's own name in another
    // case.
    EXPECT_EQ(run(QStringLiteral("WHEN"), false, QStringLiteral("_D")).result, Stringtodate::sdInvalidName);
    EXPECT_EQ(run(QStringLiteral("WHEN"), false, QStringLiteral("when")).result, Stringtodate::sdInvalidName);
    ui.answers = {UiServices::mrNo};
    EXPECT_EQ(run(QStringLiteral("WHEN"), false, QStringLiteral("OTHER")).result, Stringtodate::sdDeclined);
    EXPECT_EQ(column(QStringLiteral("OTHER")), (QStringList{"x", "y", "z", "w"}));
    EXPECT_EQ(dm->Table1.FindField(QStringLiteral("D")), nullptr);
}

}  // namespace doc_to_str_test
