/*
 * Finds uncoded or differently coded passages that resemble passages already coded, and prepares
 * the results for display and measurement. FindSimilar gathers example lines, indexes them, then
 * has Comparer walk the searched documents and test each paragraph or sentence against the index.
 * Units that match are appended to one shared hit list, and the per-code lines refer to them by
 * position, so that list must keep its order once filled. HitsOfCode turns a code's lines into
 * sorted, highlighted rows. The precision functions work on row texts alone and expect them in the
 * order shown.
 */
#include "retrieval/text/CodeSimilarity.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "core/FastStringList.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "platform/richtext/FastBookmarks.h"
#include "platform/richtext/RichText.h"
#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"
#include "retrieval/text/QueryByExample.h"
#include "textmining/InvIndexUnit.h"

namespace SimilarRetrievalFrm {

namespace {

// Examples and units both pass through here, so that they are compared in the same form. The word
// count CleanText hands back is not used.
QString clean(const QString& text) {
    int words = 0;
    return KMisc::CleanText(text, words, QChar(u' '), true).trimmed();
}

// Compares one unit after another with the indexed examples.
class Comparer {
public:
    // Apart from what it owns, the object keeps references, so all arguments must outlive it.
    // FindSimilar uses it as a temporary within a single statement.
    Comparer(const SimilarityQuery& q, TextRetrievalFrm::TextRetrievalSource& source, TInverseIndex& index,
             const FastStringList& examples, const QStringList& codes, std::vector<QStringList>& results,
             QStringList& hits)
        : q_(q), src_(source), index_(index), examples_(examples), codes_(codes), results_(results), hits_(hits) {}

    // Returns true when the progress callback ended the walk early. Hits found up to then stay in
    // the caller's lists.
    bool run(const std::function<bool(int)>& progress) {
        QueryByExampleFrm::WalkGauge gauge(progress, 500);
        bool stopped = false;
        src_.walk([&](quint32 record, int index, int count) {
            // A case outside the grid view is passed over before the gauge is asked, so it neither
            // reports progress nor offers a chance to stop.
            if (!src_.inGridView()) return true;
            record_ = record;
            for (const QString& var : q_.searchDocVars) document(var);
            // The stop request is honoured once the case is done.
            if (!gauge.show(index, count)) {
                stopped = true;
                return false;
            }
            return true;
        });
        return stopped;
    }

private:
    // Cuts one stored document into units and hands them to unit(). Both layout_ and spans_ are
    // refilled for each document that loads; one that does not load adds nothing.
    void document(const QString& var) {
        if (!TextRetrievalFrm::LoadDocumentLayout(src_.storedDocument(var), layout_)) return;
        spans_.clear();
        for (const richtext::BookmarkSpan& b : layout_.bookmarks)
            if (b.name.contains(u':') && src_.mayView(b.name))
                spans_.append({MainUnit::CodeOfName(b.name), {b.textStart(), b.endMarker}});
        const QVector<TextRetrievalFrm::DocParagraph> paragraphs = TextRetrievalFrm::ParagraphsOf(layout_);
        for (qsizetype k = 0; k < paragraphs.size(); ++k) {
            const TextRetrievalFrm::DocParagraph& p = paragraphs[k];
            // Paragraphs are numbered from 1 in the locator although k starts at 0, and empty
            // paragraphs are counted too.
            const QString place = QString::number(record_) + u'|' + var + u'|' + QString::number(k + 1);
            if (q_.unit == UnitParagraphs) {
                const QString cleaned = clean(p.text);
                // The raw text goes along for the test against codings, which works on document
                // positions, while the cleaned text is what gets compared and stored.
                if (!cleaned.isEmpty()) unit(p.start, p.text, cleaned, place);
                continue;
            }
            QString rest = clean(p.text);
            int offset = 0;
            // The loop ends when rest is empty, so it depends on GetNextSentence taking what it
            // returns off rest, even when the sentence comes back empty.
            while (!rest.isEmpty()) {
                QString sentence;
                KMisc::GetNextSentence(rest, sentence);
                if (sentence.isEmpty()) continue;
                int advance = int(sentence.size());
                // A sentence of one or two characters is not compared, but it still moves the
                // offset on for the sentences after it.
                if (sentence.trimmed().size() > 2) {
                    const QString cleaned = clean(sentence);
                    if (!cleaned.isEmpty()) {
                        // For record 12, variable NOTE, third paragraph, offset 40 and a cleaned
                        // length of 25, the locator is "12|NOTE|3|40|25".
                        unit(p.start + offset, sentence, cleaned,
                             place + u'|' + QString::number(offset) + u'|' + QString::number(cleaned.size()));
                        advance = int(cleaned.size());
                    }
                }
                offset += advance;
            }
        }
    }

    void unit(int start, const QString& raw, const QString& cleaned, const QString& place) {
        // The set holds code numbers for the current unit alone; entries left from the previous
        // unit would shut out codes that do not touch this one.
        index_.TouchingDict.clear();
        bool touched = false;
        for (const auto& [code, range] : spans_) {
            if (!TextRetrievalFrm::TouchesCoding(start, raw, {range})) continue;
            touched = true;
            const int g = codes_.indexOf(code);
            // A coding whose code has no example has no number to exclude, yet it has already
            // marked the unit as touched, which is what uncodedOnly looks at.
            if (g >= 0) index_.TouchingDict.insert(g);
        }
        if (touched && q_.uncodedOnly) return;
        // The current size of the hit list is the number this unit will get if it matches. The
        // unit is appended exactly when a neighbour was found, which keeps the numbers written to
        // results_ in step with the list.
        if (index_.NewFindNeighbors(cleaned, int(hits_.size()), examples_, results_) > 0)
            hits_ << place + u'\t' + cleaned;
    }

    const SimilarityQuery& q_;
    TextRetrievalFrm::TextRetrievalSource& src_;
    TInverseIndex& index_;
    const FastStringList& examples_;
    const QStringList& codes_;
    std::vector<QStringList>& results_;
    QStringList& hits_;
    richtext::DocLayout layout_;
    // Code name with the start and end of its text, for the visible codings of the current
    // document.
    QVector<QPair<QString, QPair<int, int>>> spans_;
    quint32 record_ = 0;
};

// Reads the score field of a code's line. Text the first conversion refuses is tried again with a
// decimal point, so "0,532" becomes 0.532; if that fails too, the score is 0.
double scoreOf(const QString& line) {
    double v = 0;
    const QString s = line.section(u'\t', 0, 0);
    if (kv::rt::TryStrToFloat(s, v)) return v;
    QString dotted = s;
    dotted.replace(u',', u'.');
    return dotted.toDouble();
}

}  // namespace

// Produces one line for each matching coding, so a passage with three chosen codes yields three
// examples with the same text.
QStringList GatherExamples(const SimilarityQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                           const std::function<bool(int)>& progress) {
    QStringList lines;
    QueryByExampleFrm::WalkGauge gauge(progress, 500);
    richtext::DocLayout layout;
    source.walk([&](quint32, int index, int count) {
        // The gauge's answer is not looked at, so a stop request does not end the gathering.
        gauge.show(index, count);
        for (const QString& var : q.exampleDocVars) {
            const QByteArray stored = source.storedDocument(var);
            // A document without a coding costs no reading.
            if (!stored.contains("bkmkstart") || !TextRetrievalFrm::LoadDocumentLayout(stored, layout)) continue;
            for (const richtext::BookmarkSpan& b : layout.bookmarks) {
                if (!b.name.contains(u':') || !source.mayView(b.name)) continue;
                const QString code = MainUnit::CodeOfName(b.name);
                if (!q.allCodes && !q.codes.contains(code)) continue;
                // An end marker before the text start would give a negative length, which mid()
                // takes as "up to the end". With start 40 and end 38 the length becomes 0 instead
                // of -2.
                const int s = b.textStart(), e = std::max(s, b.endMarker);
                lines << code + u'\t' + clean(richtext::PlainTextOfFlat(QStringView(layout.chars).mid(s, e - s)));
            }
        }
        return true;
    });
    return lines;
}

SimilarityResult FindSimilar(const SimilarityQuery& q, TextRetrievalFrm::TextRetrievalSource& exampleSource,
                             TextRetrievalFrm::TextRetrievalSource& unitSource,
                             const std::function<bool(int)>& examplesProgress,
                             const std::function<bool(int)>& unitsProgress) {
    SimilarityResult r;
    const QStringList lines = GatherExamples(q, exampleSource, examplesProgress);
    r.examples = int(lines.size());
    // Without examples there is nothing to compare with, so the units are not walked and the
    // caller learns of it through noExamples.
    if (lines.isEmpty()) {
        r.noExamples = true;
        return r;
    }
    TInverseIndex index;
    // Stop words and limits are set before the texts are indexed, and the sums are taken once all
    // texts are in.
    index.IndexStopDict.clear();
    for (const QString& w : q.stopWords) index.IndexStopDict.insert(w);
    index.MinNeighborScore = q.minSimilarity;
    index.NeighborsKept = q.neighbours;
    index.IndexStrings(lines, 0, false, false);
    index.GetSumOfSquares();

    // Each example keeps only its code, numbered by the code's place in the sorted code list.
    QStringList codes;
    for (const QString& line : lines) codes << line.section(u'\t', 0, 0);
    codes.removeDuplicates();
    std::sort(codes.begin(), codes.end());
    FastStringList examples;
    // Entry i must describe indexed line i, so the order of lines is kept and nothing is skipped.
    // Lines with codes B, A, B give the sorted list A, B and the tags 1, 0, 1. The loop stops at
    // the index's limit on units.
    for (qsizetype i = 0; i < lines.size() && i < TInverseIndex::MaxUnits; ++i) {
        const QString code = lines[i].section(u'\t', 0, 0);
        examples.AddTagged(code, codes.indexOf(code));
    }
    // One list per code, at the same position as in codes; the tags above and the numbers in
    // TouchingDict use that position as well.
    std::vector<QStringList> results(std::size_t(codes.size()));
    r.stopped = Comparer(q, unitSource, index, examples, codes, results, r.hits).run(unitsProgress);
    for (qsizetype c = 0; c < codes.size(); ++c) {
        QStringList& found = results[std::size_t(c)];
        if (found.isEmpty()) continue;
        // Orders a code's lines by the text of their hits, ascending, not by score. HitsOfCode
        // does its own sorting by score for display.
        std::sort(found.begin(), found.end(), [&](const QString& a, const QString& b) {
            const QString ta = r.hits.value(a.section(u'\t', 1).toInt()).section(u'\t', 1);
            const QString tb = r.hits.value(b.section(u'\t', 1).toInt()).section(u'\t', 1);
            return ta < tb;
        });
        r.codes.push_back({codes[c], found});
    }
    return r;
}

namespace {

// A hit line names a hit that exists and carries its locator before the text.
bool Showable(const SimilarityResult& r, const QString& line) {
    bool ok = false;
    const int number = line.section(u'\t', 1).toInt(&ok);
    // The range is checked before at() is reached, since at() requires a valid index.
    return ok && number >= 0 && number < r.hits.size() && r.hits.at(number).contains(u'\t');
}

}  // namespace

// Applies the same test by which HitsOfCode drops lines, so a message here means that the shown
// rows are fewer than the code's lines.
QString TooBigMessage(const SimilarityResult& r, const CodeHits& code) {
    for (const QString& line : code.lines)
        if (!Showable(r, line))
            return QStringLiteral("Too big? ") + line.section(u'\t', 1) + QStringLiteral(" of ") +
                   QString::number(code.lines.size());
    return {};
}

QVector<ShownHit> HitsOfCode(const SimilarityResult& r, const CodeHits& code, double currentMinimum,
                             const QStringList& words, const QStringList& stopWords) {
    QVector<ShownHit> shown;
    for (const QString& line : code.lines) {
        if (!Showable(r, line)) continue;
        ShownHit h;
        h.score = scoreOf(line);
        h.hitNumber = line.section(u'\t', 1).toInt();
        const QString hit = r.hits.value(h.hitNumber);
        h.plainText = hit.section(u'\t', 1);
        // Bars are replaced in the locator part only; a bar within the passage itself stays as it
        // is.
        h.locator = hit.section(u'\t', 0, 0).replace(u'|', u'\t');
        // The minimum lifts the displayed figure but not h.score: 0.2 with a current minimum of
        // 0.25 shows as 0.250 and is still sorted as 0.2.
        h.scoreText = kv::rt::FloatToStrF(std::max(h.score, currentMinimum), kv::rt::ffFixed, 15, 3);
        shown.append(h);
    }
    std::sort(shown.begin(), shown.end(), [](const ShownHit& a, const ShownHit& b) {
        // Comparing whole thousandths keeps tiny floating-point differences from deciding the
        // order: 0.4996 and 0.5004 both become 500, and the text then decides, in descending
        // order.
        const qint64 ka = std::llround(a.score * 1000), kb = std::llround(b.score * 1000);
        if (ka != kb) return ka > kb;
        return a.plainText > b.plainText;
    });
    for (ShownHit& h : shown) h.text = HighlightSimilar(h.plainText, words, stopWords);
    return shown;
}

// Upper-casing comes first because the stop words are upper-cased and contains() heeds case.
// "Self-Esteem (low)" gives SELF, ESTEEM, LOW, in the order of the name.
QStringList HighlightWords(const QString& code, const QStringList& stopWords) {
    QStringList words;
    for (const QString& w : kv::rt::WideUpperCase(code).split(QRegularExpression(QStringLiteral("[^\\w]+")),
                                                               Qt::SkipEmptyParts)) {
        if (stopWords.contains(w) || words.contains(w)) continue;
        words << w;
    }
    return words;
}

// Longer words keep a longer stem: TEACHER (7 letters) gives TEAC, TEACHERS (8) gives TEACH, 10 or
// 11 letters keep 7, and longer words keep 8. A word shorter than four letters is returned whole.
QString Root(const QString& word) {
    const qsizetype n = word.size();
    if (n <= 7) return word.left(4);
    if (n <= 9) return word.left(5);
    if (n <= 11) return word.left(7);
    return word.left(8);
}

namespace {
// Colour number 157: dark red.
const QString kStemColor = ColorToHtml(157);
}  // namespace

// Works in two passes: words present as they stand are made bold, then each one that was not found
// may claim one related word of the unit by its stem.
QString HighlightSimilar(const QString& text, const QStringList& words, const QStringList& stopWords) {
    QString out = text;
    QStringList missing;
    for (const QString& w : words) {
        const QRegularExpression re(QStringLiteral("\\b(") + QRegularExpression::escape(w) + QStringLiteral(")\\b"),
                                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (!re.match(out).hasMatch()) {
            // Words of one or two letters get no stem search, as so short a stem would fit too
            // many unrelated words.
            if (w.size() > 2) missing << w;
            continue;
        }
        // The captured text is put back, so the passage keeps its own letter case although the
        // words are in capitals.
        out.replace(re, QStringLiteral("<B>\\1</B>"));
    }
    if (missing.isEmpty()) return out;
    // The unit's own words, sorted, searched from each stem's place.
    QStringList own;
    // Taken from the original text rather than from out, so the tags already inserted do not turn
    // up as words.
    for (const QString& w : kv::rt::WideUpperCase(text).split(QRegularExpression(QStringLiteral("[^\\w]+")),
                                                               Qt::SkipEmptyParts))
        if (!stopWords.contains(w) && !own.contains(w)) own << w;
    std::sort(own.begin(), own.end());
    QStringList used;
    for (const QString& w : missing) {
        const QString stem = Root(w);
        // In the sorted list, words sharing a stem stand side by side from this point. For the
        // missing word TEACHER the stem TEAC leads to TEACHING, if the unit has it.
        auto it = std::lower_bound(own.cbegin(), own.cend(), stem);
        for (; it != own.cend() && it->startsWith(stem); ++it) {
            // A word already bold, or claimed by an earlier missing word, is passed over so that
            // it is not wrapped twice; the next word with the stem is tried instead.
            if (words.contains(*it) || used.contains(*it)) continue;
            used << *it;
            const QRegularExpression re(QStringLiteral("\\b(") + QRegularExpression::escape(*it) + QStringLiteral(")\\b"),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption);
            out.replace(re, QStringLiteral("<B><FONT color=\"") + kStemColor + QStringLiteral("\">\\1</FONT></B>"));
            break;
        }
    }
    return out;
}

// Takes lines from this code alone and leaves the shared hit list untouched, so hit numbers held
// by other codes stay valid. A number that is not found is ignored.
void RemoveHits(CodeHits& code, const QList<int>& numbers) {
    for (const int n : numbers) {
        for (qsizetype i = 0; i < code.lines.size(); ++i) {
            if (code.lines[i].section(u'\t', 1).toInt() == n) {
                code.lines.removeAt(i);
                break;
            }
        }
    }
}

QString ColorToHtml(quint32 color) {
    // A colour number holds red in its lowest byte, then green, then blue.
    return QString::asprintf("#%.2x%.2x%.2x", color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

QString CodeWordOf(const QString& itemName) {
    // Trimming first matters: with a trailing blank the last section would be empty. "Emotion
    // Anger " gives "Anger".
    return itemName.trimmed().section(u' ', -1);
}

bool HasCodeWord(const QString& rowText, const QString& codeWord) {
    if (codeWord.isEmpty()) return false;
    // Highlight tags come off first, since a word still wrapped in them would not equal the code
    // word.
    for (const QString& w : KMisc::NoHighlight(rowText).split(u' ', Qt::SkipEmptyParts))
        if (w.compare(codeWord, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The figures for the first 10, 20 and 30 are cumulative. Correct rows at ranks 3, 15 and 40 give
// correct 3, in10 1, in20 2 and in30 2.
PrecisionCount CountPrecision(const QString& code, const QStringList& rowTexts) {
    PrecisionCount c;
    c.code = code;
    c.rows = int(rowTexts.size());
    const QString word = CodeWordOf(code);
    for (int r = 1; r <= rowTexts.size(); ++r) {
        if (!HasCodeWord(rowTexts[r - 1], word)) continue;
        ++c.correct;
        if (r <= 10) ++c.in10;
        if (r <= 20) ++c.in20;
        if (r <= 30) ++c.in30;
    }
    return c;
}

namespace {
double percentOf(int part, int whole) {
    // A code without rows counts as 0 percent, which avoids a division by zero and pulls down the
    // mean in the report.
    return whole > 0 ? double(part) / whole * 100.0 : 0.0;
}
}  // namespace

QStringList PrecisionReport(const QVector<PrecisionCount>& counts, const QString& minSimilarity, int neighbours,
                            int coded) {
    QStringList lines;
    int correct = 0, rows = 0, in10 = 0, in20 = 0, in30 = 0;
    double percents = 0;
    for (const PrecisionCount& c : counts) {
        const double p = percentOf(c.correct, c.rows);
        lines << c.code + QStringLiteral("   ") + QString::number(c.correct) + QStringLiteral(" of ") +
                     QString::number(c.rows) + QStringLiteral("    ") + QString::number(p, 'f', 2) + QStringLiteral("%  ") +
                     QString::number(c.in10) + u'-' + QString::number(c.in20) + u'-' + QString::number(c.in30);
        correct += c.correct;
        rows += c.rows;
        in10 += c.in10;
        in20 += c.in20;
        in30 += c.in30;
        percents += p;
    }
    // The mean weighs codes equally, whereas the overall figure weighs rows. With 9 of 10 and 1 of
    // 30, the overall figure is 25.00% and the mean 46.7%.
    const double mean = counts.isEmpty() ? 0.0 : percents / counts.size();
    lines << QStringLiteral("TOTAL   ") + QString::number(correct) + QStringLiteral(" of ") + QString::number(rows) +
                 QStringLiteral("    ") + QString::number(percentOf(correct, rows), 'f', 2) + QStringLiteral("%  ") +
                 QString::number(mean, 'f', 1) + QStringLiteral("%   ") + QString::number(in10) + u'-' +
                 QString::number(in20) + u'-' + QString::number(in30);
    lines << QStringLiteral("Similarity: ") + minSimilarity + QStringLiteral("    Nb Best:") + QString::number(neighbours);
    lines << QStringLiteral("Coded: ") + QString::number(coded);
    return lines;
}

QList<int> GoodRowsToCode(const QStringList& rowTexts, const QString& codeWord) {
    // Ten rows in a row without the code word end the list at the first of them.
    int end = int(rowTexts.size());
    int bad = 0;
    for (int r = 0; r < rowTexts.size(); ++r) {
        bad = HasCodeWord(rowTexts[r], codeWord) ? 0 : bad + 1;
        if (bad == 10) {
            // At the tenth miss, r is the last row of the run, so r - 9 is its first. Misses in
            // rows 5 to 14 give an end of 5, and a correct row 15 is no longer taken.
            end = r - 9;
            break;
        }
    }
    QList<int> good;
    for (int r = 0; r < end; ++r)
        if (HasCodeWord(rowTexts[r], codeWord)) good << r;
    return good;
}

}  // namespace SimilarRetrievalFrm
