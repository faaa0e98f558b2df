/*
 * Cuts, searches, cleans and rebuilds strings: fields of delimited records, words and markers in
 * running text, memos, captions and code names. The routines return a new string or edit the one
 * passed by reference; the only thing that changes between calls is the AllToken array, filled by
 * GetAllTokens. Readers of a single field go through fieldSpan, while GetAllTokens cuts the record
 * itself because its last entry must keep the remainder. Two trims stand side by side and are not
 * interchangeable: FSansBlanc takes off blanks only, TrimControls also tabs, line breaks and other
 * control characters.
 */
#include "core/KMiscText.h"

#include "platform/runtime/NumberFormat.h"
#include "platform/runtime/StringCompare.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace KMisc {

// Shared by all callers and overwritten by the next GetAllTokens, so copy what must last. Entries
// above the n of that call still hold fields of earlier records.
QString AllToken[kAllTokenCount + 1];

namespace {

// Start (0-based) and length of the n-th field, walking the text once and without copying.
bool fieldSpan(const QString& text, int n, QChar delimiter, qsizetype& start, qsizetype& length) {
    // Numbers below 1 mean the first field. For "a", tab, "bc" and n = 2 the loop steps over one
    // tab and gives start 2, length 2. False means too few delimiters; a field that exists but is
    // empty gives true with length 0.
    if (n < 1) n = 1;
    qsizetype from = 0;
    for (int i = 1; i < n; ++i) {
        const qsizetype tab = text.indexOf(delimiter, from);
        if (tab < 0) return false;
        from = tab + 1;
    }
    const qsizetype end = text.indexOf(delimiter, from);
    start = from;
    length = (end < 0 ? text.size() : end) - from;
    return true;
}

bool isIdentChar(QChar c) {
    return c.isLetter() || (c >= u'0' && c <= u'9') || c == u'_';
}

bool isWordChar(QChar c) {
    return c.isLetter() || (c >= u'0' && c <= u'9') || c == u'$';
}

}  // namespace

QString GetTokenEx(const QString& text, int n, QChar delimiter) {
    qsizetype start = 0, length = 0;
    if (!fieldSpan(text, n, delimiter, start, length)) return {};
    return text.mid(start, length);
}

QString GetToken(const QString& text, int n) {
    return GetTokenEx(text, n, u'\t');
}

bool GetTokenB(const QString& text, int n) {
    qsizetype start = 0, length = 0;
    // An empty last field starts at text.size(), so the length must be tested before the character
    // is read. The comparison is case-sensitive: "true" does not count.
    return fieldSpan(text, n, u'\t', start, length) && length > 0 && text.at(start) == u'T';
}

int GetTokenI(const QString& text, int n, int defaultValue) {
    return kv::rt::StrToIntDef(GetToken(text, n), defaultValue);
}

void GetAllTokens(const QString& text, int n) {
    // More fields than the array holds would write past it; callers never ask for more.
    if (n > kAllTokenCount) n = kAllTokenCount;
    if (n < 1) return;
    // The added tab closes the last field, so the loop finds it like the others. With n = 3, a
    // record of "a", "b" and "c" leaves "a", "b" and "c" plus a tab.
    QString rest = text + u'\t';
    for (int i = 1; i < n; ++i) {
        const qsizetype tab = rest.indexOf(u'\t');
        if (tab < 0) {
            rest.clear();  // AllToken[i] keeps its previous value
            continue;
        }
        AllToken[i] = rest.left(tab);
        rest.remove(0, tab + 1);
    }
    // Whatever remains goes here uncut, further fields included; it is empty when the record ran
    // out before field n.
    AllToken[n] = rest;
}

void GetStrictDelimitedText(QStringList& list, const QString& text, QChar delimiter) {
    list.clear();
    // Dropping empty pieces shifts the ones behind them: "a;;b" gives two entries, so an index in
    // the list is not a field number.
    const auto pieces = text.split(delimiter, Qt::SkipEmptyParts);
    for (const QString& piece : pieces) list.append(piece);
}

QString GetBetween(const QString& text, const QString& startMarker, const QString& endMarker) {
    const qsizetype s = text.indexOf(startMarker);
    if (s < 0) return {};
    const qsizetype from = s + startMarker.size();
    const qsizetype e = text.indexOf(endMarker, from);
    if (e < 0) return {};
    return text.mid(from, e - from);
}

bool InList(const QString& word, const QString& text) {
    if (word.isEmpty()) return false;
    const qsizetype p = text.indexOf(word);
    if (p < 1) return false;  // absent, or at position 1 with no separator before it
    if (isIdentChar(text.at(p - 1))) return false;
    const qsizetype after = p + word.size();
    return after >= text.size() || !isIdentChar(text.at(after));
}

// Takes and returns positions from 1: "ab" in "abcab" with start 2 is searched from index 1, found
// at index 3 and returned as 4. That leaves 0 free to mean no match.
int WidePosEX(const QString& substring, const QString& text, int start) {
    if (substring.isEmpty()) return 0;
    if (start < 1) start = 1;
    if (start > text.size()) return 0;
    const qsizetype p = text.indexOf(substring, start - 1);
    return p < 0 ? 0 : int(p + 1);
}

// Edits text in place. An empty find has to be turned away, because QString::replace would insert
// the replacement around every character.
void StrReplace(QString& text, const QString& find, const QString& replacement) {
    // One pass from left to right: what is inserted is never searched again, and text that
    // already holds the pair U+00FE U+00FF keeps it.
    if (find.isEmpty()) return;
    text.replace(find, replacement, Qt::CaseSensitive);
}

QString ReplaceTextEx(const QString& text, const QString& find, const QString& replacement,
                      bool caseSensitive, bool wholeWordsOnly) {
    if (find.isEmpty() || text.isEmpty()) return text;
    // The upper-case copies keep every length, so positions found in them hold in the text.
    QString result = text;
    // hay is searched and result is returned. Both receive each replacement, so that one index
    // keeps fitting both.
    QString hay = caseSensitive ? result : kv::rt::WideUpperCase(result);
    const QString needle = caseSensitive ? find : kv::rt::WideUpperCase(find);
    qsizetype from = 0;
    while (true) {
        const qsizetype p = hay.indexOf(needle, from);
        if (p < 0) break;
        const qsizetype after = p + needle.size();
        if (wholeWordsOnly) {
            // Only letters extend a word here: with wholeWordsOnly, "cat" is replaced in "cat2"
            // but not in "cats".
            const bool leftOk = p == 0 || !hay.at(p - 1).isLetter();
            const bool rightOk = after >= hay.size() || !hay.at(after).isLetter();
            if (!leftOk || !rightOk) {
                from = after;
                continue;
            }
        }
        result.replace(p, needle.size(), replacement);
        hay.replace(p, needle.size(), caseSensitive ? replacement : kv::rt::WideUpperCase(replacement));
        // Going on behind the inserted text keeps a replacement that contains the search text,
        // such as "a" to "aa", from matching again without end.
        from = p + replacement.size();
    }
    return result;
}

QString NoReturn(const QString& text, QChar substitute) {
    QString out = text;
    // The pair goes first so that CR LF yields one substitute; the loop below then catches single
    // CR and LF characters.
    out.replace(QStringLiteral("\r\n"), QString(substitute));
    for (QChar& c : out)
        if (c == u'\r' || c == u'\n') c = substitute;
    return out;
}

// Tabs become U+001A, the character that WithReturn turns back into a tab.
QString NoReturnNoTab(const QString& text, QChar substitute) {
    QString out = NoReturn(text, substitute);
    for (QChar& c : out)
        if (c == u'\t') c = QChar(0x1A);
    return out;
}

// Reverses NoReturnNoTab when given the same substitute, but each break comes back as CR LF
// whatever it was before. A substitute character that stood in the text from the start becomes a
// break too, so choose one the text cannot hold.
QString WithReturn(const QString& text, QChar substitute) {
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        if (c == substitute)
            out += QStringLiteral("\r\n");
        else if (c == QChar(0x1A))
            out += u'\t';
        else
            out += c;
    }
    return out;
}

QString TrimControls(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b) <= u' ') ++b;
    while (e > b && text.at(e - 1) <= u' ') --e;
    return text.mid(b, e - b);
}

QString CleanText(const QString& text, int& wordCount, QChar lineBreak, bool trimFirst) {
    wordCount = 0;
    QString s = trimFirst ? TrimControls(text) : text;
    if (s.isEmpty()) return {};

    static const QString open = QStringLiteral("<LK>");
    static const QString close = QStringLiteral("</LK>");
    // Each round removes at least one mark or breaks off, so the loop ends.
    while (s.contains(QStringLiteral("LK>"))) {
        const qsizetype o = s.indexOf(open);
        const qsizetype c = s.indexOf(close);
        if (c >= 0 && (o < 0 || c < o)) {
            // A closing mark with no opening mark before it ends a span that began ahead of this
            // text, so everything up to and including the mark goes.
            s.remove(0, c + close.size());
        } else if (o >= 0) {
            // A complete span goes with its contents; an opening mark that is not closed takes the
            // rest of the text with it.
            const qsizetype c2 = s.indexOf(close, o + open.size());
            if (c2 < 0)
                s.truncate(o);
            else
                s.remove(o, c2 + close.size() - o);
        } else {
            break;  // "LK>" that belongs to neither mark: nothing left to remove
        }
    }
    s.remove(QChar(2));
    s.remove(QChar(3));

    bool nextIsWord = false;  // the next character that takes part in word counting
    // Going backwards lets the test for a CR before an LF see the original character. Going
    // forwards, the CR would already be overwritten by lineBreak and its LF could pass for a lone
    // one. As it is, the CR becomes lineBreak and the LF a blank.
    for (qsizetype i = s.size() - 1; i >= 0; --i) {
        const QChar c = s.at(i);
        const bool loneLf = c == u'\n' && (i == 0 || s.at(i - 1) != u'\r');
        if (c == u'\r' || loneLf) {
            s[i] = lineBreak;
            continue;  // transparent to the word count
        }
        if (c < u' ') {
            s[i] = u' ';
            nextIsWord = false;
            continue;
        }
        if (isWordChar(c)) {
            // Seen from the end, a word is counted at its last character, and its other characters
            // find nextIsWord already set. An apostrophe separates, so "don't" counts as 2.
            if (!nextIsWord) ++wordCount;
            nextIsWord = true;
        } else {
            nextIsWord = false;
        }
    }
    return TrimControls(s);
}

// Replaces control characters other than CR and LF; letters beyond ASCII stay. Only blanks are
// trimmed, so a line break at either end survives.
QString AsciiOnly(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c < u' ' && c != u'\r' && c != u'\n') c = u' ';
    return FSansBlanc(out);
}

QString PackText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c > u' ') out += c;
    return out;
}

QString PackText2(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c >= u' ') out += c;
    return out;
}

QString FSansBlanc(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b) == u' ') ++b;
    while (e > b && text.at(e - 1) == u' ') --e;
    return text.mid(b, e - b);
}

// A single "&" disappears and a doubled one leaves one: "Save && E&xit" becomes "Save & Exit".
QString NoAccel(const QString& caption) {
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption.at(i) != u'&') {
            out += caption.at(i);
        } else if (i + 1 < caption.size() && caption.at(i + 1) == u'&') {
            out += u'&';
            ++i;
        }
    }
    return out;
}

void FixFastTokenList(QStringList& terms) {
    auto plain = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u' ';
    };
    for (QString& term : terms) {
        bool changed = false;
        for (QChar& c : term) {
            if (!plain(c)) {
                c = u';';
                changed = true;
            }
        }
        // A term of plain letters, digits and blanks stays whole. Any other is cut at its blanks
        // and replaced characters down to the longest piece, the first one on a tie: "abc-def12"
        // becomes "def12".
        if (!changed) continue;
        QString longest;
        const auto pieces = term.split(QRegularExpression(QStringLiteral("[; ]")));
        for (const QString& piece : pieces)
            if (piece.size() > longest.size()) longest = piece;
        term = TrimControls(longest);
    }
    // One term shorter than three characters empties the whole list, so an empty result can come
    // from a list that also had longer terms.
    for (const QString& term : terms) {
        if (TrimControls(term).size() < 3) {
            terms.clear();
            return;
        }
    }
}

QString StripAccent(const QString& text) {
    return text;
}

QString InBold(const QString& text) {
    return QStringLiteral("<B>") + text + QStringLiteral("</B>");
}

QString Bold(const QString& text) {
    return InBold(text);
}

QString NoHighlight(const QString& text) {
    QString out = text;
    out.remove(QStringLiteral("</B>"), Qt::CaseInsensitive);
    out.remove(QStringLiteral("<B>"), Qt::CaseInsensitive);
    // Words found by their stem are also coloured.
    if (out.contains(QLatin1String("<FONT"), Qt::CaseInsensitive)) {
        static const QRegularExpression font(QStringLiteral("<FONT color=\"#[0-9A-Fa-f]{6}\">|</FONT>"),
                                             QRegularExpression::CaseInsensitiveOption);
        out.remove(font);
    }
    return out;
}

QString StrIfTrue(const QString& text, bool flag) {
    return flag ? text : QString();
}

QString YesNo(bool flag) {
    return flag ? QCoreApplication::translate("KMisc", "YES") : QStringLiteral("NO");
}

void GetNextSentence(QString& text, QString& sentence) {
    const qsizetype len = text.size();
    qsizetype end = -1;  // 0-based index of the closing mark
    // Starting at index 3 ignores a mark among the first three characters, so the stop in "Dr.
    // Smith" does not end a sentence.
    for (qsizetype i = 3; i < len && end < 0; ++i) {
        const QChar c = text.at(i);
        if (c != u'!' && c != u'.' && c != u'?') continue;
        if (i == len - 1) {
            end = i;
            break;
        }
        const QChar next = text.at(i + 1);
        if (next == QChar(2) || next == QChar(3) || next == u'\n' || next == u'\r') {
            end = i;
            break;
        }
        if (next == u' ') {
            // After a blank, the next letter decides. In "See p. 4 of it. Then go." the stop after
            // "p" is followed by the "o" of "of", which is lower case, so the cut falls after
            // "it.".
            qsizetype j = i + 2;
            while (j < len && !text.at(j).isLetter()) ++j;
            if (j < len - 1 && text.at(j).toUpper() == text.at(j)) end = i;
        }
    }
    // Without an end mark the whole text is the sentence and text becomes empty, so a caller that
    // cuts until nothing is left comes to a stop.
    if (end < 0) {
        sentence = text;
        text.clear();
        return;
    }
    sentence = text.left(end + 1);
    text = TrimControls(text.mid(end + 1));
}

QString FixComments(const QString& memo, bool bold, const QStringList& memoTypeLabels, int currentMemoType) {
    if (memo.isEmpty()) return {};
    auto labelled = [&](int type, const QString& body) {
        const QString label =
            (type >= 0 && type < memoTypeLabels.size()) ? memoTypeLabels.at(type) : QString();
        if (bold) return QStringLiteral("<B>") + label + QStringLiteral(": </B>") + body;
        return label.toUpper() + QStringLiteral(": ") + body;
    };
    // U+001F separates the parts of a memo, and a part's place gives its type. Without it the memo
    // is one part of type currentMemoType.
    if (!memo.contains(QChar(0x1F))) return labelled(currentMemoType, memo);
    const QStringList fields = memo.split(QChar(0x1F));
    QStringList parts;
    for (int i = 0; i < fields.size() && i < 6; ++i) {
        const QString f = TrimControls(fields.at(i));
        // TrimControls leaves a no-break space alone, so a part holding just that is tested for
        // separately. Skipped parts do not shift the labels of later ones, because i still counts
        // them.
        if (f.isEmpty() || f == QString(QChar(0xA0))) continue;
        parts.append(labelled(i, f));
    }
    return parts.join(QStringLiteral("\r\n\r\n"));
}

QString VirtualName(const QString& codeName, const QStringList& virtualGroups) {
    // The tab in the prefix makes the whole code name match, so "AB" does not pick up the line of
    // "ABC".
    const QString prefix = codeName + u'\t';
    for (const QString& line : virtualGroups)
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    return codeName;
}

// Each code found is followed by ";", so two codes A and B of one group give "A;B;". A name that
// is no group comes back as it is, without ";".
QString VirtualToCode(const QString& groupName, const QStringList& virtualGroups) {
    QString codes;
    for (const QString& line : virtualGroups) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab >= 0 && line.mid(tab + 1) == groupName) codes += line.left(tab) + u';';
    }
    return codes.isEmpty() ? groupName : codes;
}

// Protecting puts a no-break space before a name that starts with a double quote. Unprotecting
// removes a leading no-break space without looking for the quote.
QString FixCodeNameWithNBSP(const QString& codeName, bool protect) {
    if (protect) return codeName.startsWith(u'"') ? QChar(0xA0) + codeName : codeName;
    return codeName.startsWith(QChar(0xA0)) ? codeName.mid(1) : codeName;
}

}  // namespace KMisc
