/*
 * Merges codings of the same code whose passages overlap, touch or lie within an allowed word gap.
 * ConsolidateThisMemo does the work on one editor: it lists the codings the user may see, compares
 * them in pairs, and replaces each matching pair with one new coding that joins their coders and
 * memos. Positions are read again after each merge, since the next comparison depends on them.
 * ConsolidateAllCases applies the same routine to stored documents, and the last two functions
 * write a run's choices as text and read them back.
 */
#include "codebook/ConsolidateFrm.h"

#include <QHash>

#include "core/KMiscNumbers.h"
#include "core/KMiscText.h"
#include "document/CodingMargin.h"
#include "document/CodingNames.h"
#include "document/DocumentEditing.h"
#include "document/KMiscCodedText.h"
#include "platform/richtext/RichText.h"

namespace ConsolidateFrm {

QString KeptDocuments;
int KeptWordGap = 5;

void ResetConsolidateFrm() {
    KeptDocuments.clear();
    KeptWordGap = 5;
}

namespace {

// In "War:1&Ann%k7" this gives "Ann". A missing percent sign has index -1, which is less than that
// of the ampersand, so one test covers both a missing and a misplaced sign.
QString coderOf(const QString& name) {
    const qsizetype amp = name.indexOf(u'&');
    const qsizetype pct = name.indexOf(u'%');
    if (amp < 0 || pct < amp) return {};
    return name.mid(amp + 1, pct - amp - 1);
}

// Cuts at the first separator, so later ones remain part of the memo.
QString memoOf(const QString& name) {
    const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator);
    return bar < 0 ? QString() : name.mid(bar + 1);
}

// Two memos of one coding. Memos of six texts are joined type by type, so that no text moves to
// another type; a single-text memo joins the first type.
QString joinMemos(const QString& a, const QString& b) {
    if (b.isEmpty()) return a;
    if (a.isEmpty()) return b;
    const QChar sep = MainUnit::kMemoTypeSeparator;
    if (!a.contains(sep) && !b.contains(sep)) return a + MainUnit::kLineBreakMark + b;
    // Splits a memo into its types after taking off the end mark, which would otherwise stick to
    // the last text; the join puts a single one back. Short lists are padded so that both can be
    // indexed up to kMemoTypeCount.
    auto parts = [&](const QString& m) {
        QString text = m;
        if (text.endsWith(MainUnit::kMemoEndMark)) text.chop(1);
        QStringList p = text.contains(sep) ? text.split(sep) : QStringList{text};
        while (p.size() < MainUnit::kMemoTypeCount) p << QString();
        return p;
    };
    const QStringList pa = parts(a), pb = parts(b);
    QStringList joined;
    for (int i = 0; i < MainUnit::kMemoTypeCount; ++i) {
        const QString x = pa.at(i), y = pb.at(i);
        // The line break mark goes in only when both texts are filled, so an empty type adds no
        // blank line.
        joined << (x.isEmpty() ? y : y.isEmpty() ? x : x + MainUnit::kLineBreakMark + y);
    }
    return joined.join(sep) + MainUnit::kMemoEndMark;
}

// Tells whether two codings touch, with nothing but markers between them. Both end positions are
// left out of the text read, so neighbouring positions give an empty string and count as touching.
// The limit of 64 avoids reading long stretches.
bool onlyMarkersBetween(const richtext::RichText& editor, int from, int to) {
    if (to - from > 64) return false;
    const QString between = editor.TextRange(from + 1, qMax(0, to - from - 1));
    for (QChar c : between)
        if (c != richtext::kStartMarkerChar && c != richtext::kEndMarkerChar) return false;
    return true;
}

struct Entry {
    QString code, name;
    int start = 0, end = 0;
};

}  // namespace

int NWords(const QString& text, int limit) {
    int count = 0;
    bool inWord = false;
    for (QChar c : text) {
        const bool letter = c.isLetter();
        // Counting stops as soon as the limit is passed, since callers need to know only that it
        // was. Non-letters end a word: "don't" counts as two, and "42 cats" as one.
        if (letter && !inWord && ++count > limit) return limit + 1;
        inWord = letter;
    }
    return count;
}

int ConsolidateThisMemo(richtext::RichText& editor, const ConsolidateSettings& s) {
    QStringList names = editor.BookmarkList();
    if (names.isEmpty()) return 0;
    MainUnit::CheckCodeListAccess(names, s.rights, s.user);
    QVector<KMisc::PosSet> located;
    KMisc::LocateBookmarks(editor, names, located);
    QVector<Entry> list;
    for (const KMisc::PosSet& p : located) list.append({p.code, p.name, p.start, p.end});
    const int n = s.gapAllowed ? s.wordGap : 0;

    // Decides whether two spans may merge, whichever comes first. Overlap and touching are enough
    // on their own; the gap is looked at only when it is allowed.
    auto within = [&](int sA, int eA, int sB, int eB) {
        if (sB > sA) {
            if (sB <= eA || onlyMarkersBetween(editor, eA, sB)) return true;
            // Twelve characters per allowed word is a cheap bound before any text is read: with 5
            // words, a gap above 60 characters is refused without counting.
            if (!s.gapAllowed || eA + n * 12 < sB) return false;
            QString between = editor.TextRange(eA, sB - eA + 1);
            // Markers are not letters, so one inside a word would split it and raise the count.
            between.removeIf([](QChar c) { return c.unicode() <= 3; });
            return NWords(between, n) <= n;
        }
        if (sA <= eB || onlyMarkersBetween(editor, eB, sA)) return true;
        if (!s.gapAllowed || eB + n * 12 < sA) return false;
        QString between = editor.TextRange(eB, sA - eB + 1);
        between.removeIf([](QChar c) { return c.unicode() <= 3; });
        return NWords(between, n) <= n;
    };

    // Positions move with every merge (the markers of two codings go, one pair comes); they are
    // taken from the document again after each.
    auto relocate = [&]() {
        QHash<QString, std::pair<int, int>> at;
        for (const richtext::BookmarkSpan& b : editor.Bookmarks()) at.insert(b.name, {b.startMarker, b.endMarker});
        for (Entry& e : list) {
            // A coding no longer in the document keeps its old positions; this includes merged
            // entries, whose names were cleared.
            const auto it = at.constFind(e.name);
            if (it == at.constEnd()) continue;
            e.start = it->first;
            e.end = it->second;
        }
    };

    int count = 0;
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list[i].code.isEmpty() || (!s.code.isEmpty() && list[i].code != s.code)) continue;
        // The partner j is merged into i and then blanked, not removed, so the indexes and the
        // references a and b stay valid. Its empty code makes later rounds skip it.
        for (int j = list.size() - 1; j > i; --j) {
            Entry& a = list[i];
            const Entry& b = list[j];
            const QString coderA = coderOf(a.name), coderB = coderOf(b.name);
            if (b.code.isEmpty() || b.code != a.code || (!s.acrossCoders && coderB != coderA)) continue;
            if (!within(a.start, a.end, b.start, b.end)) continue;
            const int start = qMin(a.start, b.start), end = qMax(a.end, b.end);
            QString name = a.code + u':' + KMisc::NowStr() + u'&' + coderA +
                           (coderB != coderA ? u'+' + coderB : QString()) + u'%' + KMisc::RandomKey() +
                           MainUnit::kMemoSeparator + joinMemos(memoOf(a.name), memoOf(b.name));
            name.remove(u'{');
            // The positions are those of the markers, so the passage starts one further on: from
            // 10 to 20 it is nine characters beginning at 11.
            editor.SetSelection(start + 1, end - start - 1);
            // The new coding goes in before the old ones are deleted, so a refusal leaves both as
            // they were.
            if (!editor.BookmarkInput(name)) continue;
            editor.BookmarkDelete(a.name, true, false);
            editor.BookmarkDelete(b.name, true, false);
            // The entry takes the new name at once, because relocate looks positions up by name.
            // The old names had to serve the two deletions first.
            a.name = name;
            list[j].name.clear();
            list[j].code.clear();
            ++count;
            relocate();
        }
    }
    if (count > 0) editor.SetModified(true);
    return count;
}

int ConsolidateAllCases(TAdsTable& table, const QStringList& variables, const ConsolidateSettings& settings,
                        const std::function<bool(double)>& progress) {
    return MainUnit::ChangeDocumentsAllCases(
        table, variables, [&settings](richtext::RichText& editor) { return ConsolidateThisMemo(editor, settings); },
        progress, [](const QString& stored) { return stored.contains(QLatin1String("bkmkstart")); });
}

// The labels and brackets must match what ReadConsolidateOptions looks for. Documents A and B with
// a ticked gap of 7 give "[A;B]" and "7 words" after their labels.
QString ConsolidateOptionsText(const QStringList& variables, bool gapTicked, const QString& wordsTyped) {
    QString text = KMisc::Bold(QStringLiteral("Documents: ")) + u'[' + variables.join(u';') + u']' + QStringLiteral("\r\n");
    if (gapTicked)
        text += KMisc::Bold(QStringLiteral("Separated by no more than: ")) + wordsTyped + QStringLiteral(" words");
    return text;
}

LoggedConsolidation ReadConsolidateOptions(const QStringList& lines) {
    LoggedConsolidation c;
    const QString documents = QStringLiteral("Documents: ");
    const QString gap = QStringLiteral("Separated by no more than: ");
    for (const QString& line : lines) {
        if (line.startsWith(documents)) {
            QString list = line.mid(documents.size()).trimmed();
            if (list.startsWith(u'[') && list.endsWith(u']')) list = list.mid(1, list.size() - 2);
            c.documents = list.split(u';', Qt::SkipEmptyParts);
            for (QString& d : c.documents) d = d.trimmed();
        } else if (line.startsWith(gap)) {
            bool ok = false;
            // Only the first word after the label is read, so "7 words" gives 7. Text that is no
            // number, or one outside 0 to 999, leaves the gap switched off.
            const int words = line.mid(gap.size()).section(u' ', 0, 0).toInt(&ok);
            if (ok && words >= 0 && words <= 999) {
                c.gapAllowed = true;
                c.wordGap = words;
            }
        }
    }
    return c;
}

}  // namespace ConsolidateFrm
