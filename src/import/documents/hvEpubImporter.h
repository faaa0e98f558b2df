#pragma once

// The text of an e-pub book into a rich-text editor: the book's ZIP container is unpacked into
// a private folder of its own, the package document is found through the container file, and
// the content documents of its spine are read as HTML in reading order. The package is read by
// plain text search, as the books of this program's users have always been read, so that a
// package this reader took before gives the same text now. Nothing of a book is written or
// read outside its folder, which is gone when the reading ends.

#include <QString>
#include <QStringList>

namespace richtext {
class RichText;
}

namespace hvEpubImporter {

class TEpubBook {
public:
    // True when the editor holds text afterwards. A missing file or another extension gives
    // false at once; an unreadable container, package or chapter raises (kv::rt::Exception).
    bool OpenEpub(const QString& FileName, richtext::RichText& Editor);

    const QString& Title() const { return FTitle; }
    const QString& Creator() const { return FCreator; }
    const QString& Language() const { return FLanguage; }
    const QString& Subject() const { return FSubject; }
    const QString& Publisher() const { return FPublisher; }
    const QString& Description() const { return FDescription; }
    const QString& CreationDate() const { return FCreationDate; }
    const QString& BookId() const { return FBookId; }
    // The content documents in reading order, relative to the package document.
    const QStringList& ManifestList() const { return FManifestList; }
    // The folder the last reading unpacked into (gone once OpenEpub returns).
    const QString& ExtractionFolder() const { return sEpubTempPath; }

    // The text scanners. Each finds its element or attribute by exact, case-sensitive search
    // and cuts what it found out of Text, so that the next search finds the next one.
    static void ExtractXMLSection(QString& Text, const QString& Open, QString& Section, const QString& Close);
    static void ExtractXMLSectionFast(QString& Text, const QString& Open, QString& Section, const QString& Close);
    static void ExtractXMLSectionOrTag2(QString& Text, const QString& Name, QString& Attributes);
    static void ExtractXMLValue(QString& Text, const QString& Name, QString& Value);
    static void ExtractXMLTag(QString& Text, const QString& Name, QString& Value);
    static void ExtractXMLTag2(QString& Text, const QString& Name, QString& Value);
    // The package document's path from the container file; empty when there is none.
    static QString getContentPath(const QString& ContainerFile);
    // The part of a "/" path before its last "/"; empty when there is none.
    static QString ExtractUrlFileDir(const QString& Path);

private:
    QString FTitle, FCreator, FLanguage, FSubject, FPublisher, FDescription, FCreationDate, FBookId;
    QStringList FManifestList;
    QString sEpubTempPath;
};

bool ImportEpub(const QString& FileName, richtext::RichText& Editor);

}  // namespace hvEpubImporter
