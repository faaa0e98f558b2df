#include "document/FindReplace.h"

#include <algorithm>

#include <QStringList>
#include <QVector>

#include "document/DocumentEditing.h"
#include "platform/dbf/AdsTable.h"

namespace MainUnit {

namespace {

bool isMarker(QChar c) {
    return c == richtext::kStartMarkerChar || c == richtext::kEndMarkerChar;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// The document's text without markers, and for each of its characters the document position.
struct VisibleText {
    QString text;
    QVector<int> position;
};

VisibleText visibleText(const richtext::RichText& editor) {
    // The document's final paragraph end is no text a user can find or replace.
    const QString flat = editor.TextRange(0, editor.CharCount() - 1);
    VisibleText v;
    v.text.reserve(flat.size());
    v.position.reserve(flat.size());
    for (int i = 0; i < flat.size(); ++i) {
        if (isMarker(flat[i])) continue;
        v.text += flat[i];
        v.position.append(i);
    }
    return v;
}

// Index into the visible text of the first character at or after a document position.
int visibleIndexAt(const VisibleText& v, int pos) {
    return int(std::lower_bound(v.position.begin(), v.position.end(), pos) - v.position.begin());
}

// The match starting at visible index i, or -1 past the text.
int findVisible(const VisibleText& v, const QString& pattern, int from, const richtext::FindOptions& options) {
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int n = int(pattern.size());
    const QString& t = v.text;
    auto wholeWordAt = [&](int i) {
        if (!options.wholeWord) return true;
        const bool before = i > 0 && isWordChar(t[i - 1]);
        const bool after = i + n < t.size() && isWordChar(t[i + n]);
        return !before && !after;
    };
    if (!options.backward) {
        int i = std::max(0, from);
        while ((i = int(t.indexOf(pattern, i, cs))) >= 0) {
            if (wholeWordAt(i)) return i;
            ++i;
        }
        return -1;
    }
    int i = std::min(from, int(t.size())) - n;
    while (i >= 0) {
        i = int(t.lastIndexOf(pattern, i, cs));
        if (i < 0) return -1;
        if (wholeWordAt(i)) return i;
        --i;
    }
    return -1;
}

TextMatch toMatch(const VisibleText& v, int at, int n) {
    if (at < 0) return {};
    const int first = v.position[at];
    const int last = v.position[at + n - 1];
    return {first, last - first + 1};
}

}  // namespace

QString FixControl(const QString& text) {
    QString s = text;
    s.replace(QStringLiteral("^t"), QStringLiteral("\t"), Qt::CaseInsensitive);
    s.replace(QStringLiteral("^p"), QStringLiteral("\r"), Qt::CaseInsensitive);
    return s;
}

TextMatch FindText(const richtext::RichText& editor, const QString& pattern, int from,
                   const richtext::FindOptions& options) {
    if (pattern.isEmpty()) return {};
    const VisibleText v = visibleText(editor);
    const int at = findVisible(v, pattern, visibleIndexAt(v, from), options);
    return toMatch(v, at, int(pattern.size()));
}

int ReplaceAllInDocument(richtext::RichText& editor, const QString& pattern, const QString& replacement,
                         const richtext::FindOptions& options) {
    return ReplaceAllInDocument(
        editor, pattern, [&replacement](const QString&) { return replacement; }, options);
}

int ReplaceAllInDocument(richtext::RichText& editor, const QString& pattern,
                         const std::function<QString(const QString& found)>& replacement,
                         const richtext::FindOptions& options) {
    if (pattern.isEmpty()) return 0;
    richtext::FindOptions forward = options;
    forward.backward = false;
    const VisibleText v = visibleText(editor);
    const int n = int(pattern.size());
    QVector<TextMatch> matches;
    QStringList found;
    for (int at = findVisible(v, pattern, 0, forward); at >= 0; at = findVisible(v, pattern, at + n, forward)) {
        matches.append(toMatch(v, at, n));
        found.append(v.text.mid(at, n));
    }
    if (matches.isEmpty() || !editor.CanChange()) return 0;
    // From the last match backwards, so that the positions of the earlier ones still hold; the
    // result is the same as replacing forwards and searching on after each replacement.
    editor.SaveChanging();
    for (qsizetype i = matches.size() - 1; i >= 0; --i) {
        // Markers at the match's edges stay outside it: a coding that ends with the match keeps
        // the new text, one that starts with it starts at the new text.
        editor.ReplaceText(matches[i].pos, matches[i].len, replacement(found[i]));
    }
    editor.SetModified(true);
    return int(matches.size());
}

int ReplaceAllFromCurrentCase(TAdsTable& table, const QString& variable, const QString& pattern,
                              const QString& replacement, const richtext::FindOptions& options,
                              const std::function<bool(double)>& progress) {
    if (pattern.isEmpty() || !table.FindField(variable)) return 0;
    return ChangeDocumentsAllCases(
        table, {variable},
        [&](richtext::RichText& editor) { return ReplaceAllInDocument(editor, pattern, replacement, options); },
        progress, {}, true);
}

}  // namespace MainUnit

namespace MainUnit {

CaseMatch FindInOtherCases(TAdsTable& table, const QString& variable, const QString& pattern,
                           const richtext::FindOptions& options, const std::function<bool(quint32 record)>& visiting) {
    CaseMatch result;
    if (pattern.isEmpty() || !table.Active() || table.IsEmpty() || !table.FindField(variable)) return result;
    const CaseTableWalk walk(table);
    richtext::RichText editor;
    auto step = [&] { options.backward ? table.Prior() : table.Next(); };
    auto beyond = [&] { return options.backward ? table.Bof() : table.Eof(); };
    for (step(); !beyond(); step()) {
        const quint32 record = table.AdsGetRecordNum();
        result.record = record;
        if (visiting && !visiting(record)) break;
        LoadDocument(table, variable, editor);
        const int from = options.backward ? editor.CharCount() : 0;
        if (FindText(editor, pattern, from, options).found()) {
            result.found = true;
            break;
        }
    }
    return result;
}

}  // namespace MainUnit
