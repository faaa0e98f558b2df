/*
 * Carries renamed and removed coders into the codings. CoderChangeMap first folds the list of
 * changes into one map from old to final name; ChangeCoders then wraps that map in two callbacks,
 * one for a document's bookmarks and one for a picture's area lines, and hands them to
 * ChangeCodingsEverywhere. Both callbacks find the coder inside a coding name through coderSpan,
 * so the name format is known in one place.
 */
#include "teamwork/CoderChanges.h"

#include "codebook/FastChangeCodes.h"
#include "document/CodingCommands.h"
#include "platform/richtext/RichText.h"

namespace teamwork {

// "A to B" then "B to C" gives A to C and B to C. A swap through T ("A to T", "B to A", "T to B")
// gives A to B and B to A, which works because each coding is looked up once and never chained.
QHash<QString, QString> CoderChangeMap(const QStringList& changes) {
    QHash<QString, QString> map;
    for (const QString& change : changes) {
        const qsizetype tab = change.indexOf(u'\t');
        if (tab <= 0) continue;
        const QString from = change.left(tab), to = change.mid(tab + 1);
        // Whoever had become "from" in this session becomes "to" as well.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (!it.value().isEmpty() && it.value() == from) it.value() = to;
        // The first entry for a name stands; later changes reach it through its value in the loop
        // above.
        if (!map.contains(from)) map.insert(from, to);
    }
    for (auto it = map.begin(); it != map.end();) {
        if (it.key() == it.value())
            it = map.erase(it);
        else
            ++it;
    }
    return map;
}

namespace {

// Where the coder of a coding name lies: after the "&" that follows the code's ":", up to "%".
bool coderSpan(const QString& name, qsizetype& from, qsizetype& to) {
    // Each search starts after the mark before it. In "X:1&Ann%2" the marks are at 1, 3 and 7, so
    // from is 4 and to is 7.
    const qsizetype colon = name.indexOf(u':');
    if (colon < 0) return false;
    const qsizetype amp = name.indexOf(u'&', colon + 1);
    if (amp < 0) return false;
    const qsizetype percent = name.indexOf(u'%', amp + 1);
    if (percent < 0) return false;
    from = amp + 1;
    to = percent;
    return true;
}

// The coding name of an area line: the text after its first "] ".
qsizetype areaNameStart(const QString& line) {
    const qsizetype close = line.indexOf(QLatin1String("] "));
    return close < 0 ? -1 : close + 2;
}

}  // namespace

// The flag is needed to tell an empty coder ("&%") from a name that is no coding.
QString CoderOfCodingName(const QString& name, bool* isCoding) {
    qsizetype from = 0, to = 0;
    const bool ok = coderSpan(name, from, to);
    if (isCoding) *isCoding = ok;
    return ok ? name.mid(from, to - from) : QString();
}

// A coder containing "%" would be cut at that sign when the name is next read.
QString WithCoder(const QString& name, const QString& coder) {
    qsizetype from = 0, to = 0;
    if (!coderSpan(name, from, to)) return name;
    return name.left(from) + coder + name.mid(to);
}

int ChangeCodersInAreaLines(QStringList& lines, const QHash<QString, QString>& map) {
    int matched = 0;
    // Runs backwards so that removing a line does not shift those still to be visited.
    for (qsizetype i = lines.size() - 1; i >= 1; --i) {
        const qsizetype start = areaNameStart(lines.at(i));
        if (start < 0) continue;
        const QString name = lines.at(i).mid(start);
        bool isCoding = false;
        const QString coder = CoderOfCodingName(name, &isCoding);
        if (!isCoding) continue;
        const auto it = map.constFind(coder);
        if (it == map.constEnd()) continue;
        ++matched;
        if (it.value().isEmpty())
            lines.removeAt(i);
        else
            lines[i] = lines.at(i).left(start) + WithCoder(name, it.value());
    }
    return matched;
}

codebook::CodingsPassResult ChangeCoders(const codebook::CodingsPassTarget& target,
                                         const QStringList& changes, const codebook::CodingsPassHooks& hooks,
                                         int* actions) {
    const QHash<QString, QString> map = CoderChangeMap(changes);
    // No effective change means the documents and pictures are not visited at all.
    if (map.isEmpty()) return {};
    // Both callbacks hold the map by reference and must not outlive this call.
    const codebook::DocumentChange documentChange = [&](richtext::RichText& editor) {
        int matched = 0;
        for (const QString& name : editor.BookmarkList()) {
            bool isCoding = false;
            const QString coder = CoderOfCodingName(name, &isCoding);
            if (!isCoding) continue;
            const auto it = map.constFind(coder);
            if (it == map.constEnd()) continue;
            ++matched;
            if (it.value().isEmpty()) {
                editor.BookmarkDelete(name, true, false);
                if (actions) ++*actions;
            } else {
                MainUnit::ReplaceCodeName(editor, name, WithCoder(name, it.value()));
            }
        }
        return matched;
    };
    const codebook::AreaChange areaChange = [&](QStringList& lines) {
        return ChangeCodersInAreaLines(lines, map);
    };
    return codebook::ChangeCodingsEverywhere(target, documentChange, areaChange, hooks);
}

}  // namespace teamwork
