/*
 * Reads a HyperResearch study, a text cut into sections by character 1, and builds a new project
 * from it. The sections are consumed strictly in order into rows, which get their memos, are
 * sorted by case and source, and decide which source files are loaded. Each loaded source becomes
 * one case in a CaseTable; the text rows are then inserted as codings into its document, and the
 * picture rows become areas for later. CaseTable::Write comes last, so a study without a readable
 * source leaves no files behind.
 */
#include "exchange/HyperResearchImport.h"

#include "import/documents/DocumentConversion.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace ForeignImport {

namespace {

const QChar kSectionMark = QChar(1);
const QString kPositionsTitle = QStringLiteral("These codings have a position without a number:");

// The sections of the study, taken one after another.
class Sections {
public:
    // There is no way back: one next() too many or too few shifts every section that follows.
    explicit Sections(const QString& text) : parts_(text.split(kSectionMark)) {}
    bool atEnd() const { return next_ >= parts_.size(); }
    // NextSection: the next section's lines; none past the last.
    QStringList next() {
        // An empty section also gives no lines, so only atEnd tells whether the text is used up.
        if (atEnd()) return {};
        QString s = parts_[next_++];
        // Just one line break goes at each end, the one next to the section mark. Further breaks
        // are content: "A" followed by two breaks gives the two lines "A" and "".
        if (s.startsWith(QLatin1String("\r\n"))) s.remove(0, 2);
        else if (s.startsWith(u'\n')) s.remove(0, 1);
        if (s.endsWith(QLatin1String("\r\n"))) s.chop(2);
        else if (s.endsWith(u'\n')) s.chop(1);
        if (s.isEmpty()) return {};
        return s.split(QRegularExpression(QStringLiteral("\r\n|\n")));
    }
    QString nextText() {
        return next().join(QStringLiteral("\r\n"));
    }

private:
    QStringList parts_;
    qsizetype next_ = 0;
};

// The first five fields stand in the order of a case's five columns, and ImportHS2 fills them by
// position.
struct Row {
    QString flag, code, kind, position, source, caseName, memo;
};

// Characters of the document as the plain text counts them: objects and markers left out, a
// paragraph end one character.
QString plainText(const richtext::RichText& editor) {
    const QString flat = editor.TextRange(0, editor.CharCount());
    QString out;
    out.reserve(flat.size());
    for (const QChar c : flat) {
        // Skipping these makes an index into the result differ from the editor's position once the
        // document holds objects or markers.
        if (c == QChar(1) || c == QChar(2) || c == QChar(3)) continue;
        out += c == u'\r' ? QChar(u'\n') : c;
    }
    return out;
}

// Unlike plainText, this still counts character 1, so an object takes up a place in the stretch.
int withoutMarkers(const QString& s) {
    int n = 0;
    for (const QChar c : s)
        if (c != QChar(2) && c != QChar(3)) ++n;
    return n;
}

// The source's file: inside the study's folder only.
QString locate(const QString& studyFolder, const QString& folder, const QString& fileName) {
    QString f = folder.trimmed();
    f.replace(u'\\', u'/');
    // An absolute folder or one with a drive letter is not searched; then only the study's own
    // folder is tried.
    const bool relative = !f.isEmpty() && !f.startsWith(u'/') && !(f.size() > 1 && f.at(1) == u':');
    if (relative) {
        const QString inFolder = FindChild(studyFolder, f + u'/' + fileName);
        if (!inFolder.isEmpty() && QFileInfo(inFolder).isFile()) return inFolder;
    }
    QString name = fileName;
    name.replace(u'\\', u'/');
    // Only the last part of the name is used: "texts\a.txt" is looked for as "a.txt" beside the
    // study.
    const QString beside = FindChild(studyFolder, name.section(u'/', -1));
    return !beside.isEmpty() && QFileInfo(beside).isFile() ? beside : QString();
}

}  // namespace

// Turns a start position into a text that sorts backwards: "120,180" gives 9999880 and "5,20"
// gives 9999995, so the later stretch comes first. For starts from 1 to 9000000 the result has
// seven digits, which makes text order equal number order. Without a comma or a number before it
// the result is empty.
QString GetRNumber(const QString& position) {
    const qsizetype comma = position.indexOf(u',');
    if (comma < 0) return QString();
    bool ok = false;
    const qint64 n = position.left(comma).trimmed().toLongLong(&ok);
    if (!ok) return QString();
    return QString::number(10000000 - n);
}

// Returns the place of the expected text counted from 1, or 0 when it is not found. The first
// search takes the text as it is; the second ignores coding markers.
int MatchPos(const QString& selection, const QString& expected) {
    if (expected.isEmpty()) return 0;
    // The added spaces let expected text that ends in spaces match even where the selection stops
    // short of them.
    const QString hay = selection + QString(22, u' ');
    qsizetype at = hay.indexOf(expected);
    if (at >= 0) return int(at) + 1;
    QString filtered = hay;
    filtered.remove(QChar(2));
    filtered.remove(QChar(3));
    at = filtered.indexOf(expected);
    if (at < 0) return 0;
    // The place found without markers is too small by the markers before it, so the search goes on
    // from there to the first character in the unfiltered text. With one marker before "ab" and
    // one after it, then "cd", "abcd" is found at 0 and the result is 2.
    const qsizetype first = hay.indexOf(expected.at(0), at);
    return first < 0 ? 0 : int(first) + 1;
}

// Works in numbered steps that depend on each other: memos need all rows, the sources need the
// sorted rows, and the codings need the documents stored for the sources. On failure ok stays
// false and error says why.
ImportResult ImportHS2(const QString& studyFile, const QString& workFolder, ImportSettings& settings) {
    ImportResult result;
    QStringList fileLines;
    try {
        fileLines = LoadTextLines(studyFile);
    } catch (const kv::rt::Exception& e) {
        result.error = e.Message();
        return result;
    }
    Sections sections(fileLines.join(QStringLiteral("\r\n")));
    // The fixed order is sources, case names, code names, five columns for each case, the number
    // of memos, and two sections for each memo.
    const QStringList sources = sections.next();
    const QStringList caseNames = sections.next();
    const QStringList codeNames = sections.next();
    std::vector<Row> rows;
    for (const QString& caseName : caseNames) {
        QStringList col[5];
        qsizetype count = 0;
        for (QStringList& c : col) {
            c = sections.next();
            count = std::max(count, c.size());
        }
        // A column of empty values may have lost its lines: the longest column counts.
        for (qsizetype j = 0; j < count; ++j)
            rows.push_back({col[0].value(j), col[1].value(j), col[2].value(j), col[3].value(j), col[4].value(j), caseName, {}});
    }
    // 1: the memos, joined to the rows they belong to.
    bool countOk = false;
    // If this is no number, no memo is read and the rows keep empty ones.
    const int memoCount = sections.next().value(0).trimmed().toInt(&countOk);
    for (int m = 0; countOk && m < memoCount && !sections.atEnd(); ++m) {
        // Fields 1, 3 and 4 of the memo's heading are source, position and code. All three must
        // equal the row's, and the row's flag must not be empty.
        const QStringList fields = sections.nextText().split(u'\t');
        const QString memo = sections.nextText();
        for (Row& r : rows)
            if (!r.flag.isEmpty() && r.code == fields.value(4) && r.source == fields.value(1) && r.position == fields.value(3))
                r.memo = memo;
    }
    // 2: by case, source and position, the last stretch of a source first. A position without a
    // leading number is told once, however often it is compared.
    std::vector<std::pair<QString, size_t>> keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString r = GetRNumber(rows[i].position);
        if (r.isEmpty())
            result.messages << rows[i].caseName + u'\t' + rows[i].code + u'\t' + rows[i].kind + u'\t' +
                                   rows[i].position + u'\t' + rows[i].source;
        // The key keeps the row's index, so rows itself stays in file order. A row without a
        // number has nothing after the source and sorts before the numbered ones.
        keys.emplace_back(rows[i].caseName + u'\t' + rows[i].source + r, i);
    }
    // Going backwards through a source matters because inserted codings put marker characters into
    // the text; those added further on do not move stretches nearer the start. Rows with equal
    // keys keep their file order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // 3: only text and picture rows; the sources they come from.
    std::vector<Row> sorted;
    bool images = false;
    std::set<std::pair<QString, QString>> pairs;
    for (const auto& k : keys) {
        const Row& r = rows[k.second];
        if (r.kind != QLatin1String("TEXT") && r.kind != QLatin1String("IMAGE")) continue;
        images = images || r.kind == QLatin1String("IMAGE");
        // The set holds each pair once. A source used in two cases makes two pairs, and so two
        // rows with a document of their own.
        pairs.insert({r.caseName, r.source});
        sorted.push_back(r);
    }

    // 4, 5: one case per source whose file is there.
    CaseTable table;
    const int fileVar = table.AddVariable(QStringLiteral("FILE"), CaseTable::Label);
    const int caseVar = table.AddVariable(QStringLiteral("CASEID"), CaseTable::Label);
    const int documentVar = table.AddVariable(QStringLiteral("DOCUMENT"), CaseTable::Memo);
    if (images) table.AddVariable(QStringLiteral("IMAGE"), CaseTable::Image);
    const QString studyFolder = QFileInfo(studyFile).absolutePath();
    struct Source {
        int row = -1;
        bool picture = false;
        size_t pictureIndex = 0;
    };
    std::map<std::pair<QString, QString>, Source> made;
    richtext::RichText editor;
    QStringList leftOut;
    for (const auto& pair : pairs) {
        QString location;
        bool listed = false;
        // The first line of the section is not taken as a source.
        for (qsizetype i = 1; i < sources.size(); ++i) {
            const QStringList f = sources[i].split(u',');
            // The first entry of that name decides, without regard to case or outer spaces; all
            // paths below leave the loop.
            if (f.value(0).trimmed().toUpper() == pair.second.trimmed().toUpper()) {
                listed = true;
                location = locate(studyFolder, f.value(1), f.value(0).trimmed());
                if (location.isEmpty()) {
                    leftOut << QStringLiteral("The source \"%1\" of %2 is not in the study's folder and was left out.")
                                   .arg(pair.second, pair.first);
                    break;
                }
                Source s;
                // Any kind other than "TEXT" is treated as a picture and is not opened here.
                s.picture = f.value(2).trimmed() != QLatin1String("TEXT");
                if (!s.picture) {
                    bool loaded = false;
                    QString why;
                    try {
                        loaded = ImportDocFrm::ConvertDocFileWith(editor, location, false, false, false);
                    } catch (const kv::rt::Exception& e) {
                        why = e.Message();
                    } catch (const std::exception& e) {
                        why = QString::fromUtf8(e.what());
                    }
                    // A plain false and an exception both end here; only an exception adds its
                    // reason to the message.
                    if (!loaded) {
                        leftOut << QStringLiteral("The source \"%1\" of %2 cannot be read and was left out.%3")
                                       .arg(pair.second, pair.first, why.isEmpty() ? QString() : u' ' + why);
                        break;
                    }
                }
                // The case is appended only after the file was found and, for a text, loaded, so a
                // source left out makes no empty row.
                s.row = table.AppendCase();
                table.SetLabel(s.row, fileVar, f.value(0).trimmed());
                table.SetLabel(s.row, caseVar, pair.first);
                if (s.picture) {
                    // An index is kept and not a pointer, because later push_back calls may move
                    // the pictures.
                    s.pictureIndex = result.pictures.size();
                    result.pictures.push_back({table.Key(s.row), location, {}});
                } else {
                    table.SetDocument(s.row, documentVar, editor.SaveToRtf());
                }
                made[pair] = s;
                break;
            }
        }
        if (!listed)
            leftOut << QStringLiteral("The source \"%1\" of %2 is not in the study's list of sources and was left out.")
                           .arg(pair.second, pair.first);
    }
    if (table.CaseCount() == 0) {
        result.error = QStringLiteral("The file is no HyperResearch study this program can read: none of its sources "
                                      "could be read from the study's folder, so nothing was imported.");
        // At most ten of the reasons are shown in the error.
        if (!leftOut.isEmpty()) result.error += u'\n' + leftOut.mid(0, 10).join(u'\n');
        result.messages.clear();
        return result;
    }
    // The title goes in before leftOut is added, so it heads only the position lines and is absent
    // when there are none.
    if (!result.messages.isEmpty()) result.messages.prepend(kPositionsTitle);
    result.messages << leftOut;

    // 6: the codebook.
    CodeNode root;
    CodeColors colors(settings);
    CodeNode* book = root.Add(QStringLiteral("Codebook"), true);
    // The category's name is taken from the start: a code called "Codebook" becomes "Codebook_2".
    QStringList used{QStringLiteral("CODEBOOK")};
    for (const QString& n : codeNames) {
        QString name = n.trimmed();
        if (name.isEmpty()) continue;
        FixCodeName(name, used);
        // Empty names were skipped above, so they use up no colour.
        book->Add(name, false, colors.Take());
    }

    // 7: the codings, source by source.
    std::pair<QString, QString> current;
    // Points into made, which no longer changes from here on.
    const Source* source = nullptr;
    QString plain;
    bool haveDocument = false;
    // Saves the editor's document with its new codings back to its case. Clearing haveDocument
    // keeps it from being saved again for a source that loaded nothing.
    auto storeDocument = [&] {
        if (haveDocument && source) table.SetDocument(source->row, documentVar, editor.SaveToRtf());
        haveDocument = false;
    };
    for (size_t i = 0; i < sorted.size(); ++i) {
        const Row& r = sorted[i];
        const std::pair<QString, QString> pair{r.caseName, r.source};
        if (i == 0 || pair != current) {
            // Must run before source changes, or the text would be stored in the wrong case.
            storeDocument();
            current = pair;
            const auto it = made.find(pair);
            source = it == made.end() ? nullptr : &it->second;
            if (source && !source->picture && r.kind == QLatin1String("TEXT")) {
                // The stored copy is loaded and not the file, so codings saved earlier for this
                // source are kept.
                editor.LoadFromBytes(table.Document(source->row, documentVar), richtext::LoadFormat::Rtf);
                plain = plainText(editor);
                haveDocument = true;
            }
        }
        if (!source) continue;  // its source is not in the project
        const QString code = FixCodeChars(r.code);
        if (r.kind == QLatin1String("IMAGE")) {
            if (source->picture)
                result.pictures[source->pictureIndex].areas << u'[' + r.position + QStringLiteral("] ") +
                                                                   CodingName(settings, code, r.memo);
            continue;
        }
        if (!haveDocument) continue;
        bool ok1 = false, ok2 = false;
        // Positions count from 1 and include both ends: "11,15" gives start 10 and 5 characters.
        const int s = r.position.section(u',', 0, 0).trimmed().toInt(&ok1);
        const int e = r.position.section(u',', 1, 1).trimmed().toInt(&ok2);
        if (!ok1 || !ok2 || s < 1 || e < s) continue;
        const int want = e - s + 1;
        // The document's last character is left out, so no coding reaches past it.
        const int size = editor.CharCount() - 1;
        if (s - 1 >= size) continue;
        int start = s - 1;
        int length = std::min(want, size - start);
        // Up to 15 characters of the text without markers serve as a probe for where the stretch
        // really begins in the editor.
        const QString expected = plain.mid(s - 1, want).left(15);
        const int h = MatchPos(editor.TextRange(start, length), expected);
        // 1 means the stretch is in place; 2 to 100 moves it forward by h - 1, so h = 3 turns
        // start 10 into 12. With any other value the numeric position is kept.
        if (h >= 2 && h <= 100) start = std::min(start + h - 1, size);
        // The move may have pushed the end too far, so the length is cut first. It then grows
        // until it holds the wanted characters besides markers: 5 characters with two markers
        // among them need a length of 7.
        length = std::min(length, size - start);
        while (withoutMarkers(editor.TextRange(start, length)) < want && start + length < size) ++length;
        // A stretch whose text was not found is still coded at its numeric position, with this
        // note in place of the row's memo.
        const QString memo = h == 0 ? QStringLiteral("Cannot match segment") : r.memo;
        if (InsertCoding(editor, start, length, CodingName(settings, code, memo))) ++result.codings;
    }
    // No change of source follows the last one, so its codings would be lost without this call.
    storeDocument();
    // Write has filled in the error when it fails, and ok is still false.
    if (!table.Write(workFolder, CodebookLines(root), result.error)) return result;
    result.cases = table.CaseCount();
    result.ok = true;
    return result;
}

}  // namespace ForeignImport
