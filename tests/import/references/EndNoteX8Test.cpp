// Newer reference libraries: their database dumped read-only with its escapes (checked against
// the database's own command-line shell), the fields measured and widened, the groups read, and
// the working table with its variable names, case descriptor and attached documents.

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core/KMiscEncoding.h"
#include "core/KMiscVariables.h"
#include "core/ScriptedUi.h"
#include "import/references/EndNoteX8.h"
#include "platform/dbf/DbfFormat.h"
#include "platform/richtext/RichText.h"
#include "platform/sqlitedump/SQLiteDump.h"
#include "support/QtPrint.h"
#include "support/TempDir.h"

#include "EndNoteDatabase.h"

namespace endnote_x8_test {

using namespace hvEndNoteX8frm;
using namespace endnote_files;

// Takes a library database through the steps of an import: dumped to tab-separated text, read back
// and measured, then written as a working table that is opened and compared. read() has to come
// before choose() and write(), because the dump fills the fields and groups that the choices refer
// to. Field numbers start at 1, while group choices are indexes from 0 into Groups(). The fixture
// keeps the work folder apart from the library's data folder, which lets a test check that the
// database is left as it was.
TEST(EndNoteX8Text, EscapesComeBack) {
    struct Case {
        const char* dumped;
        // True keeps line breaks and tabs; false turns each of them into a space, for text that
        // must stay on one line.
        bool breaks;
        const char* expected;
    } cases[] = {
        {"plain", true, "plain"},          {"a\\\\b", false, "a\\b"},      {"a\\rb", true, "a\r\nb"},
        {"a\\rb", false, "a b"},           {"a\\tb", true, "a\tb"},        {"a\\tb", false, "a b"},
        {"a\\xb", true, "a\\xb"},          {"end\\", true, "end\\"},       {"   ", true, ""},
        {"\\\\r", true, "\\r"},
    };
    // Escapes are resolved from left to right, so a doubled backslash is used up before the r
    // after it is looked at and gives a backslash and an r, not a line break. Unknown escapes and
    // a single backslash at the end stay as they are, and text of spaces alone becomes empty.
    for (const Case& c : cases)
        EXPECT_EQ(FixText(QString::fromUtf8(c.dumped), c.breaks), QString::fromUtf8(c.expected)) << c.dumped;
}

class EndNoteX8Test : public kvtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // A shared setting that decides the type name given to text fields; the year test below
        // expects this same name back.
        KMisc::StringFieldType = QStringLiteral("NVARCHAR");
        work = path(QStringLiteral("work/"));
        QDir().mkpath(work);
        data = path(QStringLiteral("lib/Fishing.Data/"));
        database = data + QStringLiteral("sdb/sdb.eni");
    }
    // The order follows the data: the dump writes the three text files that the calls after it
    // read. It returns void because ASSERT macros need that, and a failed one leaves only this
    // helper, not the test.
    void read() {
        QStringList errors;
        library.Dump(database, work, &errors);
        ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        offered = library.ReadReferences(work + QStringLiteral("refs.tab"));
        library.ReadGroups(work + QStringLiteral("groups.tab"));
        library.ReadFiles(work + QStringLiteral("files.tab"));
    }
    void choose(std::initializer_list<int> fields) {
        // Everything is switched off first, so the fields passed in are the whole choice and
        // nothing is left from an earlier call.
        for (int i = 1; i <= kFieldCount; ++i) library.Fields()[size_t(i)].Visible = false;
        for (int i : fields) library.Fields()[size_t(i)].Visible = true;
    }
    void write(const TEndNoteX8Library::Choice& choice) {
        QString error;
        ASSERT_TRUE(library.WriteTable(work, data, choice, {}, &error)) << error.toStdString();
        // Opened afresh after each write, so the checks see what is on disk.
        dbf = kv::dbf::DbfFile::open(work + QStringLiteral("KVDProj.DBF"), true);
    }
    const kv::dbf::DbfField& f(const char* name) {
        const int i = dbf->fieldIndex(QString::fromLatin1(name));
        EXPECT_GE(i, 0) << name;
        // A missing field has already been reported; index 0 merely keeps the access in range,
        // since a function that returns a value cannot use ASSERT.
        return dbf->fields()[size_t(std::max(i, 0))];
    }
    // Records count from 1 here, unlike the rows of the dumped text.
    QString text(quint32 rec, const char* name) { return dbf->text(dbf->record(rec), f(name)); }
    QString document(quint32 rec, const char* name) {
        richtext::RichText editor;
        // Long text is stored as a document, so it goes through the editor to give plain text for
        // comparing.
        editor.LoadFromBytes(dbf->bytes(dbf->record(rec), f(name)));
        return editor.Text();
    }

    ScriptedUi ui;
    TEndNoteX8Library library;
    std::vector<int> offered;
    QString work, data, database;
    std::unique_ptr<kv::dbf::DbfFile> dbf;
};

TEST_F(EndNoteX8Test, TheDumpMatchesTheDatabaseShellAndLeavesTheDatabaseAsItWas) {
    makeDatabase(database,
                 {{101, {{kAuthor, "Smith, J."}, {kYear, "2001"}, {kTitle, "Tabs\there\\and\r\nbreaks"}}},
                  {102, {{kAuthor, "Roe"}, {kYear, "1990"}}}},
                 {}, {});
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Hash and time are taken before the dump, to show afterwards that neither the content nor the
    // time stamp has moved.
    const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    const QDateTime modified = QFileInfo(database).lastModified();

    ASSERT_TRUE(hvCommon::DB_SQLiteToTSV(database, work + QStringLiteral("refs.tab"), QStringLiteral("refs")));
    QStringList lines;
    KMisc::RobustLoadFromFile(lines, work + QStringLiteral("refs.tab"));
    // One header and two rows: the line break inside the title is escaped, so each record stays on
    // a single line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("c1\tc2\tc3")));
    // The tab becomes \t, the backslash is doubled, and the pair of carriage return and line feed
    // shrinks to a single \r, which FixText widens again. The 1 is subtracted because split parts
    // count from 0.
    EXPECT_EQ(lines[1].split(u'\t')[kTitle - 1], QStringLiteral("Tabs\\there\\\\and\\rbreaks"));
    EXPECT_EQ(FixText(lines[1].split(u'\t')[kTitle - 1], true), QStringLiteral("Tabs\there\\and\r\nbreaks"));

    // The database's own shell gives the same rows where no value needs an escape.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // A missing shell fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    if (shell.isEmpty()) FAIL() << "sqlite3 is not installed: it is in deps/debian-packages.txt";
    QProcess p;
    // Only reference 102 is asked for, as the title of 101 holds a tab and a line break that the
    // dump writes as escapes.
    p.start(shell, {QStringLiteral("-readonly"), QStringLiteral("-tabs"), QStringLiteral("-header"), database,
                    QStringLiteral("SELECT * FROM refs WHERE c1 = 102")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QStringList peer = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(peer.size(), 2);
    EXPECT_EQ(peer[0], lines[0]);
    EXPECT_EQ(peer[1], lines[2]);

    // Read only: the file is unchanged and no journal was left beside it.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);
    EXPECT_EQ(QFileInfo(database).lastModified(), modified);
    // A journal or other side file would show up in this listing.
    EXPECT_EQ(QDir(data + QStringLiteral("sdb")).entryList(QDir::Files), QStringList({"sdb.eni"}));

    // A missing table or database is told.
    EXPECT_FALSE(hvCommon::DB_SQLiteToTSV(database, work + QStringLiteral("x.tab"), QStringLiteral("no_such")));
    EXPECT_TRUE(hvCommon::ErrorMessage().contains(QStringLiteral("no_such")));
    EXPECT_FALSE(hvCommon::DB_SQLiteToTSV(path(QStringLiteral("gone.eni")), work + QStringLiteral("x.tab"), QStringLiteral("refs")));
    EXPECT_FALSE(hvCommon::ErrorMessage().isEmpty());
    // SQLite opens such a file without complaint and notices only on the first read, so the error
    // has to be caught after opening as well.
    const QString notDb = writeFile(QStringLiteral("junk.eni"), QByteArray(5000, 'j'));
    EXPECT_FALSE(hvCommon::DB_SQLiteToTSV(notDb, work + QStringLiteral("x.tab"), QStringLiteral("refs")));
}

TEST_F(EndNoteX8Test, FieldsAreMeasuredAndTheTableWritten) {
    // 2000 + 2 + 1998 = 4000 characters, with a line break in the middle that must survive the way
    // into the table.
    const QString longAbstract = QString(2000, u'a') + QStringLiteral("\r\n") + QString(1998, u'b');
    makeDatabase(database,
                 {{101, {{kType, "0"}, {kAuthor, "Smith"}, {kYear, "2001"}, {kSecondaryTitle, "J. Fish"},
                         {kSecondaryAuthor, "Doe"}, {kAbstract, longAbstract}}},
                  {102, {{kType, "1"}, {kAuthor, "Roe"}, {kYear, "1990"}}},
                  {103, {{kType, "1"}, {kAuthor, "Poe"}, {kYear, "2010"}}}},
                 {{1, "Fish", {101, 103}}, {2, "", {102}}, {3, "Empty", {}}}, {});
    read();
    EXPECT_EQ(library.ReferenceCount(), 3);
    // All three years are whole numbers, so the field can be numeric.
    EXPECT_EQ(library.Fields()[kYear].DataType, QStringLiteral("INTEGER"));
    EXPECT_EQ(library.Fields()[kAbstract].DataType, QStringLiteral("BINARY"));
    // Only fields with a value in some reference are offered; the title is missing because no
    // reference here has one.
    EXPECT_EQ(offered, std::vector<int>({kId, kType, kAuthor, kYear, kSecondaryTitle, kSecondaryAuthor, kAbstract}));
    // A group without members is dropped; one without a name is kept with an empty name.
    ASSERT_EQ(library.Groups().size(), 2u);
    EXPECT_EQ(library.Groups()[0].Name, QStringLiteral("Fish"));
    // Semicolons stand at both ends too, so every id can be found with its delimiters and 10 does
    // not match inside 101.
    EXPECT_EQ(library.Groups()[0].Reflist, QStringLiteral(";101;103;"));

    choose({kType, kAuthor, kYear, kSecondaryTitle, kSecondaryAuthor, kAbstract});
    TEndNoteX8Library::Choice choice;
    choice.allReferences = false;
    // The 0 is the position of "Fish" in Groups(), not its id in the database, which is 1.
    choice.groups = {0};
    write(choice);
    // With both author and year chosen, the descriptor is built from these two variables.
    EXPECT_EQ(DefaultCaseDesc, QStringLiteral("{AUTHOR} ({YEAR})"));
    ASSERT_EQ(dbf->recordCount(), 2u);  // the references of "Fish"
    EXPECT_EQ(text(1, "SECONDARY"), QStringLiteral("J. Fish"));
    EXPECT_EQ(text(1, "SECONDAR1"), QStringLiteral("Doe"));
    // The second case is reference 103, because 102 is not in "Fish".
    EXPECT_EQ(dbf->integer(dbf->record(2), f("YEAR")), 2010);
    EXPECT_EQ(document(1, "ABSTRACT"), longAbstract);
    QStringList labels;
    KMisc::RobustLoadFromFile(labels, work + QStringLiteral("KVDProj.VLB"));
    EXPECT_TRUE(labels.contains(QStringLiteral("1 = 'Book'")));

    // Year alone keeps the plain descriptor; all references are every case.
    choose({kYear});
    write(TEndNoteX8Library::Choice{});
    EXPECT_EQ(DefaultCaseDesc, QStringLiteral("Case #{CASENUM}"));
    EXPECT_EQ(dbf->recordCount(), 3u);
}

TEST_F(EndNoteX8Test, AYearThatIsNotANumberMakesAStringAndDocumentsComeFromThePdfFolder) {
    writeFile(QStringLiteral("lib/Fishing.Data/PDF/101/paper.txt"), "The attached paper.");
    // This file really exists where the second entry points: two levels up from the PDF folder is
    // lib. The empty document below therefore means that the path was refused, not that nothing
    // was found.
    writeFile(QStringLiteral("lib/secret.txt"), "Not the library's.");
    makeDatabase(database,
                 {{101, {{kYear, "2001"}}}, {102, {{kYear, "in press"}}}, {103, {{kYear, "1999"}}}}, {},
                 {{101, "101/paper.txt"}, {102, "../../secret.txt"}});
    read();
    // One value that is no number turns the whole field into text, so "in press" is kept and the
    // other years become strings with it.
    EXPECT_EQ(library.Fields()[kYear].DataType, QStringLiteral("NVARCHAR"));
    choose({kYear});
    TEndNoteX8Library::Choice choice;
    choice.importDocuments = true;
    write(choice);
    ASSERT_EQ(dbf->recordCount(), 3u);
    EXPECT_EQ(text(2, "YEAR"), QStringLiteral("in press"));
    EXPECT_EQ(document(1, "DOCUMENT"), QStringLiteral("The attached paper."));
    EXPECT_EQ(document(2, "DOCUMENT"), QString());
    // Reference 103 has no file entry and still gets its case, with an empty document.
    EXPECT_EQ(document(3, "DOCUMENT"), QString());
}

}  // namespace endnote_x8_test
