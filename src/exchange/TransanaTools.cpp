/*
 * Cuts a tagged text export into lists of TAB-separated records and turns them into a case table
 * with a codebook. TTransanaFile::LoadFile fixes the order of the fields, and the later steps
 * reach them by number through GetToken, so that order binds the whole import. ImportTransana
 * loads first, then has TransanaImport build the codebook, and last walks the episodes, placing
 * their clips with MatchMemos. Codings go straight into the episode's editor, so a match may work
 * on a text that earlier clips have already marked.
 */
#include "exchange/TransanaTools.h"

#include "platform/richtext/RichText.h"
#include "platform/runtime/CodePage.h"
#include "platform/runtime/Exceptions.h"
#include "platform/runtime/TextFinder.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

constexpr qint64 kMaxFileBytes = qint64(512) << 20;

// Plain searches over one text, each remembered (see TextFinder), with the element reading the
// reader walks records by.
class Scanner {
public:
    // The text is held by reference, so the string must outlive the scanner. searched is a running
    // total shared by the scanners of one file.
    Scanner(const QString& text, qint64& searched) : text_(text), finder_(text, searched) {}

    qsizetype find(const QString& needle, qsizetype from) { return finder_.indexOf(needle, from); }

    // The content of the first element tag at or after pos (see the header), trimmed; pos moves
    // just after its closing tag. Empty, pos unchanged, when there is none.
    QString section(const QString& tag, qsizetype& pos, bool* found = nullptr) {
        // found tells an element with empty content from no element at all, which the returned
        // string cannot. The loops over records end on it, so an empty record still yields a row.
        if (found) *found = false;
        const QString openTag = u'<' + tag + u'>';
        qsizetype open = find(openTag, pos);
        // The character after the name keeps a search for Clip from stopping at ClipFile or
        // ClipNum. The form with attributes is tried when no plain one follows pos.
        if (open < 0) open = find(u'<' + tag + u' ', pos);
        if (open < 0) return QString();
        qsizetype close = find(QStringLiteral("</") + tag + u'>', pos);
        qsizetype next;
        if (close >= 0) {
            next = close + tag.size() + 3;
        } else {
            // Without a closing tag the element runs to the next self-closing mark, or to the end
            // of the text, which puts pos beyond the last character.
            close = find(QStringLiteral("/>"), open + 1);
            if (close < 0) close = text_.size();
            next = close + 2;
        }
        if (found) *found = true;
        // At least one character forward whatever was found, so a loop that calls section until
        // found is false comes to an end.
        pos = std::max(next, pos + 1);
        // Both forms of the opening tag are the name plus two characters long, so one offset
        // serves; with attributes, the content begins at the first of them.
        const qsizetype from = open + openTag.size();
        if (close <= from) return QString();
        return trimmed(text_.mid(from, close - from));
    }

private:
    static QString trimmed(const QString& s) {
        qsizetype a = 0, b = s.size();
        while (a < b && s.at(a) <= u' ') ++a;
        while (b > a && s.at(b - 1) <= u' ') --b;
        return s.mid(a, b - a);
    }

    const QString& text_;
    kv::rt::TextFinder finder_;
};

// Fields are joined with TABs, so a TAB inside a value would shift the fields after it. The
// characters are deleted, not turned into blanks: a value broken over two lines is run together.
QString removeReturn(QString s) {
    s.remove(u'\t');
    s.remove(u'\r');
    s.remove(u'\n');
    return s;
}

// The records of one container, each with the given fields read one after another.
QStringList readTable(const QString& text, qint64& searched, const QString& container, const QString& record,
                      const QStringList& fields, const QString& keepBreaks = QString()) {
    // Works on three nested cut-outs: container, record, field. Since a field is searched inside
    // its own record, one that is absent comes back empty instead of being taken from the next
    // record.
    QStringList out;
    Scanner all(text, searched);
    qsizetype p = 0;
    const QString box = all.section(container, p);
    if (box.isEmpty()) return out;
    Scanner in(box, searched);
    qsizetype pos = 0;
    for (;;) {
        bool found = false;
        const QString rec = in.section(record, pos, &found);
        if (!found) break;
        Scanner fieldScan(rec, searched);
        qsizetype f = 0;
        QStringList values;
        for (const QString& name : fields) {
            // f is carried from field to field, so the names must be listed in the order of the
            // file. An absent field leaves f alone, and the next name is searched from the same
            // place.
            const QString v = fieldScan.section(name, f);
            // The field that keeps its breaks also keeps its TABs, so it has to come last: they
            // cannot be told from separators.
            values << (name == keepBreaks ? v : removeReturn(v));
        }
        out << values.join(u'\t');
    }
    return out;
}

}  // namespace

namespace ForeignImport {

QString GetToken(const QString& record, int n) {
    // QString::section counts from 0 and takes negative indexes from the right, so without this
    // check n = 0 would return the last field. For a record of 7, Intro and 2, n = 2 asks for
    // section 1 and gives Intro.
    if (n < 1) return QString();
    return record.section(u'\t', n - 1, n - 1);
}

}  // namespace ForeignImport

using ForeignImport::GetToken;

void TTransanaFile::LoadFile(const QString& fileName) {
    // Reset before the file is opened, so a failed load does not leave the lists of an earlier one
    // behind.
    IsTransana = false;
    for (QStringList* l : {&Episodes, &Collections, &Keywords, &ClipKeywords, &Clips, &Transcripts}) l->clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) throw kv::rt::EInOutError(QStringLiteral("Cannot open file \"%1\".").arg(fileName));
    if (f.size() > kMaxFileBytes)
        throw kv::rt::EInOutError(QStringLiteral("The file \"%1\" is too large to be imported.").arg(fileName));
    const QString text = kv::rt::BomOrAnsiToString(f.readAll());
    IsTransana = text.contains(QLatin1String("TransanaData"));
    Episodes = readTable(text, searchWork_, QStringLiteral("EpisodeFile"), QStringLiteral("Episode"),
                         {QStringLiteral("Num"), QStringLiteral("ID"), QStringLiteral("SeriesNum"), QStringLiteral("MediaFile")});
    Collections = readTable(text, searchWork_, QStringLiteral("CollectionFile"), QStringLiteral("Collection"),
                            {QStringLiteral("Num"), QStringLiteral("ID")});
    Keywords = readTable(text, searchWork_, QStringLiteral("KeywordFile"), QStringLiteral("KeywordRec"),
                         {QStringLiteral("KeywordGroup"), QStringLiteral("Keyword"), QStringLiteral("Definition")});
    ClipKeywords = readTable(text, searchWork_, QStringLiteral("ClipKeywordFile"), QStringLiteral("ClipKeyword"),
                             {QStringLiteral("EpisodeNum"), QStringLiteral("ClipNum"), QStringLiteral("KeywordGroup"),
                              QStringLiteral("Keyword"), QStringLiteral("Example")});
    // Clips: MediaFile and SortOrder each from the record's start, then the others in order.
    {
        Scanner all(text, searchWork_);
        qsizetype p = 0;
        const QString box = all.section(QStringLiteral("ClipFile"), p);
        Scanner in(box, searchWork_);
        qsizetype pos = 0;
        while (!box.isEmpty()) {
            bool found = false;
            const QString rec = in.section(QStringLiteral("Clip"), pos, &found);
            if (!found) break;
            Scanner s(rec, searchWork_);
            auto from0 = [&](const char* tag) {
                qsizetype q = 0;
                return removeReturn(s.section(QString::fromLatin1(tag), q));
            };
            const QString media = from0("MediaFile");
            const QString sortOrder = from0("SortOrder");
            qsizetype q = 0;
            QStringList v;
            for (const char* tag : {"Num", "ID", "CollectNum", "EpisodeNum", "TranscriptNum", "ClipStart", "ClipStop"})
                v << removeReturn(s.section(QString::fromLatin1(tag), q));
            // v follows the tag list above: v[0] is Num, v[1] ID, v[2] CollectNum, v[3]
            // EpisodeNum, v[5] ClipStart, v[6] ClipStop. The record is read by number elsewhere:
            // tokens 1 and 5 for sorting, 3 for the clip's transcript and keywords, 9 for its
            // collection. A change of order here means changing those calls.
            Clips << QStringList{v[3], sortOrder, v[0], v[3], v[5], v[6], media, v[1], v[2]}.join(u'\t');
        }
    }
    struct Key {
        double episode, start;
        QString record;
    };
    std::vector<Key> keys;
    // An empty episode or start counts as no number too and ends the load here, before the
    // transcripts are read.
    for (const QString& c : Clips) {
        bool ok1 = false, ok2 = false;
        const double e = GetToken(c, 1).toDouble(&ok1);
        const double s = GetToken(c, 5).toDouble(&ok2);
        if (!ok1 || !ok2)
            throw kv::rt::EConvertError(QStringLiteral("'%1' is not a valid number").arg(!ok1 ? GetToken(c, 1) : GetToken(c, 5)));
        keys.push_back({e, s, c});
    }
    // Latest start first, because insertAtTop puts an unmatched clip above those already there:
    // starts 100, 300 and 200 are handled as 300, 200, 100 and then read 100, 200, 300 from the
    // top. The stable sort leaves clips with equal keys in file order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.episode != b.episode ? a.episode < b.episode : a.start > b.start;
    });
    Clips.clear();
    for (const Key& k : keys) Clips << k.record;
    Transcripts = readTable(text, searchWork_, QStringLiteral("TranscriptFile"), QStringLiteral("Transcript"),
                            {QStringLiteral("Num"), QStringLiteral("ID"), QStringLiteral("EpisodeNum"),
                             QStringLiteral("ClipNum"), QStringLiteral("RTFText")},
                            QStringLiteral("RTFText"));
}

// Numbers are compared as text and the first fitting record is taken. Both results are emptied
// first, so nothing of an earlier call remains when no record fits.
void TTransanaFile::GetTranscriptNum(const QString& episodeNum, QString& transcriptNum, QString& rtf) const {
    transcriptNum.clear();
    rtf.clear();
    for (const QString& t : Transcripts)
        if (GetToken(t, 3) == episodeNum && GetToken(t, 4) == QLatin1String("0")) {
            transcriptNum = GetToken(t, 1);
            // No end index: the transcript is the last field and may hold TABs of its own, where
            // GetToken(t, 5) would cut it off.
            rtf = t.section(u'\t', 4);
            return;
        }
}

void TTransanaFile::GetClipNum(const QString& clipNum, QString& transcriptNum, QString& rtf) const {
    transcriptNum.clear();
    rtf.clear();
    for (const QString& t : Transcripts)
        if (GetToken(t, 4) == clipNum) {
            transcriptNum = GetToken(t, 1);
            rtf = t.section(u'\t', 4);
            return;
        }
}

void TTransanaFile::GetCodingList(const QString& clipNum, QStringList& list) const {
    list.clear();
    for (const QString& k : ClipKeywords)
        if (GetToken(k, 2) == clipNum) list << k;
}

namespace ForeignImport {

namespace {

constexpr int kRefineSteps = 200;
constexpr int kGrowSteps = 50;

// A text with the editor position of each of its characters.
struct Mapped {
    // text and pos have the same length, and pos[i] is the editor position of text[i]; positions
    // jump where markers were left out.
    QString text;
    std::vector<int> pos;
};

// The document as its finder reads it: bookmark markers and objects left out, one character per
// paragraph end.
Mapped visible(const richtext::RichText& editor) {
    Mapped m;
    const int n = editor.CharCount();
    const QString flat = editor.TextRange(0, n);
    m.text.reserve(flat.size());
    for (int i = 0; i < flat.size(); ++i) {
        const QChar c = flat.at(i);
        // For A, a marker, B and a paragraph end, the result is AB with positions 0 and 2 once the
        // last break is cut off below.
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) continue;
        m.text += c == u'\r' ? QChar(u'\n') : c;
        m.pos.push_back(i);
    }
    // The last paragraph end closes the document, not a line of it.
    if (!m.text.isEmpty() && m.text.endsWith(u'\n')) {
        m.text.chop(1);
        m.pos.pop_back();
    }
    return m;
}

// Control characters and line breaks as blanks, so that text broken into lines elsewhere is
// still found; one character for one.
QString blanked(const QString& s) {
    QString out = s;
    for (QChar& c : out)
        if (c < u' ') c = u' ';
    return out;
}

QString cleaned(const QString& s) {
    return blanked(s).trimmed();
}

int find(const Mapped& in, const QString& what) {
    // indexOf finds an empty string at 0, which would place a clip without text at the start of
    // the episode.
    if (what.isEmpty()) return -1;
    const qsizetype at = in.text.indexOf(what, 0, Qt::CaseInsensitive);
    return at < 0 ? -1 : int(at);
}

// The text of a range as the finder sees it (markers left out, breaks as one character).
QString rangeText(const richtext::RichText& editor, int start, int length) {
    QString out;
    const QString flat = editor.TextRange(start, length);
    for (const QChar c : flat) {
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) continue;
        out += c == u'\r' ? QChar(u'\n') : c;
    }
    return out;
}

}  // namespace

bool MatchMemos(const richtext::RichText& episode, const richtext::RichText& clip, int& start, int& length) {
    // Blank lines at both ends of the clip are dropped, down to one remaining line, and the rest
    // is joined with the single break that visible uses. When the result is false, start and
    // length keep the caller's values.
    QStringList lines = clip.Text().split(QStringLiteral("\r\n"));
    while (lines.size() > 1 && lines.front().trimmed().isEmpty()) lines.removeFirst();
    while (lines.size() > 1 && lines.back().trimmed().isEmpty()) lines.removeLast();
    const QString whole = lines.join(u'\n');
    const QString line = lines.value(0);
    const int targetLength = int(whole.size());
    const int referenceLength = int(cleaned(whole).size());
    // Built anew on each call, because the import adds codings to the episode between calls and
    // positions shift with them.
    const Mapped text = visible(episode);
    if (text.text.isEmpty() || whole.trimmed().isEmpty()) return false;

    // 1: the whole clip.
    if (const int at = find(text, whole); at >= 0) {
        start = text.pos[size_t(at)];
        // Measured from the last matched character rather than from the size of whole, since
        // markers inside the stretch take up positions too. AB found at positions 0 and 2 gives a
        // length of 3.
        const int last = text.pos[size_t(at + whole.size() - 1)];
        length = last + 1 - start;
        return true;
    }
    int at = -1;
    bool refine = false;
    // 2 and 3: its first line, then the first 20 characters of it.
    at = find(text, line.toUpper());
    if (at < 0) at = find(text, line.left(20).toUpper());
    // 4 to 6: the plain text, its cleaned form, the cut line.
    if (at < 0) {
        refine = true;
        at = find(text, line.toUpper());
        if (at < 0) {
            // Blanking swaps characters one for one, so the positions of the original text still
            // fit.
            const Mapped blankText{blanked(text.text), text.pos};
            at = find(blankText, cleaned(line).toUpper());
        }
        // Searched in its own case this time: upper-casing can lengthen a text (ß becomes SS), and
        // the longer form is not found even when case is ignored.
        if (at < 0) at = find(text, line.left(20));
    }
    if (at < 0) return false;
    start = text.pos[size_t(at)];
    if (refine) {
        // start moves forward until the first n characters there, cleaned, equal the beginning of
        // the clip's line. Offsets 0 to 200 are tried; if none fits, start stays where it was
        // found.
        const int n = std::min(targetLength, 20);
        const QString want = cleaned(line.left(n)).toUpper();
        for (int step = 0; step <= kRefineSteps; ++step) {
            if (cleaned(rangeText(episode, start + step, n)).toUpper() == want) {
                start += step;
                break;
            }
        }
    }
    // The stretch stops before the closing paragraph end. With 100 characters, start 90 and a clip
    // of 30, the room is 100 - 1 - 90 = 9, so length is 9.
    length = std::min(targetLength, std::max(0, episode.CharCount() - 1 - start));
    // Markers count in length but give no text. If 30 positions hold four markers, they yield 26
    // characters, and the stretch grows until the clip's cleaned length is reached, by 50 at most.
    for (int step = 0; step < kGrowSteps && int(cleaned(rangeText(episode, start, length)).size()) < referenceLength &&
                       start + length < episode.CharCount() - 1;
         ++step)
        ++length;
    return true;
}

namespace {

// buildCodebook has to run before codesOf, because it fills the two lookups codesOf translates
// with. The file and the settings are kept as references and must outlive the object.
class TransanaImport {
public:
    TransanaImport(const TTransanaFile& file, ImportSettings& settings) : f_(file), settings_(settings) {}

    // The code names of the keywords (in list order) and of the collections (by Num).
    void buildCodebook(CodeNode& root, CodeColors& colors) {
        // One list of used names goes through the FixCodeName calls for groups, keywords and
        // collections alike, so a name is checked against the whole codebook and not just its
        // category.
        QStringList used;
        CodeNode* category = nullptr;
        QString previousGroup;
        for (const QString& k : f_.Keywords) {
            const QString group = GetToken(k, 1);
            // A category starts whenever the group differs from the record before, so groups A, A,
            // B, A make three categories. Testing category first covers a first group with an
            // empty name.
            if (!category || group != previousGroup) {
                QString name = group;
                FixCodeName(name, used);
                category = root.Add(name, true);
            }
            previousGroup = group;
            QString code = GetToken(k, 2);
            FixCodeName(code, used);
            CodeNode* item = category->Add(code, false, colors.Take());
            item->description = GetToken(k, 3);
            // One entry per keyword at the same index as in f_.Keywords; codesOf relies on the two
            // lists running in step.
            keywordCodes_ << code;
        }
        QString collections = QStringLiteral("Collections");
        FixCodeName(collections, used);
        CodeNode* box = root.Add(collections, true);
        for (const QString& c : f_.Collections) {
            const QString num = GetToken(c, 1);
            bool used1 = false;
            for (const QString& clip : f_.Clips)
                if (GetToken(clip, 9) == num) {
                    used1 = true;
                    break;
                }
            QString name = GetToken(c, 2);
            if (used1) {
                FixCodeName(name, used);
                box->Add(name, false, colors.Take());
            }
            collectionCodes_.insert(num, name);
        }
    }

    // The codes one clip is coded with.
    QStringList codesOf(const QString& clip) const {
        QStringList entries;
        f_.GetCodingList(GetToken(clip, 3), entries);
        QStringList codes;
        for (const QString& e : entries) {
            // The closing TAB makes the keyword match as a whole: without it, Pain would also fit
            // the record of Painful.
            const QString prefix = GetToken(e, 3) + u'\t' + GetToken(e, 4) + u'\t';
            QString code = GetToken(e, 4);
            for (int i = 0; i < f_.Keywords.size(); ++i)
                if (f_.Keywords[i].startsWith(prefix)) {
                    code = keywordCodes_.value(i);
                    break;
                }
            codes << code;
        }
        const auto c = collectionCodes_.find(GetToken(clip, 9));
        if (c != collectionCodes_.end()) codes << c.value();
        return codes;
    }

    int applyCodes(richtext::RichText& editor, int start, int length, const QStringList& codes) const {
        int made = 0;
        editor.SetSelection(start, length);
        for (const QString& code : codes) {
            // Read back from the editor for each code instead of reusing start and length, so the
            // next coding follows whatever the insertion did to the selection.
            const int s = editor.SelStart(), l = editor.SelLength();
            if (InsertCoding(editor, s, l, CodingName(settings_, code))) ++made;
        }
        return made;
    }

private:
    const TTransanaFile& f_;
    ImportSettings& settings_;
    QStringList keywordCodes_;
    QHash<QString, QString> collectionCodes_;
};

// Empty text takes the second branch, so an editor that held the previous transcript is loaded
// again and not left as it was.
void loadRich(richtext::RichText& editor, const QString& text) {
    if (text.trimmed().startsWith(QLatin1String("{\\rtf")))
        editor.LoadFromBytes(kv::rt::StringToAnsi(text), richtext::LoadFormat::Rtf);  // RTF is bytes of the code page
    else
        editor.LoadFromBytes(QByteArray("\xEF\xBB\xBF") + text.toUtf8(), richtext::LoadFormat::Utf8);
}

// The coded clip at the top of the document of unmatched clips, an empty line between it and
// the clips already there.
void insertAtTop(richtext::RichText& unmatched, const richtext::RichText& clip) {
    QTextCursor c(unmatched.document());
    c.setPosition(0);
    const bool empty = unmatched.CharCount() <= 1;
    c.beginEditBlock();
    // For a document holding Old, a block is opened above it and the clip goes in there; the
    // insertBlock after the clip then leaves an empty line between the clip and Old.
    if (!empty) {
        c.insertBlock();
        c.setPosition(0);
    }
    c.insertFragment(QTextDocumentFragment(clip.document()));
    if (!empty) c.insertBlock();
    c.endEditBlock();
}

}  // namespace

ImportResult ImportTransana(const QString& fileName, const QString& workFolder, ImportSettings& settings) {
    ImportResult result;
    TTransanaFile f;
    try {
        f.LoadFile(fileName);
    } catch (const kv::rt::Exception& e) {
        result.error = e.Message();
        return result;
    }
    if (!f.IsTransana) {
        result.error = QStringLiteral("This XML file is not a Transana file!");
        return result;
    }
    CaseTable table;
    const int mediaVar = table.AddVariable(QStringLiteral("MEDIAFILE"), CaseTable::Label);
    const int episodeVar = table.AddVariable(QStringLiteral("EPISODE"), CaseTable::Label);
    const int transcriptVar = table.AddVariable(QStringLiteral("TRANSCRIPT"), CaseTable::Memo);
    const int unmatchedVar = table.AddVariable(QStringLiteral("UNMATCHED"), CaseTable::Memo);

    CodeNode root;
    CodeColors colors(settings);
    TransanaImport reader(f, settings);
    reader.buildCodebook(root, colors);

    richtext::RichText episode, clipText, unmatched;
    for (const QString& e : f.Episodes) {
        const int row = table.AppendCase();
        table.SetLabel(row, mediaVar, GetToken(e, 4));
        table.SetLabel(row, episodeVar, GetToken(e, 2));
        QString num, rtf;
        f.GetTranscriptNum(GetToken(e, 1), num, rtf);
        loadRich(episode, rtf);
        unmatched.Clear();
        bool anyUnmatched = false;
        for (const QString& clip : f.Clips) {
            if (GetToken(clip, 1) != GetToken(e, 1)) continue;
            QString clipNum, clipRtf;
            f.GetClipNum(GetToken(clip, 3), clipNum, clipRtf);
            loadRich(clipText, clipRtf);
            const QStringList codes = reader.codesOf(clip);
            int start = 0, length = 0;
            if (MatchMemos(episode, clipText, start, length)) {
                result.codings += reader.applyCodes(episode, start, length, codes);
            } else {
                // The whole clip is coded up to, but not including, its closing paragraph end.
                // These codings count in the result like the matched ones.
                result.codings += reader.applyCodes(clipText, 0, std::max(0, clipText.CharCount() - 1), codes);
                try {
                    insertAtTop(unmatched, clipText);
                    anyUnmatched = true;
                } catch (const std::exception&) {
                    // The clip is coded as a whole above; only its place among the unmatched is lost.
                }
            }
        }
        table.SetDocument(row, transcriptVar, rtf.isEmpty() && episode.CharCount() <= 1 ? QByteArray() : episode.SaveToRtf());
        if (anyUnmatched) table.SetDocument(row, unmatchedVar, unmatched.SaveToRtf());
    }
    // ok is set last, so a failed Write returns with its message in error and ok still unset.
    if (!table.Write(workFolder, CodebookLines(root), result.error)) return result;
    result.cases = table.CaseCount();
    result.ok = true;
    return result;
}

}  // namespace ForeignImport
