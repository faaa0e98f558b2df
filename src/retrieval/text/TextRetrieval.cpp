/*
 * Runs a text search over the cases in view and lists the hits as grid rows. The query is logged,
 * its expression prepared, and then a single pass loads each chosen document, cuts it into the
 * wanted units and tests them one by one. All units share one search object, so its counts must be
 * reset, filled, evaluated and used for the row before the next unit begins. The other functions
 * turn a query into log or saved text and back, and the writer and reader of each form must keep
 * the same labels or field order.
 */
#include "retrieval/text/TextRetrieval.h"

#include <QElapsedTimer>

#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace TextRetrievalFrm {

namespace {

// A control character, so tabs, commas and quotes in an expression need no escaping when the
// fields are joined.
const QChar kFieldSeparator = QChar(30);

QString yesNo(bool on) {
    return on ? QStringLiteral("YES") : QStringLiteral("NO");
}

QString boldLabel(const char* label) {
    return KMisc::Bold(QString::fromLatin1(label));
}

bool containsCI(const QStringList& list, const QString& s) {
    return list.contains(s, Qt::CaseInsensitive);
}

// The visible text of a stretch of flat characters: objects and markers dropped.
QString visibleText(QStringView flat) {
    return richtext::PlainTextOfFlat(flat);
}

// Holds references to the query, source, options and search, so it must not outlive them. The
// layout, stored bytes and record describe the document and case now being visited and are
// overwritten by the next.
class Pass {
public:
    Pass(const TextQuery& q, TextRetrievalSource& source, const TextRetrievalOptions& options, TBooleanSearch& search)
        : q_(q), src_(source), opt_(options), search_(search) {}

    void run(TextRetrievalResult& res) {
        const bool walked = WalkCasesInView(src_, opt_.progress, [&](quint32 record) {
            // The cached description belongs to the case before, so it is dropped as soon as the
            // record changes.
            record_ = record;
            caseDesc_.clear();
            haveDesc_ = false;
            // A search by document gives at most one row per case, with all variables taken
            // together; the other units give rows for each variable separately.
            if (q_.unit == UnitDocuments)
                documentUnit(res);
            else
                for (const QString& var : q_.docVars) examine(var, res);
        });
        if (!walked) res.stopped = true;
    }

private:
    // Fetched only when a row needs it, and at most once per case. The source answers for its
    // current case, so this must run during that case's visit.
    const QString& caseDesc() {
        if (!haveDesc_) {
            caseDesc_ = src_.caseDesc();
            haveDesc_ = true;
        }
        return caseDesc_;
    }

    // The raw bytes are kept beside the layout because examine() also looks into them.
    bool loadLayout(const QString& var) {
        stored_ = src_.storedDocument(var);
        return LoadDocumentLayout(stored_, layout_);
    }

    int count(const QString& text) { return search_.FindTokenInstr(text); }

    // The cells must follow the column order of HeaderFor: locator, case number, case, unit cells,
    // hits, text, added variables.
    void addRow(TextRetrievalResult& res, const QString& locator, const QStringList& unitCells, int hits,
                const QString& text, bool withText) {
        QStringList row;
        row << locator << QString::number(record_) << caseDesc() << unitCells << QString::number(hits);
        if (withText) {
            QString shown = text;
            // Highlighting reads the terms and matched words left by the latest count, so the row
            // has to be built before another unit is counted.
            if (!q_.retrieveAll)
                shown = HighLightKeywords(text, search_.Terms(), search_.MatchedWords(), q_.wholeWords,
                                          q_.caseSensitive);
            row << shown;
        }
        for (const QString& v : q_.addedVars) row << src_.valueOrLabel(v);
        res.rows.append(row);
    }

    QString clean(const QString& text) const {
        int words = 0;
        return KMisc::CleanText(text, words, QChar(u' '), true);
    }

    // Counts are reset once per case and grow over all its variables, so the terms of an
    // expression may be met in different documents of the same case.
    void documentUnit(TextRetrievalResult& res) {
        if (!q_.retrieveAll) search_.ResetCounts();
        for (const QString& var : q_.docVars) {
            if (!loadLayout(var)) continue;
            const QString text = visibleText(layout_.chars);
            if (text.trimmed().isEmpty()) continue;
            if (!q_.retrieveAll) count(text);
        }
        int hits = 0;
        if (!q_.retrieveAll) {
            if (!search_.Evaluate()) return;
            // The hit number is the sum over the terms: counts of 2 and 3 are shown as 5.
            for (int c : search_.Counts()) hits += c;
        }
        addRow(res, QString::number(record_), {}, hits, QString(), false);
    }

    // Evaluates one unit's text; adds the row and returns the cleaned text when it is a hit.
    bool unit(TextRetrievalResult& res, const QString& raw, const QString& var, const QStringList& unitCells,
              const QString& locatorTail, QString* cleanedOut = nullptr) {
        // The cleaned text is both searched and shown. A unit with nothing left after cleaning
        // gives no row, even when everything is retrieved.
        const QString cleaned = clean(raw);
        if (cleaned.isEmpty()) return false;
        int hits = 0;
        if (!q_.retrieveAll) {
            search_.ResetCounts();
            hits = count(cleaned);
            // A unit may contain some of the terms and still fail the expression as a whole, so
            // the hit count alone does not decide.
            if (!search_.Evaluate()) return false;
        }
        // Written only for a hit; on a false return the caller's string is unchanged.
        if (cleanedOut) *cleanedOut = cleaned;
        // Record and variable lead to the document, and the tail to the unit in it: a number for a
        // paragraph, the bookmark's name for a coded segment.
        QString locator = QString::number(record_) + u'\t' + var + u'\t' + locatorTail;
        addRow(res, locator, QStringList{var} + unitCells, hits, cleaned, true);
        return true;
    }

    // Codings the source does not let the user view are left out, so their text counts as uncoded
    // here.
    QVector<QPair<int, int>> codingRanges() const {
        QVector<QPair<int, int>> ranges;
        for (const richtext::BookmarkSpan& b : layout_.bookmarks)
            if (src_.mayView(b.name)) ranges.append({b.textStart(), b.endMarker});
        return ranges;
    }

    void examine(const QString& var, TextRetrievalResult& res) {
        if (!loadLayout(var)) return;
        if (q_.unit == UnitSegments) {
            // A quick test on the raw RTF: without this control word the document has no
            // bookmarks, hence no segments.
            if (!stored_.contains("bkmkstart")) return;
            segments(var, res);
            return;
        }
        const bool uncoded = q_.uncodedOnly;
        const QVector<QPair<int, int>> ranges = uncoded ? codingRanges() : QVector<QPair<int, int>>();
        const QVector<DocParagraph> paragraphs = ParagraphsOf(layout_);
        // Sentences are numbered through the whole document, not afresh in each paragraph.
        int sentenceNo = 0;
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const DocParagraph& p = paragraphs[k];
            // Numbers count from 1 and include empty paragraphs, although those give no row.
            const QString parNo = QString::number(k + 1);
            if (q_.unit == UnitParagraphs) {
                if (uncoded && TouchesCoding(p.start, p.text, ranges)) continue;
                unit(res, p.text, var, {parNo}, parNo);
                continue;
            }
            QString rest = p.text;
            int offset = 0;
            // GetNextSentence takes each sentence off the front of rest, and the loop ends when
            // rest is used up.
            while (!rest.isEmpty()) {
                QString sentence;
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                // Counted before the skip test, so a sentence has the same number whether or not
                // others are left out.
                ++sentenceNo;
                int storedLength = int(sentence.size());
                // Fragments of one or two characters, such as "A.", are not searched.
                const bool skip = (uncoded && TouchesCoding(p.start + offset, sentence, ranges)) ||
                                  sentence.trimmed().size() <= 2;
                if (!skip) {
                    const QString cleanedLen = clean(sentence);
                    QString cleaned;
                    const QString tail = parNo + u'\t' + QString::number(offset) + u'\t' +
                                         QString::number(cleanedLen.size());
                    if (unit(res, sentence, var, {QString::number(sentenceNo)}, tail, &cleaned))
                        storedLength = int(cleaned.size());
                }
                offset += storedLength;
            }
        }
    }

    void segments(const QString& var, TextRetrievalResult& res) {
        for (const richtext::BookmarkSpan& b : layout_.bookmarks) {
            // The try block stands inside the loop so that a failing name costs one segment, not
            // the rest of the document.
            try {
                // Only bookmarks with a colon in their name are taken as codings.
                if (!b.name.contains(u':') || !src_.mayView(b.name)) continue;
                const QString code = MainUnit::CodeOfName(b.name);
                if (q_.codesSelected && !containsCI(q_.codes, code)) continue;
                // Keeps the length from going negative if the end marker lies before the text
                // start.
                const int s = b.textStart(), e = std::max(s, b.endMarker);
                const QString text = visibleText(QStringView(layout_.chars).mid(s, e - s));
                unit(res, text, var, {code}, b.name);
            } catch (const std::exception&) {
                // An unreadable coding is left out; the others are still searched.
            }
        }
    }

    const TextQuery& q_;
    TextRetrievalSource& src_;
    const TextRetrievalOptions& opt_;
    TBooleanSearch& search_;
    richtext::DocLayout layout_;
    QByteArray stored_;
    quint32 record_ = 0;
    QString caseDesc_;
    bool haveDesc_ = false;
};

}  // namespace

// The order is fixed: the unit number is the index into this list, and saved queries store that
// number.
const QStringList& SearchUnitTexts() {
    static const QStringList texts = {QStringLiteral("Documents"), QStringLiteral("Paragraphs"),
                                      QStringLiteral("Sentence"), QStringLiteral("Coded Segments")};
    return texts;
}

QString QuoteTitle(const QString& hitText) {
    // Highlighting is removed before the cut, so the 30 characters are all visible text and no
    // mark is split.
    return QStringLiteral("Text Retrieval - ") + KMisc::NoHighlight(hitText).left(30) + QStringLiteral("...");
}

QString QuoteHeader(const QString& caseDesc, const QString& variable, const QString& unitText,
                    const QString& expression) {
    return QStringLiteral("Case: ") + caseDesc.trimmed() + QStringLiteral("\r\nVariable: ") + variable.trimmed() +
           QStringLiteral("\r\nSearch Unit: ") + unitText + QStringLiteral("\r\nSearch Expression: ") + expression;
}

// QueryFromLogOptions finds its values by these labels, so a label changed here must be changed
// there as well.
QString TRInfo(const TextQuery& q) {
    QStringList lines;
    lines << boldLabel("Search in:") + u' ' + CodeRetrievalFrm::CheckListText(q.docVars);
    lines << boldLabel("Search unit:") + u' ' + SearchUnitTexts().value(q.unit);
    if (q.unit == UnitSegments && q.codesSelected)
        lines << boldLabel("Selected:") + u' ' + CodeRetrievalFrm::CheckListText(q.codes);
    if (!q.retrieveAll) {
        lines << boldLabel("Search for text:") + u' ' + q.expression;
        lines << boldLabel("Whole words") + QStringLiteral(": ") + yesNo(q.wholeWords);
        lines << boldLabel("Case sensitive") + QStringLiteral(": ") + yesNo(q.caseSensitive);
    }
    const QString added = CodeRetrievalFrm::CheckListText(q.addedVars);
    // An empty list is written as "[]", two characters, so anything longer holds at least one
    // variable.
    if (added.size() > 2) lines << boldLabel("Add variables:") + u' ' + added;
    return lines.join(QStringLiteral("\r\n"));
}

// Expects lines without bold marks, since each label must stand at the very start of its line. The
// first matching line wins.
void QueryFromLogOptions(const QStringList& lines, TextQuery& q) {
    auto option = [&](const QString& label, const QString& def) {
        for (const QString& line : lines)
            if (line.startsWith(label)) return line.mid(label.size()).trimmed();
        return def;
    };
    auto has = [&](const QString& label) {
        for (const QString& line : lines)
            if (line.startsWith(label)) return true;
        return false;
    };
    const QString selected = option(QStringLiteral("Selected:"), QString());
    if (!selected.isEmpty()) {
        q.codesSelected = true;
        q.codes = CodeRetrievalFrm::CheckListItems(selected);
    }
    q.docVars = CodeRetrievalFrm::CheckListItems(
        option(QStringLiteral("Search in:"), CodeRetrievalFrm::CheckListText(q.docVars)));
    const int unit = SearchUnitTexts().indexOf(option(QStringLiteral("Search unit:"), SearchUnitTexts().value(q.unit)));
    // An unknown unit name gives -1 and leaves the unit as it was.
    if (unit >= 0) q.unit = unit;
    // TRInfo omits this line when no variables are added, so its absence means an empty list and
    // not "keep the old one".
    q.addedVars = CodeRetrievalFrm::CheckListItems(option(QStringLiteral("Add variables:"), QStringLiteral("[]")));
    // The presence of the line decides, not its value: a logged search with an empty expression is
    // still a search, while no line at all means everything was retrieved.
    if (has(QStringLiteral("Search for text:"))) {
        q.expression = option(QStringLiteral("Search for text:"), QString());
        q.wholeWords = option(QStringLiteral("Whole words:"), QStringLiteral("YES")) == QLatin1String("YES");
        q.caseSensitive = option(QStringLiteral("Case sensitive:"), QStringLiteral("NO")) == QLatin1String("YES");
        q.retrieveAll = false;
    } else {
        q.retrieveAll = true;
    }
}

QString SavedQueryDescription(const TextQuery& q) {
    return SearchUnitTexts().value(q.unit) + QStringLiteral(" containing \"") + q.expression + u'"';
}

// Fields are read back by position, so the codes keep an empty field for other units. The two
// flags share one field: "TF" is whole words on, case sensitive off.
QString SavedQueryContent(const TextQuery& q) {
    QStringList f;
    f << CodeRetrievalFrm::CheckListText(q.docVars) << QString::number(q.unit)
      << (q.codesSelected ? QStringLiteral("T") : QStringLiteral("F"))
      << (q.unit == UnitSegments ? CodeRetrievalFrm::CheckListText(q.codes) : QString()) << q.expression
      << QString(q.wholeWords ? u'T' : u'F') + QString(q.caseSensitive ? u'T' : u'F')
      << CodeRetrievalFrm::CheckListText(q.addedVars);
    return f.join(kFieldSeparator);
}

// Shorter content is read as far as it goes, and fields that are not there leave the query
// unchanged. A unit that is not a number or is out of range is ignored too.
void QueryFromSavedContent(const QString& content, TextQuery& q) {
    const QStringList f = content.split(kFieldSeparator);
    if (f.size() > 0) q.docVars = CodeRetrievalFrm::CheckListItems(f[0]);
    if (f.size() > 1) {
        bool ok = false;
        const int unit = f[1].toInt(&ok);
        if (ok && unit >= 0 && unit < SearchUnitTexts().size()) q.unit = unit;
    }
    if (f.size() > 2) q.codesSelected = f[2] == QLatin1String("T");
    if (f.size() > 3) q.codes = CodeRetrievalFrm::CheckListItems(f[3]);
    if (f.size() > 4) q.expression = f[4];
    if (f.size() > 5 && f[5].size() >= 2) {
        q.wholeWords = f[5][0] == u'T';
        q.caseSensitive = f[5][1] == u'T';
    }
    if (f.size() > 6) q.addedVars = CodeRetrievalFrm::CheckListItems(f[6]);
}

bool TouchesCoding(int s, const QString& t, const QVector<QPair<int, int>>& codings) {
    int a = s + 1, c = s + int(t.size());
    qsizetype i = 0, j = t.size();
    while (i < j && (t[i] == QChar(2) || t[i] == QChar(3))) {
        ++i;
        ++a;
        --c;
    }
    while (j > i && (t[j - 1] == QChar(2) || t[j - 1] == QChar(3))) {
        --j;
        --c;
    }
    // Nothing but markers, or no text at all, counts as touched, so a search for uncoded text
    // passes over it.
    if (i >= j) return true;
    // True when the coding covers the unit's first or last character or lies within it. Five plain
    // characters at s = 10 give a = 11 and c = 15: codings 5-13, 14-20 and 12-14 touch them, 20-30
    // does not.
    for (const auto& [d, e] : codings)
        if ((d < a && a < e) || (d < c && c < e) || (d >= a && c >= e)) return true;
    return false;
}

TextRetrievalSource::~TextRetrievalSource() = default;

// Tries the fast reader first and loads a full editor only when that one declines. False means
// there is no document to search.
bool LoadDocumentLayout(const QByteArray& stored, richtext::DocLayout& layout) {
    // Callers reuse one layout for many documents, so it is emptied before any early return.
    layout = richtext::DocLayout();
    if (stored.trimmed().isEmpty()) return false;
    if (!richtext::FastDocumentLayout(stored, layout)) {
        richtext::RichText editor;
        if (!editor.LoadFromBytes(stored)) return false;
        layout = richtext::DocumentLayout(editor);
    }
    return true;
}

// Paragraph ends are cut off but empty paragraphs stay, so an index here is the paragraph's number
// less one. "ab", CR, "cd", CR with starts 0 and 3 gives "ab" at 0 and "cd" at 3.
QVector<DocParagraph> ParagraphsOf(const richtext::DocLayout& layout) {
    QVector<DocParagraph> out;
    const QVector<int>& starts = layout.paragraphStarts;
    const int size = int(layout.chars.size());
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const int s = std::clamp(starts[k], 0, size);
        int e = k + 1 < starts.size() ? std::clamp(starts[k + 1], s, size) : size;
        while (e > s && (layout.chars[e - 1] == u'\r' || layout.chars[e - 1] == u'\n')) --e;
        out.append({s, layout.chars.mid(s, e - s)});
    }
    return out;
}

QStringList HeaderFor(const TextQuery& q) {
    QStringList h{QString(), QStringLiteral("Case #"), QStringLiteral("Case")};
    if (q.unit != UnitDocuments) h << QStringLiteral("Variable");
    if (q.unit == UnitParagraphs) h << QStringLiteral("Paragraph");
    if (q.unit == UnitSentences) h << QStringLiteral("Sentence");
    if (q.unit == UnitSegments) h << QStringLiteral("Segment");
    h << QStringLiteral("Nb hits");
    if (q.unit != UnitDocuments) h << QStringLiteral("Text");
    // The added variables come last, so that one called "Text" cannot be found before the real
    // text column.
    h << q.addedVars;
    return h;
}

// Cases outside the view are not visited but still count towards the percentage, which follows the
// position in the whole walk: index 0 of 4 reports 25.
bool WalkCasesInView(TextRetrievalSource& source, const std::function<bool(int percent)>& progress,
                     const std::function<void(quint32 record)>& visit) {
    bool stopped = false;
    QElapsedTimer shown;
    shown.start();
    source.walk([&](quint32 record, int index, int count) {
        if (progress && shown.elapsed() >= 250) {
            shown.restart();
            // A false answer ends the walk before the current case is visited.
            if (!progress(count > 0 ? int(std::lround(double(index + 1) * 100.0 / count)) : 0)) {
                stopped = true;
                return false;
            }
        }
        if (source.inGridView()) visit(record);
        return true;
    });
    // Also sent after a stop; the answer no longer matters.
    if (progress) progress(100);
    return !stopped;
}

TextRetrievalResult RetrieveText(const TextQuery& q, TextRetrievalSource& source, const TextRetrievalOptions& options) {
    TextRetrievalResult res;
    res.header = HeaderFor(q);
    res.textColumn = q.unit == UnitDocuments ? -1 : int(res.header.indexOf(QStringLiteral("Text")));
    // Logged before the expression is checked, so a search with a faulty expression is in the log
    // too.
    if (options.keepLog) options.keepLog(QStringLiteral("ATR"), TRInfo(q), QString(), 6);
    TBooleanSearch search;
    // When everything is retrieved the search object stays unprepared, and the pass neither counts
    // nor evaluates with it.
    if (!q.retrieveAll) {
        TBooleanSearch::Options o;
        o.caseSensitive = q.caseSensitive;
        o.wholeWords = q.wholeWords;
        o.frenchOperators = options.frenchOperators;
        o.thesaurus = options.thesaurus;
        QString error;
        if (!search.Prepare(q.expression, o, error)) {
            // The result then has its header but no rows, and the flag tells this apart from a
            // search without hits.
            res.expressionFailed = true;
            if (options.showMessage) options.showMessage(error);
            return res;
        }
    }
    Pass(q, source, options, search).run(res);
    return res;
}

}  // namespace TextRetrievalFrm
