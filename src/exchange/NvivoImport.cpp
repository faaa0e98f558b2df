/*
 * Rebuilds a project from exported documents, pictures and node reports, which quote the coded
 * passages instead of giving positions. ImportNvivo first turns documents and pictures into cases,
 * then reads each report with ReadNodeReport, builds the codebook from the node paths and finally
 * searches every quoted passage in its document. Both sides of that search are stripped by
 * nvDropped, and NvIndexed leads from the stripped text back to editor positions. The documents
 * come first because they fix the label language and the map from names to rows that the
 * references need. Passages that cannot be placed are counted and listed in the report.
 */
#include "exchange/NvivoImport.h"

#include "import/documents/DocumentConversion.h"
#include "import/documents/ImportPDF.h"
#include "platform/richtext/RichText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace ForeignImport {

namespace {

const QChar kNvPilcrow(0x00B6);
// Limits the files taken from one folder, for documents, pictures and node reports alike.
constexpr qint64 kNvMaxFiles = 100000;

// The words that mark the fields of a report, English unless another language is recognised. The
// description label ends in a blank; ReadNodeReport compares it trimmed, because its lines are
// trimmed as well.
struct NvLabels {
    QString name = QStringLiteral("Name:");
    QString reference = QStringLiteral("Reference");
    QString description = QStringLiteral("Description: ");
};

NvLabels nvFrench() { return {QStringLiteral("Nom:"), QStringLiteral("R\u00e9f\u00e9rence"), QStringLiteral("Description: ")}; }
NvLabels nvGerman() { return {QStringLiteral("Name:"), QStringLiteral("Referenz"), QStringLiteral("Beschreibung: ")}; }
NvLabels nvSpanish() { return {QStringLiteral("Nombre:"), QStringLiteral("Referencia"), QStringLiteral("Descripci\u00f3n: ")}; }

// Characters left out on both sides of a comparison, so that differences in blanks, line breaks,
// colons or apostrophes do not hide a passage. OnlyAlpha2 applies it to the reference and nvIndex
// to the document; the search works only while both use the same rule.
bool nvDropped(QChar c) {
    return c == u' ' || c == u'\'' || c == u'`' || c == u':' || c == QChar(0x00B4) || c == QChar(0x2019) ||
           c.unicode() < 32 || c.category() == QChar::Other_Control;
}

QStringList nvFiles(const QString& folder) {
    QStringList out;
    QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*.rtf"), QStringLiteral("*.doc"), QStringLiteral("*.docx"),
                                             QStringLiteral("*.pdf"), QStringLiteral("*.txt")},
                                            QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& n : names) {
        if (out.size() >= kNvMaxFiles) break;
        const QString f = SafeChild(folder, n);
        if (!f.isEmpty()) out << f;
    }
    return out;
}

// The normalised text of the editor with, for each of its characters, the editor's position.
struct NvIndexed {
    QString text;
    std::vector<int> at;
};
// "a b" gives the text "ab" with the positions 0 and 2. The positions rise strictly, which the
// binary searches over them need. The index holds only until the editor's text changes.
NvIndexed nvIndex(const richtext::RichText& editor) {
    NvIndexed out;
    const QString flat = editor.TextRange(0, std::max(editor.CharCount() - 1, 0));
    for (int i = 0; i < flat.size(); ++i) {
        if (nvDropped(flat[i])) continue;
        out.text += flat[i];
        out.at.push_back(i);
    }
    return out;
}

// The shortest of the first (or, fromEnd, last) 10, 20, 30, 50, 80 characters that occurs once
// in the text from `from`; its offset in the text, -1 when none.
int nvUnique(const QString& text, const QString& ref, bool fromEnd, int from, int& length) {
    for (int n : {10, 20, 30, 50, 80}) {
        // A reference of 25 characters is tried with 10, 20 and then all 25. The second search
        // starts one character on, so overlapping repeats count as well. Occurrences before `from`
        // are not seen, and the length is set only on success.
        const int len = std::min<int>(n, int(ref.size()));
        const QString snippet = fromEnd ? ref.right(len) : ref.left(len);
        const qsizetype first = text.indexOf(snippet, from);
        if (first >= 0 && text.indexOf(snippet, first + 1) < 0) {
            length = len;
            return int(first);
        }
        if (len == ref.size()) break;
    }
    return -1;
}

// Converts an exported file into the editor; a PDF file shows its pages in the progress window
// as "Importing <file>  (page of count pages)".
bool nvConvert(richtext::RichText& editor, const QString& file) {
    // The caption is shared by the import code, so it is kept here and put back after the
    // conversion, also when that throws.
    const QString caption = ImportDocFrm::StatusBarCaption;
    ImportDocFrm::StatusBarCaption = QStringLiteral("Importing ") + QFileInfo(file).fileName();
    bool loaded = false;
    try {
        loaded = ImportDocFrm::ConvertDocFileWith(editor, file, false, false, false);
    } catch (const std::exception&) {
        loaded = false;  // a file that cannot be read is skipped
    }
    ImportDocFrm::StatusBarCaption = caption;
    return loaded;
}

// The normalised position where a paragraph begins (paragraphs counted from 1).
int nvParagraphStart(const richtext::RichText& editor, const NvIndexed& doc, int paragraph) {
    if (paragraph <= 1) return 0;
    const int pos = editor.PositionOfParagraph(paragraph - 1);
    if (pos < 0) return int(doc.text.size());
    // A paragraph that starts with a dropped character maps to the next kept one. When none
    // follows, the result is the length of the text.
    return int(std::lower_bound(doc.at.begin(), doc.at.end(), pos) - doc.at.begin());
}

// A reference whose start is not unique, looked for by its paragraph: its first characters in the
// text of four paragraphs from its own, then from 2, 1, 0, -1, -2 and -3 paragraphs around it.
// The normalised position of the start, -1 when no window holds it.
int nvLocateFromMany(const richtext::RichText& editor, const NvIndexed& doc, const QString& ref, int paragraph) {
    const int size = int(ref.size());
    // The probe is shorter than the reference unless that has at most 10 characters: 25 characters
    // give a probe of 20, and 31 or more give 30.
    const QString probe = ref.left(size <= 10 ? size : size <= 20 ? 10 : size <= 30 ? 20 : 30);
    if (probe.isEmpty()) return -1;
    for (const int k : {0, 2, 1, 0, -1, -2, -3}) {
        // For paragraph 12 the windows are 12 to 15, 14 to 17, 13 to 16, 12 to 15 again, 11 to 14,
        // 10 to 13 and 9 to 12. Near the start they are held at paragraph 1. The probe must lie
        // wholly inside a window, and the first hit wins.
        const int first = std::max(1, paragraph + k);
        const int from = nvParagraphStart(editor, doc, first);
        const int to = nvParagraphStart(editor, doc, first + 4);
        if (to <= from) continue;
        const qsizetype found = QStringView(doc.text).mid(from, to - from).indexOf(probe);
        if (found >= 0) return from + int(found);
    }
    return -1;
}

}  // namespace

QString OnlyAlpha2(const QString& text) {
    QString t;
    t.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kNvPilcrow) {
            qsizetype j = i + 1;
            while (j < text.size() && (text[j].isDigit() || text[j] == u':')) ++j;
            if (j > i + 1) {
                i = j;  // the character after the mark goes with it
                continue;
            }
        }
        t += text[i];
    }
    QString out;
    for (const QChar c : t)
        if (!nvDropped(c)) out += c;
    return out;
}

// Walks the colour circle in six steps of 60 degrees, in each of which one channel rises or falls
// while another stays full. Hue 110 gives red 43, green 255, blue 0. Bright mixtures are darkened
// by a third: hue 60 starts as 255, 255, 0 with the sum 510 and becomes 170, 170, 0. Negative hues
// are brought into 0 to 359 first, and red ends up in the lowest byte.
qint32 NodeHueColor(int hue) {
    hue = ((hue % 360) + 360) % 360;
    const int step = hue % 60;
    const int up = step * 255 / 60, down = 255 - up;
    int r = 0, g = 0, b = 0;
    switch (hue / 60) {
        case 0: r = 255; g = up; break;
        case 1: r = down; g = 255; break;
        case 2: g = 255; b = up; break;
        case 3: g = down; b = 255; break;
        case 4: r = up; b = 255; break;
        default: r = 255; b = down; break;
    }
    for (int i = 0; i < 2 && r + g + b > 400; ++i) {
        r = r * 2 / 3;
        g = g * 2 / 3;
        b = b * 2 / 3;
    }
    return qint32(r | (g << 8) | (b << 16));
}

NvivoNode ReadNodeReport(const QStringList& lines, const QString& nameLabel, const QString& referenceLabel,
                         const QString& descriptionLabel) {
    NvivoNode node;
    if (lines.isEmpty()) return node;
    const QString first = lines[0];
    const qsizetype at = first.indexOf(nameLabel);
    // Without the name label in the first line the path stays empty, and ImportNvivo passes over
    // such a node.
    if (at < 0) return node;
    node.path = first.mid(at + nameLabel.size()).trimmed();
    const QString code = FixCodeChars(node.path.section(u'\\', -1));
    NvivoReference pending;
    pending.code = code;
    // Closes the reference being gathered and keeps it only if it has both text and document. The
    // document stays set, since several references may follow one document line; text and
    // paragraph start afresh.
    auto store = [&] {
        if (!pending.text.isEmpty() && !pending.document.isEmpty()) node.references.push_back(pending);
        pending.text.clear();
        pending.paragraph = 0;
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (line.startsWith(kNvPilcrow)) {
            const qsizetype colon = line.indexOf(u':');
            // Only the first mark of a reference sets its paragraph. Later marks are cut from
            // their lines, so a passage over several paragraphs keeps the number of the one it
            // starts in.
            if (pending.paragraph == 0 && colon > 1) pending.paragraph = line.mid(1, colon - 1).trimmed().toInt();
            line = colon < 0 ? line.mid(1) : line.mid(colon + 1).trimmed();
        }
        if (line.isEmpty()) continue;
        if (line.startsWith(u'<')) {
            // The reference gathered so far belongs to the previous document and must be stored
            // before the name changes. Of "<A\B>" the part after the last backslash, "B", is kept.
            store();
            const qsizetype close = line.indexOf(u'>');
            pending.document = line.mid(1, close < 0 ? -1 : close - 1).section(u'\\', -1).trimmed();
            pending.text.clear();
        } else if (line.startsWith(referenceLabel)) {
            store();
        } else if (line.startsWith(descriptionLabel.trimmed())) {
            const qsizetype colon = line.indexOf(u':');
            // Skips the colon and the blank after it.
            node.description = colon < 0 ? QString() : line.mid(colon + 2).trimmed();
            store();
        } else {
            // Lines are joined with a blank, which the comparison later ignores.
            pending.text += (pending.text.isEmpty() ? QString() : QStringLiteral(" ")) + line;
        }
    }
    store();
    return node;
}

namespace {

// Why the project's folder cannot be imported: a folder of its layout is missing. Empty when both
// are there.
QString missingFolder(const QString& documentsFolder, const QString& nodesFolder) {
    if (documentsFolder.isEmpty() || !QFileInfo(documentsFolder).isDir()) return QStringLiteral("Documents folder not found!");
    if (nodesFolder.isEmpty() || !QFileInfo(nodesFolder).isDir()) return QStringLiteral("Nodes folder not found!");
    return {};
}

// A project without one document read is no project: the import fails, naming the files refused.
bool noDocumentRead(const CaseTable& table, ImportResult& result) {
    if (table.CaseCount() > 0) return false;
    result.error = QStringLiteral("No document of the Documents folder could be read, so nothing was imported.");
    if (!result.messages.isEmpty()) result.error += u'\n' + result.messages.mid(0, 10).join(u'\n');
    result.messages.clear();
    return true;
}

}  // namespace

NvivoOutcome ImportNvivo(const QString& projectFile, const QString& workFolder, ImportSettings& settings, int& hue) {
    NvivoOutcome out;
    ImportResult& result = out.result;
    const QString folder = QFileInfo(projectFile).absolutePath();
    const QString documentsFolder = FindChild(folder, QStringLiteral("Documents"));
    const QString nodesFolder = FindChild(folder, QStringLiteral("Nodes"));
    if (result.error = missingFolder(documentsFolder, nodesFolder); !result.error.isEmpty()) return out;

    CaseTable table;
    // Cases are described by their file name and shown as a tree grouped by document type.
    table.optionLines = {QStringLiteral("Case Panel=14"),          QStringLiteral("Variable Panel=14"),
                         QStringLiteral("Code search=1"),          QStringLiteral("Description={FILENAME}"),
                         QStringLiteral("Menu level=1"),           QStringLiteral("Group=DOCTYPE"),
                         QStringLiteral("Case Tree=1")};
    const int fileVar = table.AddVariable(QStringLiteral("FILENAME"), CaseTable::Label);
    const int documentVar = table.AddVariable(QStringLiteral("DOCUMENT"), CaseTable::Memo);
    const int typeVar = table.AddVariable(QStringLiteral("DOCTYPE"), CaseTable::Label);
    QStringList jpegs;
    for (const QString& n : QDir(documentsFolder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name | QDir::IgnoreCase)) {
        const QString f = SafeChild(documentsFolder, n);
        if (!f.isEmpty() && jpegs.size() < kNvMaxFiles) jpegs << f;
    }
    if (!jpegs.isEmpty()) table.AddVariable(QStringLiteral("IMAGE"), CaseTable::Image);
    NvLabels labels;
    bool languageKnown = false;
    richtext::RichText editor;
    std::map<QString, int> rowOf;  // document name without extension, in capitals
    for (const QString& file : nvFiles(documentsFolder)) {
        const bool loaded = nvConvert(editor, file);
        if (!loaded) {
            result.messages << QStringLiteral("Importation of %1 failed!").arg(QFileInfo(file).fileName());
            continue;
        }
        const QString firstLine = editor.TextRange(0, std::max(editor.CharCount() - 1, 0)).section(u'\r', 0, 0);
        // Each document with a known label sets the language anew, so the last one decides which
        // labels the node reports are read with.
        if (firstLine.contains(QLatin1String("Nom:"))) labels = nvFrench(), languageKnown = true;
        else if (firstLine.contains(QLatin1String("Nombre:"))) labels = nvSpanish(), languageKnown = true;
        else if (firstLine.contains(QLatin1String("Name:"))) labels = NvLabels{}, languageKnown = true;
        const int row = table.AppendCase();
        const QString name = QFileInfo(file).completeBaseName();
        table.SetLabel(row, fileVar, name);
        if (firstLine.contains(labels.name)) {
            // "Name: A\B" gives the type "A", by which the cases are grouped.
            const QString type = firstLine.mid(firstLine.indexOf(u':') + 1).section(u'\\', 0, 0).trimmed();
            if (!type.isEmpty()) table.SetLabel(row, typeVar, type);
            // PositionOfParagraph counts from 0, so 2 is the start of the third paragraph: the
            // label line and the paragraph after it are removed. The paragraph numbers of the
            // references are later looked up in the text as it stands after this cut.
            const int cut = editor.PositionOfParagraph(2);
            editor.ReplaceText(0, cut >= 0 ? cut : editor.CharCount() - 1, QString());
        }
        table.SetDocument(row, documentVar, editor.SaveToRtf());
        // Names are compared in capitals. When two files differ only in their extension, each has
        // its case but references go to the later one.
        rowOf[name.toUpper()] = row;
    }
    // Pictures: a case of their own unless a document of the same name has one.
    std::map<int, size_t> pictureOf;  // by row
    for (const QString& file : jpegs) {
        const QString name = QFileInfo(file).completeBaseName();
        int row = rowOf.count(name.toUpper()) ? rowOf[name.toUpper()] : -1;
        if (row < 0) {
            row = table.AppendCase();
            table.SetLabel(row, fileVar, name);
            rowOf[name.toUpper()] = row;
        }
        // Holds an index and not a pointer, because the list of pictures still grows.
        pictureOf[row] = result.pictures.size();
        result.pictures.push_back({table.Key(row), file, {}});
    }
    out.documents = table.CaseCount();

    // The node reports.
    std::vector<NvivoNode> nodes;
    for (const QString& file : nvFiles(nodesFolder)) {
        if (!nvConvert(editor, file)) continue;
        const QString text = richtext::PlainTextOfFlat(editor.TextRange(0, std::max(editor.CharCount() - 1, 0)));
        // Reached only when no document named a language. The first report with a known word
        // settles it for all that follow.
        if (!languageKnown) {
            if (text.contains(QLatin1String("Referenz")) || text.contains(QLatin1String("Beschreibung: "))) {
                labels = nvGerman();
                languageKnown = true;
            } else if (text.contains(QLatin1String("Reference")) || text.contains(QLatin1String("Description: "))) {
                languageKnown = true;
            }
        }
        QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
        NvivoNode node = ReadNodeReport(lines, labels.name, labels.reference, labels.description);
        if (!node.path.isEmpty() && node.path != u"*") nodes.push_back(std::move(node));
    }
    std::sort(nodes.begin(), nodes.end(), [](const NvivoNode& a, const NvivoNode& b) { return a.path < b.path; });

    // The codebook: a node with nodes below it becomes a category holding itself and them.
    std::set<QString> paths;
    std::map<QString, QString> descriptions;  // by last part: the last one given
    for (const NvivoNode& n : nodes) {
        paths.insert(n.path);
        if (!n.description.isEmpty()) descriptions[FixCodeChars(n.path.section(u'\\', -1))] = n.description;
    }
    auto hasChildren = [&](const QString& p) {
        // The paths are sorted, so if anything lies below p it is the first path not less than p
        // with a backslash added.
        const auto below = paths.lower_bound(p + u'\\');
        return below != paths.end() && below->startsWith(p + u'\\');
    };
    CodeNode root;
    auto category = [](CodeNode* parent, const QString& name) {
        for (auto& c : parent->children)
            if (c->category && c->name == name) return c.get();
        return parent->Add(name, true);
    };
    std::set<QString> codesMade;
    for (const QString& p : paths) {
        const QStringList parts = p.split(u'\\');
        CodeNode* cur = &root;
        for (int i = 0; i + 1 < parts.size(); ++i) {
            const QString prefix = parts.mid(0, i + 1).join(u'\\');
            // With the nodes "A" and "A\B" the category is "A_" and holds the codes "A" and "B";
            // if only "A\B" exists it is plain "A". The line for nodes with children below adds
            // the same underscore, so that both rules lead to one category.
            cur = category(cur, FixCodeChars(parts[i]) + (paths.count(prefix) ? QStringLiteral("_") : QString()));
        }
        const QString name = FixCodeChars(parts.last());
        if (hasChildren(p)) cur = category(cur, name + u'_');
        // The codebook holds codes only inside categories: a code at the top would be read
        // back as a category and lose its codings, so top-level nodes share one.
        if (cur == &root) cur = category(&root, QStringLiteral("Nodes"));
        // The hue belongs to the caller and moves on with each code: from 0 it gives 110, 220, 330
        // and 80, which keeps neighbouring codes apart.
        hue = (hue + 110) % 360;
        CodeNode* code = cur->Add(name, false, NodeHueColor(hue));
        code->description = descriptions.count(name) ? descriptions[name] : QString();
        codesMade.insert(name);
    }
    out.codes = int(codesMade.size());

    // The references, document by document.
    std::set<QStringList> entries;
    std::map<QString, int> missing;
    for (const NvivoNode& n : nodes) {
        for (const NvivoReference& r : n.references) {
            QString text = r.text;
            text.replace(u'\t', u' ');
            if (text.startsWith(u'[') && text.contains(u']')) continue;  // a time span
            const bool area = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
                return c.isDigit() || c == u' ' || c == u',' || c == u'-' || c == u'.';
            });
            // "10, 20 - 30, 40" becomes "[10, 20,30, 40]". The loop below takes the opening
            // bracket as the sign of a picture area.
            if (area) text = u'[' + QString(text).replace(QLatin1String(" - "), QLatin1String(",")) + u']';
            // The base name alone would turn "Group 1.2" into "Group 1", so the full name is
            // accepted too, and it is preferred when the key is made below. References that pass
            // this test have a row, so the look-up there adds no entry.
            if (!rowOf.count(QFileInfo(r.document).completeBaseName().toUpper()) && !rowOf.count(r.document.toUpper())) {
                ++missing[r.document];
                ++out.notAssigned;
                continue;
            }
            entries.insert({r.document, r.code, text, QString::number(r.paragraph)});
        }
    }
    QStringList failed;
    int currentRow = -1;
    bool changed = false;
    for (const QStringList& e : entries) {
        const QString key = rowOf.count(e[0].toUpper()) ? e[0].toUpper() : QFileInfo(e[0]).completeBaseName().toUpper();
        const int row = rowOf[key];
        if (e[2].startsWith(u'[')) {
            const auto picture = pictureOf.find(row);
            if (picture == pictureOf.end()) {
                failed << QStringLiteral("Code: ") + e[1] << QStringLiteral("Document: ") + e[0]
                       << QStringLiteral("Paragraph : ") + e[3] << QStringLiteral("Text: \"") + e[2] + u'"'
                       << QStringLiteral("---------------------------------");
                ++out.notAssigned;
            } else {
                result.pictures[picture->second].areas << e[2] + u' ' + CodingName(settings, e[1]);
                ++out.assigned;
                ++result.codings;
            }
            continue;
        }
        if (row != currentRow) {
            // The editor holds one document at a time. Its codings must be saved before the next
            // text replaces them, and the last document is saved after the loop.
            if (changed) table.SetDocument(currentRow, documentVar, editor.SaveToRtf());
            changed = false;
            currentRow = row;
            editor.LoadFromBytes(table.Document(row, documentVar), richtext::LoadFormat::Rtf);
        }
        // Built anew for every reference, because a coding inserted before may have changed the
        // editor.
        const NvIndexed doc = nvIndex(editor);
        const QString ref = OnlyAlpha2(e[2]);
        const int paragraph = e[3].toInt();
        int from = 0;
        if (paragraph > 2) {
            const int pos = editor.PositionOfParagraph(paragraph - 1);
            if (pos >= 0) from = int(std::lower_bound(doc.at.begin(), doc.at.end(), pos) - doc.at.begin());
        }
        int start = -1, end = -1;
        // The first round searches from the reference's paragraph, the second from the start of
        // the text. Each looks for a unique beginning, then near the paragraph, then for the first
        // place where the leading 30 characters stand.
        for (int attempt = 0; attempt < 2 && start < 0 && !ref.isEmpty(); ++attempt) {
            const int origin = attempt == 0 ? from : 0;
            int sl = 0, el = 0;
            int s = nvUnique(doc.text, ref, false, origin, sl);
            bool byParagraph = false;
            if (s < 0 && paragraph > 0) {
                s = nvLocateFromMany(editor, doc, ref, paragraph);
                byParagraph = s >= 0;
            }
            if (s < 0) {
                const qsizetype found = doc.text.indexOf(ref.left(30), origin);
                s = found < 0 ? -1 : int(found);
            }
            if (s < 0) continue;
            // When the whole reference stands at the place found, its end is known and no search
            // for it is needed.
            if (doc.text.mid(s, ref.size()) == ref) {
                start = s;
                end = s + int(ref.size());
                break;
            }
            if (byParagraph) {
                // Found by its paragraph: the reference's second half ends it.
                const QString tail = ref.size() < 20 ? ref : ref.mid(ref.size() / 2);
                const qsizetype t = doc.text.indexOf(tail, s);
                // The passage may differ from the reference, but its length is limited: for 40
                // characters the end must lie within 82 of the start. This keeps a chance match
                // far below from stretching the coding.
                if (t >= 0 && t + tail.size() - s <= 2 * ref.size() + 2) {
                    start = s;
                    end = int(t + tail.size());
                }
                continue;
            }
            // The text is cut at s, so t counts from there and s is added back for the end.
            const int t = nvUnique(doc.text.mid(s), ref, true, 0, el);
            if (t >= 0 && s + t + el - s <= 2 * ref.size() + 2) {
                start = s;
                end = s + t + el;
            }
        }
        if (start < 0 || end <= start) {
            failed << QStringLiteral("Code: ") + e[1] << QStringLiteral("Document: ") + e[0]
                   << QStringLiteral("Paragraph : ") + e[3] << QStringLiteral("Text: \"") + e[2] + u'"'
                   << QStringLiteral("---------------------------------");
            ++out.notAssigned;
            continue;
        }
        const int rawStart = doc.at[size_t(start)];
        // Taken from the last matched character and not from the one after, which may not exist.
        // In "a b c" the match "ab" ends at position 3, so the blank behind it stays outside the
        // coding.
        const int rawEnd = doc.at[size_t(end - 1)] + 1;
        if (InsertCoding(editor, rawStart, rawEnd - rawStart, CodingName(settings, e[1]))) {
            ++out.assigned;
            ++result.codings;
            changed = true;
        }
    }
    if (changed) table.SetDocument(currentRow, documentVar, editor.SaveToRtf());

    if (!missing.empty() || !failed.isEmpty()) {
        // Each unknown document is listed once with the number of its lost references, followed by
        // the passages that were not found.
        for (const auto& [name, count] : missing)
            out.report << QStringLiteral("Document not found: ") + name << QStringLiteral("Number of codes: %1").arg(count)
                       << QString();
        out.report += failed;
    }
    // The check for cases comes first, so an empty table is never written. Either failure leaves
    // ok unset and the reason in result.error.
    if (noDocumentRead(table, result) || !table.Write(workFolder, CodebookLines(root), result.error)) return out;
    result.cases = table.CaseCount();
    result.ok = true;
    return out;
}

}  // namespace ForeignImport
