/*
 * Turns a transcript into text with light markup and stores it as the document of a one-case
 * table. The TTranscriberFile constructor joins the file's lines into one text and fills the
 * speaker and topic tables, which rendering needs to turn identifiers into names. Rendering then
 * walks Episode, Section and Turn elements, each nested walk searching only the piece its parent
 * handed over. ImportTranscriber gets the result through LoadTranscript, as HTML read into an
 * editor, and writes the editor's RTF to the table.
 */
#include "import/documents/TranscriberTools.h"

#include "core/KMiscEncoding.h"
#include "core/KMiscFolders.h"
#include "core/KMiscMessages.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscValueLabels.h"
#include "core/KMiscVariables.h"
#include "core/fastdb.h"
#include "import/documents/DocumentConversion.h"
#include "platform/dataset/Fields.h"
#include "platform/dbf/AdsTable.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/TextFinder.h"

#include <QFileInfo>

#include <algorithm>

namespace TranscriberTools {

namespace {

const QString kBreak = QStringLiteral("\r\n");

// Runs of three line breaks shrink to two in one pass from the left, so four give three.
QString squeezeBreaks(QString text) {
    return text.replace(kBreak + kBreak + kBreak, kBreak + kBreak);
}

// Lines as a string list keeps them: a final line break ends the last line and adds none.
QStringList linesOf(const QString& text) {
    QStringList lines = KMisc::SplitLines(text);
    if (!lines.isEmpty() && lines.back().isEmpty() && (text.endsWith(u'\n') || text.endsWith(u'\r')))
        lines.removeLast();
    return lines;
}

// Splits at the first "=" only, so the entry "spk1=A=B" gives "A=B". The loop runs on after a
// match, so the last of duplicate identifiers wins; an unknown identifier gives an empty text.
QString lookUp(const QStringList& table, const QString& id) {
    QString found;
    for (const QString& entry : table) {
        const qsizetype eq = entry.indexOf(u'=');
        const QString key = eq < 0 ? entry : entry.left(eq);
        if (key == id) found = eq < 0 ? QString() : entry.mid(eq + 1);
    }
    return found;
}

// A turn's words: events become their description in braces, tag lines go, the rest stays.
QString getText(const QString& turn) {
    QStringList kept;
    for (const QString& line : linesOf(turn)) {
        if (line.startsWith(QLatin1String("<Event")))
            kept << u'{' + getXMLValue(QStringLiteral("desc"), line) + u'}';
        else if (!line.startsWith(u'<'))
            kept << line;
    }
    return kept.join(kBreak);
}

// Cuts the turn from the numbered Who tag to the next "<" and lets getText drop the tag's own
// line: a Who line, the line "Hello" and then another tag give "Hello". Without the numbered tag
// the text is empty.
QString getMultipleSpeakersText(const QString& turn, const QString& number) {
    const QString tag = QStringLiteral("<Who nb=\"") + number + u'"';
    const qsizetype at = turn.indexOf(tag);
    if (at < 0) return QString();
    const qsizetype end = turn.indexOf(u'<', at + tag.size());
    return getText(end < 0 ? turn.mid(at) : turn.mid(at, end - at));
}

// The tag name must be followed by ">" or a space, which keeps a search for Speaker from stopping
// at Speakers. Empty text with next at -1 means that no opening tag was found or that start lies
// outside the text.
Section sectionOf(const QString& tag, const QString& text, qsizetype start, kv::rt::TextFinder& find) {
    Section s;
    if (start < 0 || start > text.size()) return s;
    qsizetype open = find.indexOf(u'<' + tag + u'>', start);
    if (open < 0) open = find.indexOf(u'<' + tag + u' ', start);
    if (open < 0) return s;
    qsizetype close = find.indexOf(QStringLiteral("</") + tag + u'>', start);
    if (close >= 0) {
        // Steps over the closing tag: its name plus three characters for "</" and ">", so 4 + 3 =
        // 7 for Turn.
        s.next = close + tag.size() + 3;
    } else {
        close = find.indexOf(QStringLiteral("/>"), open + 1);
        // With neither ending, the element runs to the end of the text; next then lies past the
        // end, and the following call stops at the range check.
        if (close < 0) close = text.size();
        // Just after the "/>", so that the element that follows it is not stepped over.
        s.next = close + 2;
    }
    if (close > open) s.text = text.mid(open, close - open);
    return s;
}

// Uses one finder for the whole pass. A section with text has its ending after its start, so pos
// moves forward on each round, and the first empty section ends the loop.
template <typename Each>
void walk(const QString& tag, const QString& text, qint64& searched, Each each) {
    kv::rt::TextFinder find(text, searched);
    qsizetype pos = 0;
    for (;;) {
        const Section s = sectionOf(tag, text, pos, find);
        if (s.text.isEmpty()) return;
        each(s.text);
        pos = s.next;
    }
}

}  // namespace

Section getXMLSection(const QString& tag, const QString& text, qsizetype start) {
    qint64 searched = 0;
    return getXMLSection(tag, text, start, searched);
}

Section getXMLSection(const QString& tag, const QString& text, qsizetype start, qint64& searched) {
    kv::rt::TextFinder find(text, searched);
    return sectionOf(tag, text, start, find);
}

void LoadTranscript(richtext::RichText& editor, const QString& fileName) {
    const TTranscriberFile transcript(fileName);
    // Handed over as UTF-8 rather than the code page, so that no speaker's words are lost.
    editor.LoadFromBytes(QByteArray("\xEF\xBB\xBF") + transcript.FullHTMLTranscription().toUtf8(),
                         richtext::LoadFormat::Html);
}

bool ImportTranscriber(const QString& fileName, const QString& remaining) {
    // A transcript without episodes still makes its case, with an empty document.
    QByteArray document;
    // The transcript is converted before the old data files are deleted, so one that cannot be
    // read leaves them as they were.
    try {
        richtext::RichText editor;
        LoadTranscript(editor, fileName);
        document = editor.SaveToRtf();
    } catch (const kv::rt::Exception& e) {
        KMisc::hvShowMessage(e.Message());
        return false;
    }
    const QString tableFile = remaining + QStringLiteral(".DBF");
    fastdb::DeleteAllDataFiles(tableFile, false);
    fastdb::CreateNewTable(0);
    KMisc::ClearNVar();
    // Registers a column twice under one name and length, as a program variable and as a table
    // field, and returns the variable so that value labels can be attached.
    auto add = [](const QString& name, const QString& letter, TFieldType type, int length) {
        KMisc::VariableInfo* v = KMisc::InitNewVar(name, type, length, 0);
        if (letter == u"T") v->Decimal = 1;  // a document variable
        fastdb::CreateField(name, letter, length, 0);
        return v;
    };
    add(QStringLiteral("R3C_N0"), QStringLiteral("C"), KMisc::DefaultStringType(), 12);
    QString label = QFileInfo(fileName).completeBaseName();
    label.replace(u'\'', u'`');  // the quote closes a label in the labels file
    // The label belongs to the value 1 stored in FILE below; "Joe's talk.trs" gives 1 = 'Joe`s
    // talk'.
    add(QStringLiteral("FILE"), QStringLiteral("I"), ftInteger, 4)->ValueLabel << QStringLiteral("1 = '") + label + u'\'';
    add(QStringLiteral("DOCUMENT"), QStringLiteral("T"), ftBlob, 10);
    TAdsTable table;
    try {
        if (!fastdb::CreateAndOpenNewTable(table, tableFile)) {
            return false;
        }
        table.Append();
        table.FieldByName(QStringLiteral("R3C_N0"))->SetAsString(KMisc::RandomKey());
        table.FieldByName(QStringLiteral("FILE"))->SetAsInteger(1);
        table.FieldByName(QStringLiteral("DOCUMENT"))->SetAsVariant(document);
        table.Post();
        table.Close();
    } catch (const std::exception& e) {
        // The table is closed before its files are deleted, and the variables registered above are
        // cleared with them.
        table.Close();
        fastdb::DeleteAllDataFiles(tableFile, false);
        KMisc::ClearNVar();
        KMisc::ErrorMessage(QStringLiteral("Unable to create data file") + u'\n' + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

// The search key includes the equals sign and opening quote, so the bare name among spoken words
// does not match. Without a closing quote the value runs to the end of the text, and the test for
// "<" rejects it if it ran into another tag.
QString getXMLValue(const QString& name, const QString& element) {
    const QString key = name + QStringLiteral("=\"");
    const qsizetype at = element.indexOf(key);
    if (at < 0) return QString();
    const qsizetype from = at + key.size();
    const qsizetype end = element.indexOf(u'"', from);
    const QString value = end < 0 ? element.mid(from) : element.mid(from, end - from);
    return value.contains(u'<') ? QString() : value;
}

}  // namespace TranscriberTools

using namespace TranscriberTools;

namespace {

// The first two letters of an identifier choose its table. Another prefix, or the empty value of a
// missing attribute, gives an empty name.
QString substituteData(const TTranscriberFile& f, const QString& id) {
    if (id.startsWith(QLatin1String("sp"))) return lookUp(f.SpeakerList, id);
    if (id.startsWith(QLatin1String("to"))) return lookUp(f.TopicList, id);
    return QString();
}

QString getEpisodeText(const TTranscriberFile& f, const QString& episode, qint64& searched) {
    QStringList lines;
    walk(QStringLiteral("Section"), episode, searched, [&](const QString& section) {
        const QString topic = getXMLValue(QStringLiteral("topic"), section);
        if (!topic.isEmpty()) {
            lines << QStringLiteral("<H2><FONT COLOR=\"#000099\">[") + substituteData(f, topic) +
                         QStringLiteral("]</FONT></H2>")
                  << QString();
        }
        walk(QStringLiteral("Turn"), section, searched, [&](const QString& turn) {
            const QString speaker = getXMLValue(QStringLiteral("speaker"), turn);
            const qsizetype blank = speaker.indexOf(u' ');
            if (blank < 0) {
                QString line = QStringLiteral("<B>") + substituteData(f, speaker).toUpper() + QStringLiteral(" - </B>");
                // Each line brings its own break, so a turn with words is followed by three in the
                // joined text: its own and the two around the empty string. squeezeBreaks cuts
                // these to two, which leaves one blank line between turns.
                for (const QString& l : linesOf(getText(turn))) line += l + kBreak;
                lines << line << QString();
                return;
            }
            // Two speakers at once; a third stays in the second identifier, which then names no one.
            const QString ids[2] = {speaker.left(blank), speaker.mid(blank + 1, 200)};
            // Who tags are matched from number 1, hence i + 1: "spk1 spk2" pairs spk1 with 1 and
            // spk2 with 2. Only the name and dash are put in capitals, not the words.
            for (int i = 0; i < 2; ++i) {
                lines << (substituteData(f, ids[i]) + QStringLiteral(" - ")).toUpper() +
                             getMultipleSpeakersText(turn, QString::number(i + 1))
                      << QString();
            }
        });
    });
    return squeezeBreaks(lines.join(kBreak));
}

}  // namespace

TTranscriberFile::TTranscriberFile(const QString& fileName) {
    KMisc::RobustLoadFromFile(FileLines, fileName);
    text_ = FileLines.join(kBreak);
    const QString speakers = getXMLSection(QStringLiteral("Speakers"), text_, 0, searchWork_).text;
    walk(QStringLiteral("Speaker"), speakers, searchWork_, [&](const QString& s) {
        SpeakerList << getXMLValue(QStringLiteral("id"), s) + u'=' + getXMLValue(QStringLiteral("name"), s);
    });
    const QString topics = getXMLSection(QStringLiteral("Topics"), text_, 0, searchWork_).text;
    walk(QStringLiteral("Topic"), topics, searchWork_, [&](const QString& t) {
        TopicList << getXMLValue(QStringLiteral("id"), t) + u'=' + getXMLValue(QStringLiteral("desc"), t);
    });
}

// An episode's text can end in two breaks, and joining it to the next adds a third, so the result
// is squeezed again although getEpisodeText has already done so.
QString TTranscriberFile::FullTranscription() const {
    QStringList lines;
    walk(QStringLiteral("Episode"), text_, searchWork_, [&](const QString& episode) {
        const QString program = getXMLValue(QStringLiteral("program"), episode);
        if (!program.isEmpty()) lines << program << QString();
        lines << getEpisodeText(*this, episode, searchWork_);
    });
    return squeezeBreaks(lines.join(kBreak));
}

QString TTranscriberFile::FullHTMLTranscription() const {
    QStringList out;
    for (const QString& line : linesOf(FullTranscription())) out << QStringLiteral("<P>") + line + QStringLiteral("</P>");
    return out.join(kBreak);
}

