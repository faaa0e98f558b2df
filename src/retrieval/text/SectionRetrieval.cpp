/*
 * Finds passages that begin at a start delimiter and end at a string, after a fixed length or with
 * the paragraph, and turns them into grid rows. RetrieveSections walks the cases, loads the chosen
 * documents into a flat layout and takes from FindSections offsets into its characters. The first
 * cell of a row is a locator holding these offsets; ReadLocator decodes it, and ShiftLaterSections
 * corrects the locators once coding a hit has put markers into its document. A query also travels
 * as log text and as a saved record, whose writers and readers depend on the same captions and
 * field order.
 */
#include "retrieval/text/SectionRetrieval.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cmath>

#include "core/KMiscText.h"
#include "platform/richtext/FastBookmarks.h"
#include "retrieval/coding/CodingRetrieval.h"

namespace SegmentationFrm {

namespace {

const QChar kFieldSeparator = QChar(30);
const QString kBod = QStringLiteral("{BOD}");
const QString kEod = QStringLiteral("{EOD}");
// EndRuleText writes these wordings into the log text and QueryFromLogOptions looks for them
// again, so after a change here runs logged earlier no longer match.
const QString kEolText = QStringLiteral("at the end of the paragraph.");
const QString kStringText = QStringLiteral("string delimiter:");
const QString kLengthText = QStringLiteral("after a fixed length of");
const QString kLengthTail = QStringLiteral("characters after the start delimiter.");

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The document view's finder: the first match at or after from, -1 when none.
class Finder {
public:
    Finder(const QString& text, const SectionQuery& q)
        : text_(text), cs_(q.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive), whole_(q.wholeWords) {}

    // In whole-word mode a match counts only when no letter, digit or underscore touches it: "art"
    // is passed over in "part" and found in "art,". A rejected match moves the search on by one
    // character, so overlapping candidates are still tried.
    int find(const QString& pattern, int from) const {
        if (pattern.isEmpty()) return -1;
        const qsizetype n = pattern.size();
        qsizetype i = std::max(0, from);
        while ((i = text_.indexOf(pattern, i, cs_)) >= 0) {
            if (!whole_) return int(i);
            const bool before = i > 0 && isWordChar(text_[i - 1]);
            const bool after = i + n < text_.size() && isWordChar(text_[i + n]);
            if (!before && !after) return int(i);
            ++i;
        }
        return -1;
    }

private:
    // Held by reference, so the text must outlive the finder.
    const QString& text_;
    Qt::CaseSensitivity cs_;
    bool whole_;
};

// The first line with the label wins and its value comes back trimmed; def stands in only for a
// missing line, not for an empty value.
QString optionAfter(const QStringList& lines, const QString& label, const QString& def) {
    for (const QString& line : lines)
        if (line.startsWith(label)) return line.mid(label.size()).trimmed();
    return def;
}

}  // namespace

// The caption is also the label in the log and the stored value in a saved query, and both readers
// compare with it.
QString StartCaption(bool included) {
    return included ? QStringLiteral("with:") : QStringLiteral("after:");
}

// QueryFromSavedContent compares with this caption, while QueryFromLogOptions holds the two words
// as literals of its own, so a change must be made in both places.
QString EndCaption(bool included) {
    return included ? QStringLiteral("after") : QStringLiteral("before");
}

QString EndRuleText(const SectionQuery& q) {
    switch (q.endRule) {
        case EndAtString:
            return EndCaption(q.endIncluded) + u' ' + kStringText + u' ' + q.endText;
        case EndAfterLength:
            return kLengthText + u' ' + QString::number(q.length) + u' ' + kLengthTail;
        default:
            return kEolText;
    }
}

// A paragraph mark becomes a carriage return because FindSections takes that character as the end
// of a paragraph.
QString ReplaceControlMarks(const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("^t"), QStringLiteral("\t"), Qt::CaseInsensitive);
    out.replace(QStringLiteral("^p"), QStringLiteral("\r"), Qt::CaseInsensitive);
    return out;
}

// Blanks, control characters and "|" separate alternatives unless they stand in double quotes:
// "end of" stop|{EOD}, with the first two words quoted, gives "end of" and "stop" and sets the
// flag. An unclosed quote runs to the end of the text. FindSections replaces ^t and ^p beforehand,
// so they count as delimiters only inside quotes.
QStringList EndAlternatives(const QString& endText, bool* endOfDocument) {
    QStringList out;
    bool eod = false;
    QString current;
    auto close = [&] {
        if (current.compare(kEod, Qt::CaseInsensitive) == 0)
            eod = true;
        else if (!current.isEmpty())
            out << current;
        current.clear();
    };
    bool quoted = false;
    for (QChar c : endText) {
        if (quoted) {
            if (c == u'"') {
                quoted = false;
                close();
            } else {
                current += c;
            }
        } else if (c == u'"') {
            close();
            quoted = true;
        } else if (c == u'|' || c.unicode() <= 32) {
            close();
        } else {
            current += c;
        }
    }
    close();
    if (endOfDocument) *endOfDocument = eod;
    return out;
}

// Offsets returned refer to flat itself. In "Q: yes. A: no" with start "Q:" and end "A:", both
// excluded, the section starts at 2; "A:" is found at 8, the blank before it is trimmed, and the
// length is 5.
QVector<Section> FindSections(const QString& flat, const SectionQuery& q) {
    QVector<Section> out;
    const QString startText = ReplaceControlMarks(q.startText);
    const bool bod = q.startText == kBod;
    if (!bod && startText.isEmpty()) return out;
    bool eod = false;
    const QStringList ends = q.endRule == EndAtString ? EndAlternatives(ReplaceControlMarks(q.endText), &eod) : QStringList();
    if (q.endRule == EndAtString && ends.isEmpty() && !eod) return out;
    const Finder finder(flat, q);
    // The text ends before the final paragraph end; a selection never takes that one in.
    const int textLength = std::max(0, int(flat.size()) - 1);
    const int n = std::clamp(q.length, 1, kMaxLength);
    int from = 0;
    bool finished = false;
    while (!finished) {
        int start = 0, cursor = 0, found = 0;
        // With {BOD} there is no delimiter to look for, so start and cursor stay 0 and the loop
        // runs once.
        if (bod) {
            finished = true;
        } else {
            found = finder.find(startText, from);
            if (found < 0) break;
            start = q.startIncluded ? found : found + int(startText.size());
            cursor = found + int(startText.size());
        }
        int end = 0;
        if (q.endRule == EndAfterLength) {
            // The length counts from behind the start delimiter even when that is included. A
            // 3-character delimiter at 10 with n = 5 gives end 17: 5 characters without the
            // delimiter, 8 with it.
            end = cursor + n - 1;
        } else if (q.endRule == EndAtString) {
            // The alternative found earliest in the text ends the section; at the same position
            // the one listed first wins.
            int best = -1, bestLength = 0;
            for (const QString& alt : ends) {
                const int at = finder.find(alt, cursor);
                if (at >= 0 && (best < 0 || at < best)) {
                    best = at;
                    bestLength = int(alt.size());
                }
            }
            if (best < 0) {
                // No end behind this cursor means none behind a later one, so the search is over;
                // only {EOD} still lets this last section run to the end of the text.
                finished = true;
                if (!eod) break;
                end = textLength;
            } else if (q.endIncluded) {
                end = best + bestLength - 1;
            } else {
                end = best - 1;
                // Blanks and paragraph ends in front of the delimiter stay out, down to the start.
                while (end >= start && flat[end].unicode() <= 32) --end;
            }
        } else {
            const qsizetype paragraphEnd = flat.indexOf(u'\r', std::min(cursor, textLength));
            end = int(paragraphEnd < 0 ? textLength : paragraphEnd) - 1;
        }
        // {EOD} puts end one past the last usable character and a fixed length may reach further,
        // hence the clipping. A delimiter at the very end leaves a length of 0 or less.
        int length = std::min(end, textLength - 1) - start + 1;
        // A line break inside the paragraph shortens the section only; end is unchanged, so the
        // next search still resumes at the paragraph's end.
        if (q.endRule == EndOfParagraph && length > 0) {
            const qsizetype lineBreak = flat.indexOf(u'\n', start);
            if (lineBreak >= 0 && lineBreak < start + length) length = int(lineBreak) - start;
        }
        // Empty sections are dropped but the search goes on. If an included start delimiter is a
        // tab, trimming can take end back to found - 1, and without found + 1 below the same tab
        // would be found forever.
        if (length > 0) out.append({start, length});
        // A section's end never sends the finder back to a delimiter it has found already.
        from = std::max(end + 1, found + 1);
    }
    return out;
}

// QueryFromLogOptions parses these labels. The whole-words setting is not written, so a query read
// back keeps the one it had.
QString SRInfo(const SectionQuery& q) {
    QStringList lines;
    lines << KMisc::Bold(QStringLiteral("Search in:")) + u' ' + CodeRetrievalFrm::CheckListText(q.docVars);
    lines << KMisc::Bold(StartCaption(q.startIncluded)) + u' ' + q.startText;
    lines << KMisc::Bold(QStringLiteral("Section ends:")) + u' ' + EndRuleText(q);
    lines << KMisc::Bold(QStringLiteral("Case sensitive: ")) + KMisc::YesNo(q.caseSensitive);
    return lines.join(QStringLiteral("\r\n"));
}

void QueryFromLogOptions(const QStringList& lines, SectionQuery& q) {
    q.docVars = CodeRetrievalFrm::CheckListItems(
        optionAfter(lines, QStringLiteral("Search in:"), CodeRetrievalFrm::CheckListText(q.docVars)));
    const QString with = optionAfter(lines, StartCaption(true), QString());
    const QString after = optionAfter(lines, StartCaption(false), QString());
    if (!with.isEmpty()) {
        q.startText = with;
        q.startIncluded = true;
    } else if (!after.isEmpty()) {
        q.startText = after;
        q.startIncluded = false;
    }
    // The fixed-length wording must be tested before the "after " prefix, because it begins with
    // that word too. A missing line matches no branch and leaves the end rule alone.
    const QString ends = optionAfter(lines, QStringLiteral("Section ends:"), QString());
    if (ends == kEolText) {
        q.endRule = EndOfParagraph;
    } else if (ends.contains(kLengthText)) {
        q.endRule = EndAfterLength;
        const QString rest = ends.mid(ends.indexOf(kLengthText) + kLengthText.size() + 1).trimmed();
        bool ok = false;
        const int n = rest.section(u' ', 0, 0).toInt(&ok);
        if (ok) q.length = std::clamp(n, 1, kMaxLength);
    } else if (ends.startsWith(QStringLiteral("before ")) || ends.startsWith(QStringLiteral("after "))) {
        q.endRule = EndAtString;
        q.endIncluded = ends.startsWith(QStringLiteral("after "));
        // The first colon belongs to the fixed wording, so colons in the end text itself survive.
        const qsizetype colon = ends.indexOf(u':');
        q.endText = colon < 0 ? QString() : ends.mid(colon + 1).trimmed();
    }
    // Unlike the other options, a missing line here resets the value to false.
    q.caseSensitive = optionAfter(lines, QStringLiteral("Case sensitive:"), QStringLiteral("NO")) == QLatin1String("YES");
}

QString SavedQueryDescription(const SectionQuery& q) {
    return QStringLiteral("Search for segments starting with \"") + q.startText + u'"';
}

// Fields are read back by position, so new ones can only go at the end.
QString SavedQueryContent(const SectionQuery& q) {
    QStringList f;
    f << CodeRetrievalFrm::CheckListText(q.docVars) << StartCaption(q.startIncluded) << q.startText
      << QString::number(q.endRule) << EndCaption(q.endIncluded) << q.endText << QString::number(q.length)
      << (q.caseSensitive ? QStringLiteral("T") : QStringLiteral("F"));
    return f.join(kFieldSeparator);
}

// A shorter record leaves the settings of its absent fields unchanged.
void QueryFromSavedContent(const QString& content, SectionQuery& q) {
    const QStringList f = content.split(kFieldSeparator);
    if (f.size() > 0) q.docVars = CodeRetrievalFrm::CheckListItems(f[0]);
    if (f.size() > 1) q.startIncluded = f[1] == StartCaption(true);
    if (f.size() > 2) q.startText = f[2];
    if (f.size() > 3) {
        const int rule = f[3].trimmed().toInt();
        q.endRule = rule == EndOfParagraph || rule == EndAtString ? rule : EndAfterLength;
    }
    if (f.size() > 4) q.endIncluded = f[4] == EndCaption(true);
    if (f.size() > 5) q.endText = f[5];
    if (f.size() > 6) {
        bool ok = false;
        const int n = f[6].trimmed().toInt(&ok);
        if (!ok || n < 1 || n > kMaxLength) return;  // the fields after it stay as they were
        q.length = n;
    }
    if (f.size() > 7) q.caseSensitive = f[7].startsWith(u'T');
}

// The order must match the cells RetrieveSections appends; the untitled first column holds the
// locator.
QStringList HeaderFor() {
    return {QString(),           QStringLiteral("Case #"),   QStringLiteral("Case"),
            QStringLiteral("Variable"), QStringLiteral("Nb Words"), QStringLiteral("Text")};
}

HitList::Traits GridTraits() {
    HitList::Traits t{QStringLiteral("Section Retrieval - "), 0, u'\t'};
    t.variableField = 4;
    return t;
}

QString Locator(quint32 record, int start, int length, const QString& variable) {
    return QString::number(record) + u'\t' + QString::number(start) + u'\t' + QString::number(length) + u'\t' +
           variable;
}

// The outputs may be overwritten even when the result is false, so use them only after success.
bool ReadLocator(const QString& locator, quint32& record, int& start, int& length, QString& variable) {
    const QStringList f = locator.split(u'\t');
    if (f.size() < 4) return false;
    bool ok1 = false, ok2 = false, ok3 = false;
    record = f[0].toUInt(&ok1);
    start = f[1].toInt(&ok2);
    length = f[2].toInt(&ok3);
    // The variable comes last so that a tab within its name is put back together.
    variable = f.mid(3).join(u'\t');
    return ok1 && ok2 && ok3 && start >= 0 && length >= 0;
}

// Row 0 is never read or changed. The shift is the total length both markers add: with 2, a coded
// hit at 100 moves to 101 and one at 150 in the same document to 152. Sections of one search do
// not overlap, so a larger start means lying behind both markers.
void ShiftLaterSections(HitList::Rows& rows, int row, int shift) {
    if (row < 1 || row >= rows.size()) return;
    quint32 record = 0;
    int start = 0, length = 0;
    QString variable;
    if (!ReadLocator(rows[row].value(0), record, start, length, variable)) return;
    for (int r = 1; r < rows.size(); ++r) {
        if (r == row || rows[r].isEmpty()) continue;
        quint32 rec = 0;
        int s = 0, len = 0;
        QString var;
        if (!ReadLocator(rows[r][0], rec, s, len, var)) continue;
        if (rec == record && var == variable && s > start) rows[r][0] = Locator(rec, s + shift, len, var);
    }
    // The coded hit's own text now starts after the coding's start marker.
    rows[row][0] = Locator(record, start + shift / 2, length, variable);
}

SectionRetrievalResult RetrieveSections(const SectionQuery& q, TextRetrievalFrm::TextRetrievalSource& source,
                                        const SectionRetrievalOptions& options) {
    SectionRetrievalResult res;
    res.header = HeaderFor();
    // Logged before the walk, so stopped and fruitless runs are recorded too.
    if (options.keepLog) options.keepLog(QStringLiteral("ASR"), SRInfo(q), QString(), 6);
    QElapsedTimer shown;
    shown.start();
    richtext::DocLayout layout;
    source.walk([&](quint32 record, int index, int count) {
        // Checked ahead of the grid filter, so skipped cases also move the display and allow a
        // stop.
        if (options.progress && shown.elapsed() >= 200) {
            shown.restart();
            if (!options.progress(count > 0 ? int(std::lround(double(index) * 100.0 / count)) : 0)) {
                res.stopped = true;
                return false;
            }
        }
        if (!source.inGridView()) return true;
        QString desc;
        bool haveDesc = false;
        for (const QString& var : q.docVars) {
            if (!TextRetrievalFrm::LoadDocumentLayout(source.storedDocument(var), layout)) continue;
            for (const Section& s : FindSections(layout.chars, q)) {
                // The description is fetched once per case, and only when the case has a hit.
                if (!haveDesc) {
                    desc = source.caseDesc();
                    haveDesc = true;
                }
                int words = 0;
                // Cleaning affects only the displayed text and its word count; the locator keeps
                // the raw offsets.
                const QString text = KMisc::CleanText(layout.plainText(s.start, s.start + s.length), words, u' ', true);
                res.rows.append({Locator(record, s.start, s.length, var), QString::number(record), desc, var,
                                 QString::number(words), text});
            }
        }
        return true;
    });
    if (options.progress && !res.stopped) options.progress(100);
    return res;
}

}  // namespace SegmentationFrm
