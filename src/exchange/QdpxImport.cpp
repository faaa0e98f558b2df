/*
 * Turns a REFI-QDA package into a new project: the package is unpacked into a temporary folder,
 * its XML is read into an InProject, and from that a case table and an options file are written to
 * the work folder. ImportQDPXfile drives this; Builder turns GUID references into coding names,
 * and SelectionPlacer carries text positions over to the converted document. Pictures are merely
 * noted in the result, so StoreQdpxPictures has to follow with the open table, while the result
 * still holds the temporary folder. Sources and codings that could not be taken over gather in the
 * result's lists, which Report() turns into text.
 */
#include "exchange/QdpxImport.h"

#include "codebook/hvImportXML.h"
#include "core/Encryp.h"
#include "core/KMiscEncoding.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "core/hvSystemUtils.h"
#include "document/CodingCommands.h"
#include "document/CodingNames.h"
#include "document/ImageStore.h"
#include "platform/runtime/XmlLimits.h"
#include "import/documents/DocumentConversion.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/office/OfficePackage.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/DateTime.h"
#include "platform/runtime/FormatSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <map>

namespace hvImportXML {

namespace {

// Stands for a line break in a value that must stay on one line of the options file; see noBreaks.
const QChar kMark = QChar(0x2020);

// One code applied to one selection, with the GUIDs as the XML spells them; lookups pass them
// through GuidKey first.
struct InCoding {
    QString codeGuid, noteGuid, user, created;
    // -1 means missing or not a number. Text uses a and b, counted in code points with b
    // exclusive; a picture has its first corner in a and b, its second in c and d.
    qint64 a = -1, b = -1, c = -1, d = -1;  // start and end, or the area's corners
};

struct InSource {
    QChar kind;  // T text, P PDF, I picture, A audio, V video, U other
    QString guid, name, path, plainTextPath, plainContent;
    // Tells an empty inline text from none at all: when set, the inline text is used before any
    // plain text file, even if it is empty.
    bool hasPlainContent = false;
    std::vector<InCoding> codings;
};

// Filled by readProject and then only read. Builder keeps a reference to it, so it must outlive
// the Builder.
struct InProject {
    QHash<QString, QString> users;  // guid key -> name
    // May hold the same name twice; coderLines drops the repeats.
    QStringList userNames;          // in document order
    ThvCode codebook;               // the read codebook under its extra top category
    bool hasCodebook = false;
    QHash<QString, QString> codeNames;  // guid key -> the code that takes its codings
    QHash<QString, QString> notes;      // guid key -> text
    std::vector<InSource> sources;
    QString description;
};

// Counted characters (see the header): the same rule on both sides of the placement.
bool countedPlain(char32_t c) {
    // A line feed counts, a carriage return or tab does not: "a", CR, LF, tab, "b" gives 3 counted
    // characters.
    return c == u'\n' || c >= 0x20;
}

QString attr(const QXmlStreamReader& xml, const char* name) {
    return xml.attributes().value(QLatin1String(name)).toString();
}

// A missing or malformed attribute becomes -1, which the later range tests reject, while 0 stays a
// valid position.
qint64 number(const QXmlStreamReader& xml, const char* name) {
    bool ok = false;
    const qint64 v = xml.attributes().value(QLatin1String(name)).toLongLong(&ok);
    return ok ? v : -1;
}

// A selection's codings: the Coding children (each with its CodeRef and NoteRef), the
// selection's own NoteRef standing in for codings without one.
void readSelection(QXmlStreamReader& xml, InSource& source, bool picture) {
    // The positions, user and date belong to the selection, so they are read once and copied into
    // each of its codings.
    InCoding base;
    base.user = attr(xml, "creatingUser");
    base.created = attr(xml, "creationDateTime");
    if (picture) {
        base.a = number(xml, "firstX");
        base.b = number(xml, "firstY");
        base.c = number(xml, "secondX");
        base.d = number(xml, "secondY");
    } else {
        base.a = number(xml, "startPosition");
        base.b = number(xml, "endPosition");
    }
    std::vector<InCoding> found;
    QString selectionNote;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Coding")) {
            InCoding c = base;
            const QString user = attr(xml, "creatingUser");
            // The selection's user wins; the coding's own user fills in only where the selection
            // names none.
            if (!user.isEmpty() && c.user.isEmpty()) c.user = user;
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("CodeRef")) c.codeGuid = attr(xml, "targetGUID");
                else if (xml.name() == QLatin1String("NoteRef")) c.noteGuid = attr(xml, "targetGUID");
                // Needed even for an empty element: it consumes the end tag. Otherwise the next
                // readNextStartElement would stop at that end tag, and a NoteRef after the CodeRef
                // would be lost.
                xml.skipCurrentElement();
            }
            found.push_back(c);
        } else if (xml.name() == QLatin1String("NoteRef")) {
            selectionNote = attr(xml, "targetGUID");
            xml.skipCurrentElement();
        } else {
            xml.skipCurrentElement();
        }
    }
    // The selection's note is handed out only now because its NoteRef may follow the codings. A
    // selection without a Coding child adds nothing.
    for (InCoding& c : found) {
        if (c.noteGuid.isEmpty()) c.noteGuid = selectionNote;
        source.codings.push_back(std::move(c));
    }
}

// Expects the reader on the source's start tag and leaves it on the matching end tag. Selections
// are read for text and picture sources alone; those of other kinds are skipped, so a PDF becomes
// a document without codings.
void readSource(QXmlStreamReader& xml, InProject& p) {
    InSource s;
    const auto name = xml.name();
    s.kind = name == QLatin1String("TextSource")      ? u'T'
             : name == QLatin1String("PDFSource")     ? u'P'
             : name == QLatin1String("PictureSource") ? u'I'
             : name == QLatin1String("AudioSource")   ? u'A'
             : name == QLatin1String("VideoSource")   ? u'V'
                                                      : u'U';
    s.guid = attr(xml, "guid");
    s.name = attr(xml, "name");
    s.path = attr(xml, s.kind == u'T' ? "richTextPath" : "path");
    s.plainTextPath = attr(xml, "plainTextPath");
    // An older form of our own export carried the inline text as an attribute.
    if (xml.attributes().hasAttribute(QLatin1String("plainTextContent"))) {
        s.plainContent = attr(xml, "plainTextContent");
        s.hasPlainContent = true;
    }
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("PlainTextContent") && s.kind == u'T') {
            // A child element replaces text taken from the attribute form above.
            s.plainContent = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            s.hasPlainContent = true;
        } else if (xml.name() == QLatin1String("PlainTextSelection") && s.kind == u'T') {
            readSelection(xml, s, false);
        } else if (xml.name() == QLatin1String("PictureSelection") && s.kind == u'I') {
            readSelection(xml, s, true);
        } else {
            xml.skipCurrentElement();
        }
    }
    p.sources.push_back(std::move(s));
}

// Reads project.qde; false with error for a document that is damaged or past the limits.
bool readProject(const QString& file, InProject& p, QString& error) {
    QFile f(file);
    // Tested before any parsing. A file that does not exist has size 0 here and is reported by the
    // open below.
    if (f.size() > kMaxProjectDocumentBytes) {
        error = QStringLiteral("The project document is larger than %1 MB.").arg(kMaxProjectDocumentBytes >> 20);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot read ") + QFileInfo(file).fileName();
        return false;
    }
    if (!kv::rt::XmlAttributesBounded(f, error)) return false;
    QXmlStreamReader xml(&f);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Project")) {
        // A parse error and a well-formed document with another root element both end here;
        // hasError tells them apart.
        error = xml.hasError() ? QStringLiteral("The project document is damaged: ") + xml.errorString()
                               : QStringLiteral("The package holds no REFI-QDA project.");
        return false;
    }
    p.codebook.SetName(QStringLiteral("Codebook"));
    while (xml.readNextStartElement()) {
        const auto name = xml.name();
        if (name == QLatin1String("Users")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("User")) {
                    const QString guid = attr(xml, "guid");
                    QString userName = attr(xml, "name");
                    // The number is the user's place in the list: a nameless user after two others
                    // becomes "User3".
                    if (userName.trimmed().isEmpty()) userName = QStringLiteral("User%1").arg(p.userNames.size() + 1);
                    // A coder's name cannot hold the characters that separate a coding's parts.
                    for (QChar& c : userName)
                        if (MainUnit::CoderNameForbidden().contains(c) || c.category() == QChar::Other_Control) c = u'_';
                    userName = userName.left(100);
                    // With a repeated GUID the later name wins here, whereas for notes further
                    // down the first one stays.
                    p.users.insert(GuidKey(guid), userName);
                    p.userNames << userName;
                }
                xml.skipCurrentElement();
            }
        } else if (name == QLatin1String("CodeBook")) {
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Codes")) {
                    // Fills the code tree and, in the same pass, the GUID table that Builder later
                    // uses to name codings.
                    if (!ReadCodes(xml, p.codebook, &p.codeNames, &error)) return false;
                    p.hasCodebook = true;
                } else {
                    xml.skipCurrentElement();
                }
            }
        } else if (name == QLatin1String("Sources")) {
            while (xml.readNextStartElement()) {
                // Tested before reading a source, so exactly kMaxSources are accepted and the next
                // one fails the import.
                if (int(p.sources.size()) >= kMaxSources) {
                    error = QStringLiteral("The project holds more than %1 sources.").arg(kMaxSources);
                    return false;
                }
                readSource(xml, p);
            }
        } else if (name == QLatin1String("Notes")) {
            while (xml.readNextStartElement()) {
                if (xml.name() != QLatin1String("Note")) {
                    xml.skipCurrentElement();
                    continue;
                }
                const QString guid = GuidKey(attr(xml, "guid"));
                QString text;
                // The first non-empty plain text is the note's text; further content is skipped.
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("PlainTextContent") && text.isEmpty())
                        text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                    else
                        xml.skipCurrentElement();
                }
                if (!p.notes.contains(guid)) p.notes.insert(guid, text);
            }
        } else if (name == QLatin1String("Description")) {
            p.description = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else {
            // Cases, variables, links, sets and graphs are not taken over.
            xml.skipCurrentElement();
        }
    }
    // The loops above end on a parse error just as they do on an end tag, so a document cut off
    // halfway looks finished until this test.
    if (xml.hasError()) {
        error = QStringLiteral("The project document is damaged: ") + xml.errorString();
        return false;
    }
    return true;
}

// The file a source's path names inside the unpacked package, or empty: "internal://" names the
// package's sources folder; a relative path is looked for there and at the package's top. An
// absolute path, another scheme or a path leaving the package names nothing, so that no file
// outside the package is read into the project.
QString resolve(const QString& packageFolder, const QString& path) {
    if (path.trimmed().isEmpty()) return {};
    QString rel = path.trimmed();
    rel.replace(u'\\', u'/');
    bool internal = false;
    if (rel.startsWith(QLatin1String("internal://"), Qt::CaseInsensitive)) {
        rel = rel.mid(11);
        internal = true;
    }
    // Comes after the backslashes are turned and the prefix is cut, so the text judged is the very
    // text joined to a folder below.
    if (!kv::office::IsSafeMemberName(rel) || rel.contains(QLatin1String("://"))) return {};
    const QDir root(packageFolder);
    const QString canonicalRoot = root.canonicalPath();
    QStringList candidates;
    // The folder is found by listing because its case may differ, which matters on a file system
    // that tells "sources" from "Sources".
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (folder.compare(QLatin1String("Sources"), Qt::CaseInsensitive) == 0) candidates << folder + u'/' + rel;
    if (!internal) candidates << rel;
    for (const QString& c : candidates) {
        const QFileInfo info(root.filePath(c));
        if (!info.isFile() || info.isSymLink()) continue;
        const QString canonical = info.canonicalFilePath();
        // isSymLink looks at the last part of the path only; the canonical path also resolves
        // linked folders on the way. The added slash keeps a root "/tmp/qdpx-ab" from matching
        // "/tmp/qdpx-abc/x".
        if (canonical.startsWith(canonicalRoot + u'/')) return canonical;
    }
    return {};
}

// A file that cannot be opened gives the same empty text as an empty file. The byte order mark
// must not reach the text, as U+FEFF would be counted and shift the positions by one.
QString readUtf8File(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// Days since 1899-12-30 with the day's fraction, as a coding's name carries its date.
QString dayText(const QString& xmlDateTime) {
    // Noon of 1 January 2024, local time, gives "45292.5" with a point as decimal separator. A
    // missing or unreadable date falls back to the current time, so a coding always carries one.
    QDateTime when = QDateTime::fromString(xmlDateTime.trimmed(), Qt::ISODateWithMs);
    if (!when.isValid()) when = QDateTime::fromString(xmlDateTime.trimmed(), Qt::ISODate);
    if (!when.isValid()) when = QDateTime::currentDateTime();
    const double day = kv::rt::QDateTimeToDateTime(when.toLocalTime());
    // Six decimals resolve about a tenth of a second. The point stops the trimming of zeros, so
    // "45290.000000" becomes "45290" and keeps its own last zero.
    QString text = QString::number(day, 'f', 6);
    while (text.endsWith(u'0')) text.chop(1);
    if (text.endsWith(u'.')) text.chop(1);
    // Done last, because the trimming above looks for a point.
    text.replace(u'.', kv::rt::SystemFormatSettings().DecimalSeparator);
    return text;
}

// Makes documents, area lines and coding names from the read project. It changes nothing in the
// project; counts and messages go into the result passed in.
class Builder {
public:
    Builder(const InProject& p, const QString& folder) : p_(p), folder_(folder) {}

    // To be asked before codingName, which does not check the code itself. A code whose name is
    // blank counts as unknown.
    bool knownCode(const InCoding& c) const {
        return !p_.codeNames.value(GuidKey(c.codeGuid)).trimmed().isEmpty();
    }

    QString codingName(const InCoding& c) const {
        QString code = p_.codeNames.value(GuidKey(c.codeGuid));
        QString user = p_.users.value(GuidKey(c.user));
        // A coding without a user, or with one the package does not list, goes to the
        // administrator.
        if (user.isEmpty()) user = MainUnit::DefaultAdministratorName();
        QString name = MainUnit::FormCodingName(code, dayText(c.created), user, KMisc::RandomKey());
        const QString note = p_.notes.value(GuidKey(c.noteGuid));
        // A blank note leaves the name without a memo part.
        if (!note.trimmed().isEmpty()) {
            const QStringList memo{note};
            name = MainUnit::NameWithMemo(name, MainUnit::MemoDigits(memo), MainUnit::EncodeMemo(memo));
        }
        return name;
    }

    // The text source's document with its codings as bookmarks; false when the source has no
    // readable text.
    // found tells whether the package holds a file of the source.
    bool textDocument(const InSource& s, const QString& display, richtext::RichText& editor, QdpxImportResult& r,
                      bool& found) const {
        // The rich file supplies the formatted document, while the plain text supplies the
        // characters that the codings' positions count. Both are therefore sought even when the
        // rich file loads.
        const QString rich = resolve(folder_, s.path);
        const QString plainFile = resolve(folder_, s.plainTextPath);
        found = s.hasPlainContent || !rich.isEmpty() || !plainFile.isEmpty();
        QString plain;
        bool havePlain = false;
        // Inline text comes before the plain text file, matching the order in which found is
        // decided.
        if (s.hasPlainContent) {
            plain = s.plainContent;
            havePlain = true;
        } else if (!plainFile.isEmpty()) {
            plain = readUtf8File(plainFile);
            havePlain = true;
        }
        bool loaded = false;
        if (!rich.isEmpty()) {
            try {
                loaded = ImportDocFrm::ConvertDocFileWith(editor, rich, false, false, false);
            } catch (const std::exception&) {
                // The plain text, when the source has one, is read instead.
                loaded = false;
            }
        }
        if (!loaded && havePlain) {
            // The text's last line end closes its last paragraph; it opens no empty one.
            QString shown = plain;
            while (shown.endsWith(u'\n') || shown.endsWith(u'\r')) shown.chop(1);
            // Only the shown copy lost its final line ends. The untouched plain text goes on to
            // applyCodings, since the positions refer to it.
            editor.LoadFromBytes("\xEF\xBB\xBF" + shown.toUtf8(), richtext::LoadFormat::Utf8);
            ImportDocFrm::SpaceParagraphs(editor);
            loaded = true;
        }
        if (!loaded) return false;
        // Without a plain text the positions are counted in the converted document's own text.
        if (!havePlain) plain = editor.Text();
        applyCodings(s, display, plain, editor, r);
        return true;
    }

    void applyCodings(const InSource& s, const QString& display, const QString& plain, richtext::RichText& editor,
                      QdpxImportResult& r) const {
        // Works in two passes: first all codings are placed against the text as loaded, then the
        // bookmarks go in. The placer's counts describe a text without markers, so placing and
        // inserting must not be mixed.
        if (s.codings.empty()) return;
        const SelectionPlacer placer(plain, editor);
        struct Placed {
            int start, length;
            QString name;
        };
        std::vector<Placed> placed;
        const qint64 textSize = placer.CodePoints();
        for (const InCoding& c : s.codings) {
            const QString where = QStringLiteral("   %1, characters %2 to %3: ").arg(display).arg(c.a).arg(c.b);
            if (!knownCode(c)) {
                r.leftOut << where + QStringLiteral("left out, its code is not in the codebook");
                continue;
            }
            int start = 0, length = 0;
            // The end is exclusive, so equal positions select nothing; a missing position is -1
            // and is caught here too.
            if (c.a < 0 || c.b <= c.a) {
                r.leftOut << where + QStringLiteral("left out, these positions make no selection");
                continue;
            }
            if (c.a >= textSize) {
                r.leftOut << where + QStringLiteral("left out, outside the text of %1 characters").arg(textSize);
                continue;
            }
            if (!placer.Place(c.a, c.b, start, length)) {
                r.leftOut << where + QStringLiteral("left out, it holds no character of the text");
                continue;
            }
            // Not a rejection: the coding is still placed, up to the end of the text, and the line
            // only reports the cut.
            if (c.b > textSize)
                r.leftOut << where + QStringLiteral("cut at the end of the text (%1 characters)").arg(textSize);
            placed.push_back({start, length, codingName(c)});
        }
        // Each bookmark puts two markers into the text: the later ones are placed by the
        // positions of the text as it was, shifted by the markers put before them (a count
        // per position kept in a Fenwick tree, so that many codings stay cheap).
        const int size = editor.CharCount() + 2;
        std::vector<int> tree(size_t(size) + 1, 0);
        auto add = [&](int pos) {
            // i & -i is the lowest set bit of i; adding it moves to the next node whose range
            // covers this position.
            for (int i = pos + 1; i <= size; i += i & -i) ++tree[size_t(i)];
        };
        auto before = [&](int pos) {  // markers at positions <= pos
            int n = 0;
            // Taking the lowest set bit away walks over the disjoint ranges that together make up
            // 1 to pos + 1.
            for (int i = std::min(pos + 1, size); i > 0; i -= i & -i) n += tree[size_t(i)];
            return n;
        };
        for (const Placed& p : placed) {
            // For example, a coding 2 to 5 goes in unshifted and leaves markers at 2 and 5. A
            // following one, 5 to 8, then finds two markers before both of its ends and is
            // selected as 7 to 10.
            const int from = p.start + before(p.start);
            const int to = p.start + p.length + before(p.start + p.length);
            editor.SetSelection(from, to - from);
            // A bookmark that is refused is neither entered in the tree nor counted, so it does
            // not shift the later ones.
            if (!editor.BookmarkInput(p.name)) continue;
            // The tree is keyed by the original positions, not the shifted ones, since that is how
            // before() is asked.
            add(p.start);
            add(p.start + p.length);
            ++r.codings;
        }
    }

    // Gives one line per usable coding: the four corners in brackets, then the coding name.
    // StoreQdpxPictures later appends these lines to the stored picture's areas.
    QStringList areaLines(const InSource& s, const QString& display, QdpxImportResult& r) const {
        QStringList lines;
        for (const InCoding& c : s.codings) {
            const QString where = QStringLiteral("   %1, area %2,%3 to %4,%5: ").arg(display).arg(c.a).arg(c.b).arg(c.c).arg(c.d);
            if (!knownCode(c)) {
                r.leftOut << where + QStringLiteral("left out, its code is not in the codebook");
                continue;
            }
            // Only negative values are refused, as 0 is a valid edge of the picture.
            if (c.a < 0 || c.b < 0 || c.c < 0 || c.d < 0) {
                r.leftOut << where + QStringLiteral("left out, a corner is missing");
                continue;
            }
            lines << QStringLiteral("[%1,%2,%3,%4] ").arg(c.a).arg(c.b).arg(c.c).arg(c.d) + codingName(c);
            ++r.codings;
        }
        return lines;
    }

private:
    const InProject& p_;
    const QString folder_;
};

// The coder list of the options file: the default administrator, then one coder per user of
// the package. No password is set for anyone: an imported coder chooses one.
// The administrator's own user (which an export of ours writes) and a name met twice are one
// coder, not another.
QStringList coderLines(const QStringList& users) {
    const QString admin = MainUnit::DefaultAdministratorName();
    QStringList coders;
    // The first spelling is kept: the users "Ann", "ann" and the administrator give a single
    // further coder, "Ann".
    for (const QString& u : users)
        if (u.compare(admin, Qt::CaseInsensitive) != 0 && !coders.contains(u, Qt::CaseInsensitive)) coders << u;
    // The number written is that of all coders, the administrator included: with two others it is
    // 3.
    QStringList lines{QStringLiteral("[COLORS]"), QStringLiteral("Foreground=%1").arg(coders.size() + 1)};
    const quint16 key = Encryp::CoderListKey();
    // Both kinds of entry carry 25 digits between "//" and "/"; the administrator's are all 1,
    // another coder's begin with 0.
    lines << QStringLiteral("Colour #1=") + Encryp::EncryptW(admin + QStringLiteral("//") + QString(25, u'1') + u'/', key);
    // The numbering goes on at 2 because the administrator holds entry 1.
    for (int i = 0; i < coders.size(); ++i)
        lines << QStringLiteral("Colour #%1=").arg(i + 2) +
                     Encryp::EncryptW(coders[i] + QStringLiteral("//0") + QString(24, u'1') + u'/', key);
    return lines;
}

// The pair CR LF has to go first; otherwise one line break would become two marks.
QString noBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), kMark);
    text.replace(u'\n', kMark);
    text.replace(u'\r', kMark);
    return text;
}

}  // namespace

// Builds two tables of how many counted characters precede a position: one per code point of the
// plain text, one per UTF-16 unit of the editor's text. "a", CR, LF, "b" gives 0,1,1,2,3, and the
// editor's "a", CR, "b" gives 0,1,2,3. Neither table ever decreases, which the binary searches in
// Place rely on.
SelectionPlacer::SelectionPlacer(const QString& plain, const richtext::RichText& editor) {
    plainCount_.reserve(size_t(plain.size()) + 1);
    int n = 0;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        char32_t c = plain[i].unicode();
        // A pair takes one entry, since the package counts it as one position. A lone surrogate is
        // kept as a character of its own.
        if (plain[i].isHighSurrogate() && i + 1 < plain.size() && plain[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(plain[i], plain[i + 1]);
            ++i;
        }
        plainCount_.push_back(n);
        if (countedPlain(c)) ++n;
    }
    // The closing entry holds the total, so that an end position equal to the text's length can be
    // looked up.
    plainCount_.push_back(n);

    const QString flat = editor.TextRange(0, editor.CharCount());
    richCount_.reserve(size_t(flat.size()) + 1);
    n = 0;
    secondHalf_.assign(size_t(flat.size()) + 1, false);
    for (qsizetype i = 0; i < flat.size(); ++i) {
        richCount_.push_back(n);
        const QChar c = flat[i];
        // A pair of surrogates is one character, counted at its second half, so that the
        // count after it is reached only past the whole pair.
        if (c.isHighSurrogate() && i + 1 < flat.size() && flat[i + 1].isLowSurrogate()) continue;
        if (c.isLowSurrogate() && i > 0 && flat[i - 1].isHighSurrogate()) {
            // For "x", a pair, "y" the counts are 0,1,1,2,3. The search for the pair therefore
            // lands on its second half, and this mark lets Place step back.
            secondHalf_[size_t(i)] = true;
            ++n;
            continue;
        }
        // A paragraph end stands for the plain text's line feed.
        if (c == u'\r' || c == QChar::ParagraphSeparator || c.unicode() >= 0x20) ++n;
    }
    richCount_.push_back(n);
}

// Goes from position to count in the plain text, then from count to position in the editor's text.
// With the constructor's example, 3 to 4 gives counts 2 and 3, which leads to start 2 and length
// 1: the "b".
bool SelectionPlacer::Place(qint64 startPosition, qint64 endPosition, int& start, int& length) const {
    if (startPosition < 0 || endPosition <= startPosition) return false;
    const qint64 last = qint64(plainCount_.size()) - 1;
    // Positions past the end are taken as the end, which also keeps the index inside the table.
    const int s = plainCount_[size_t(std::min(startPosition, last))];
    const int e = plainCount_[size_t(std::min(endPosition, last))];
    // The selection covers uncounted characters alone, such as 1 to 2 in that example, which is
    // just the carriage return.
    if (e <= s) return false;
    // The start is the (s + 1)-th counted character; the end follows the e-th.
    const auto first = std::lower_bound(richCount_.begin(), richCount_.end(), s + 1);
    if (first == richCount_.end()) return false;
    // The search finds the place just after the wanted character, hence the -1. The index cannot
    // be 0, because the first entry is 0 and the count sought is at least 1.
    start = int(first - richCount_.begin()) - 1;
    if (secondHalf_[size_t(start)]) --start;  // a pair starts at its first half
    const auto stop = std::lower_bound(richCount_.begin(), richCount_.end(), e);
    // The editor's text may hold fewer counted characters than the plain text, for instance once
    // final line ends are dropped; the selection then runs to its end.
    const int end = stop == richCount_.end() ? int(richCount_.size()) - 1 : int(stop - richCount_.begin());
    length = end - start;
    return length > 0;
}

// Empty when nothing was left out, a case that noSourceRead tests for.
QString QdpxImportResult::Report() const {
    QStringList parts;
    if (!unsupported.isEmpty())
        parts << QStringLiteral("The following file types are not supported:\r\n") + unsupported.join(QStringLiteral("\r\n"));
    if (!missing.isEmpty())
        parts << QStringLiteral("The following sources were not found in the package:\r\n") +
                     missing.join(QStringLiteral("\r\n"));
    if (!unreadable.isEmpty())
        parts << QStringLiteral("The following sources are in the package but cannot be read:\r\n") +
                     unreadable.join(QStringLiteral("\r\n"));
    if (!leftOut.isEmpty()) {
        // Codings can run into the thousands, so this list alone is cut: 25 lines show 20 and "...
        // and 5 more".
        constexpr int kShown = 20;
        QStringList lines = leftOut.mid(0, kShown);
        if (leftOut.size() > kShown) lines << QStringLiteral("   ... and %1 more").arg(leftOut.size() - kShown);
        parts << QStringLiteral("The following codings were not taken over as the package has them:\r\n") +
                     lines.join(QStringLiteral("\r\n"));
    }
    return parts.join(QStringLiteral("\r\n\r\n"));
}

namespace {

// The case table made so far goes, with the variables described for it.
void dropCaseTable(const QString& tableFile) {
    // In both places that come here the table has been closed before its files are deleted.
    fastdb::DeleteAllDataFiles(tableFile, false);
    KMisc::ClearNVar();
}

// A package whose sources are all left out would open as an empty project that looks imported:
// it fails instead, naming them. One that lists no source (a codebook passed on) is taken.
bool noSourceRead(QdpxImportResult& r, const QString& tableFile, size_t sources) {
    // The last parameter is the number of sources the package lists, not of those read, so zero
    // means a package with nothing to read rather than a failure.
    if (r.cases > 0 || sources == 0) return false;
    dropCaseTable(tableFile);
    r.error = QStringLiteral("No source of the package could be read, so nothing was imported.");
    if (const QString why = r.Report(); !why.isEmpty()) r.error += QStringLiteral("\r\n\r\n") + why;
    return true;
}

}  // namespace

// Runs in stages: unpack, read the XML, define the table, fill it, write the options file. A
// failing stage returns early with r.error filled, and r.ok is set only after the last one. The
// progress callback may be empty.
QdpxImportResult ImportQDPXfile(const QString& packageFile, const QString& workFolder, const ImportProgress& progress) {
    QdpxImportResult r;
    if (progress) progress(QStringLiteral("Extracting QDPX file content"), 0);
    QString base = hvSystemUtils::hvGetTempDir();
    if (base.isEmpty()) base = QDir::tempPath() + u'/';
    // Held by the result and not by this function, because the picture files are still needed by
    // StoreQdpxPictures. The folder is deleted when the last owner lets go of it.
    r.unpacked = std::make_shared<QTemporaryDir>(base + QStringLiteral("qdpx-XXXXXX"));
    if (!r.unpacked->isValid()) {
        r.error = QStringLiteral("Cannot create a temporary folder in ") + base;
        return r;
    }
    const QString folder = r.unpacked->path();
    QString qdeMember;
    try {
        const auto package = kv::office::OfficePackage::open(packageFile);
        for (const QString& m : package->members()) {
            // "project.qde" wins wherever it stands in the package; otherwise the first member
            // ending in .qde is taken, which is why the loop goes on after finding one.
            if (m.compare(QLatin1String("project.qde"), Qt::CaseInsensitive) == 0) {
                qdeMember = m;
                break;
            }
            if (qdeMember.isEmpty() && m.endsWith(QLatin1String(".qde"), Qt::CaseInsensitive)) qdeMember = m;
        }
        if (qdeMember.isEmpty()) {
            r.error = QStringLiteral(".qde file not found!");
            return r;
        }
        // Bounded, but above what a project of many documents and pictures holds: two files per
        // text source, one per picture.
        kv::office::ExtractLimits limits;
        // That is 4 GiB for all members together and 1 GiB for a single one. The cast comes before
        // the shift because 4 << 30 does not fit a 32-bit int.
        limits.maxTotalBytes = qint64(4) << 30;
        limits.maxMemberBytes = qint64(1) << 30;
        limits.maxMembers = 2 * kMaxSources + 16;
        package->extractAll(folder, limits);
    } catch (const std::exception& e) {
        r.error = QString::fromUtf8(e.what());
        return r;
    }

    InProject p;
    if (!readProject(QDir(folder).filePath(qdeMember), p, r.error)) return r;

    // The case table: the key, FILENAME, and DOCUMENT and IMAGE when there are such sources.
    bool documents = false, images = false;
    // Decided by the sources listed, before any is read, as the fields must exist before the first
    // row is added.
    for (const InSource& s : p.sources) {
        documents = documents || s.kind == u'T' || s.kind == u'P';
        images = images || s.kind == u'I';
    }
    const QString tableFile = QDir(workFolder).filePath(QStringLiteral("KVDProj.DBF"));
    // The table definition and the variable list are kept outside this function and addVar adds to
    // both, so leftovers of an earlier project have to go first.
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Describes a field twice, as a variable and as a table column, so the two stay in the same
    // order and of the same length.
    auto addVar = [](const QString& name, const QString& letter, TFieldType type, int length) {
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, 0);
        fastdb::CreateField(name, letter, length, 0);
        return v;
    };
    addVar(QStringLiteral("R3C_N0"), QStringLiteral("C"), KMisc::DefaultStringType(), 12);
    // The pointer is used again after further variables are added, so it relies on InitNewVar
    // leaving earlier entries in place.
    KMisc::VariableInfo* fileVar = addVar(QStringLiteral("FILENAME"), QStringLiteral("I"), ftInteger, 4);
    if (documents) addVar(QStringLiteral("DOCUMENT"), QStringLiteral("T"), ftBlob, 10)->Decimal = 1;
    if (images) addVar(QStringLiteral("IMAGE"), QStringLiteral("G"), ftBlob, 4)->Decimal = 10;
    for (int i = 0; i < int(p.sources.size()); ++i) {
        const InSource& s = p.sources[size_t(i)];
        if ((s.kind == u'T' || s.kind == u'P' || s.kind == u'I') && !s.name.isEmpty()) {
            // The label's number is the source's place in the package, the same i + 1 stored in
            // FILENAME below. Skipped sources leave gaps, and the numbers must not be closed up.
            QString label = s.name;
            const QString ext = QFileInfo(s.path).suffix();
            if (!ext.isEmpty() && !s.path.isEmpty()) label = QFileInfo(label).completeBaseName() + u'.' + ext;
            label.replace(u'\'', u'`');  // the quote closes a label in the labels file
            fileVar->ValueLabel << QString::number(i + 1) + QStringLiteral(" = '") + label + u'\'';
        }
    }

    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            r.error = QStringLiteral("Unable to create data file");
            return r;
        }
        Builder build(p, folder);
        richtext::RichText editor;
        const int count = int(p.sources.size());
        for (int i = 0; i < count; ++i) {
            const InSource& s = p.sources[size_t(i)];
            const QString shown = QFileInfo(s.path.isEmpty() ? s.plainTextPath : s.path).fileName();
            if (progress)
                progress(QStringLiteral("Importing sources %1/%2 : %3").arg(i + 1).arg(count).arg(shown),
                         double(i) / count * 100.0);
            QString display = s.name.isEmpty() ? shown : s.name;
            // Audio, video and other sources get no case; they are only listed for the report.
            if (s.kind != u'T' && s.kind != u'P' && s.kind != u'I') {
                const QString ext = QFileInfo(s.path).suffix();
                if (!display.isEmpty())
                    r.unsupported << QStringLiteral("   ") + (ext.isEmpty() ? display : QFileInfo(display).completeBaseName() + u'.' + ext);
                continue;
            }
            QByteArray document;
            QdpxImportResult::Picture picture;
            if (s.kind == u'T') {
                bool found = false;
                if (!build.textDocument(s, display, editor, r, found)) {
                    (found ? r.unreadable : r.missing) << QStringLiteral("   ") + display;
                    continue;
                }
                // Saved after the codings are in, so the stored RTF carries their bookmarks.
                document = editor.SaveToRtf();
            } else if (s.kind == u'P') {
                const QString file = resolve(folder, s.path);
                if (file.isEmpty()) {
                    r.missing << QStringLiteral("   ") + display;
                    continue;
                }
                bool loaded = false;
                try {
                    loaded = ImportDocFrm::ConvertDocFileWith(editor, file, false, false, false);
                } catch (const std::exception&) {
                    loaded = false;  // told below with the source's name
                }
                if (!loaded) {
                    r.unreadable << QStringLiteral("   ") + display;
                    continue;
                }
                document = editor.SaveToRtf();
            } else {
                // Only the file, the name and the areas are kept here; the picture itself is
                // stored by StoreQdpxPictures.
                picture.file = resolve(folder, s.path);
                if (picture.file.isEmpty()) {
                    r.missing << QStringLiteral("   ") + display;
                    continue;
                }
                picture.name = display;
                picture.areas = build.areaLines(s, display, r);
            }
            const QString key = KMisc::RandomKey();
            // The row is added only once the source has been read, so a source left out by one of
            // the jumps above leaves no empty case.
            table.Append();
            table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(key);
            table.FieldByName(QStringLiteral("FILENAME"))->SetAsInteger(i + 1);
            if (s.kind == u'I') {
                // Ties the picture to its row; StoreQdpxPictures finds the case again by this key.
                picture.key = key;
                r.pictures.push_back(std::move(picture));
            } else {
                table.FieldByName(QStringLiteral("DOCUMENT"))->SetAsVariant(document);
            }
            table.Post();
            ++r.cases;
        }
        table.Close();
    } catch (const std::exception& e) {
        // Closed before the files are deleted, and also reached when the table failed while being
        // created.
        table.Close();
        dropCaseTable(tableFile);
        r.error = QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what());
        return r;
    }
    if (progress) progress(QString(), 0);
    if (noSourceRead(r, tableFile, p.sources.size())) return r;

    // The options file: the description template naming cases by their sources, the project's
    // description, the codebook and the coder list.
    QStringList options{QStringLiteral("[DATA]"), QStringLiteral("Single=0"), QString(), QStringLiteral("[OPTIONS]"),
                        QStringLiteral("Description={FILENAME}"), QStringLiteral("File desc=") + noBreaks(p.description),
                        QStringLiteral("Case Tree=1"), QStringLiteral("Case Panel=33"), QStringLiteral("Variable Panel=33")};
    // Without a codebook in the package the section is left out altogether rather than written
    // empty.
    if (p.hasCodebook) options << QString() << QStringLiteral("[CODES]") << CodeLines(p.codebook);
    options << QString() << coderLines(p.userNames);
    try {
        KMisc::SaveStringsToFile(options, QDir(workFolder).filePath(QStringLiteral("KVDProj.lpj")));
    } catch (const std::exception& e) {
        r.error = QString::fromUtf8(e.what());
        return r;
    }
    r.ok = true;
    return r;
}

// Second half of the import, for the picture cases alone. The table must hold the rows
// ImportQDPXfile wrote, and the result must still own the unpacked folder, because the pictures
// are read from it.
void StoreQdpxPictures(QdpxImportResult& result, TAdsTable& table, TDataSet& images) {
    for (const QdpxImportResult::Picture& picture : result.pictures) {
        if (!table.Locate(QStringLiteral("R3C_N0"), picture.key, {})) continue;
        // Decoded first, so that a bad picture is named as the user knows it rather than by the
        // file of the unpacked package.
        if (MMEditFrm::ReadPictureFile(picture.file).image.isNull()) {
            // Added after the import itself has returned, so Report() names this picture only if
            // it is asked afterwards.
            result.unreadable << QStringLiteral("   ") + picture.name;
            continue;
        }
        const QString reference = MMEditFrm::AppendMMFile(images, picture.file);
        if (reference.isEmpty()) continue;
        // WriteAreas is given no reference, so the data set has to stand on the picture's record
        // before the areas are written.
        if (!picture.areas.isEmpty() && MMEditFrm::LocateImage(images, reference)) {
            // The new lines are added to the areas text already stored with the picture instead of
            // replacing it.
            QString text = MMEditFrm::ReadAreas(images, reference);
            for (const QString& area : picture.areas) text += QStringLiteral("\r\n") + area;
            MMEditFrm::WriteAreas(images, text);
        }
        // The case gets its reference last, so a picture that could not be stored leaves the IMAGE
        // field as it was.
        table.Edit();
        table.FieldByName(QStringLiteral("IMAGE"))->SetAsString(reference);
        table.Post();
    }
}

}  // namespace hvImportXML
