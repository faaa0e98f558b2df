/*
 * Exports small projects to QDPX packages and checks the result by reading it back. A test writes
 * the options file, fills the case table, marks which binary fields hold documents or pictures,
 * and then exports; this order matters because the export takes its input from that state. The
 * package is reopened and its project.qde parsed into a plain tree, so the checks follow guids
 * from element to element instead of comparing XML text. The fixture keeps the opened package and
 * the raw XML of the latest export for checks that need file contents or exact bytes. A separate
 * test covers the mapping from document positions to plain-text positions on which the text
 * codings depend.
 */
#include "core/DataModuleFixture.h"

#include "codebook/Codebook.h"
#include "core/Encryp.h"
#include "core/KMiscNumbers.h"
#include "document/CodingNames.h"
#include "document/ImageAreas.h"
#include "document/ImageStore.h"
#include "exchange/hvImportXMLProject.h"
#include "platform/office/OfficePackage.h"
#include "platform/office/OfficeReaders.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "support/SchemaCheck.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace qdpx_export_test {

namespace {

// project.qde as a small tree, enough to follow references.
struct Node {
    QString name;
    // Keyed by qualified name, so a prefixed attribute keeps its prefix, while element names in
    // the tree are local names without one.
    std::map<QString, QString> attrs;
    QString text;
    std::vector<std::unique_ptr<Node>> children;
    // Non-owning link that lets parse() climb back at an end tag. It is null only on the nameless
    // root that parse() creates above the document element.
    const Node* parent = nullptr;

    // An absent attribute gives a null string, which compares equal to an empty one. Use has()
    // where the difference matters.
    QString attr(const char* a) const {
        const auto it = attrs.find(QString::fromLatin1(a));
        return it == attrs.end() ? QString() : it->second;
    }
    bool has(const char* a) const { return attrs.count(QString::fromLatin1(a)) > 0; }
    // Looks at direct children only and returns the first match, or null if there is none, so a
    // caller must check before dereferencing an optional element. The pointer belongs to the tree
    // and dies with its root.
    const Node* child(const char* n) const {
        for (const auto& c : children)
            if (c->name == QLatin1String(n)) return c.get();
        return nullptr;
    }
    // Direct children in document order, so an index into the result can stand for the element's
    // place in the file.
    std::vector<const Node*> all(const char* n) const {
        std::vector<const Node*> out;
        for (const auto& c : children)
            if (c->name == QLatin1String(n)) out.push_back(c.get());
        return out;
    }
    QStringList childNames() const {
        QStringList out;
        for (const auto& c : children) out << c->name;
        return out;
    }
    // Visits the node itself first, then its descendants in document order.
    void walk(const std::function<void(const Node&)>& f) const {
        f(*this);
        for (const auto& c : children) c->walk(f);
    }
};

// Builds the tree in one pass: a start tag adds a node under the current one and steps into it, an
// end tag steps back to the parent. The returned node is a nameless holder, so the document
// element is reached with child("Project"). On malformed XML the reader stops, the error text is
// set and the tree built so far is returned; on success the error string is left untouched.
std::unique_ptr<Node> parse(const QByteArray& xml, QString* error) {
    QXmlStreamReader r(xml);
    auto root = std::make_unique<Node>();
    Node* at = root.get();
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            auto n = std::make_unique<Node>();
            n->name = r.name().toString();
            for (const QXmlStreamAttribute& a : r.attributes()) n->attrs[a.qualifiedName().toString()] = a.value().toString();
            n->parent = at;
            // The address is taken before the move, since the unique_ptr is empty afterwards. The
            // node itself stays put when the children vector grows, so the raw pointer and the
            // children's parent links remain valid.
            Node* raw = n.get();
            at->children.push_back(std::move(n));
            at = raw;
        } else if (r.isEndElement()) {
            // The cast is sound because the nodes are created non-const here; only the parent link
            // is declared const.
            at = const_cast<Node*>(at->parent);
        } else if (r.isCharacters() && !r.isWhitespace()) {
            // Appended rather than assigned, because the reader may deliver one element's text in
            // several pieces. Pieces of pure whitespace, such as indentation, are skipped.
            at->text += r.text();
        }
    }
    if (r.hasError()) *error = r.errorString();
    return root;
}

const QString kRights = QStringLiteral("11111110111111111111");  // no "View other users' codings"

class QdpxExportTest : public kvtest::DataModuleTest {
protected:
    // The base class must run first, as it provides the data module used on the next line.
    void SetUp() override {
        DataModuleTest::SetUp();
        ASSERT_TRUE(dm->OpenSupDB());
    }

    // Builds the name under which a coding is stored, in a bookmark or in a picture area. The
    // parameter order differs from that of FormCodingName, which takes the date before the coder.
    // Without a memo the name stays bare, which the main test relies on when it expects no
    // NoteRef.
    static QString coding(const QString& code, const QString& coder, const QString& key, const QString& memo = {},
                          const QString& date = QStringLiteral("45123")) {
        QString name = MainUnit::FormCodingName(code, date, coder, key);
        if (!memo.isEmpty()) name = MainUnit::NameWithMemo(name, QStringLiteral("000"), memo);
        return name;
    }

    // A document of paragraphs whose codings cover ranges of the text as typed (positions
    // before any bookmark was put in).
    struct Span {
        QString name;
        // The end is exclusive: {0, 2} covers the characters at 0 and 1. A paragraph end counts as
        // one position here and a character outside the basic plane as two, unlike in the exported
        // positions.
        int start, end;
    };
    // Sets the bookmarks one after another. Each one puts a start and an end marker into the text
    // and so shifts what follows, which is why later spans are translated before they are
    // selected.
    static QByteArray document(const QString& text, const std::vector<Span>& spans) {
        richtext::RichText doc;
        doc.InsertText(text);
        std::vector<int> markers;  // where earlier bookmarks put markers, in typed positions
        // Turns a typed position into the current one by adding one for each marker at or before
        // it. In the main test, after a span {0, 2} the markers are 0 and 2, so the span {1, 7} is
        // selected from 2 to 9, with a length of 7. A marker at the same position counts as lying
        // before it.
        auto now = [&](int p) {
            int shifted = p;
            for (int m : markers) shifted += m <= p ? 1 : 0;
            return shifted;
        };
        for (const Span& s : spans) {
            doc.SetSelection(now(s.start), now(s.end) - now(s.start));
            EXPECT_TRUE(doc.BookmarkInput(s.name)) << s.name.toStdString();
            // Recorded in typed positions, not shifted ones, because now() compares them with
            // typed positions.
            markers.push_back(s.start);
            markers.push_back(s.end);
        }
        return doc.SaveToRtf();
    }

    // Stores a generated picture in the image table, adds the given area lines to those it already
    // has, and returns the reference that a case's image field holds.
    QString picture(const char* format, const std::vector<QString>& areas) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        // One pixel differs from the white ground, so a check on the exported bitmap can tell this
        // picture from a blank one of the same size.
        image.setPixelColor(3, 4, Qt::red);
        // The counter gives each picture of a test its own file name, for example pic1.png and
        // then pic2.jpeg.
        const QString file = path(QStringLiteral("pic%1.%2").arg(++pictures).arg(QString::fromLatin1(format).toLower()));
        EXPECT_TRUE(image.save(file, format));
        const QString reference = MMEditFrm::AppendMMFile(*dm->MMTable, file);
        // WriteAreas below is given no reference, so the table has to stand on this picture's
        // record first.
        MMEditFrm::LocateImage(*dm->MMTable, reference);
        QString text = MMEditFrm::ReadAreas(*dm->MMTable, reference);
        for (const QString& a : areas) text += QStringLiteral("\r\n") + a;
        MMEditFrm::WriteAreas(*dm->MMTable, text);
        return reference;
    }

    // Writes the project's options file with the sections the export draws on: the study's file
    // name and description, the codebook lines, and the coder list. With two empty lists it
    // describes a project without coders or codes.
    void options(const QStringList& coders, const QStringList& codes) {
        QString ini = QStringLiteral("[OPTIONS]\r\nPublic File Name=C:\\Studies\\Study \u00e9t\u00e9.hprj\r\n"
                                     "File desc=First line\u2020second line\r\n[CODES]\r\n");
        for (const QString& c : codes) ini += c + QStringLiteral("\r\n");
        // The value under Foreground is the number of coders, and the numbered entries that follow
        // start at 1. Both must agree with the list passed in.
        ini += QStringLiteral("[COLORS]\r\nForeground=%1\r\n").arg(coders.size());
        for (int i = 0; i < coders.size(); ++i)
            ini += QStringLiteral("Colour #%1=%2\r\n")
                       .arg(i + 1)
                       .arg(Encryp::EncryptW(coders[i] + QStringLiteral("/pw/11111111111111111111/255/"), Encryp::CoderListKey()));
        writeFile(QStringLiteral("KVDProj.LPJ"), ini.toUtf8());
    }

    // Gathers the export's input from the fixture's open tables and the options file. The tables
    // are passed as pointers and the lambda captures this, so the result must not outlive the
    // fixture.
    hvImportXML::QdpxProject project() {
        hvImportXML::QdpxProject p;
        p.table = &dm->Table1;
        p.imageTable = dm->MMTable;
        p.optionsFile = KMisc::LpjFile;
        p.userRights = kRights;
        p.currentUser = QStringLiteral("ann");
        // Reads whichever record the table stands on when it is called, so the name is right only
        // if the exporter calls it while on that case. Trimming takes off the blanks around the
        // field's value.
        p.caseDescription = [this] { return QStringLiteral("Case ") + dm->Table1.FieldByName("R3C_N0")->AsString().trimmed(); };
        return p;
    }

    // Exports and reads the package back: its members and the parsed project.qde.
    std::unique_ptr<Node> exportAndRead(bool inlineText = false) {
        const QString file = path(QStringLiteral("out.qdpx"));
        EXPECT_TRUE(hvImportXML::SaveProjectToQDPX(file, inlineText, project()));
        package = kv::office::OfficePackage::open(file);
        qde = package->read(QStringLiteral("project.qde"), 64 << 20);
        // Also written to disk because the schema check takes a file path.
        writeFile(QStringLiteral("project.qde"), qde);
        QString error;
        auto root = parse(qde, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return root;
    }

    // Every guid is unique and every reference names an element of the kind it must.
    static void expectReferencesResolve(const Node& root) {
        std::map<QString, QString> kindOf;
        root.walk([&](const Node& n) {
            if (!n.has("guid")) return;
            EXPECT_EQ(kindOf.count(n.attr("guid")), 0u) << "guid used twice: " << n.attr("guid").toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
                            .match(n.attr("guid"))
                            .hasMatch())
                << n.attr("guid").toStdString();
            kindOf[n.attr("guid")] = n.name;
        });
        const std::map<QString, QString> refKind = {
            {"VariableRef", "Variable"}, {"SourceRef", "TextSource|PictureSource"}, {"NoteRef", "Note"}, {"CodeRef", "Code"}};
        root.walk([&](const Node& n) {
            const auto it = refKind.find(n.name);
            if (it != refKind.end() && !n.attr("targetGUID").isEmpty()) {
                // An unknown guid yields an empty element name, which is in none of the lists, so
                // a dangling reference fails here just as one to the wrong kind does. A SourceRef
                // may name either of two kinds, hence the split.
                EXPECT_TRUE(it->second.split(u'|').contains(kindOf[n.attr("targetGUID")]))
                    << n.name.toStdString() << " -> " << n.attr("targetGUID").toStdString();
            }
            if (n.has("creatingUser")) {
                EXPECT_EQ(kindOf[n.attr("creatingUser")], QStringLiteral("User"));
            }
        });
    }

    int pictures = 0;
    std::unique_ptr<kv::office::OfficePackage> package;
    QByteArray qde;
};

// Two paragraphs "ab" and "cd" and their neighbours: positions count the plain text's characters, a
// paragraph end as CR LF, and nothing for bookmark or picture objects.
TEST(TextPositions, CountPlainTextCharactersWithParagraphEndsAsTwo) {
    richtext::RichText doc;
    doc.InsertText(QStringLiteral("ab\r\ncd"));
    EXPECT_EQ(hvImportXML::TextPositions(doc).PlainText(), QStringLiteral("ab\r\ncd\r\n"));
    // In the document a paragraph end takes one position, so "cd" starts at 3. In the plain text
    // CR LF takes two, so the same text is expected at 4 to 6.
    doc.SetSelection(3, 2);
    ASSERT_TRUE(doc.BookmarkInput(QStringLiteral("C:1&a%K")));
    // Set second but placed first in the text. Its markers push "cd" further along in the
    // document, while the plain-text range of "cd" must stay 4 to 6.
    doc.SetSelection(0, 1);
    ASSERT_TRUE(doc.BookmarkInput(QStringLiteral("A:1&a%J")));
    const hvImportXML::TextPositions pos(doc);
    EXPECT_EQ(pos.PlainText(), QStringLiteral("ab\r\ncd\r\n"));
    const struct {
        const char* name;
        int start, end;
    } cases[] = {{"C:1&a%K", 4, 6}, {"A:1&a%J", 0, 1}};
    for (const auto& c : cases) {
        bool found = false;
        for (const richtext::BookmarkSpan& s : doc.Bookmarks())
            if (s.name == QLatin1String(c.name)) {
                found = true;
                EXPECT_EQ(pos.GetUTF8Pos(s.textStart()), c.start) << c.name;
                EXPECT_EQ(pos.GetUTF8Pos(s.endMarker), c.end) << c.name;
            }
        EXPECT_TRUE(found) << c.name;
    }
    // Out of range positions stay on the text.
    EXPECT_EQ(pos.GetUTF8Pos(-5), 0);
    // The limit is the length of "ab\r\ncd\r\n": two letters and two line-end characters, twice,
    // which makes 8.
    EXPECT_EQ(pos.GetUTF8Pos(1000), 8);
}

// A project with users, a codebook, variables of every type, a document whose codings sit at
// the text's start and end, overlap, cross a paragraph and hold characters outside ASCII and
// outside the basic plane, a memo, a coder outside the list, a code outside the codebook, and
// two pictures with area codings of two coders.
TEST_F(QdpxExportTest, PackageHoldsEveryPartCrossReferencedWithPositionsOnTheCodedText) {
    // The leading backslash puts Joy and Fear one level below Feelings; the checks below expect
    // them as its children.
    options({QStringLiteral("ann"), QStringLiteral("bob")},
            {QStringLiteral("Feelings\t0\tAll feelings\t255"), QStringLiteral("\\Joy\tglad\u2020happy\t\t\t65280\t2\t\t"),
             QStringLiteral("\\Fear\t\t\t\t16711680\t2\t\t")});
    const QString text = QStringLiteral("ab\r\ncd \u00e9\u20ac\U0001F600x & <y>");
    const QString joy = coding("Joy", "ann", "K000000001");
    const QString fear = coding("Fear", "bob", "K000000002", QStringLiteral("why\u2020this"));
    const QString end = coding("Joy", "carl", "K000000003");
    // Made on another day: each coding keeps its own time, however many share one.
    const QString lost = coding("Gone", "ann", "K000000004", {}, QStringLiteral("45200"));
    // The typed text is 17 positions long, with the paragraph end at 2 and the character outside
    // the basic plane at 8 and 9. The spans thus cover "ab", "b" through "é" across the paragraph
    // end, the rest from "€", and "cd" inside the second span.
    const QByteArray doc1 = document(text, {{joy, 0, 2}, {fear, 1, 7}, {end, 7, 17}, {lost, 3, 5}});
    // Two coders mark the first picture, so the export by ann has one area to keep and one to
    // leave out.
    const QString png = picture("PNG", {QStringLiteral("[1,2,10,12] ") + coding("Fear", "bob", "K000000005"),
                                        QStringLiteral("[3,4,20,25] ") + coding("Joy", "ann", "K000000006")});
    const QString jpeg = picture("JPEG", {});
    // The second case is filled with the different forms of a missing value: null, the integer
    // marker and the floating-point marker. Its OK field is false, which is a real value and must
    // not be taken for a missing one.
    makeCases("R3C_N0,C,10;NAME,NVARCHAR,20,0,NULL;AGE,INTEGER,4,NULL;SEX,INTEGER,4,NULL;SCORE,DOUBLE,10,2,NULL;"
              "OK,LOGICAL,1,NULL;BORN,DATE,8,NULL;SEEN,TIMESTAMP,8,NULL;TEXT,BINARY,10,NULL;PIC,BINARY,10,NULL",
              {{"K1", QStringLiteral("Zo\u00eb \"Z\""), 34, 1, 3.5, true, QDate(1990, 2, 3),
                QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)), doc1, png.toUtf8()},
               {"K2", QVariant(), KMisc::MissingInt, QVariant(), KMisc::SysMiss, false, QVariant(), QVariant(), QVariant(),
                jpeg.toUtf8()}});
    // Must come before the export: these calls set TEXT apart as a document and PIC as a picture,
    // both being plain binary fields in the table definition.
    KMisc::SetAsDocument("TEXT", QString());
    KMisc::SetAsImage("PIC", QString());
    KMisc::GetVar("SEX")->ValueLabel = {"1 = 'Female'", "2 = 'Male'"};
    KMisc::GetVar("AGE")->Description = QStringLiteral("Age in years");
    // Standing on the last record makes two things visible: the export has to start again from the
    // first case, and it has to return to this record when it is done.
    dm->Table1.Last();
    const quint32 current = dm->Table1.AdsGetRecordNum();

    const auto root = exportAndRead();
    EXPECT_EQ(dm->Table1.AdsGetRecordNum(), current);
    const Node* p = root->child("Project");
    ASSERT_TRUE(p);
    // Checked on the raw bytes because a namespace-aware reader does not report xmlns declarations
    // as attributes, so they are absent from the tree.
    EXPECT_TRUE(qde.contains("<Project xmlns=\"urn:QDA-XML:project:1.0\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                             "xsi:schemaLocation=\"urn:QDA-XML:project:1.0 "));
    EXPECT_EQ(p->attr("name"), QStringLiteral("Study \u00e9t\u00e9"));
    EXPECT_TRUE(p->attr("origin").startsWith(QStringLiteral("Korvadel ")));
    EXPECT_TRUE(QDateTime::fromString(p->attr("creationDateTime"), Qt::ISODate).isValid());
    // The order is part of the check, as the schema validated below is given the elements in this
    // sequence.
    EXPECT_EQ(p->childNames(), QStringList({"Users", "CodeBook", "Variables", "Cases", "Sources", "Notes", "Description"}));
    EXPECT_EQ(p->child("Description")->text, QStringLiteral("First line\u2020second line"));
    expectReferencesResolve(*root);
    KV_EXPECT_SCHEMA_VALID(path("project.qde"), QStringLiteral("refi-qda/Project.xsd"));

    // Users: the coder list; the default administrator joins it for coders outside the list.
    QStringList users;
    std::map<QString, QString> userGuid;
    for (const Node* u : p->child("Users")->all("User")) {
        users << u->attr("name");
        userGuid[u->attr("name")] = u->attr("guid");
    }
    // The coder carl signs one of the codings but is not in the coder list, which is what brings
    // in Admin.
    EXPECT_EQ(users, QStringList({"ann", "bob", "Admin"}));

    // The codebook is the codebook writer's.
    const Node* feelings = p->child("CodeBook")->child("Codes")->child("Code");
    ASSERT_TRUE(feelings);
    EXPECT_EQ(feelings->attr("isCodable"), QStringLiteral("false"));
    std::map<QString, QString> codeGuid;
    for (const Node* c : feelings->all("Code")) codeGuid[c->attr("name")] = c->attr("guid");
    ASSERT_EQ(codeGuid.size(), 2u);
    const std::vector<const Node*> tops = p->child("CodeBook")->child("Codes")->all("Code");
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[1]->attr("name"), QStringLiteral("Codes not in the codebook"));
    ASSERT_EQ(tops[1]->all("Code").size(), 1u);
    codeGuid["Gone"] = tops[1]->all("Code")[0]->attr("guid");
    EXPECT_EQ(tops[1]->all("Code")[0]->attr("name"), QStringLiteral("Gone"));

    // Variables: one per variable but the document and image ones, then SOURCEROLE.
    std::map<QString, const Node*> var;
    QStringList varNames;
    for (const Node* v : p->child("Variables")->all("Variable")) {
        var[v->attr("name")] = v;
        varNames << v->attr("name") + u'/' + v->attr("typeOfVariable");
    }
    // SEX is an integer field but appears as Text because it has value labels; AGE has none and
    // stays Integer.
    EXPECT_EQ(varNames, QStringList({"R3C_N0/Text", "NAME/Text", "AGE/Integer", "SEX/Text", "SCORE/Float", "OK/Boolean",
                                     "BORN/Date", "SEEN/DateTime", "SOURCEROLE/Text"}));
    EXPECT_EQ(var["AGE"]->child("Description")->text, QStringLiteral("Age in years"));
    ASSERT_TRUE(var["NAME"]->child("Description"));  // written even when empty
    EXPECT_FALSE(var["SOURCEROLE"]->child("Description"));

    // Cases: values by type; a missing or empty value has no value element.
    const std::vector<const Node*> cases = p->child("Cases")->all("Case");
    ASSERT_EQ(cases.size(), 2u);
    EXPECT_EQ(cases[0]->attr("name"), QStringLiteral("Case K1"));
    // Maps each variable's name to "element=text", going from the reference's guid back to the
    // name. The first child is the VariableRef and the second, if there is one, the value element;
    // without it the entry is an empty string, so a missing value still shows up as a key.
    auto values = [&](const Node* c) {
        std::map<QString, QString> out;
        for (const Node* vv : c->all("VariableValue")) {
            QString name;
            for (const auto& [n, node] : var)
                if (node->attr("guid") == vv->child("VariableRef")->attr("targetGUID")) name = n;
            out[name] = vv->children.size() > 1 ? vv->children[1]->name + u'=' + vv->children[1]->text : QString();
        }
        return out;
    };
    const std::map<QString, QString> first = values(cases[0]);
    EXPECT_EQ(first.at("NAME"), QStringLiteral("TextValue=Zo\u00eb \"Z\""));
    EXPECT_EQ(first.at("AGE"), QStringLiteral("IntegerValue=34"));
    EXPECT_EQ(first.at("SEX"), QStringLiteral("TextValue=Female"));
    EXPECT_EQ(first.at("SCORE"), QStringLiteral("FloatValue=3.5"));
    EXPECT_EQ(first.at("OK"), QStringLiteral("BooleanValue=true"));
    EXPECT_EQ(first.at("BORN"), QStringLiteral("DateValue=1990-02-03"));
    EXPECT_EQ(QDateTime::fromString(first.at("SEEN").section(u'=', 1), Qt::ISODate),
              QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
    const std::map<QString, QString> second = values(cases[1]);
    // The eight are the variables listed above without SOURCEROLE, which is given on the sources
    // and not on the cases.
    EXPECT_EQ(second.size(), 8u);
    for (const char* empty : {"NAME", "AGE", "SEX", "SCORE", "BORN", "SEEN"}) EXPECT_EQ(second.at(empty), QString()) << empty;
    EXPECT_EQ(second.at("OK"), QStringLiteral("BooleanValue=false"));
    // The first case has its document and picture, the second only its picture.
    EXPECT_EQ(cases[0]->all("SourceRef").size(), 2u);
    EXPECT_EQ(cases[1]->all("SourceRef").size(), 1u);

    // The text source: a plain-text file and a rich-text copy without codings.
    const Node* sources = p->child("Sources");
    const std::vector<const Node*> texts = sources->all("TextSource");
    ASSERT_EQ(texts.size(), 1u);
    const Node* ts = texts[0];
    EXPECT_EQ(ts->attr("richTextPath"), QStringLiteral("internal://") + ts->attr("guid") + QStringLiteral(".docx"));
    ASSERT_TRUE(ts->attr("plainTextPath").startsWith(QStringLiteral("internal://")));
    const QString plainMember = QStringLiteral("Sources/") + ts->attr("plainTextPath").mid(11);
    const QByteArray plainBytes = package->read(plainMember, 1 << 20);
    // Tested on the bytes, before decoding. A byte order mark would put an extra character in
    // front of position 0.
    EXPECT_FALSE(plainBytes.startsWith("\xEF\xBB\xBF"));
    const QString plain = QString::fromUtf8(plainBytes);
    // The last paragraph is closed with CR LF too, although the typed text ends without one.
    EXPECT_EQ(plain, text + QStringLiteral("\r\n"));
    const QString docxMember = QStringLiteral("Sources/") + ts->attr("guid") + QStringLiteral(".docx");
    ASSERT_TRUE(package->contains(docxMember));
    {
        // The block's end closes the file and so flushes it, before it is opened again by path
        // below.
        QFile out(path("copy.docx"));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(package->read(docxMember, 1 << 20));
    }
    EXPECT_FALSE(kv::office::OfficePackage::open(path("copy.docx"))->read("word/document.xml", 1 << 20).contains("bookmark"));
    QTextDocument back;
    kv::office::ReadDocx(path("copy.docx"), &back);
    EXPECT_EQ(back.toPlainText(), QStringLiteral("ab\ncd \u00e9\u20ac\U0001F600x & <y>"));

    // Each selection's range of the plain text is the text the coding covered.
    const std::map<QString, std::pair<QString, QString>> expected = {
        // key: coded text, coder credited (the day it was made: below)
        {"K000000001", {"ab", "ann"}},
        {"K000000002", {QStringLiteral("b\r\ncd \u00e9"), "bob"}},
        {"K000000003", {QStringLiteral("\u20ac\U0001F600x & <y>"), "Admin"}},
        {"K000000004", {"cd", "ann"}},
    };
    const std::vector<const Node*> selections = ts->all("PlainTextSelection");
    // Codings by bob and carl are expected here as well, although the exporting user lacks the
    // right to see them; in this test that right narrows down the picture areas.
    ASSERT_EQ(selections.size(), expected.size());
    const Node* notes = p->child("Notes");
    ASSERT_TRUE(notes);
    // Positions count characters (code points), as the standard says, not UTF-16 units.
    const QList<uint> points = plain.toUcs4();
    for (const Node* sel : selections) {
        const int start = sel->attr("startPosition").toInt();
        const int stop = sel->attr("endPosition").toInt();
        const QList<uint> part = points.mid(start, stop - start);
        const QString covered = QString::fromUcs4(reinterpret_cast<const char32_t*>(part.constData()), part.size());
        const Node* c = sel->child("Coding");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->attr("creatingUser"), sel->attr("creatingUser"));
        EXPECT_EQ(c->attr("creationDateTime"), sel->attr("creationDateTime"));
        EXPECT_EQ(QDateTime::fromString(sel->attr("creationDateTime"), Qt::ISODate).date(),
                  kv::rt::DateTimeToQDate(covered == QStringLiteral("cd") ? 45200 : 45123))
            << covered.toStdString();
        bool matched = false;
        // The four coded texts differ from one another, so the covered text alone tells which
        // coding a selection came from. A range that is off by one matches none of them and fails
        // at the matched check.
        for (const auto& [key, want] : expected)
            if (covered == want.first) {
                matched = true;
                EXPECT_EQ(sel->attr("creatingUser"), userGuid[want.second]) << key.toStdString();
                const QString codeRef = c->child("CodeRef")->attr("targetGUID");
                EXPECT_FALSE(codeRef.isEmpty());
                // A code no longer in the codebook comes back under a category of its own.
                if (key == QLatin1String("K000000004")) {
                    EXPECT_EQ(codeRef, codeGuid["Gone"]);
                }
                if (key == QLatin1String("K000000002")) {
                    ASSERT_TRUE(c->child("NoteRef"));
                    EXPECT_EQ(c->child("CodeRef")->attr("targetGUID"), codeGuid["Fear"]);
                    const Node* note = notes->all("Note").at(0);
                    EXPECT_EQ(c->child("NoteRef")->attr("targetGUID"), note->attr("guid"));
                    // The dagger in a memo comes out as a line break, whereas in the project
                    // description above it is expected unchanged.
                    EXPECT_EQ(note->child("PlainTextContent")->text, QStringLiteral("why\nthis"));
                } else {
                    EXPECT_FALSE(c->child("NoteRef"));
                }
            }
        EXPECT_TRUE(matched) << covered.toStdString();
    }
    // The source's last child records the name of the variable it was taken from, which links the
    // file back to its field through SOURCEROLE.
    const Node* role = ts->children.back().get();
    EXPECT_EQ(role->name, QStringLiteral("VariableValue"));
    EXPECT_EQ(role->child("VariableRef")->attr("targetGUID"), var["SOURCEROLE"]->attr("guid"));
    EXPECT_EQ(role->child("TextValue")->text, QStringLiteral("TEXT"));

    // Pictures: PNG-made bitmap as ".png", JPEG unchanged as ".jpeg"; only the areas of the
    // exporting coder, who may not see other coders' codings.
    const std::vector<const Node*> pics = sources->all("PictureSource");
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[0]->attr("path"), QStringLiteral("internal://") + pics[0]->attr("guid") + QStringLiteral(".png"));
    const QImage shown = QImage::fromData(package->read(QStringLiteral("Sources/") + pics[0]->attr("path").mid(11), 1 << 20), "PNG");
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(40, 30));
    // The red pixel shows that the content survived the conversion, not just the size.
    EXPECT_EQ(shown.pixelColor(3, 4), QColor(Qt::red));
    const std::vector<const Node*> areas = pics[0]->all("PictureSelection");
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(QStringList({areas[0]->attr("firstX"), areas[0]->attr("firstY"), areas[0]->attr("secondX"), areas[0]->attr("secondY")}),
              QStringList({"3", "4", "20", "25"}));
    EXPECT_EQ(areas[0]->attr("creatingUser"), userGuid["ann"]);
    EXPECT_EQ(areas[0]->child("Coding")->child("CodeRef")->attr("targetGUID"), codeGuid["Joy"]);
    EXPECT_EQ(pics[0]->children.back()->child("TextValue")->text, QStringLiteral("PIC"));
    EXPECT_EQ(pics[1]->attr("path"), QStringLiteral("internal://") + pics[1]->attr("guid") + QStringLiteral(".jpeg"));
    // CurrentContent reads the record the table stands on, so it must be moved to the JPEG first.
    // The comparison is byte for byte, which a re-encoded picture would not pass.
    MMEditFrm::LocateImage(*dm->MMTable, jpeg);
    EXPECT_EQ(package->read(QStringLiteral("Sources/") + pics[1]->attr("path").mid(11), 1 << 20),
              MMEditFrm::CurrentContent(*dm->MMTable));

    // Every member is named in the project, and the archive passes a reader of its own.
    for (const QString& m : package->members())
        if (m != QLatin1String("project.qde")) {
            // Dropping the 8 characters of "Sources/" leaves the bare file name, which has to
            // occur in the project's paths; a member without a mention would be an orphan.
            EXPECT_TRUE(QString::fromUtf8(qde).contains(m.mid(8))) << m.toStdString();
        }
    // Needs the unzip program on the machine. If it cannot be started or does not finish within a
    // minute, the assertion below fails.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), path("out.qdpx")});
    ASSERT_TRUE(unzip.waitForFinished(60000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

// Inline text mode, and a project with nothing in it: no coder list, no codebook, no cases.
TEST_F(QdpxExportTest, InlineTextAndAnEmptyProject) {
    options({}, {});
    // The paragraph end sits at 3, so the span from 4 to 7 is "two". The inline text ends its
    // paragraphs in a single LF, so the exported range is expected to be 4 to 7 as well; with CR
    // LF it would be 5 to 8.
    makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL", {{"K1", document(QStringLiteral("one\r\ntwo"), {{coding("X", "Admin", "K000000009"), 4, 7}})}});
    KMisc::SetAsDocument("TEXT", QString());
    {
        const auto root = exportAndRead(true);
        const Node* p = root->child("Project");
        const Node* ts = p->child("Sources")->child("TextSource");
        ASSERT_TRUE(ts);
        EXPECT_FALSE(ts->has("plainTextPath"));
        ASSERT_TRUE(ts->child("PlainTextContent"));
        const QString content = ts->child("PlainTextContent")->text;
        // Inside the document a paragraph ends in LF, as every reader sees it (CR LF would
        // come back as LF and shift the positions).
        EXPECT_EQ(content, QStringLiteral("one\ntwo\n"));
        const Node* sel = ts->child("PlainTextSelection");
        EXPECT_EQ(content.mid(sel->attr("startPosition").toInt(),
                              sel->attr("endPosition").toInt() - sel->attr("startPosition").toInt()),
                  QStringLiteral("two"));
        // A project without coder list has the default administrator as its one user.
        const std::vector<const Node*> users = p->child("Users")->all("User");
        ASSERT_EQ(users.size(), 1u);
        EXPECT_EQ(users[0]->attr("name"), QStringLiteral("Admin"));
        EXPECT_EQ(sel->attr("creatingUser"), users[0]->attr("guid"));
        // With the text inside the project there is neither a plain-text file nor a rich-text copy
        // in the package.
        EXPECT_EQ(package->members(), QStringList{QStringLiteral("project.qde")});
        KV_EXPECT_SCHEMA_VALID(path("project.qde"), QStringLiteral("refi-qda/Project.xsd"));
    }

    // The loop has no Next(): it depends on Delete() moving the table on until the end is reached.
    dm->Table1.First();
    while (!dm->Table1.Eof()) dm->Table1.Delete();
    const auto root = exportAndRead();
    const Node* p = root->child("Project");
    // No "Cases" without a case: the standard's element holds at least one.
    EXPECT_EQ(p->childNames(), QStringList({"Users", "Variables", "Description"}));
    KV_EXPECT_SCHEMA_VALID(path("project.qde"), QStringLiteral("refi-qda/Project.xsd"));
    expectReferencesResolve(*root);
}

// A target that cannot be written raises and leaves nothing behind; one that can replaces the
// old file whole.
TEST_F(QdpxExportTest, AFailedWriteLeavesNothingAndASuccessfulOneReplacesTheOldFile) {
    options({}, {});
    makeCases("R3C_N0,C,10;TEXT,BINARY,10,NULL", {{"K1", document(QStringLiteral("one"), {})}});
    KMisc::SetAsDocument("TEXT", QString());
    EXPECT_THROW(hvImportXML::SaveProjectToQDPX(path("missing/folder/out.qdpx"), false, project()), std::exception);
    // A folder in the file's place cannot be replaced.
    QDir().mkpath(path("taken.qdpx/inside"));
    EXPECT_THROW(hvImportXML::SaveProjectToQDPX(path("taken.qdpx"), false, project()), std::exception);
    EXPECT_TRUE(QFileInfo(path("taken.qdpx/inside")).isDir());
    // Files named .zip-* would be leftovers of an unfinished write. The Hidden flag is needed
    // because names starting with a dot count as hidden on Unix-like systems and would otherwise
    // not be listed.
    EXPECT_TRUE(QDir(path()).entryList({QStringLiteral(".zip-*")}, QDir::Files | QDir::Hidden).isEmpty());

    // The old content is not a zip archive, so finding project.qde in the file afterwards shows
    // that it was replaced.
    writeFile(QStringLiteral("kept.qdpx"), "old");
    EXPECT_TRUE(hvImportXML::SaveProjectToQDPX(path("kept.qdpx"), false, project()));
    EXPECT_TRUE(kv::office::OfficePackage::open(path("kept.qdpx"))->contains(QStringLiteral("project.qde")));
    EXPECT_TRUE(QDir(path()).entryList({QStringLiteral(".zip-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

}  // namespace

}  // namespace qdpx_export_test
