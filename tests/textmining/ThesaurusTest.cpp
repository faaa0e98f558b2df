// The thesaurus: storing typed category content, expanding a category into a search group,
// adding and changing categories, and the file read at start-up and written at close.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "textmining/Thesaurus.h"

namespace thesaurus_test {

using namespace ThesaurusFrm;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ThesaurusTest, TypedContentIsStoredSortedAndOnceIgnoringCase) {
    struct Case {
        QString typed, stored;
    };
    const std::vector<Case> cases = {
        {"red  Blue\r\nred green", "Blue|green|red|"},
        {"Red green red", "green|Red|"},  // the first spelling stays
        {"  solo  ", "solo|"},
        {"\r\n  \r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NoSpace(c.typed), c.stored) << c.typed.toStdString();
    EXPECT_EQ(WithSpace("Blue|green|red|"), "Blue green red ");
    EXPECT_EQ(ToList("Blue|green|red|"), (QStringList{"Blue", "green", "red"}));
    EXPECT_EQ(ToList(""), QStringList());
}

TEST(ThesaurusTest, ExpansionQuotesOperatorWordsAndFindsNamesExactly) {
    const QStringList thesaurus = {"COLOURS\tblue|not|red|", "OPS\tand|OR|not|", "ONE\tsea|", "EMPTY\t",
                                   "COLOURS\tgreen|", "BARS\t|||"};
    struct Case {
        QString name, expansion;
        bool missing;
    };
    const std::vector<Case> cases = {
        {"@COLOURS", " ( blue OR 'NOT' OR red ) ", false},  // the first of two lines
        {"COLOURS", " ( blue OR 'NOT' OR red ) ", false},
        {"@OPS", " ( 'AND' OR 'OR' OR 'NOT' ) ", false},
        {"@ONE", " ( sea ) ", false},
        {"@EMPTY", " ( ) ", false},
        {"@BARS", " ( ) ", false},
        {"@colours", "", true},
        {"@NOPE", "", true},
    };
    for (const Case& c : cases) {
        bool missing = false;
        EXPECT_EQ(ThesaurusExpression(thesaurus, c.name, missing), c.expansion) << c.name.toStdString();
        EXPECT_EQ(missing, c.missing) << c.name.toStdString();
        EXPECT_EQ(LastError, c.missing) << c.name.toStdString();
    }
    EXPECT_EQ(GetThesaurusEntry(thesaurus, "COLOURS"), 0);
    EXPECT_EQ(GetThesaurusEntry(thesaurus, "colours"), -1);
}

TEST(ThesaurusTest, AddingAppendsAndChangingKeepsThePlaceUnlessTheNameIsTaken) {
    QStringList t = {"A\tx|", "B\ty|"};
    EXPECT_EQ(AddCategory(t, "C", "z w"), TEditResult::Done);
    EXPECT_EQ(t, (QStringList{"A\tx|", "B\ty|", "C\tw|z|"}));
    EXPECT_EQ(AddCategory(t, "A", "q"), TEditResult::NameTaken);
    EXPECT_EQ(ChangeCategory(t, 0, "A", "x2"), TEditResult::Done);      // same name
    EXPECT_EQ(ChangeCategory(t, 0, "NEW", "x3"), TEditResult::Done);    // a free name
    EXPECT_EQ(ChangeCategory(t, 0, "B", "x4"), TEditResult::NameTaken);  // another entry's name
    EXPECT_EQ(t, (QStringList{"NEW\tx3|", "B\ty|", "C\tw|z|"}));
    for (QChar c : QStringLiteral(" ,;|")) EXPECT_FALSE(NameCharAllowed(c));
    for (QChar c : QStringLiteral("(),@")) EXPECT_FALSE(ContentCharAllowed(c));
    EXPECT_TRUE(NameCharAllowed(u'A'));
    EXPECT_TRUE(ContentCharAllowed(u'x'));
}

TEST(ThesaurusTest, FileIsReadFromTheUserFolderOrTheInstalledCopyAndWrittenWithAMark) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString user = dir.filePath("user"), program = dir.filePath("program");
    QDir().mkpath(user);
    QDir().mkpath(program);

    KMisc::LoadThesaurus(user, program);  // neither: empty
    EXPECT_TRUE(KMisc::Thesaurus.isEmpty());

    // The installed copy, without a mark, is read and at once copied to the user's folder.
    WriteAll(program + "/KORVADEL.THS", QStringLiteral("FRUIT\tapple|pear|\r\n\r\nCOLOURS\tblue|\n").toUtf8());
    KMisc::LoadThesaurus(user, program);
    EXPECT_EQ(KMisc::Thesaurus, (QStringList{"FRUIT\tapple|pear|", "COLOURS\tblue|"}));
    EXPECT_EQ(ReadAll(user + "/KORVADEL.THS"), QByteArray("\xEF\xBB\xBF" "FRUIT\tapple|pear|\r\nCOLOURS\tblue|\r\n"));

    // The user's file wins, its mark skipped; closing writes the list back, changed or not.
    WriteAll(user + "/KORVADEL.THS", QByteArray("\xEF\xBB\xBF") + QStringLiteral("CAFÉ\tcrème|\r\n").toUtf8());
    KMisc::LoadThesaurus(user, program);
    EXPECT_EQ(KMisc::Thesaurus, QStringList{QStringLiteral("CAFÉ\tcrème|")});
    KMisc::Thesaurus.append("NEW\tword|");
    KMisc::SaveThesaurus(user);
    EXPECT_EQ(ReadAll(user + "/KORVADEL.THS"),
              QByteArray("\xEF\xBB\xBF") + QStringLiteral("CAFÉ\tcrème|\r\nNEW\tword|\r\n").toUtf8());
    // A folder that cannot be written is ignored.
    KMisc::SaveThesaurus(dir.filePath("missing/folder"));
    KMisc::Thesaurus.clear();
}

}  // namespace thesaurus_test
