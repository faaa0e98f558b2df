// Projects of other qualitative tools made into new projects: small projects written by hand
// from the layouts those tools use, read back as cases, codebook and codings, and damaged or
// hostile files that must give a clear refusal or leave out only what is broken.

#include "core/DataModuleFixture.h"
#include "core/KMiscFolders.h"

#include "document/CodingNames.h"
#include "exchange/AtlasImport.h"
#include "exchange/EthnographImport.h"
#include "exchange/ForeignProject.h"
#include "exchange/HyperResearchImport.h"
#include "exchange/N6Import.h"
#include "exchange/NvivoImport.h"
#include "exchange/TransanaTools.h"
#include "codebook/CodeDefinition.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"

#include <QPainter>
#include <QPdfWriter>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <vector>

#include <algorithm>

namespace foreign_import_test {

namespace {

using namespace ForeignImport;

// One coding as it is read back from the new table: a bookmark's name split into its parts, plus
// the plain text the bookmark covers. The day and the key inside the name are split off too but
// are not kept, so tests that care about them look at the raw coding name instead.
struct Coding {
    QString code, coder, memo, text;
};
// One row of the new table. The maps are keyed by variable name in capitals, as cases() fills
// them. A variable without a bookmark has no entry in codings, so at() on it throws;
// sortedCodings() returns an empty list for that case.
struct Case {
    std::map<QString, QString> labels;  // label variables by name: their value's label
    std::map<QString, QString> texts;   // memo variables by name: the document's plain text
    std::map<QString, std::vector<Coding>> codings;
};

// Shared ground for the import tests. An import writes its project into the folder "work" under
// the test's temporary folder, and the helpers below read the files back from there: labels()
// feeds cases(), and codebook() feeds tree() and colours(). A second import in the same test
// writes to the same place, so the helpers show the latest state.
class ForeignImportTest : public kvtest::DataModuleTest {
protected:
    void SetUp() override {
        DataModuleTest::SetUp();
        QDir().mkpath(path("work"));
        // A fixed coder and day make the coding names predictable: a coding of Theme starts with
        // "Theme:46000&Ann%", which the picture tests compare literally.
        settings.coder = QStringLiteral("Ann");
        settings.day = QStringLiteral("46000");
        // Keys count up with leading zeros, so the first is K000000001. The counter belongs to the
        // fixture, so keys stay distinct even when one test runs several imports. The lambda holds
        // this and must not outlive the fixture.
        settings.newKey = [this] { return QStringLiteral("K%1").arg(++keys, 9, 10, QLatin1Char('0')); };
    }

    // The value labels of the new table's variables, from its labels file.
    std::map<QString, std::map<int, QString>> labels() {
        std::map<QString, std::map<int, QString>> out;
        QFile f(path("work/KVDProj.VLB"));
        // Without a labels file the map stays empty, and cases() then shows the bare numbers
        // instead of failing here.
        if (!f.open(QIODevice::ReadOnly)) return out;
        // A line with a TAB names the variable; its labels follow as value = 'label'.
        QString current;
        // Splitting on runs of line ends drops blank lines and treats CR LF as one break.
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QRegularExpression(QStringLiteral("[\r\n]+")))) {
            if (line.contains(u'\t')) {
                // Capitals, because cases() looks the list up by the field name in capitals.
                current = line.section(u'\t', 0, 0).trimmed().toUpper();
                continue;
            }
            const qsizetype eq = line.indexOf(QStringLiteral(" = '"));
            if (eq < 0) continue;
            // The marker " = '" is four characters long, so the label begins at eq + 4, and the
            // last character, the closing quote, is cut off. For "1 = 'Ann'" eq is 1, the value is
            // 1 and the rest "Ann'" becomes Ann. An apostrophe inside a label survives, since
            // nothing but the final character is removed.
            out[current][line.left(eq).trimmed().toInt()] = line.mid(eq + 4).chopped(1);
        }
        return out;
    }

    // Reads the rows in table order. Integer fields become labels; other fields are loaded as rich
    // text, whose bookmarks give the codings. Tests index the result by position, so the order in
    // which an import adds its cases is checked as well.
    std::vector<Case> cases() {
        std::vector<Case> out;
        const auto valueLabels = labels();
        TAdsTable t;
        t.DatabaseName = path("work");
        t.TableName = QStringLiteral("KVDProj.DBF");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            Case c;
            // Starts at 1: the table's first field is not one of the variables the tests look at,
            // so a Case has no entry for it.
            for (int i = 1; i < t.FieldCount(); ++i) {
                TField* f = t.Fields()[i];
                const QString name = f->FieldName().toUpper();
                if (f->DataType() == ftInteger) {
                    const auto vl = valueLabels.find(name);
                    // Three fallbacks, in order: a null value gives an empty string, a variable
                    // without a label list gives the number as text, and so does a value its list
                    // does not name. A missing label therefore shows up in a comparison as a digit
                    // string.
                    c.labels[name] = f->IsNull() ? QString()
                                     : vl == valueLabels.end() ? f->AsString()
                                                               : vl->second.count(f->AsInteger()) ? vl->second.at(f->AsInteger())
                                                                                                  : f->AsString();
                } else if (!f->IsNull() && !f->AsVariant().toByteArray().isEmpty()) {
                    richtext::RichText doc;
                    doc.LoadFromBytes(f->AsVariant().toByteArray());
                    c.texts[name] = doc.Text();
                    for (const richtext::BookmarkSpan& s : doc.Bookmarks()) {
                        Coding coding;
                        QString date, key;
                        // The bookmark's name holds the whole coding record. Splitting it with the
                        // program's own GetCodeInfo checks that names written by an import can be
                        // read by the rest of the program.
                        MainUnit::GetCodeInfo(s.name, coding.code, date, coding.coder, coding.memo, key);
                        // The stretch runs from the first character after the start marker up to,
                        // but not including, the end marker, so neither marker shows up in the
                        // compared text.
                        coding.text = richtext::PlainTextOfFlat(doc.TextRange(s.textStart(), s.endMarker - s.textStart()));
                        c.codings[name].push_back(coding);
                    }
                } else {
                    // A null or empty document still gets an entry, so texts.at() works for it and
                    // texts.count() tells whether the variable exists at all.
                    c.texts[name] = QString();
                }
            }
            out.push_back(c);
        }
        t.Close();
        return out;
    }

    // The [CODES] lines of the new options file.
    QStringList codebook() {
        QFile f(path("work/KVDProj.lpj"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        QString text = QString::fromUtf8(f.readAll());
        // A byte order mark would stick to the first line and keep it from matching a section
        // heading; carriage returns are removed next for the same reason.
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        text.remove(u'\r');
        const QStringList lines = text.split(u'\n');
        const qsizetype at = lines.indexOf(QStringLiteral("[CODES]"));
        if (at < 0) return {};
        QStringList out;
        // An empty line ends the section, so lines of later sections are never taken for codes.
        for (qsizetype i = at + 1; i < lines.size() && !lines[i].isEmpty(); ++i) out << lines[i];
        return out;
    }
    // Each codebook line as depth (blanks), kind, name and description.
    QStringList tree() {
        QStringList out;
        for (const QString& line : codebook()) {
            // Code lines are indented with backslashes and category lines with tabs, so the first
            // character tells the two apart. A top category has no indent at all and falls under
            // the second kind.
            const bool code = line.startsWith(u'\\');
            const QChar indent = code ? u'\\' : u'\t';
            qsizetype depth = 0;
            while (depth < line.size() && line[depth] == indent) ++depth;
            // With the indent removed, field 0 is the name. The description is field 1 of a code
            // but field 2 of a category. A line of one backslash, Joy, a tab and Glad thus has
            // depth 1 and becomes " code Joy = Glad".
            const QStringList fields = line.mid(depth).split(u'\t');
            const QString description = code ? fields.value(1) : fields.value(2);
            out << QString(depth, u' ') + (code ? QStringLiteral("code ") : QStringLiteral("cat ")) + fields.value(0) +
                       (description.isEmpty() ? QString() : QStringLiteral(" = ") + description);
        }
        return out;
    }
    // The colour field of each code line.
    QStringList colours() {
        QStringList out;
        // The line is split with its backslashes still on it. They belong to field 0, so the
        // colour keeps index 4 at any depth. Category lines are skipped.
        for (const QString& line : codebook())
            if (line.startsWith(u'\\')) out << line.split(u'\t').value(4);
        return out;
    }

    // Tests use these settings as SetUp() leaves them, with automatic colours not switched on.
    ImportSettings settings;
    int keys = 0;
};

// --- The frame --------------------------------------------------------------------------------

TEST(ForeignFrame, CodeNamesLoseTheirSeparatorsAndBecomeUnique) {
    // The list is shared by all the rows, so their order matters: each name is judged against the
    // ones before it. "joy" meets "Joy" and becomes joy_2, "JOY" finds that suffix used and
    // becomes JOY_3, and a later literal "Joy_2" is itself taken already and ends as Joy_2_2.
    QStringList used;
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"Joy", "Joy"}, {"joy", "joy_2"}, {"JOY", "JOY_3"}, {"Time:Place", "Time_Place"},
                 {"a%b&c;d|e\u00A6f{g", "a_b_c_d_e_f_g"}, {"Time_Place", "Time_Place_2"}, {"Joy_2", "Joy_2_2"}};
    for (const auto& n : names) {
        QString name = QString::fromUtf8(n.in);
        FixCodeName(name, used);
        EXPECT_EQ(name, QString::fromUtf8(n.out)) << n.in;
    }
    // FixCodeChars does just the replacing of separators; it takes no list and so cannot make a
    // name unique.
    EXPECT_EQ(FixCodeChars(QStringLiteral("x:y")), QStringLiteral("x_y"));
}

TEST(ForeignFrame, ColoursStartRedAndMoveOnOnlyWhenTheSettingIsOn) {
    // With default settings every code gets the same red, 255, however many are taken.
    ImportSettings off;
    CodeColors plain(off);
    EXPECT_EQ(plain.Take(), 255);
    EXPECT_EQ(plain.Take(), 255);
    ImportSettings on;
    on.assignNextColor = true;
    on.hue = 0;
    CodeColors moving(on);
    EXPECT_EQ(moving.Take(), 255);
    // A separate counter starting at the same hue replays the expected sequence. NextAutoColor
    // moves the counter it is given, so the two calls below have to follow the order of the Take()
    // calls they are compared with.
    int hue = 0;
    EXPECT_EQ(moving.Take(), codebook::NextAutoColor(hue));
    EXPECT_EQ(moving.Take(), codebook::NextAutoColor(hue));
    // The hue is written back into the settings object passed in, so that object must live as long
    // as the CodeColors and a later import can go on from where this one stopped. Three colours
    // from hue 0 leave it at 330.
    EXPECT_EQ(on.hue, 330);
}

TEST(ForeignFrame, CodingNamesCarryDayCoderKeyAndAOneLineMemo) {
    ImportSettings s;
    s.coder = QStringLiteral("Ann");
    s.day = QStringLiteral("46000");
    s.newKey = [] { return QStringLiteral("ABCDEFGHIJ"); };
    // The layout is code, colon, day, ampersand, coder, percent sign, key, broken bar, then the
    // memo, which is empty here. These separators are why FixCodeName replaces such characters in
    // code names: one left in would split the record in the wrong place.
    EXPECT_EQ(CodingName(s, QStringLiteral("Joy")), QStringLiteral("Joy:46000&Ann%ABCDEFGHIJ\u00A6"));
    const QString withMemo = CodingName(s, QStringLiteral("Joy"), QStringLiteral("line {1}\r\nline 2"));
    EXPECT_FALSE(withMemo.contains(u'\n'));
    EXPECT_FALSE(withMemo.contains(u'{'));
    QString code, date, coder, memo, key;
    MainUnit::GetCodeInfo(withMemo, code, date, coder, memo, key);
    EXPECT_EQ(code, QStringLiteral("Joy"));
    EXPECT_EQ(coder, QStringLiteral("Ann"));
    EXPECT_EQ(memo, QStringLiteral("line 1}\r\nline 2"));
}

class SafeChildTest : public kvtest::TempDirTest {};

TEST_F(SafeChildTest, NamesFromForeignFilesStayInsideTheirFolder) {
    writeFile(QStringLiteral("p/DATABASE/DocFiles/a.txt"), "x");
    writeFile(QStringLiteral("secret.txt"), "s");
    const QString folder = path("p");
    // Letter case may differ from the disk, as foreign projects often come from systems that
    // ignore it. The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(FindChild(folder, QStringLiteral("DATABASE/DOCFILES/A.TXT")), path("p/DATABASE/DocFiles/a.txt"));
    // Backslashes count as folder separators on every platform.
    EXPECT_EQ(FindChild(folder, QStringLiteral("DATABASE\\DocFiles\\a.txt")), path("p/DATABASE/DocFiles/a.txt"));
    // An empty result is the refusal. The list covers a step up at the start, a step up hidden
    // behind a valid folder, an absolute path, a drive letter and an empty name.
    for (const char* bad : {"../secret.txt", "DATABASE/../../secret.txt", "/etc/passwd", "C:\\secret.txt", ""})
        EXPECT_TRUE(FindChild(folder, QString::fromLatin1(bad)).isEmpty()) << bad;
    // The link's own path lies inside the folder but its target does not, so a check of the
    // written path alone would accept it; the lookup has to go by where the link leads.
    ASSERT_EQ(QFile::link(path("secret.txt"), path("p/DATABASE/DocFiles/link.txt")), true);
    EXPECT_TRUE(FindChild(folder, QStringLiteral("DATABASE/DocFiles/link.txt")).isEmpty());
}

// --- N6 ---------------------------------------------------------------------------------------

class N6Test : public ForeignImportTest {
protected:
    // Writes a whole project except IndexSys, the tree of nodes, which a test supplies itself
    // through index(). Returns the path of the .stp file that an import starts from.
    QString project() {
        writeFile(QStringLiteral("n6/study.stp"), "project");
        // The first line is a header and is skipped. An entry gives the title, the file name under
        // DOCFILES and a number. The last line has no quoted parts and leads to neither a case nor
        // a message.
        writeFile(QStringLiteral("n6/DATABASE/DOCSYS"),
                  "(header line)\n"
                  "(\"Interview A\" \"inta.txt\" 3)\n"
                  "(\"Interview B\" \"intb.txt\" 2)\n"
                  "(\"Ghost\" \"ghost.txt\" 1)\n"
                  "(\"Escape\" \"../../secret.txt\" 1)\n"
                  "no quotes here\n");
        writeFile(QStringLiteral("secret.txt"), "not to be read");
        // The paragraph lengths matter, because the table in DOCFACTS counts characters: 16 and 22
        // for the first two paragraphs, then 5 and 6, which together cover the ten characters of
        // "Third one." and its break. Changing a word here means changing that table too.
        writeFile(QStringLiteral("n6/DATABASE/DOCFILES/inta.txt"),
                  "First paragraph.\r\nSecond paragraph here.\r\nThird one.\r\nFourth.\r\nFifth.\r\n");
        writeFile(QStringLiteral("n6/DATABASE/DOCFILES/intb.txt"), "Only B.\r\nMore B.\r\n");
        // Unit 2 ends inside the third paragraph and unit 3 starts there.
        writeFile(QStringLiteral("n6/DATABASE/DOCFACTS/inta.txt"), "((16 . 1) (22 . 1) (5 . 0) (6 . 0) (7 . 1) (6 . 0))");
        // Both lines of this document are seven characters long, so each makes one unit; the 1
        // stands for the break after the first.
        writeFile(QStringLiteral("n6/DATABASE/DOCFACTS/intb.txt"), "((7 . 1) (7 . 0))");
        // A node names its memo file in its third string. Where that file exists its text joins
        // the description; the test below also uses a name without a file, and there the name
        // itself is kept.
        writeFile(QStringLiteral("n6/DATABASE/NODEMEMS/joymemo"), "Memo line.");
        return path("n6/study.stp");
    }
    // Replaces IndexSys completely, since opening for writing truncates it. The file is closed and
    // flushed when f goes out of scope, before the caller starts the import. A failed ASSERT here
    // leaves just this helper, not the calling test.
    static void index(const QString& file, const char* text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

TEST_F(N6Test, DocumentsTreeAndCodingsOfAHandMadeProject) {
    const QString stp = project();
    // A line gives name, description and memo, then optionally documents with unit ranges, and
    // last the number of children that follow directly. The 2 after "Themes" therefore claims both
    // "Joy" lines, and "Text Searches" is top level again. "Themes" becomes a category and also a
    // code within it, named Themes_2 because the category holds the name.
    index(path("n6/DATABASE/IndexSys"),
          "(index header)\n"
          "(\"Themes\" \"Top themes\" \"\") ((\"Interview A\" (0 . 0))) 2)\n"
          "(\"Joy\" \"Glad\" \"joymemo\") ((\"Interview A\" (3 . 4)) (\"Interview B\" (1 . 1))) 0)\n"
          "(\"Joy\" \"\" \"nomemo\") 0)\n"
          "(\"Text Searches\" \"\" \"\") 1)\n"
          "(\"Found\" \"\" \"\") ((\"Interview B\" (0 . 0) (5 . 9))) 0)\n"
          "(\"Time:Place\" \"\" \"\") 0)\n"
          "(\"\" \"\" \"\") 0)\n"
          "(\"Ghost node\" \"\" \"\") ((\"Ghost\" (0 . 0))) 0)\n");
    const ImportResult r = ImportN6(stp, path("work"), settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Leaves of the top level are gathered in a category, since codes live in categories.
    EXPECT_EQ(tree(), QStringList({"cat Themes", " code Themes_2 = Top themes", " code Joy = Glad\u2020Memo line.",
                                   " code Joy_2 = nomemo", "cat Codebook", " code Found", " code Time_Place",
                                   " code Tree Nodes", " code Ghost node"}));
    // Seven codes, all in the default red, because the fixture's settings do not ask for moving
    // colours.
    EXPECT_EQ(colours(), QStringList(7, QStringLiteral("255")));
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 2u);  // the document without its file has no case
    // Documents left out do not make the import fail as long as others remain. They are reported
    // in DOCSYS order, with the file name as the project wrote it.
    EXPECT_EQ(r.messages,
              QStringList({"The document \"Ghost\" was left out: its file \"ghost.txt\" is not in the project's folder "
                           "DATABASE/DOCFILES.",
                           "The document \"Escape\" was left out: its file \"../../secret.txt\" is not in the project's "
                           "folder DATABASE/DOCFILES."}));
    EXPECT_EQ(got[0].labels.at("FILE"), QStringLiteral("Interview A"));
    EXPECT_EQ(got[1].labels.at("FILE"), QStringLiteral("Interview B"));
    // The break after the last line does not produce an extra empty paragraph.
    EXPECT_EQ(got[0].texts.at("DOCUMENT"), QStringLiteral("First paragraph.\r\nSecond paragraph here.\r\nThird one.\r\nFourth.\r\nFifth."));
    std::vector<std::pair<QString, QString>> a, b;
    for (const Coding& c : got[0].codings.at("DOCUMENT")) a.emplace_back(c.code, c.text);
    for (const Coding& c : got[1].codings.at("DOCUMENT")) b.emplace_back(c.code, c.text);
    // Sorted before comparing, so the test does not depend on the order in which bookmarks are
    // stored, just on the set of codings.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    // Units 3 to 4 start inside the third paragraph: the coding takes it whole.
    EXPECT_EQ(a, (std::vector<std::pair<QString, QString>>{{"Joy", "Third one.\r\nFourth."}, {"Themes_2", "First paragraph."}}));
    // Units 5 to 9 lie outside the document's table and are left out.
    EXPECT_EQ(b, (std::vector<std::pair<QString, QString>>{{"Found", "Only B."}, {"Joy", "More B."}}));
    EXPECT_EQ(got[0].codings.at("DOCUMENT").front().coder, QStringLiteral("Ann"));
    // Four ranges are placed: Themes and Joy in Interview A, Joy and Found in Interview B. The
    // range 5 to 9 and the coding in the document without a file are not counted.
    EXPECT_EQ(r.codings, 4);
}

TEST_F(N6Test, DamagedIndexFilesAreRefusedWithAReason) {
    const QString stp = project();
    // A child count that cannot be read makes the shape of the tree unknown, so the import stops.
    // An index holding nothing but its header, or one with quotes and groups that never close,
    // still lets the documents through.
    const struct {
        const char* name;
        QByteArray index;
        bool ok;
    } files[] = {
        {"child count not a number", "(h)\n(\"A\" \"\" \"\") x)\n", false},
        {"no index lines", "(h)\n", true},
        {"unterminated quotes and groups", "(h)\n(\"A\" \"d) ((\"Interview A\" (0 . 0 0)\n", true},
    };
    for (const auto& f : files) {
        index(path("n6/DATABASE/IndexSys"), f.index.constData());
        const ImportResult r = ImportN6(stp, path("work"), settings);
        EXPECT_EQ(r.ok, f.ok) << f.name;
        if (!f.ok) {
            EXPECT_FALSE(r.error.isEmpty()) << f.name;
        }
    }
    // A tree deeper than the levels the reader keeps is refused, not cut.
    QByteArray deep = "(h)\n";
    // Builds a chain in which each node has exactly one child, one level longer than kMaxN6Levels,
    // with a leaf at its end.
    for (int i = 0; i < kMaxN6Levels + 1; ++i) deep += "(\"L" + QByteArray::number(i) + "\" \"\" \"\") 1)\n";
    deep += "(\"leaf\" \"\" \"\") 0)\n";
    index(path("n6/DATABASE/IndexSys"), deep.constData());
    const ImportResult r = ImportN6(stp, path("work"), settings);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(QStringLiteral("29")));
    // Without DOCSYS there is no project.
    QFile::remove(path("n6/DATABASE/DOCSYS"));
    // The index from the step before is still in place, but the import needs the document list
    // before anything else can be attached to it.
    EXPECT_FALSE(ImportN6(stp, path("work"), settings).ok);
}

TEST_F(N6Test, UnitTablesAreClampedToTheDocument) {
    richtext::RichText doc;
    // Two short paragraphs, numbered 0 and 1, are all the table below can point at.
    LoadLines(doc, {QStringLiteral("ab"), QStringLiteral("cd")});
    std::vector<std::pair<int, int>> units;
    ASSERT_TRUE(N6UnitTable(QStringLiteral("((2 . 1) (999999999 . 999999999) (-5 . 0))"), doc, units));
    // Three pairs give four entries, because the start of the document comes first as {0, 0}. The
    // pair (2 . 1) passes "ab" and its break and reaches paragraph 1. The huge pair would run far
    // past the end and stays at the last paragraph, and the negative length does not move back.
    EXPECT_EQ(units, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {1, 1}, {1, 1}}));
    // A size that is no number, or no pair at all, makes the table unusable and is reported by the
    // return value.
    EXPECT_FALSE(N6UnitTable(QStringLiteral("((a . 1))"), doc, units));
    EXPECT_FALSE(N6UnitTable(QStringLiteral(""), doc, units));
}

// --- Transana ---------------------------------------------------------------------------------

const char kTransana[] =
    "<?xml version=\"1.0\"?>\n<TransanaXMLFile>\n<TransanaData/>\n"
    "<EpisodeFile>\n"
    "  <Episode><Num>1</Num><ID>Ep One</ID><SeriesNum>1</SeriesNum><MediaFile>one.mpg</MediaFile></Episode>\n"
    "  <Episode><Num>2</Num><ID>Ep Two</ID><SeriesNum>1</SeriesNum><MediaFile>two.mpg</MediaFile></Episode>\n"
    "</EpisodeFile>\n"
    "<CollectionFile>\n"
    "  <Collection><Num>1</Num><ID>Best</ID></Collection>\n"
    "  <Collection><Num>2</Num><ID>Unused</ID></Collection>\n"
    "</CollectionFile>\n"
    "<KeywordFile>\n"
    "  <KeywordRec><KeywordGroup>Mood</KeywordGroup><Keyword>Joy</Keyword><Definition>Glad</Definition></KeywordRec>\n"
    "  <KeywordRec><KeywordGroup>Place</KeywordGroup><Keyword>Home:Town</Keyword><Definition></Definition></KeywordRec>\n"
    "  <KeywordRec><KeywordGroup>Mood</KeywordGroup><Keyword>Fear</Keyword><Definition/></KeywordRec>\n"
    "  <KeywordRec><KeywordGroup>Collections</KeywordGroup><Keyword>Coll</Keyword><Definition></Definition></KeywordRec>\n"
    "</KeywordFile>\n"
    "<ClipKeywordFile>\n"
    "  <ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>10</ClipNum><KeywordGroup>Mood</KeywordGroup><Keyword>Joy</Keyword><Example>0</Example></ClipKeyword>\n"
    "  <ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>11</ClipNum><KeywordGroup>Place</KeywordGroup><Keyword>Home:Town</Keyword><Example>0</Example></ClipKeyword>\n"
    "  <ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>12</ClipNum><KeywordGroup>Mood</KeywordGroup><Keyword>Fear</Keyword><Example>0</Example></ClipKeyword>\n"
    "  <ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>13</ClipNum><KeywordGroup>Mood</KeywordGroup><Keyword>Joy</Keyword><Example>0</Example></ClipKeyword>\n"
    "  <ClipKeyword><EpisodeNum>0</EpisodeNum><ClipNum>20</ClipNum><KeywordGroup>Mood</KeywordGroup><Keyword>Fear</Keyword><Example>0</Example></ClipKeyword>\n"
    "</ClipKeywordFile>\n"
    "<ClipFile>\n"
    "  <Clip><Num>10</Num><ID>c10</ID><CollectNum>1</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>10</TranscriptNum><MediaFile>one.mpg</MediaFile><ClipStart>0</ClipStart><ClipStop>9</ClipStop><SortOrder>1</SortOrder></Clip>\n"
    "  <Clip><Num>11</Num><ID>c11</ID><CollectNum>9</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>11</TranscriptNum><ClipStart>5000</ClipStart><ClipStop>6000</ClipStop></Clip>\n"
    "  <Clip><Num>12</Num><ID>c12</ID><CollectNum>1</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>12</TranscriptNum><ClipStart>3000</ClipStart><ClipStop>4000</ClipStop></Clip>\n"
    "  <Clip><Num>13</Num><ID>c13</ID><CollectNum>1</CollectNum><EpisodeNum>1</EpisodeNum><TranscriptNum>13</TranscriptNum><ClipStart>1000</ClipStart><ClipStop>2000</ClipStop></Clip>\n"
    "  <Clip><Num>20</Num><ID>c20</ID><CollectNum>0</CollectNum><EpisodeNum>2</EpisodeNum><TranscriptNum>20</TranscriptNum><ClipStart>10</ClipStart><ClipStop>20</ClipStop></Clip>\n"
    "</ClipFile>\n"
    "<TranscriptFile>\n"
    "  <Transcript><Num>1</Num><ID>t1</ID><EpisodeNum>1</EpisodeNum><ClipNum>0</ClipNum><RTFText>{\\rtf1\\ansi Hello world. The sun rose over the hills.\\par\n"
    "Then rain came down.\\par}</RTFText></Transcript>\n"
    "  <Transcript><Num>2</Num><ID>t10</ID><EpisodeNum>0</EpisodeNum><ClipNum>10</ClipNum><RTFText>{\\rtf1\\ansi hello WORLD.\\par}</RTFText></Transcript>\n"
    "  <Transcript><Num>3</Num><ID>t11</ID><EpisodeNum>0</EpisodeNum><ClipNum>11</ClipNum><RTFText>{\\rtf1\\ansi hills. Then rain came\\par}</RTFText></Transcript>\n"
    "  <Transcript><Num>4</Num><ID>t12</ID><EpisodeNum>0</EpisodeNum><ClipNum>12</ClipNum><RTFText>{\\rtf1\\ansi Nothing like this\\par}</RTFText></Transcript>\n"
    "  <Transcript><Num>5</Num><ID>t13</ID><EpisodeNum>0</EpisodeNum><ClipNum>13</ClipNum><RTFText>{\\rtf1\\ansi Also missing\\par}</RTFText></Transcript>\n"
    "  <Transcript><Num>6</Num><ID>t20</ID><EpisodeNum>0</EpisodeNum><ClipNum>20</ClipNum><RTFText>{\\rtf1\\ansi Second episode clip\\par}</RTFText></Transcript>\n"
    "</TranscriptFile>\n"
    "</TransanaXMLFile>\n";

using Codings = std::vector<std::pair<QString, QString>>;

// The code and text pairs of one variable, sorted by code and then by text, so comparisons do not
// depend on storage order. The variable is looked up with find(), so one without codings gives an
// empty list instead of an exception.
Codings sortedCodings(const Case& c, const char* variable) {
    Codings out;
    const auto it = c.codings.find(QString::fromLatin1(variable));
    if (it == c.codings.end()) return out;
    for (const Coding& k : it->second) out.emplace_back(k.code, k.text);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(ForeignImportTest, TransanaEpisodesKeywordsCollectionsAndClips) {
    const QString file = writeFile(QStringLiteral("study.tra"), kTransana);
    const ImportResult r = ImportTransana(file, path("work"), settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // A group met again after another makes a second category; a keyword group called
    // "Collections" pushes the collections' category to "Collections_2"; a collection no clip
    // belongs to makes no code.
    EXPECT_EQ(tree(), QStringList({"cat Mood", " code Joy = Glad", "cat Place", " code Home_Town", "cat Mood_2", " code Fear",
                                   "cat Collections", " code Coll", "cat Collections_2", " code Best"}));
    // One case per episode, in file order. The clips carry a collection number: 1 is "Best", while
    // 9 names no collection in the file and 0 means none, so clips 11 and 20 get their keyword but
    // no collection code.
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].labels.at("MEDIAFILE"), QStringLiteral("one.mpg"));
    EXPECT_EQ(got[0].labels.at("EPISODE"), QStringLiteral("Ep One"));
    EXPECT_EQ(got[1].labels.at("EPISODE"), QStringLiteral("Ep Two"));
    EXPECT_EQ(got[0].texts.at("TRANSCRIPT").left(12), QStringLiteral("Hello world."));
    // The whole clip found whatever its case, at the first character; a clip found only once
    // line breaks are ignored.
    EXPECT_EQ(sortedCodings(got[0], "TRANSCRIPT"), (Codings{{"Best", "Hello world."},
                                                            {"Home_Town", "hills.\r\nThen rain came"},
                                                            {"Joy", "Hello world."}}));
    // Clips not found, earliest first, coded, with an empty line between them.
    EXPECT_EQ(got[0].texts.at("UNMATCHED"), QStringLiteral("Also missing\r\n\r\nNothing like this"));
    // A clip is coded with its keyword and with its collection, which gives two codings for each
    // of the two texts. Clip 13 starts at 1000 and clip 12 at 3000, so "Also missing" stands first
    // in the document although the file lists clip 12 earlier.
    EXPECT_EQ(sortedCodings(got[0], "UNMATCHED"), (Codings{{"Best", "Also missing"}, {"Best", "Nothing like this"},
                                                           {"Fear", "Nothing like this"}, {"Joy", "Also missing"}}));
    // An episode without its own transcript: every clip is unmatched.
    EXPECT_TRUE(got[1].texts.at("TRANSCRIPT").isEmpty());
    EXPECT_EQ(got[1].texts.at("UNMATCHED"), QStringLiteral("Second episode clip"));
    // Fear is the sole code here, because clip 20 belongs to no collection.
    EXPECT_EQ(sortedCodings(got[1], "UNMATCHED"), (Codings{{"Fear", "Second episode clip"}}));
}

TEST_F(ForeignImportTest, TransanaFilesThatAreNoneOrAreDamaged) {
    // The mark TransanaData decides whether a file is accepted at all. After that, missing parts
    // are tolerated, but a clip start that is no number stops the import and the message quotes
    // the offending text.
    const struct {
        const char* name;
        QByteArray text;
        bool ok;
        const char* error;
    } files[] = {
        {"no mark", "<Other><EpisodeFile/></Other>", false, "This XML file is not a Transana file!"},
        {"the mark and nothing else", "<TransanaData/>", true, ""},
        {"a clip start that is no number",
         "<TransanaData/><ClipFile><Clip><EpisodeNum>1</EpisodeNum><ClipStart>soon</ClipStart></Clip></ClipFile>", false,
         "soon"},
        {"tags never closed", "<TransanaData/><EpisodeFile><Episode><Num>1<Episode><Num>2", true, ""},
    };
    for (const auto& f : files) {
        const QString file = writeFile(QStringLiteral("t.xml"), f.text);
        const ImportResult r = ImportTransana(file, path("work"), settings);
        // Every row reuses the same file name and work folder, so the name streamed into the
        // failure message is the way to tell which row went wrong.
        EXPECT_EQ(r.ok, f.ok) << f.name;
        EXPECT_TRUE(r.error.contains(QString::fromLatin1(f.error))) << f.name << ": " << r.error.toStdString();
    }
    // The mark alone gives the collections' category and no cases.
    writeFile(QStringLiteral("t.xml"), "<TransanaData/>");
    ASSERT_TRUE(ImportTransana(path("t.xml"), path("work"), settings).ok);
    EXPECT_EQ(tree(), QStringList({"cat Collections"}));
    // The table exists but holds no rows: cases() opens it without trouble and finds nothing to
    // read.
    EXPECT_TRUE(cases().empty());
}

TEST(TransanaReader, AFileOfUnclosedRecordsIsReadInOnePass) {
    // Records that end at "/>" because their closing tags never come: each search for the
    // missing tag is made once, not once per record. The characters searched are counted for a
    // file and one twice as long.
    QTemporaryDir dir;
    // Writes a file with the given number of records, loads it into t and returns the characters
    // searched together with the file's size, so that two sizes can be compared without measuring
    // time.
    auto searched = [&](int records, TTransanaFile& t) {
        QByteArray text = "<TransanaData/><EpisodeFile>";
        for (int i = 0; i < records; ++i) text += "<Episode ><Num>" + QByteArray::number(i) + "</Num><ID>e</ID>/>";
        text += "</EpisodeFile>";
        const QString file = dir.filePath(QStringLiteral("big.tra"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Closed before loading, because bytes still in the buffer would be missing from what
        // LoadFile reads.
        f.close();
        t.LoadFile(file);
        return std::pair{t.SearchWork(), qint64(text.size())};
    };
    TTransanaFile small, large;
    const auto [smallWork, smallBytes] = searched(20000, small);
    // Twice the records make a file about twice as long. Work in proportion to the length then
    // roughly doubles, while a new search to the end for each record would make it about four
    // times as large. The limit of 5/2 below lies between the two.
    const auto [largeWork, largeBytes] = searched(40000, large);
    ASSERT_EQ(large.Episodes.size(), 40000);
    // The fields of an episode are joined by tabs: number, name and two more that these records
    // lack. That the last one is complete shows no record was lost on the way.
    EXPECT_EQ(large.Episodes.last(), QStringLiteral("39999\te\t\t"));
    // About the file's length a search kind, whatever the number of records.
    EXPECT_LE(largeWork, smallWork * 5 / 2) << smallWork << " then " << largeWork;
    EXPECT_LE(largeWork, 64 * largeBytes);
}

// --- Ethnograph -------------------------------------------------------------------------------

QByteArray numRecord(const QByteArray& line, int lengthByte = -1) {
    // A record has a fixed size and is filled with zeros; the text's length stands in byte 2 and
    // the text starts at byte 3.
    QByteArray r(kNumRecordBytes, '\0');
    // A caller can pass a false length to build a damaged record, as the test below does with 200
    // for a text of 40 characters. The default of -1 writes the true length.
    r[2] = char(lengthByte < 0 ? line.size() : lengthByte);
    for (int i = 0; i < line.size() && 3 + i < kNumRecordBytes; ++i) r[3 + i] = line[i];
    return r;
}

// Builds one code record: the first line number in two bytes, low byte first, then name slots of
// 11 bytes from byte 2, and two-byte last lines from byte 134. For the second entry (k = 1) the
// length is at 13, the name from 14 and the last line at 136. The space before 134 holds 12 slots
// and a slot holds 10 characters; the helper does not check either limit, so callers must keep to
// them.
QByteArray codRecord(int first, const std::vector<std::pair<QByteArray, int>>& entries) {
    QByteArray r(kCodRecordBytes, '\0');
    r[0] = char(first & 0xFF);
    r[1] = char(first >> 8);
    for (size_t k = 0; k < entries.size(); ++k) {
        r[int(2 + 11 * k)] = char(entries[k].first.size());
        for (int i = 0; i < entries[k].first.size(); ++i) r[int(3 + 11 * k) + i] = entries[k].first[i];
        r[int(134 + 2 * k)] = char(entries[k].second & 0xFF);
        r[int(135 + 2 * k)] = char(entries[k].second >> 8);
    }
    return r;
}

TEST_F(ForeignImportTest, EthnographLinesCodesAndDamagedRecords) {
    // The project file itself is empty. The documents come from the .NUM files beside it, each
    // paired with the .COD file of the same base name.
    writeFile(QStringLiteral("e/proj.ffd"), "");
    writeFile(QStringLiteral("e/a.NUM"), numRecord("Line one") + numRecord("") + numRecord("Caf\xE9 line") +
                                             numRecord(QByteArray(40, 'x'), 200) + numRecord("Line five"));
    writeFile(QStringLiteral("e/a.COD"), codRecord(1, {{"Joy", 2}, {"Fear:x", 1}}) + codRecord(3, {{"", 3}, {"joy", 4}}) +
                                             codRecord(9, {{"Joy", 12}}) + QByteArray(100, '\x05'));
    // Small letters in the file extensions are accepted as well.
    writeFile(QStringLiteral("e/b.num"), numRecord("Bee"));
    // The blanks around the name are trimmed; otherwise a second code would appear in the tree.
    writeFile(QStringLiteral("e/b.cod"), codRecord(1, {{" Joy ", 1}}));
    const ImportResult r = ImportE5(path("e/proj.ffd"), path("work"), settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // One code however many documents use it, compared in capitals.
    EXPECT_EQ(tree(), QStringList({"cat Codebook", " code Joy", " code Fear_x"}));
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].labels.at("FILE"), QStringLiteral("a"));
    // No case name can be derived from such files, so the variable stays without a value.
    EXPECT_EQ(got[0].labels.at("CASEID"), QString());
    // An empty record is an empty line, a byte above 127 its own character, a length past the
    // record is cut to it.
    EXPECT_EQ(got[0].texts.at("DOCUMENT"), QStringLiteral("Line one\r\n\r\nCaf\u00E9 line\r\n") + QString(40, u'x') +
                                               QStringLiteral("\r\nLine five"));
    EXPECT_EQ(sortedCodings(got[0], "DOCUMENT"),
              (Codings{{"Fear_x", "Line one"}, {"Joy", "Caf\u00E9 line\r\n" + QString(40, u'x')}, {"Joy", "Line one\r\n"}}));
    EXPECT_EQ(sortedCodings(got[1], "DOCUMENT"), (Codings{{"Joy", "Bee"}}));
    // The coding past the document is told; the incomplete last record is not read.
    EXPECT_EQ(r.messages, QStringList({"1\tJoy\t9\t12"}));
}

TEST(EthnographRecords, ShortAndOversizedRecordsStayInsideTheirBytes) {
    // The record claims five characters but two remain, so two are returned. The size is passed
    // explicitly because the data begins with zero bytes, and the literal is split after \x05
    // because a and b would otherwise be read as further hex digits.
    EXPECT_EQ(ReadNumRecords(QByteArray("\0\0\x05" "ab", 5)), QStringList({"ab"}));
    // Two bytes do not even reach the length byte, so there is no record.
    EXPECT_TRUE(ReadNumRecords(QByteArray("\0\0", 2)).isEmpty());
    QByteArray cod = codRecord(1, {{"Joy", 1}});
    cod[2] = char(255);  // a name longer than its slot
    const auto read = ReadCodRecords(cod, 1);
    ASSERT_EQ(read.size(), 1u);
    // The claimed 255 is cut to the ten characters a name slot can hold, which keeps the next
    // slot's bytes out of the name. The unused slots give no entries.
    EXPECT_EQ(read[0].code.size(), 10);
    // A record that is not complete is skipped as a whole, not read in part.
    EXPECT_TRUE(ReadCodRecords(cod.left(169), 1).empty());
}

// --- HyperResearch ----------------------------------------------------------------------------

QByteArray section(const QStringList& lines) {
    // A section begins with a line holding the single byte 1, followed by its lines. The reader
    // recognises sections by their order alone, so the tests have to add them in the sequence the
    // study format expects.
    return "\x01\r\n" + lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

TEST_F(ForeignImportTest, HyperResearchCasesSourcesCodesAndMemos) {
    writeFile(QStringLiteral("hs/talk.txt"), "Hello there friend. Good day to all.\r\nSecond line here.\r\n");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    {
        // The inner block destroys the buffer before png is used, so the image is completely
        // written into the byte array by then.
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        image.save(&b, "PNG");
    }
    writeFile(QStringLiteral("hs/photo.png"), png);
    // The picture goes into the rich text as hex digits and takes one character's place in the
    // document. That shifts the words after it against the positions stored in the study.
    writeFile(QStringLiteral("hs/sub/talk.txt.rtf"),
              "{\\rtf1\\ansi{\\pict\\pngblip\\picw8\\pich8 " + png.toHex() + "}Picture first then words follow.\\par}");
    writeFile(QStringLiteral("leak.txt"), "Not to be read");
    // A source line holds name, folder and kind. "C:\Study" does not exist here, yet talk.txt is
    // found beside the study, while talk.txt.rtf lies in its subfolder. The line with ".." points
    // to a file that does exist, so refusing it is not merely a matter of a missing file.
    QByteArray study = "Sources\r\ntalk.txt.rtf,sub,TEXT\r\ntalk.txt,C:\\Study,TEXT\r\nphoto.png,,IMAGE\r\n"
                       "missing.txt,,TEXT\r\nleak.txt,..,TEXT\r\n";
    study += section({"Alice", "Bob"});
    // A repeated name becomes a code of its own, Theme_2, and the empty name is dropped.
    study += section({"Theme", "Theme", "Mood:Good", ""});
    // Alice: a memo row, a second coding, a row of a kind that is not imported.
    study += section({"1", "", ""}) + section({"Theme", "Mood:Good", "Theme"}) + section({"TEXT", "TEXT", "AUDIO"}) +
             section({"1,18", "21,36", "1,2"}) + section({"talk.txt", "talk.txt", "talk.txt"});
    // Bob's five sections are parallel columns like Alice's: memo mark, code, kind, position and
    // source, read row by row. Row 1 is the picture area; row 5 has "x" for a position; rows 2, 6
    // and 7 belong to the rich text document. The columns must keep equal lengths, or rows would
    // pair wrong values.
    study += section({"", "", "", "", "", "", ""}) +
             section({"Theme", "Theme", "Mood:Good", "Theme", "Theme", "Theme", "Theme"}) +
             section({"IMAGE", "TEXT", "TEXT", "TEXT", "TEXT", "TEXT", "TEXT"}) +
             section({"10,10,50,50", "1,20", "1,3", "1,4", "x", "300,310", "1,4"}) +
             section({"photo.png", "talk.txt.rtf", "missing.txt", "leak.txt", "talk.txt", "talk.txt.rtf", "talk.txt.rtf"});
    // The study ends with the number of memos, then a key and a text for each. This key names
    // talk.txt, position 1,18 and Theme, which is Alice's first coding, so the two lines of text
    // become that coding's memo.
    study += section({"1"}) + section({"x\ttalk.txt\tx\t1,18\tTheme"}) + section({"A memo", "line two"});
    writeFile(QStringLiteral("hs/study.hs2"), study);

    const ImportResult r = ImportHS2(path("hs/study.hs2"), path("work"), settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(tree(), QStringList({"cat Codebook", " code Theme", " code Theme_2", " code Mood_Good"}));
    const std::vector<Case> got = cases();
    // Sources in (case, source) order; missing ones and one outside the study's folder have
    // no case.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].labels.at("CASEID"), QStringLiteral("Alice"));
    EXPECT_EQ(got[0].labels.at("FILE"), QStringLiteral("talk.txt"));
    EXPECT_EQ(got[1].labels.at("FILE"), QStringLiteral("photo.png"));
    // Bob's talk.txt has a case although its one coding could not be placed: the source was found,
    // and that is what makes a case.
    EXPECT_EQ(got[2].labels.at("FILE"), QStringLiteral("talk.txt"));
    EXPECT_EQ(got[3].labels.at("FILE"), QStringLiteral("talk.txt.rtf"));
    // Two of Alice's three rows; the one of kind AUDIO is not imported.
    ASSERT_EQ(got[0].codings.at("DOCUMENT").size(), 2u);
    Coding memoed, plain;
    // The conditional picks the variable to assign to, so the two codings are told apart by code
    // name and their storage order does not matter.
    for (const Coding& c : got[0].codings.at("DOCUMENT")) (c.code == u"Theme" ? memoed : plain) = c;
    EXPECT_EQ(memoed.text, QStringLiteral("Hello there friend"));
    EXPECT_EQ(memoed.memo, QStringLiteral("A memo\r\nline two"));
    EXPECT_EQ(plain.code, QStringLiteral("Mood_Good"));
    // Positions count from 1 and include both ends. "Hello there friend" fills 1 to 18, then come
    // the full stop and a blank, and "Good day to all." fills 21 to 36.
    EXPECT_EQ(plain.text, QStringLiteral("Good day to all."));
    // The picture before the words moves the coding one character on; a stretch too short to
    // be found is still coded, and says so.
    std::vector<std::pair<QString, QString>> moved;
    for (const Coding& c : got[3].codings.at("DOCUMENT")) moved.emplace_back(c.text, c.memo);
    std::sort(moved.begin(), moved.end());
    // Three rows refer to this document, but 300,310 lies beyond its short text and leaves no
    // coding.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[1], std::make_pair(QStringLiteral("Picture first then w"), QString()));
    EXPECT_EQ(moved[0].second, QStringLiteral("Cannot match segment"));
    EXPECT_EQ(got[1].texts.count(QStringLiteral("IMAGE")), 1u);
    ASSERT_EQ(r.pictures.size(), 1u);
    EXPECT_EQ(r.pictures[0].file, path("hs/photo.png"));
    ASSERT_EQ(r.pictures[0].areas.size(), 1u);
    // Picture codings are not bookmarks. They are returned as lines with the area in brackets and
    // then the same kind of coding name as in texts; the key at its end is left out of the
    // comparison.
    EXPECT_TRUE(r.pictures[0].areas[0].startsWith(QStringLiteral("[10,10,50,50] Theme:46000&Ann%"))) << r.pictures[0].areas[0].toStdString();
    // The position without a number is told once, under its heading; the sources that are
    // missing or outside the study's folder are named.
    EXPECT_EQ(r.messages, QStringList({"These codings have a position without a number:",
                                       "Bob\tTheme\tTEXT\tx\ttalk.txt",
                                       "The source \"leak.txt\" of Bob is not in the study's folder and was left out.",
                                       "The source \"missing.txt\" of Bob is not in the study's folder and was left out."}));
}

TEST(HyperResearchRules, PositionsKeysAndMatching) {
    // The key counts down from ten million: a start of 12 gives 10000000 - 12 = 9999988, so a
    // later start yields a smaller number. A position without a number, or without its comma,
    // gives an empty key.
    EXPECT_EQ(GetRNumber(QStringLiteral("12,40")), QStringLiteral("9999988"));
    EXPECT_TRUE(GetRNumber(QStringLiteral("x,4")).isEmpty());
    EXPECT_TRUE(GetRNumber(QStringLiteral("12")).isEmpty());
    // Results count from 1, so 0 is free to mean that nothing was found, which is also the answer
    // for an empty search text.
    EXPECT_EQ(MatchPos(QStringLiteral("Hello"), QStringLiteral("Hello")), 1);
    EXPECT_EQ(MatchPos(QStringLiteral("\x01Hello wor"), QStringLiteral("Hello")), 2);
    // Control characters are passed over before the words and also between their letters, and the
    // position returned is that of the first matching letter.
    EXPECT_EQ(MatchPos(QString(QChar(2)) + QStringLiteral("He") + QChar(3) + QStringLiteral("llo"), QStringLiteral("Hello")), 2);
    EXPECT_EQ(MatchPos(QStringLiteral("abc"), QStringLiteral("zzz")), 0);
    EXPECT_EQ(MatchPos(QStringLiteral("abc"), QString()), 0);
}

TEST_F(ForeignImportTest, HyperResearchStudiesThatAreDamaged) {
    // Counts larger than the sections there are, and no memo count.
    writeFile(QStringLiteral("hs/talk.txt"), "Words");
    // Three cases are announced but sections follow for the first alone, and the file stops before
    // the number of memos. What is there is imported, and cases without sections produce nothing.
    writeFile(QStringLiteral("hs/a.hs2"), "S\r\ntalk.txt,,TEXT\r\n" + section({"A", "B", "C"}) + section({"Theme"}) +
                                              section({""}) + section({"Theme"}) + section({"TEXT"}) + section({"1,5"}) +
                                              section({"talk.txt"}));
    const ImportResult r = ImportHS2(path("hs/a.hs2"), path("work"), settings);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(sortedCodings(got[0], "DOCUMENT"), (Codings{{"Theme", "Words"}}));
    // A study without picture codings has no picture variable.
    EXPECT_EQ(got[0].texts.count(QStringLiteral("IMAGE")), 0u);
    // The study file itself does not exist.
    EXPECT_FALSE(ImportHS2(path("hs/none.hs2"), path("work"), settings).ok);
}


// --- Hermeneutic units ------------------------------------------------------------------------

QByteArray huXml(const QByteArray& sources, const QByteArray& primDocs, const QByteArray& codings,
                 const QByteArray& memoings) {
    // Wraps the varying parts in a unit with fixed codes and one memo. The code with an empty name
    // must not reach the codebook, and the memo shares the name "Idea" with a code, so it has to
    // be renamed. The size of 4 stays the same whatever number of codings is passed in, so a
    // reader cannot rely on it.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<storedHU name=\"study\">\n"
           "<coAuthors><coAuthor name =\"Admin\"/><coAuthor name =\"Bea\"/></coAuthors>\n"
           "<dataSources>" + sources + "</dataSources>\n"
           "<codes><code name=\"Idea\" id=\"co_1\" au=\"Bea\" cDate=\"2008-05-12T10:00:00\">"
           "<comment>An idea</comment></code><code name=\"\" id=\"co_9\"/>"
           "<code name=\"Mood:Low\" id=\"co_2\" au=\"Bea\"/></codes>\n"
           "<memos><memo name=\"Idea\" id=\"me_1\" au=\"Bea\"><comment>Keep &lt;this&gt; in mind</comment></memo></memos>\n"
           "<primDocs>" + primDocs + "</primDocs>\n"
           "<codings size=\"4\">\n" + codings + "</codings>\n<memoings>\n" + memoings + "</memoings>\n</storedHU>\n";
}

// Builds one quotation by Bea. The arguments go into the XML as they are, so characters such as <
// or & would have to be escaped by the caller.
QByteArray huQuote(const char* id, const char* name, const char* loc, const char* content, const char* date = "2008-05-12T10:00:00") {
    return QByteArray("<q id=\"") + id + "\" name=\"" + name + "\" au=\"Bea\" cDate=\"" + date + "\" loc=\"" + loc +
           "\"><content size=\"1\"><p>" + content + "</p>\n</content></q>";
}

TEST_F(ForeignImportTest, HermeneuticUnitSourcesCodesMemosAndQuotations) {
    // The unit's own file holds nothing useful; the import reads the XML export of the same base
    // name beside it, whether its extension is in capitals, as here, or small, as in the next
    // test.
    writeFile(QStringLiteral("hu/study.hpr5"), "binary");
    writeFile(QStringLiteral("hu/talk.txt"),
              "Intro line here.\r\nThe quick brown fox jumps over the lazy dog.\r\nA middle line.\r\n"
              "Another paragraph with words.\r\nClosing words of the talk.\r\n");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(path("hu/photo.png"), "PNG");
    writeFile(QStringLiteral("hu/notes.txt"), "Plain notes for all to read.\r\n");
    writeFile(QStringLiteral("leak.txt"), "Not to be read");
    // 1 beside the unit through <TBPATH>; 2 a picture; 3 missing; 4 outside the unit's folder;
    // 5 after the missing ones, still coded.
    const QByteArray sources =
        "<dataSource loc=\"&lt;TBPATH&gt;\\\\talk.txt\"/><dataSource loc=\"&lt;HUPATH&gt;\\photo.png\"/>"
        "<dataSource loc=\"&lt;HUPATH&gt;\\gone.txt\"/><dataSource loc=\"&lt;HUPATH&gt;\\..\\leak.txt\"/>"
        "<dataSource loc=\"C:\\Elsewhere\\notes.txt\"/>";
    // A location is column@paragraph for start and end, with the end column one past the last
    // character. Paragraph numbers begin at 2 for the first line of text, so "quick brown fox" in
    // the second line is 5@3,20@3. P_1, P_2 and so on refer to the data sources by their place in
    // the list.
    const QByteArray docs =
        "<primDoc loc=\"P_1\"><quotations>" +
        huQuote("q1", "quick brown fox", "5@3,20@3", "quick brown fox") +
        // Recorded one paragraph too early: found further on.
        huQuote("q2", "Another paragraph", "1@4,18@4", "Another paragraph", "no date") +
        huQuote("q3", "Nowhere in this text at all", "1@2,5@2", "Nowhere in this text at all") +
        "</quotations></primDoc>"
        "<primDoc loc=\"P_2\"><quotations>" + huQuote("q4", "area", "10@20,110@220", "area") + "</quotations></primDoc>"
        "<primDoc loc=\"P_3\"><quotations>" + huQuote("q5", "gone", "1@2,4@2", "gone") + "</quotations></primDoc>"
        "<primDoc loc=\"P_5\"><quotations>" + huQuote("q6", "Plain notes", "1@2,12@2", "Plain notes") +
        "</quotations></primDoc>";
    // The last coding has no quotation to refer to and is ignored, as is the one whose quotation
    // lies in the missing document.
    const QByteArray codings =
        "<coding qRef=\"q1\" obj=\"co_1\"/>\n<coding qRef=\"q2\" obj=\"co_2\"/>\n<coding qRef=\"q3\" obj=\"co_1\"/>\n"
        "<coding qRef=\"q4\" obj=\"co_1\"/>\n<coding qRef=\"q5\" obj=\"co_1\"/>\n<coding qRef=\"q6\" obj=\"co_2\"/>\n"
        "<coding obj=\"co_1\"/>\n";
    writeFile(QStringLiteral("hu/study.XML"), huXml(sources, docs, codings, "<memoing qRef=\"q1\" obj=\"me_1\"/>\n"));

    // The callback is how the import asks for the text bank's folder, and an empty answer means
    // the question was cancelled. Counting the calls shows whether the user would have been
    // disturbed.
    int asked = 0;
    const ImportResult r = ImportAtlas(path("hu/study.hpr5"), path("work"), settings, [&](const QString&) {
        ++asked;
        return QString();
    });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(asked, 0);  // the text-bank file lay beside the unit
    // Admin is listed as a co-author too, but does not appear among the coders.
    EXPECT_EQ(r.coders, QStringList({"Bea"}));
    EXPECT_EQ(tree(), QStringList({"cat Codes", " code Idea = An idea", " code Mood_Low", "cat Memos",
                                   " code Idea_2 = Keep <this> in mind"}));
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].labels.at("FILE"), QStringLiteral("talk.txt"));
    EXPECT_EQ(got[1].labels.at("FILE"), QStringLiteral("photo.png"));
    EXPECT_EQ(got[2].labels.at("FILE"), QStringLiteral("notes.txt"));
    // Two codings in this document use Idea, one placed and one not. The question mark added to
    // the key of the unplaced one keeps them from overwriting each other, so four entries remain.
    std::map<QString, Coding> byCode;
    for (const Coding& c : got[0].codings.at("DOCUMENT"))
        byCode[c.code + (c.memo.contains(QLatin1String("Position?")) ? QStringLiteral("?") : QString())] = c;
    ASSERT_EQ(byCode.size(), 4u);
    EXPECT_EQ(byCode["Idea"].text.trimmed(), QStringLiteral("quick brown fox"));
    EXPECT_EQ(byCode["Idea"].coder, QStringLiteral("Bea"));
    EXPECT_TRUE(byCode["Idea"].memo.isEmpty());
    // A memo link keeps the memo's text, its "<" made blanks by nothing: it was placed directly.
    EXPECT_EQ(byCode["Idea_2"].memo, QStringLiteral("Keep <this> in mind"));
    EXPECT_EQ(byCode["Idea_2"].text.trimmed(), QStringLiteral("quick brown fox"));
    EXPECT_TRUE(byCode["Mood_Low"].text.contains(QLatin1String("Another paragraph"))) << byCode["Mood_Low"].text.toStdString();
    EXPECT_FALSE(byCode["Mood_Low"].memo.contains(QLatin1String("Position?")));
    // A quotation that cannot be found is still coded, and its memo tells the user what to look
    // for: the first 20 characters with blanks removed and the last 16 with blanks kept.
    EXPECT_EQ(byCode["Idea?"].memo,
              QStringLiteral(" Position? Should starts with \"Nowhereinthistextata\"  Ends with \"this text at all\""));
    ASSERT_EQ(got[2].codings.at("DOCUMENT").size(), 1u);
    EXPECT_EQ(got[2].codings.at("DOCUMENT")[0].text.trimmed(), QStringLiteral("Plain notes"));
    ASSERT_EQ(r.pictures.size(), 1u);
    ASSERT_EQ(r.pictures[0].areas.size(), 1u);
    // The second number of each corner is lowered by 2, so 20 and 220 become 18 and 218, the same
    // offset that makes text paragraphs start at 2. The day and the coder come from the unit, not
    // from the settings: 12 May 2008 is day 39580.
    EXPECT_TRUE(r.pictures[0].areas[0].startsWith(QStringLiteral("[10,18,110,218] Idea:39580&Bea%"))) << r.pictures[0].areas[0].toStdString();
}

TEST_F(ForeignImportTest, HermeneuticUnitTextBankIsAskedForOnce) {
    writeFile(QStringLiteral("hu/u.hpr6"), "x");
    writeFile(QStringLiteral("bank/a.txt"), "Alpha words here.\r\n");
    writeFile(QStringLiteral("bank/b.txt"), "Beta words here.\r\n");
    // The elements are called d and c here, not dataSource and coding, so the reader has to go by
    // their place and attributes and not by their names.
    writeFile(QStringLiteral("hu/u.xml"),
              huXml("<d loc=\"&lt;TBPATH&gt;\\a.txt\"/><d loc=\"&lt;TBPATH&gt;\\b.txt\"/>",
                    "<primDoc loc=\"P_1\"><quotations>" + huQuote("q1", "Alpha words", "1@2,11@2", "Alpha words") +
                        "</quotations></primDoc>",
                    "<c qRef=\"q1\" obj=\"co_1\"/>", ""));
    int asked = 0;
    const ImportResult r = ImportAtlas(path("hu/u.hpr6"), path("work"), settings, [&](const QString& start) {
        ++asked;
        // The question starts in the unit's folder, the likeliest place to begin looking.
        EXPECT_EQ(start, path("hu"));
        return path("bank");
    });
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // Two sources lie in the text bank, but the first answer is kept for the second.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(cases().size(), 2u);
    // Cancelled: the unit's folder stands in, and nobody is asked again. None of the sources is
    // there, so nothing is imported and the user is told which were missing.
    asked = 0;
    const ImportResult cancelled = ImportAtlas(path("hu/u.hpr6"), path("work"), settings, [&](const QString&) {
        ++asked;
        return QString();
    });
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(cancelled.error.contains(QStringLiteral("\"a.txt\" is not in the unit's folder"))) << cancelled.error.toStdString();
}

TEST_F(ForeignImportTest, HermeneuticUnitsThatAreNoneOrAreDamaged) {
    // Each row must fail with its own message: content missing from a quotation, a document type,
    // broken markup, nesting too deep, too many attributes. The limits are tested with 200 levels
    // and 1001 attributes.
    struct Row {
        const char* name;
        QByteArray xml;
        const char* error;  // the start of the message
    } rows[] = {
        {"no content", huXml("", "<primDoc loc=\"P_1\"><quotations><q id=\"q\"/></quotations></primDoc>", "", ""),
         "Invalid Atlas XML format. No quotations content."},
        {"document type", "<?xml version=\"1.0\"?><!DOCTYPE storedHU [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                          "<storedHU>&x;</storedHU>",
         "The XML file declares a document type"},
        {"broken", "<storedHU><codes><code name=\"a\"></codes>", "The XML file is damaged"},
        {"too deep", "<storedHU>" + QByteArray("<a>").repeated(200) + QByteArray("</a>").repeated(200) + "</storedHU>",
         "The XML file is nested too deeply."},
        {"an element of too many attributes",
         "<storedHU><codes><code" + QByteArray(" a=\"1\"").repeated(1001) + "/></codes></storedHU>",
         "An element of the file has 1001 attributes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(QStringLiteral("bad/u.hpr5"), "x");
        writeFile(QStringLiteral("bad/u.XML"), row.xml);
        // No callback is passed, which is possible because none of these units has a source in the
        // text bank.
        const ImportResult r = ImportAtlas(path("bad/u.hpr5"), path("work"), settings, {});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.startsWith(QLatin1String(row.error))) << r.error.toStdString();
    }
    // The folder still holds u.XML from the loop, but an export with another base name is not
    // taken in its place.
    const ImportResult none = ImportAtlas(path("bad/missing.hpr5"), path("work"), settings, {});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, QStringLiteral("XML file not found"));
}

// An import whose documents are all refused (outside the chosen folder, missing, or no project
// at all) makes no empty project and reports success for nothing: it fails and says why.
TEST_F(ForeignImportTest, ImportsThatFindNoDocumentFailAndSayWhy) {
    writeFile(QStringLiteral("secret.txt"), "not to be read");
    // The noise comes from a simple generator with a fixed seed, so every run sees the same bytes
    // and a failure can be repeated. The top byte is used because the low bits of such a generator
    // repeat after a few steps.
    QByteArray noise(200 * 1024, '\0');
    quint32 seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 24);
    }
    // A row is a pair of functions because each tool needs its own files and its own call. The
    // files are written right before the import runs, not when the table is built.
    const struct {
        const char* name;
        std::function<QString()> prepare;  // writes the files, gives the file to import
        std::function<ImportResult(const QString&)> run;
        const char* told;  // part of the error
    } rows[] = {
        {"Ethnograph folder without a numbered text",
         [&] {
             writeFile(QStringLiteral("e0/p.ffd"), "");
             return path("e0/p.ffd");
         },
         [&](const QString& f) { return ImportE5(f, path("work"), settings); }, "no numbered-text file"},
        {"random bytes as Ethnograph numbered text and codes",
         [&] {
             writeFile(QStringLiteral("e1/p.ffd"), "");
             writeFile(QStringLiteral("e1/noise.NUM"), noise);
             writeFile(QStringLiteral("e1/noise.COD"), noise);
             return path("e1/p.ffd");
         },
         [&](const QString& f) { return ImportE5(f, path("work"), settings); }, "\"noise.NUM\" holds no numbered text"},
        {"NVivo project with empty Documents and Nodes folders",
         [&] {
             writeFile(QStringLiteral("nv0/p.nvp"), "");
             QDir().mkpath(path("nv0/Documents"));
             QDir().mkpath(path("nv0/Nodes"));
             return path("nv0/p.nvp");
         },
         [&](const QString& f) {
             // The NVivo import takes the hue by reference and wraps its result, so it needs a
             // local variable and an extra step to fit the common signature.
             int hue = 0;
             return ImportNvivo(f, path("work"), settings, hue).result;
         },
         "Documents folder"},
        {"N6 project whose documents lie outside its folder",
         [&] {
             writeFile(QStringLiteral("n6/p.stp"), "project");
             // One document points outside the folder and the other does not exist, so the list is
             // not empty but nothing in it can be read.
             writeFile(QStringLiteral("n6/DATABASE/DOCSYS"), "(h)\n(\"Escape\" \"../../secret.txt\" 1)\n(\"Gone\" \"gone.txt\" 1)\n");
             writeFile(QStringLiteral("n6/DATABASE/IndexSys"), "(h)\n(\"A\" \"\" \"\") 0)\n");
             return path("n6/p.stp");
         },
         [&](const QString& f) { return ImportN6(f, path("work"), settings); }, "\"Escape\""},
        {"HyperResearch study whose source lies outside its folder",
         [&] {
             writeFile(QStringLiteral("hs/s.hs2"), "S\r\nsecret.txt,..,TEXT\r\n" + section({"A"}) + section({"Theme"}) + section({""}) +
                                                      section({"Theme"}) + section({"TEXT"}) + section({"1,5"}) +
                                                      section({"secret.txt"}));
             return path("hs/s.hs2");
         },
         [&](const QString& f) { return ImportHS2(f, path("work"), settings); }, "\"secret.txt\""},
        {"random bytes as a HyperResearch study",
         [&] {
             writeFile(QStringLiteral("hs/noise.hs2"), noise);
             return path("hs/noise.hs2");
         },
         [&](const QString& f) { return ImportHS2(f, path("work"), settings); }, "no HyperResearch study"},
        {"hermeneutic unit whose source lies outside its folder",
         [&] {
             writeFile(QStringLiteral("hu/u.hpr5"), "x");
             writeFile(QStringLiteral("hu/u.XML"),
                       huXml("<dataSource loc=\"&lt;HUPATH&gt;\\..\\secret.txt\"/>",
                             "<primDoc loc=\"P_1\"><quotations>" + huQuote("q1", "not", "1@1,3@1", "not") +
                                 "</quotations></primDoc>",
                             "<coding qRef=\"q1\" obj=\"co_1\"/>\n", ""));
             return path("hu/u.hpr5");
         },
         [&](const QString& f) { return ImportAtlas(f, path("work"), settings, {}); }, "\"secret.txt\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one work folder. Removing the table first makes its absence at the end of
        // the round a statement about this import and not an earlier one.
        QFile::remove(path("work/KVDProj.DBF"));
        const ImportResult r = row.run(row.prepare());
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cases, 0);
        EXPECT_TRUE(r.error.contains(QLatin1String("nothing was imported"))) << r.error.toStdString();
        EXPECT_TRUE(r.error.contains(QLatin1String(row.told))) << r.error.toStdString();
        EXPECT_FALSE(QFile::exists(path("work/KVDProj.DBF")));
    }
}

TEST(HermeneuticUnitRules, ReducedTextsLocationsAndImages) {
    // Runs of blanks, returns and tabs shrink to one blank and the accented letter is dropped, so
    // texts that differ in spacing or encoding can still be compared.
    EXPECT_EQ(LowText(QStringLiteral("a  b\r\r\tc\u00e9!")), QStringLiteral("a b c!"));
    // The two texts may be given in either order; 0 means that neither contains the other, or that
    // one is empty.
    EXPECT_EQ(SameStart(QStringLiteral("bc"), QStringLiteral("abcd")), 2);
    EXPECT_EQ(SameStart(QStringLiteral("abcd"), QStringLiteral("bc")), 2);
    EXPECT_EQ(SameStart(QStringLiteral("x"), QStringLiteral("abcd")), 0);
    EXPECT_EQ(SameStart(QString(), QStringLiteral("abcd")), 0);
    int a = 0, p = 0, b = 0, q = 0;
    // The four values come back as start column, start paragraph, end column, end paragraph. An
    // exclamation mark before a number is skipped, and a location without @ signs is refused.
    EXPECT_TRUE(ReadQuotationLoc(QStringLiteral("10@20,110@!220"), a, p, b, q));
    EXPECT_EQ(std::vector<int>({a, p, b, q}), std::vector<int>({10, 20, 110, 220}));
    EXPECT_FALSE(ReadQuotationLoc(QStringLiteral("10,20"), a, p, b, q));
    // What stands before the path goes, drive letter included, as does the part from the
    // exclamation mark on, and XML entities are turned back into characters.
    EXPECT_EQ(SourceName(QStringLiteral("doc@C:\\x\\a&amp;b.txt!3")), QStringLiteral("\\x\\a&b.txt"));
    EXPECT_TRUE(IsImageFile(QStringLiteral("a.Jpeg")));
    EXPECT_FALSE(IsImageFile(QStringLiteral("a.txt")));
}

// --- Exported documents and node reports ------------------------------------------------------

TEST_F(ForeignImportTest, ExportedDocumentsAndNodesBecomeCasesTreeAndCodings) {
    writeFile(QStringLiteral("nv/study.nvp"), "project");
    writeFile(QStringLiteral("nv/Documents/Interview 1.txt"),
              "Name: Internals\\Interview 1\r\n\r\nI felt anger at the meeting.\r\nLater anger management helped.\r\n"
              "I felt anger at the meeting again, twice.\r\n");
    writeFile(QStringLiteral("nv/Documents/Plain.txt"), "No header here.\r\n");
    // One picture shares its name with a text document and one does not, to cover both ways a
    // picture finds its case.
    QImage photo(4, 4, QImage::Format_RGB32);
    photo.fill(Qt::red);
    photo.save(path("nv/Documents/Plain.jpg"), "JPG");
    photo.save(path("nv/Documents/Shore.jpg"), "JPG");
    // Feelings has a report of its own and is also the parent of two nodes, so it becomes both a
    // category and a code. The code keeps the name and the category gets an underscore.
    writeFile(QStringLiteral("nv/Nodes/Feelings.txt"), "Name: Feelings\r\n");
    // A report names the node, then each document in angle brackets with its references. The
    // paragraph mark gives the place in a text; four numbers give an area in a picture. The
    // document "Missing Doc" was never exported, so its reference cannot be placed.
    writeFile(QStringLiteral("nv/Nodes/Anger.txt"),
              "Name: Feelings\\Anger\r\nDescription: Strong displeasure\r\n<Internals\\Interview 1> - 2 references coded\r\n"
              "Reference 1 - 5% Coverage\r\n\u00b61: I felt anger at the meeting.\r\n"
              "Reference 2 - 5% Coverage\r\n\u00b63: I felt anger at the meeting again\r\n"
              "<Internals\\Missing Doc>\r\nReference 1\r\n\u00b63: text somewhere\r\n"
              "<Pictures\\Shore>\r\nReference 1\r\n10, 20 - 30, 40\r\n");
    // The same document may be named twice. "Later anger management helped." exists in paragraph
    // 2; the second text occurs nowhere and has to end up in the outcome's text report.
    writeFile(QStringLiteral("nv/Nodes/Anger management.txt"),
              "Name: Feelings\\Anger management\r\n<Internals\\Interview 1>\r\nReference 1\r\n"
              "\u00b62: Later anger management helped.\r\n<Internals\\Interview 1>\r\nReference 2\r\n"
              "\u00b63: Not in the document at all.\r\n");
    int hue = 0;
    const NvivoOutcome out = ImportNvivo(path("nv/study.nvp"), path("work"), settings, hue);
    ASSERT_TRUE(out.result.ok) << out.result.error.toStdString();
    EXPECT_EQ(tree(), QStringList({"cat Feelings_", " code Feelings", " code Anger = Strong displeasure",
                                   " code Anger management"}));
    EXPECT_EQ(hue, 330);  // three codes, 110 degrees each
    const std::vector<Case> got = cases();
    // A picture beside a document of its name joins that case; another one gets its own.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].labels.at("FILENAME"), QStringLiteral("Shore"));
    ASSERT_EQ(out.result.pictures.size(), 2u);
    EXPECT_EQ(out.result.pictures[0].file, path("nv/Documents/Plain.jpg"));
    ASSERT_EQ(out.result.pictures[1].areas.size(), 1);
    // The corners "10, 20 - 30, 40" keep their inner blanks; just the dash between them becomes a
    // comma.
    EXPECT_TRUE(out.result.pictures[1].areas[0].startsWith(QStringLiteral("[10, 20,30, 40] Anger:46000&Ann%")))
        << out.result.pictures[1].areas[0].toStdString();
    EXPECT_EQ(got[0].labels.at("FILENAME"), QStringLiteral("Interview 1"));
    EXPECT_EQ(got[0].labels.at("DOCTYPE"), QStringLiteral("Internals"));
    EXPECT_TRUE(got[0].texts.at("DOCUMENT").startsWith(QLatin1String("I felt anger"))) << got[0].texts.at("DOCUMENT").toStdString();
    EXPECT_EQ(got[1].labels.at("DOCTYPE"), QString());
    std::vector<std::pair<QString, QString>> coded;
    for (const Coding& c : got[0].codings.at("DOCUMENT")) coded.emplace_back(c.code, c.text);
    std::sort(coded.begin(), coded.end());
    // The first reference also begins the third paragraph: its longer start snippet is unique.
    EXPECT_EQ(coded, (std::vector<std::pair<QString, QString>>{
                         {"Anger", "I felt anger at the meeting again"},
                         {"Anger", "I felt anger at the meeting."},
                         {"Anger management", "Later anger management helped."}}));
    // Two references of Anger in the interview, one in the picture and one of Anger management are
    // placed. The other two are the one in the missing document and the one whose text does not
    // occur.
    EXPECT_EQ(out.assigned, 4);
    EXPECT_EQ(out.notAssigned, 2);
    EXPECT_EQ(out.report, QStringList({"Document not found: Missing Doc", "Number of codes: 1", "",
                                       "Code: Anger management", "Document: Interview 1", "Paragraph : 3",
                                       "Text: \"Not in the document at all.\"", "---------------------------------"}));
    // A second run continues the colours.
    const NvivoOutcome again = ImportNvivo(path("nv/study.nvp"), path("work"), settings, hue);
    // The variable already stood at 330, and three more codes add another 330: 660 less one full
    // turn of 360 is 300.
    EXPECT_EQ(hue, (330 + 330) % 360);
    EXPECT_TRUE(again.result.ok);
}

// The new project describes cases by file name in a tree grouped by document type; a reference
// whose text occurs twice is placed in its own paragraph; a PDF export shows its pages while it
// is read.
TEST_F(ForeignImportTest, ExportedFoldersOptionsParagraphPlacingAndPdfPages) {
    writeFile(QStringLiteral("pp/p.nvp"), "x");
    // The same words (once with an apostrophe, which comparison drops) in paragraphs 1 and 2.
    writeFile(QStringLiteral("pp/Documents/Rep.txt"), "We'd spoke again about it.\r\nWed spoke again about it.\r\n");
    {
        // The painter is declared after the writer and so destroyed before it, and the end of the
        // block completes the PDF file before the import reads it.
        QPdfWriter writer(path("pp/Documents/Report.pdf"));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Sans"), 12));
        painter.drawText(QPointF(500, 800), QStringLiteral("First page words"));
        writer.newPage();
        painter.drawText(QPointF(500, 800), QStringLiteral("Second page words"));
    }
    // Without the apostrophe both paragraphs read the same, so the text alone would match
    // paragraph 1. The paragraph number 2 has to decide.
    writeFile(QStringLiteral("pp/Nodes/Talk.txt"),
              "Name: Talk\r\n<Internals\\Rep>\r\nReference 1\r\n\u00b62: Wed spoke again about it.\r\n");
    int hue = 0;
    // Emptied so that the messages checked below come from this import alone.
    ui.gauges.clear();
    // The PDF reader works on its files in the program's working folder.
    const QString tempPath = KMisc::TempPath;
    KMisc::TempPath = path("temp/");
    QDir().mkpath(KMisc::TempPath);
    const NvivoOutcome out = ImportNvivo(path("pp/p.nvp"), path("work"), settings, hue);
    // Put back before the first ASSERT, since a failing ASSERT leaves the test at once and would
    // pass the changed folder on to later tests.
    KMisc::TempPath = tempPath;
    ASSERT_TRUE(out.result.ok) << out.result.error.toStdString();
    EXPECT_EQ(out.assigned, 1);
    const std::vector<Case> got = cases();
    ASSERT_EQ(got.size(), 2u);
    // Looked up by name, because the folder holds two documents and their order is not what this
    // test is about.
    const auto rep = std::find_if(got.begin(), got.end(),
                                  [](const Case& c) { return c.labels.at("FILENAME") == QStringLiteral("Rep"); });
    ASSERT_NE(rep, got.end());
    ASSERT_EQ(rep->codings.at("DOCUMENT").size(), 1u);
    EXPECT_EQ(rep->codings.at("DOCUMENT")[0].text, QStringLiteral("Wed spoke again about it."))
        << "placed in paragraph 2, not at the first occurrence";

    QStringList pages;
    for (const auto& g : ui.gauges)
        if (g.message.startsWith(QStringLiteral("Importing Report.pdf"))) pages << g.message;
    EXPECT_TRUE(pages.contains(QStringLiteral("Importing Report.pdf  (2 of 2 pages)"))) << pages.join(u'|').toStdString();

    QFile options(path("work/KVDProj.lpj"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(options.readAll());
    text.remove(u'\r');
    const QStringList lines = text.split(u'\n');
    const qsizetype at = lines.indexOf(QStringLiteral("[OPTIONS]"));
    ASSERT_GE(at, 0);
    // The first seven options are compared in their exact order. The two that depend on this
    // import are the case description, built from FILENAME, and the grouping by DOCTYPE; both must
    // name variables the new table really has.
    EXPECT_EQ(lines.mid(at + 1, 7), (QStringList{"Case Panel=14", "Variable Panel=14", "Code search=1",
                                                 "Description={FILENAME}", "Menu level=1", "Group=DOCTYPE",
                                                 "Case Tree=1"}));
}

TEST_F(ForeignImportTest, ExportsInOtherLanguagesAndMissingFolders) {
    writeFile(QStringLiteral("fr/p.nvp"), "x");
    // The headings "Nom:" and "Référence" are not the English ones, so the import has to find out
    // from the exported files which words introduce a name and a reference.
    writeFile(QStringLiteral("fr/Documents/Doc.txt"), "Nom: Sources\\Doc\r\n\r\nUn texte assez long pour coder.\r\n");
    writeFile(QStringLiteral("fr/Nodes/Col.txt"), "Nom: Col\u00e8re\r\n<Sources\\Doc>\r\nR\u00e9f\u00e9rence 1\r\n"
                                                 "\u00b61: Un texte assez long\r\n");
    int hue = 0;
    const NvivoOutcome out = ImportNvivo(path("fr/p.nvp"), path("work"), settings, hue);
    ASSERT_TRUE(out.result.ok) << out.result.error.toStdString();
    // A node without a parent has no category of its own and is placed in one called Nodes.
    EXPECT_EQ(tree(), QStringList({"cat Nodes", " code Col\u00e8re"}));
    EXPECT_EQ(cases()[0].labels.at("DOCTYPE"), QStringLiteral("Sources"));
    // The reference holds just the beginning of the paragraph and is still placed.
    EXPECT_EQ(out.assigned, 1);
    EXPECT_TRUE(out.report.isEmpty());

    writeFile(QStringLiteral("none/p.nvp"), "x");
    // The folders are checked one after the other, Documents first, so the message names the first
    // one missing.
    EXPECT_EQ(ImportNvivo(path("none/p.nvp"), path("work"), settings, hue).result.error, QStringLiteral("Documents folder not found!"));
    QDir().mkpath(path("none/Documents"));
    EXPECT_EQ(ImportNvivo(path("none/p.nvp"), path("work"), settings, hue).result.error, QStringLiteral("Nodes folder not found!"));
}

TEST(NodeReportRules, NormalisedTextColoursAndImageAreas) {
    // The form used for comparing: paragraph mark with its number, blanks, tabs, colons and all
    // the quote marks go, other characters such as the exclamation mark stay.
    EXPECT_EQ(OnlyAlpha2(QStringLiteral("\u00b612: It's a `test`: done\u2019\t!")), QStringLiteral("Itsatestdone!"));
    // Colours keep red in the lowest byte and blue in the highest, so hue 0 is 0x0000FF and hue
    // 240 is 0xFF0000. Hue 60 mixes red and green at AA each, darker than full yellow.
    EXPECT_EQ(NodeHueColor(0), 0x0000FF);
    EXPECT_EQ(NodeHueColor(60), 0x00AAAA);
    EXPECT_EQ(NodeHueColor(240), 0xFF0000);
    // The three words passed in are the headings in the report's language. Code and document are
    // the last parts of their paths, the lines of one reference are joined by a blank, and a
    // reference holding just a time span still counts as the second one.
    const NvivoNode n = ReadNodeReport({QStringLiteral("Name: A\\B"), QStringLiteral("<X\\Doc>"), QStringLiteral("Reference 1"),
                                        QStringLiteral("\u00b64: first"), QStringLiteral("second"), QStringLiteral("Reference 2"),
                                        QStringLiteral("[00:01 - 00:02]")},
                                       QStringLiteral("Name:"), QStringLiteral("Reference"), QStringLiteral("Description: "));
    EXPECT_EQ(n.path, QStringLiteral("A\\B"));
    ASSERT_EQ(n.references.size(), 2u);
    EXPECT_EQ(n.references[0].text, QStringLiteral("first second"));
    EXPECT_EQ(n.references[0].paragraph, 4);
    EXPECT_EQ(n.references[0].code, QStringLiteral("B"));
    EXPECT_EQ(n.references[0].document, QStringLiteral("Doc"));
}

}  // namespace

}  // namespace foreign_import_test
