/*
 * Turns a book into RTF for the editor. OpenEpub drives the work: getContentPath finds the package
 * document, the static scanners cut metadata, manifest and spine out of its text, and each spine
 * entry is looked up in the manifest to give a chapter path. Every chapter is parsed into a
 * QTextDocument of its own, given its pictures by bringInPictures and appended to one gathering
 * document, which reaches the editor only at the end. The scanners consume the text handed to
 * them, so the loops that call them end when nothing more is found.
 */
#include "import/documents/hvEpubImporter.h"

#include "core/KMiscFolders.h"
#include "core/KMiscMarkup.h"
#include "core/KMiscMessages.h"
#include "platform/office/OfficePackage.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/RtfReader.h"
#include "platform/richtext/RtfWriter.h"
#include "platform/richtext/TextImport.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTextBlock>
#include <QTextFragment>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace hvEpubImporter {

namespace {

// A book's package or chapter is at most this large; the whole book is bounded by extraction.
constexpr qint64 kMaxPartBytes = qint64(64) << 20;

// The size is tested before anything is read, so an oversized part is refused without being
// loaded. A part of exactly kMaxPartBytes still passes.
QString readText(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) throw kv::office::EOfficeError(QStringLiteral("The file %1 cannot be read.").arg(file));
    if (f.size() > kMaxPartBytes) throw kv::office::EOfficeError(QStringLiteral("The file %1 is too large.").arg(file));
    return QString::fromUtf8(f.readAll());
}

constexpr qint64 kMaxPictureBytes = qint64(32) << 20;

// The chapter's pictures, which the HTML reader leaves as references to files, become pictures
// of the document: PNG and JPEG files of the book are taken in, anything else (other formats,
// files outside the book, addresses elsewhere) is left out.
void bringInPictures(QTextDocument& chapter, const QString& chapterFolder, const QString& bookFolder) {
    struct Found {
        int position, length;
        QString source;
    };
    // Positions are gathered first and the document edited afterwards, because an edit would
    // disturb the block and fragment iterators in use here.
    QVector<Found> found;
    for (QTextBlock b = chapter.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isImageFormat())
                found.append({fragment.position(), fragment.length(), fragment.charFormat().toImageFormat().name()});
        }
    // The closing slash makes the prefix test below stop at a folder boundary: with the root
    // "/tmp/b/", the path "/tmp/b2/x.png" does not count as inside.
    const QString root = QDir::cleanPath(bookFolder) + QLatin1Char('/');
    QTextCursor c(&chapter);
    // Back to front, as each replacement can shift whatever follows it. With pictures at 10 and
    // 40, editing 40 first leaves position 10 valid.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        c.setPosition(it->position);
        c.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        // References are relative to the chapter, not to the book. From the folder OEBPS/text,
        // "../images/a.png" becomes OEBPS/images/a.png; cleaning resolves the ".." parts before
        // the prefix test, which would otherwise compare the raw text.
        const QString file = QDir::cleanPath(QDir(chapterFolder).filePath(it->source));
        QByteArray bytes;
        QByteArray format;
        QSize size;
        // A colon marks a reference with a scheme, such as "http:" or "data:", or a drive letter.
        // Those are never opened, and bytes stays empty, so the picture is removed below.
        if (!it->source.contains(QLatin1Char(':')) && file.startsWith(root)) {
            QFile f(file);
            if (f.open(QIODevice::ReadOnly) && f.size() <= kMaxPictureBytes) bytes = f.readAll();
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer);
            // The format comes from the content, not from the file's extension. Only format and
            // size are asked for, as the document keeps the compressed bytes as they are.
            format = reader.format();
            size = reader.size();
        }
        // An unreadable or oversized file also ends here, since it left bytes empty. The reference
        // is deleted rather than kept as a dead one.
        if (bytes.isEmpty() || (format != "png" && format != "jpeg") || !size.isValid()) {
            c.removeSelectedText();
            continue;
        }
        QTextCharFormat f;
        f.setObjectType(richtext::kPictureObjectType);
        f.setProperty(richtext::kPictureKindProperty, int(format == "png" ? richtext::PictureKind::Png : richtext::PictureKind::Jpeg));
        f.setProperty(richtext::kPictureDataProperty, bytes);
        // Capping the pixels at 20000 before multiplying keeps the result at 300000 or less, far
        // from overflow. A width of 640 is stored as 9600.
        f.setProperty(richtext::kPictureWidthProperty, std::min(size.width(), 20000) * 15);
        f.setProperty(richtext::kPictureHeightProperty, std::min(size.height(), 20000) * 15);
        // The reference is still selected, so inserting replaces it with a single character that
        // carries the picture in its format.
        c.insertText(QString(QChar::ObjectReplacementCharacter), f);
    }
}

// A path that the book names, joined to its folder; refused when it would leave the folder.
QString insideFolder(const QString& folder, const QString& relative) {
    // The name is tested as the book wrote it, before it is joined, so callers have to pass the
    // whole relative path and not a part of it.
    if (!kv::office::IsSafeMemberName(relative))
        throw kv::office::EOfficeError(QStringLiteral("The book refers to \"%1\", outside its own files.").arg(relative));
    return QDir(folder).filePath(relative);
}

}  // namespace

// When either mark is missing, Section is empty and Text stays untouched. Otherwise Section
// includes both marks, and the text behind it moves up.
void TEpubBook::ExtractXMLSection(QString& Text, const QString& Open, QString& Section, const QString& Close) {
    Section.clear();
    const qsizetype start = Text.indexOf(Open);
    if (start < 0) return;
    const qsizetype close = Text.indexOf(Close, start + Open.size());
    if (close < 0) return;
    const qsizetype length = close + Close.size() - start;
    Section = Text.mid(start, length);
    Text.remove(start, length);
}

// Works like ExtractXMLSection but overwrites the section with blanks of the same length, so Text
// keeps its size and later positions stay valid.
void TEpubBook::ExtractXMLSectionFast(QString& Text, const QString& Open, QString& Section, const QString& Close) {
    Section.clear();
    const qsizetype start = Text.indexOf(Open);
    if (start < 0) return;
    const qsizetype close = Text.indexOf(Close, start + Open.size());
    if (close < 0) return;
    const qsizetype length = close + Close.size() - start;
    Section = Text.mid(start, length);
    Text.replace(start, length, QString(length, QLatin1Char(' ')));
}

// Yields what lies between the element's name and its end. For <item id="c1" href="a.html"/> the
// name ends at 5 and "/>" stands at 27, so Attributes gets those 22 characters behind an extra
// blank, and 29 characters leave Text. That extra blank also makes the result non-empty for every
// element found, which is how callers tell a bare element from none at all.
void TEpubBook::ExtractXMLSectionOrTag2(QString& Text, const QString& Name, QString& Attributes) {
    Attributes.clear();
    // A blank or ">" has to follow the name, so a search for "item" passes over "<itemref ". The
    // earlier of the two forms is taken.
    const qsizetype withBlank = Text.indexOf(QLatin1Char('<') + Name + QLatin1Char(' '));
    const qsizetype bare = Text.indexOf(QLatin1Char('<') + Name + QLatin1Char('>'));
    qsizetype start = withBlank;
    if (start < 0 || (bare >= 0 && bare < start)) start = bare;
    if (start < 0) return;
    const QString closeTag = QStringLiteral("</") + Name + QLatin1Char('>');
    // Whichever end comes first closes the element: "/>" for an empty one, the closing tag
    // otherwise.
    const qsizetype empty = Text.indexOf(QLatin1String("/>"), start);
    const qsizetype closed = Text.indexOf(closeTag, start);
    qsizetype end = -1, markerLength = 0;
    if (empty >= 0 && (closed < 0 || empty < closed)) {
        end = empty;
        markerLength = 2;
    } else if (closed >= 0) {
        end = closed;
        markerLength = closeTag.size();
    }
    if (end < 0) return;
    const qsizetype inner = start + 1 + Name.size();
    Attributes = QLatin1Char(' ') + KMisc::HtmlDecode(Text.mid(inner, std::max<qsizetype>(0, end - inner)));
    Text.remove(start, end + markerLength - start);
}

// The blank before the name belongs to the marker, so "id" is not found inside "idref" or at the
// tail of a longer name. Only values in double quotes are recognised.
void TEpubBook::ExtractXMLValue(QString& Text, const QString& Name, QString& Value) {
    Value.clear();
    const QString marker = QLatin1Char(' ') + Name + QStringLiteral("=\"");
    const qsizetype at = Text.indexOf(marker);
    if (at < 0) return;
    const qsizetype valueStart = at + marker.size();
    const qsizetype quote = Text.indexOf(QLatin1Char('"'), valueStart);
    if (quote < 0) return;
    Value = Text.mid(valueStart, quote - valueStart);
    // The leading blank is kept, so the attribute that follows is still set apart and can be found
    // by the next call.
    Text.remove(at + 1, quote + 1 - (at + 1));
}

// Finds the element only when its opening tag has no attributes. One call takes the first match; a
// second dc:subject would stay in Text.
void TEpubBook::ExtractXMLTag(QString& Text, const QString& Name, QString& Value) {
    Value.clear();
    const QString open = QLatin1Char('<') + Name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + Name + QLatin1Char('>');
    const qsizetype start = Text.indexOf(open);
    if (start < 0) return;
    const qsizetype end = Text.indexOf(close, start + open.size());
    if (end < 0) return;
    Value = KMisc::HtmlDecode(Text.mid(start + open.size(), end - start - open.size()));
    Text.remove(start, end + close.size() - start);
}

// Accepts attributes in the opening tag by skipping to its ">", as in <dc:creator
// id="a">Name</dc:creator>, which gives "Name".
void TEpubBook::ExtractXMLTag2(QString& Text, const QString& Name, QString& Value) {
    Value.clear();
    const qsizetype start = Text.indexOf(QLatin1Char('<') + Name);
    if (start < 0) return;
    const qsizetype gt = Text.indexOf(QLatin1Char('>'), start);
    if (gt < 0) return;
    const QString close = QStringLiteral("</") + Name + QLatin1Char('>');
    const qsizetype end = Text.indexOf(close, gt + 1);
    if (end < 0) return;
    Value = KMisc::HtmlDecode(Text.mid(gt + 1, end - gt - 1));
    Text.remove(start, end + close.size() - start);
}

// A miss at any step leaves an empty string that passes through the remaining scanners, so the
// result is empty and OpenEpub raises. With several rootfile elements the first one counts.
QString TEpubBook::getContentPath(const QString& ContainerFile) {
    const QFileInfo info(ContainerFile);
    if (!info.exists() || info.suffix() != QLatin1String("xml")) return QString();
    QString text = readText(ContainerFile);
    QString section, rootfile, path;
    ExtractXMLSectionFast(text, QStringLiteral("<rootfiles>"), section, QStringLiteral("</rootfiles>"));
    ExtractXMLSectionOrTag2(section, QStringLiteral("rootfile"), rootfile);
    ExtractXMLValue(rootfile, QStringLiteral("full-path"), path);
    return path;
}

// "OEBPS/content.opf" gives "OEBPS", while "content.opf" gives an empty string, meaning the root
// of the book.
QString TEpubBook::ExtractUrlFileDir(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : Path.left(slash);
}

bool TEpubBook::OpenEpub(const QString& FileName, richtext::RichText& Editor) {
    const QFileInfo info(FileName);
    if (!info.exists() || info.suffix().compare(QLatin1String("epub"), Qt::CaseInsensitive) != 0) return false;

    // A folder of its own for every reading (private to the user), so that two readings never
    // meet and nobody else can plant files in it; removed with everything in it on every exit.
    const QString base = KMisc::TempPath.isEmpty() ? QDir::tempPath() : KMisc::TempPath;
    QTemporaryDir folder(QDir(base).filePath(QStringLiteral("tmpepub-XXXXXX")));
    if (!folder.isValid()) throw kv::office::EOfficeError(QStringLiteral("No folder can be made to read %1.").arg(FileName));
    sEpubTempPath = folder.path() + QLatin1Char('/');
    kv::office::OfficePackage::open(FileName)->extractAll(folder.path());

    const QString packagePath = getContentPath(sEpubTempPath + QStringLiteral("META-INF/container.xml"));
    if (packagePath.isEmpty()) throw kv::office::EOfficeError(QStringLiteral("%1 names no package document.").arg(FileName));
    QString text = readText(insideFolder(folder.path(), packagePath));

    // ExtractXMLTag2 serves the elements that may carry attributes, ExtractXMLTag the others. An
    // element that is absent clears its field, so nothing remains from an earlier reading.
    ExtractXMLTag(text, QStringLiteral("dc:title"), FTitle);
    ExtractXMLTag2(text, QStringLiteral("dc:creator"), FCreator);
    ExtractXMLTag(text, QStringLiteral("dc:language"), FLanguage);
    ExtractXMLTag(text, QStringLiteral("dc:subject"), FSubject);
    ExtractXMLTag(text, QStringLiteral("dc:publisher"), FPublisher);
    ExtractXMLTag(text, QStringLiteral("dc:description"), FDescription);
    ExtractXMLTag2(text, QStringLiteral("dc:date"), FCreationDate);
    ExtractXMLTag2(text, QStringLiteral("dc:identifier"), FBookId);

    QString manifest, spine;
    // The opening mark is the bare word, so attributes in the tag do not prevent a match.
    ExtractXMLSection(text, QStringLiteral("manifest"), manifest, QStringLiteral("</manifest>"));
    ExtractXMLSection(text, QStringLiteral("spine"), spine, QStringLiteral("</spine>"));

    QHash<QString, QString> items;  // id (compared without regard to case) to reference
    for (;;) {
        QString attributes, id, href;
        ExtractXMLSectionOrTag2(manifest, QStringLiteral("item"), attributes);
        if (attributes.isEmpty()) break;
        ExtractXMLValue(attributes, QStringLiteral("id"), id);
        ExtractXMLValue(attributes, QStringLiteral("href"), href);
        // The first item with an id wins; later duplicates are ignored.
        if (!items.contains(id.toLower())) items.insert(id.toLower(), href);
    }
    FManifestList.clear();
    for (;;) {
        QString attributes, idref;
        ExtractXMLSectionOrTag2(spine, QStringLiteral("itemref"), attributes);
        if (attributes.isEmpty()) break;
        ExtractXMLValue(attributes, QStringLiteral("idref"), idref);
        if (idref.isEmpty()) break;
        // An idref without a manifest item adds an empty entry, which raises in the chapter loop
        // instead of silently skipping a chapter.
        FManifestList << items.value(idref.toLower());
    }

    const QString contentFolder = ExtractUrlFileDir(packagePath);
    // The chapters are gathered in a document of their own and given to the editor at once,
    // after what it already holds.
    QTextDocument book;
    // What the editor already holds goes in first, because the document loaded at the end has to
    // contain both.
    if (!Editor.Text().isEmpty()) richtext::readRtf(Editor.SaveToRtf(), &book);
    QTextCursor end(&book);
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (int i = 0; i < FManifestList.size(); ++i) {
        if (sinceReport.elapsed() > 500) {
            KMisc::SetGaugeDlg(FileName, i * 100.0 / FManifestList.size(), false);
            sinceReport.restart();
        }
        // Manifest references are relative to the package document, so its folder is put in front
        // before the path is checked.
        const QString relative = contentFolder.isEmpty() ? FManifestList[i] : contentFolder + QLatin1Char('/') + FManifestList[i];
        QFile chapterFile(insideFolder(folder.path(), relative));
        if (FManifestList[i].isEmpty() || !chapterFile.open(QIODevice::ReadOnly) || chapterFile.size() > kMaxPartBytes)
            throw kv::office::EOfficeError(QStringLiteral("The chapter %1 of %2 cannot be read.").arg(FManifestList[i], FileName));
        QTextDocument chapter;
        richtext::importHtml(chapterFile.readAll(), &chapter);
        bringInPictures(chapter, QFileInfo(chapterFile.fileName()).path(), folder.path());
        end.movePosition(QTextCursor::End);
        // A new paragraph in default formats keeps a chapter from running on in the last paragraph
        // of the one before. An empty document needs none, so the text does not begin with a blank
        // line.
        if (!book.isEmpty()) end.insertBlock(QTextBlockFormat(), QTextCharFormat());
        end.insertFragment(QTextDocumentFragment(&chapter));
    }
    // The editor is loaded only here, so an exception in any chapter leaves its earlier text in
    // place.
    Editor.LoadFromBytes(richtext::writeRtf(&book, 0, book.characterCount()), richtext::LoadFormat::Rtf);
    return !Editor.Text().isEmpty();
}

// The TEpubBook ends with the call and its metadata with it; a caller who wants the title or
// creator has to use the class directly.
bool ImportEpub(const QString& FileName, richtext::RichText& Editor) {
    TEpubBook book;
    return book.OpenEpub(FileName, Editor);
}

}  // namespace hvEpubImporter
