/*
 * Rebuilds a project from lists of plain text: documents become cases, index lines a codebook, and
 * ranges of text units codings of whole paragraphs. ImportN6 runs the steps in order.
 * ReadN6Documents goes first and settles the rows, the index loop builds the tree and gathers the
 * codings in one list, and WriteN6Codings places them through N6UnitTable before the table is
 * written. A position in the lists of N6Documents is also the row of the case. A document, memo or
 * unit table that fails to load costs only itself; other kv::rt::Exception failures end up in
 * result.error.
 */
#include "exchange/N6Import.h"

#include "platform/richtext/RichText.h"
#include "platform/runtime/Exceptions.h"

#include <QFileInfo>

#include <algorithm>

namespace ForeignImport {

namespace {

// The double-quoted strings of a line, the first `most` of them.
QStringList quotedStrings(const QString& line, int most) {
    // An empty pair of quotes still yields an entry, so later strings keep their place. A quote
    // without a partner ends the list early, which is why callers test the size or read with
    // value().
    QStringList out;
    qsizetype pos = 0;
    while (out.size() < most) {
        const qsizetype open = line.indexOf(u'"', pos);
        if (open < 0) break;
        const qsizetype close = line.indexOf(u'"', open + 1);
        if (close < 0) break;
        out << line.mid(open + 1, close - open - 1);
        pos = close + 1;
    }
    return out;
}

// One coded range as readCodings finds it. The document is given by name, not by file, and first
// and last are indexes into the list N6UnitTable builds; they are stored as read and checked
// against that list only in WriteN6Codings.
struct N6Coding {
    QString document;
    int first = 0;
    int last = 0;
    QString code;
};

// The codings of an index line: after its first ")", groups ("document" (s . e) ...).
void readCodings(const QString& line, const QString& code, std::vector<N6Coding>& out) {
    // The first ")" closes the quoted strings of the node, so the ranges can only lie behind it.
    const qsizetype firstClose = line.indexOf(u')');
    if (firstClose < 0) return;
    QString rest = line.mid(firstClose + 1);
    if (!rest.contains(u'(')) return;
    if (rest.endsWith(u')')) rest.chop(1);
    qsizetype pos = 0;
    for (;;) {
        const qsizetype open = rest.indexOf(QStringLiteral("(\""), pos);
        if (open < 0) return;
        // In (("A" (1 . 3) (5 . 6)) ("B" (2 . 2))) the first "))" after A closes its last range
        // and its group at once. The group keeps one of the two brackets, giving "A" (1 . 3) (5 .
        // 6), so that the last range still has its end.
        const qsizetype close = rest.indexOf(QStringLiteral("))"), open + 2);
        const QString group = close < 0 ? rest.mid(open + 1) : rest.mid(open + 1, close - open);
        pos = close < 0 ? rest.size() : close + 2;
        const qsizetype nameEnd = group.indexOf(u'"', 1);
        if (nameEnd < 0) continue;
        const QString document = group.mid(1, nameEnd - 1);
        qsizetype r = nameEnd + 1;
        for (;;) {
            const qsizetype a = group.indexOf(u'(', r);
            if (a < 0) break;
            const qsizetype b = group.indexOf(u')', a + 1);
            const QString range = b < 0 ? group.mid(a + 1) : group.mid(a + 1, b - a - 1);
            r = b < 0 ? group.size() : b + 1;
            const QStringList ends = range.split(QStringLiteral(" . "));
            // "1 . 3" gives 1 and 3. A range with another number of parts, or with a part that is
            // no whole number, is passed over and the next one is read.
            if (ends.size() != 2) continue;
            bool ok1 = false, ok2 = false;
            const int s = ends[0].trimmed().toInt(&ok1);
            const int e = ends[1].trimmed().toInt(&ok2);
            if (ok1 && ok2) out.push_back({document, s, e, code});
        }
    }
}

// The child count: the line's last blank-separated token up to its ")".
int childCount(const QString& line) {
    // A line ending in " 2)" gives the token "2)" and the count 2. Anything but a number throws
    // and so ends the whole import, since the level of the lines that follow hangs on this count.
    const QString token = line.section(u' ', -1, -1, QString::SectionSkipEmpty);
    const qsizetype paren = token.indexOf(u')');
    const QString number = paren < 0 ? token : token.left(paren);
    bool ok = false;
    const int n = number.toInt(&ok);
    if (!ok) throw kv::rt::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(number));
    return n;
}

// Titles are looked up with a bar on both sides, so only whole titles match: "|Searches|" is not
// found here. A title added to the list needs its bars too.
const QString kSkipped = QStringLiteral("|Text Searches|Node Searches|Node Clipboard|Document Annotations|!Working Nodes!|");

// The documents the project lists (DATABASE/DOCSYS), each a case labelled with its name; those
// whose file is missing or unreadable are left out and named in the messages.
struct N6Documents {
    QStringList files;               // the document file of each case
    std::vector<QStringList> texts;  // its paragraphs
    QStringList names;               // its document name
};

N6Documents ReadN6Documents(const QString& projectFolder, CaseTable& table, int fileVar, QStringList& messages) {
    const QString docsys = FindChild(projectFolder, QStringLiteral("DATABASE/DOCSYS"));
    const QStringList docLines = LoadTextLines(docsys);
    N6Documents docs;
    for (qsizetype i = 1; i < docLines.size(); ++i) {
        const QStringList q = quotedStrings(docLines[i], 2);
        if (q.size() < 2 || q[0].isEmpty()) continue;
        const QString file = FindChild(projectFolder, QStringLiteral("DATABASE/DOCFILES/") + q[1]);
        if (file.isEmpty() || !QFileInfo(file).isFile()) {
            messages << QStringLiteral("The document \"%1\" was left out: its file \"%2\" is not in the "
                                              "project's folder DATABASE/DOCFILES.")
                                   .arg(q[0], q[1]);
            continue;
        }
        QStringList text;
        try {
            text = LoadTextLines(file);
        } catch (const kv::rt::Exception& e) {
            messages << QStringLiteral("The document \"%1\" was left out: %2").arg(q[0], e.Message());
            continue;
        }
        // The case is added only once the text is loaded, together with one entry in each of the
        // three lists. WriteN6Codings uses list positions as row numbers, so an entry without its
        // case, or the reverse, would shift all later documents.
        const int row = table.AppendCase();
        table.SetLabel(row, fileVar, q[0]);
        docs.files << q[1];
        docs.texts.push_back(text);
        docs.names << q[0];
    }
    return docs;
}

// A node's description: its own text, then its memo file's text (DATABASE/NODEMEMS), or the
// memo's name when the file cannot be read.
QString N6NodeDescription(const QString& projectFolder, const QString& text, const QString& memo) {
    QString description = text;
    if (!memo.isEmpty()) {
        if (!description.isEmpty()) description += QStringLiteral("\r\n");
        const QString memoFile = FindChild(projectFolder, QStringLiteral("DATABASE/NODEMEMS/") + memo);
        QStringList memoText;
        bool read = false;
        if (!memoFile.isEmpty() && QFileInfo(memoFile).isFile()) {
            try {
                memoText = LoadTextLines(memoFile);
                read = true;
            } catch (const kv::rt::Exception&) {
            }
        }
        // A memo file that was read but is empty counts as read, so the memo's name does not take
        // its place.
        description += read ? memoText.join(QStringLiteral("\r\n")) : memo;
    }
    return description;
}

// Every document into its case, with the codings of the documents whose unit table can be read;
// returns the codings inserted.
int WriteN6Codings(const QString& projectFolder, const ImportSettings& settings, const N6Documents& docs,
                   std::vector<N6Coding>& codings, CaseTable& table, int documentVar) {
    int inserted = 0;
    // Sorting brings the codings of a document together, so that its text is loaded and saved once
    // for the run from i to j. The stable sort keeps the order of the index tree within each
    // document.
    std::stable_sort(codings.begin(), codings.end(),
                     [](const N6Coding& a, const N6Coding& b) { return a.document < b.document; });
    richtext::RichText editor;
    std::vector<bool> coded(docs.texts.size(), false);
    for (size_t i = 0; i < codings.size();) {
        size_t j = i;
        while (j < codings.size() && codings[j].document == codings[i].document) ++j;
        // Codings of a document that was left out find no row and are dropped. Of two documents
        // with the same name the first gets the codings; the other is written without any by the
        // last loop.
        const int row = int(docs.names.indexOf(codings[i].document));
        if (row >= 0) {
            LoadLines(editor, docs.texts[size_t(row)]);
            std::vector<std::pair<int, int>> units;
            const QString factsFile = FindChild(projectFolder, QStringLiteral("DATABASE/DOCFACTS/") + docs.files[row]);
            bool readable = false;
            if (!factsFile.isEmpty() && QFileInfo(factsFile).isFile()) {
                try {
                    // The lines are joined with a blank so that a pair ending one line and a pair
                    // opening the next still meet as ") (". This runs before the first
                    // InsertCoding, because the unit lengths count characters of the text as
                    // loaded.
                    readable = N6UnitTable(LoadTextLines(factsFile).join(u' '), editor, units);
                } catch (const kv::rt::Exception&) {
                }
            }
            if (readable) {
                for (size_t k = i; k < j; ++k) {
                    const N6Coding& c = codings[k];
                    // The ends index the list directly. With three units it has four entries, the
                    // last one repeated, so 0 to 3 are accepted and a coding that names 4 is
                    // skipped.
                    if (c.first < 0 || c.last < 0 || size_t(c.first) >= units.size() || size_t(c.last) >= units.size())
                        continue;
                    // SelectParagraphs sets the selection from which the next call takes its start
                    // and length, so the two belong together.
                    if (!SelectParagraphs(editor, units[size_t(c.first)].first, units[size_t(c.last)].second)) continue;
                    if (InsertCoding(editor, editor.SelStart(), editor.SelLength(), CodingName(settings, c.code)))
                        ++inserted;
                }
                table.SetDocument(row, documentVar, editor.SaveToRtf());
                coded[size_t(row)] = true;
            }
        }
        i = j;
    }
    for (size_t r = 0; r < docs.texts.size(); ++r) {
        // Left here are the documents without codings and those whose unit table could not be
        // read; they get their plain text.
        if (coded[r]) continue;
        LoadLines(editor, docs.texts[r]);
        table.SetDocument(int(r), documentVar, editor.SaveToRtf());
    }
    return inserted;
}

}  // namespace

bool N6UnitTable(const QString& unitText, const richtext::RichText& document, std::vector<std::pair<int, int>>& units) {
    units.clear();
    QString text = unitText;
    // "(0 . 10) (2 . 3)" becomes two lines, "0", tab, "10" and "2", tab, "3". On false the list
    // may already hold some units, so a caller must not use it then.
    text.replace(QStringLiteral(") ("), QStringLiteral("\n"));
    text.replace(QStringLiteral(" . "), QStringLiteral("\t"));
    text.remove(u'(');
    text.remove(u')');
    text = text.trimmed();
    if (text.isEmpty()) return false;
    const qint64 last = std::max(0, document.CharCount() - 1);
    qint64 start = 0;
    for (const QString& line : text.split(u'\n')) {
        const QStringList ab = line.trimmed().split(u'\t');
        if (ab.size() != 2) return false;
        bool okA = false, okB = false;
        const qint64 a = ab[0].trimmed().toLongLong(&okA);
        const qint64 b = ab[1].trimmed().toLongLong(&okB);
        if (!okA || !okB) return false;
        // With the pairs (0 . 10) (2 . 3) the first unit covers characters 0 to 9 and the second,
        // 5 long, 10 to 14. A negative sum counts as 0, and an empty unit takes the paragraph at
        // its start.
        const qint64 length = std::max<qint64>(0, a + b);
        const qint64 from = std::min(start, last);
        const qint64 to = std::min(std::max(start, start + length - 1), last);
        units.emplace_back(document.ParagraphOf(int(from)), document.ParagraphOf(int(to)));
        // The start never goes further than one past the last character, so units beyond the end
        // of the text all fall on its last paragraph.
        start = std::min(start + length, last + 1);
    }
    units.push_back(units.back());
    return true;
}

ImportResult ImportN6(const QString& stpFile, const QString& workFolder, ImportSettings& settings) {
    ImportResult result;
    const QString projectFolder = QFileInfo(stpFile).absolutePath();
    try {
        CaseTable table;
        const int fileVar = table.AddVariable(QStringLiteral("FILE"), CaseTable::Label);
        const int documentVar = table.AddVariable(QStringLiteral("DOCUMENT"), CaseTable::Memo);
        const N6Documents docs = ReadN6Documents(projectFolder, table, fileVar, result.messages);

        if (table.CaseCount() == 0) {
            result.error = QStringLiteral("No document of this project could be read, so nothing was imported.");
            // The first ten messages move into the error text and the list is emptied, so they are
            // not given twice.
            if (!result.messages.isEmpty()) result.error += u'\n' + result.messages.mid(0, 10).join(u'\n');
            result.messages.clear();
            return result;
        }

        // The index tree.
        const QString indexSys = FindChild(projectFolder, QStringLiteral("DATABASE/IndexSys"));
        const QStringList nodes = LoadTextLines(indexSys);
        CodeNode root;
        root.category = true;
        QStringList used;
        CodeColors colors(settings);
        // An open category with the children announced and those seen so far. For a node with 1
        // child that itself has 1 child, the leaf completes the inner level and then the outer
        // one, which is why the loop at the end may close several levels for one line.
        struct Level {
            int expected;
            int received;
            CodeNode* category;
        };
        std::vector<Level> levels;
        CodeNode* looseCodes = nullptr;
        std::vector<N6Coding> codings;
        for (qsizetype i = 1; i < nodes.size(); ++i) {
            const QString line = nodes[i].trimmed();
            if (line.isEmpty()) continue;
            const QStringList q = quotedStrings(line, 3);
            QString title = q.value(0);
            if (title.isEmpty()) title = QStringLiteral("Tree Nodes");
            const int children = childCount(line);
            if (kSkipped.contains(u'|' + title + u'|')) {
                // Dropping the open levels makes the next line a top-level node again.
                levels.clear();
                continue;
            }
            if (!levels.empty()) ++levels.back().received;
            QString name = title;
            FixCodeName(name, used);
            CodeNode* parent = levels.empty() ? &root : levels.back().category;
            CodeNode* last = nullptr;
            QString codingCode = name;
            if (children < 1) {
                // The codebook keeps codes only inside categories: leaves of the top level go
                // into one category made for them where the first of them stands.
                if (parent == &root) {
                    if (!looseCodes) {
                        QString holder = QStringLiteral("Codebook");
                        FixCodeName(holder, used);
                        looseCodes = root.Add(holder, true);
                    }
                    parent = looseCodes;
                }
                last = parent->Add(name, false, colors.Take());
            } else {
                if (int(levels.size()) >= kMaxN6Levels) {
                    result.error = QStringLiteral("The index tree of this project is deeper than %1 levels and cannot be imported.")
                                       .arg(kMaxN6Levels);
                    return result;
                }
                CodeNode* category = parent->Add(name, true);
                levels.push_back({children, 0, category});
                last = category;
                std::vector<N6Coding> own;
                // Read without a code, just to learn whether the node has codings of its own. If
                // so, the category gets a code inside it to carry them, and the description goes
                // to that code instead of the category.
                readCodings(line, QString(), own);
                if (!own.empty()) {
                    QString own2 = name;
                    FixCodeName(own2, used);
                    last = category->Add(own2, false, colors.Take());
                    codingCode = own2;
                }
            }
            readCodings(line, codingCode, codings);
            const QString description = N6NodeDescription(projectFolder, q.value(1), q.value(2));
            if (!description.isEmpty()) last->description = description;
            while (!levels.empty() && levels.back().received >= levels.back().expected) levels.pop_back();
        }

        // The codings, document by document.
        result.codings += WriteN6Codings(projectFolder, settings, docs, codings, table, documentVar);
        if (!table.Write(workFolder, CodebookLines(root), result.error)) return result;
        result.cases = table.CaseCount();
        result.ok = true;
    } catch (const kv::rt::Exception& e) {
        result.error = e.Message();
    }
    return result;
}

}  // namespace ForeignImport
