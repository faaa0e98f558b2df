#pragma once

#include <QString>
#include <QStringList>

// A transcript of the transcription tool (".trs" XML), read by plain string search rather than
// as XML, and rendered as text with light HTML markup: topics as blue headings, each speaker turn
// a paragraph led by the speaker's name in bold capitals, events in braces. Media timing, sync
// points and comments are left out.

class TTranscriberFile {
public:
    // Loads the file and its speaker and topic tables; raises kv::rt::EInOutError when the file
    // cannot be read.
    explicit TTranscriberFile(const QString& fileName);

    QString FullTranscription() const;
    // Each line of the transcription as one "<P>" paragraph.
    QString FullHTMLTranscription() const;

    QStringList FileLines;
    QStringList SpeakerList;  // "id=name", in file order
    QStringList TopicList;    // "id=description", in file order

    // Characters this reader's searches have gone over, loading and rendering: reading a file
    // must cost about its length.
    qint64 SearchWork() const { return searchWork_; }

private:
    QString text_;
    // Rendering the text is a const question, but its searches still count.
    mutable qint64 searchWork_ = 0;
};

namespace richtext {
class RichText;
}

namespace TranscriberTools {

// The whole transcript into the editor, through its HTML; raises kv::rt::EInOutError when the
// file cannot be read.
void LoadTranscript(richtext::RichText& editor, const QString& fileName);

// A new project's case table (`remaining` + ".DBF") of one case holding the whole transcript:
// FILE labelled with the file's name, DOCUMENT the transcript as rich text. A transcript that
// cannot be read is told to the user and gives false.
bool ImportTranscriber(const QString& fileName, const QString& remaining);

// One element of a text found from a 0-based start: its text from the "<" up to its closing tag
// (or "/>"), and the position just after it, where the walk to the next element begins.
struct Section {
    QString text;
    qsizetype next = -1;
};
Section getXMLSection(const QString& tag, const QString& text, qsizetype start);
// The same, adding the characters its search goes over to `searched`.
Section getXMLSection(const QString& tag, const QString& text, qsizetype start, qint64& searched);
// An attribute's value anywhere in an element's text; empty when missing or holding a "<".
QString getXMLValue(const QString& name, const QString& element);

}  // namespace TranscriberTools
