#include "platform/richtext/FastBookmarks.h"

#include <QHash>
#include <QSet>

#include "platform/richtext/RtfParser.h"

namespace richtext {

namespace {

class BookmarkScanner : public rtf::Parser {
public:
    explicit BookmarkScanner(const QByteArray& in) : Parser(in) { wantText_ = false; }
    QVector<QPair<bool, QString>> markers;

protected:
    void onBookmark(bool start, const QString& name) override { markers.append({start, name}); }
};

}  // namespace

QStringList pairBookmarkMarkers(const QVector<QPair<bool, QString>>& markers) {
    QStringList names;
    QHash<QString, qsizetype> open;  // name -> index in names
    QSet<QString> used;
    QVector<bool> closed;
    for (const auto& [start, name] : markers) {
        if (name.isEmpty()) continue;
        if (start) {
            if (used.contains(name)) continue;
            used.insert(name);
            open.insert(name, names.size());
            names.append(name);
            closed.append(false);
        } else {
            auto it = open.find(name);
            if (it == open.end()) continue;
            closed[*it] = true;
            open.erase(it);
        }
    }
    QStringList out;
    out.reserve(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        if (closed[i]) out.append(names[i]);
    return out;
}

void FastBookmarkList(const QByteArray& rtf, QStringList& list) {
    list.clear();
    // Only texts that mention a bookmark need the scan at all.
    if (!rtf.contains("bkmkstart")) return;
    BookmarkScanner scanner(rtf);
    if (!scanner.run()) return;
    list = pairBookmarkMarkers(scanner.markers);
}

QStringList FastBookmarkList(const QByteArray& rtf) {
    QStringList list;
    FastBookmarkList(rtf, list);
    return list;
}

}  // namespace richtext
