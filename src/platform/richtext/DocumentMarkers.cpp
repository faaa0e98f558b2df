#include "platform/richtext/DocumentMarkers.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace richtext {

QVector<MarkerAt> scanMarkers(const QTextDocument* doc, int from, int to) {
    QVector<MarkerAt> out;
    if (to < 0) to = doc->characterCount();
    from = std::max(0, from);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        if (!b.text().contains(QChar::ObjectReplacementCharacter)) continue;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid()) continue;
            const QTextCharFormat f = frag.charFormat();
            const MarkerKind kind = markerKindOf(f);
            if (kind == MarkerKind::None) continue;
            const QString name = f.stringProperty(kMarkerNameProperty);
            const QString text = frag.text();
            for (int i = 0; i < text.size(); ++i) {
                const int pos = frag.position() + i;
                if (text[i] == QChar::ObjectReplacementCharacter && pos >= from && pos < to)
                    out.append({pos, kind, name});
            }
        }
    }
    return out;
}

QVector<MarkerPair> pairBookmarks(const QVector<MarkerAt>& markers) {
    QVector<MarkerPair> pairs;
    QHash<QString, int> open;  // name -> index in pairs
    QSet<QString> used;
    for (int i = 0; i < markers.size(); ++i) {
        const MarkerAt& m = markers[i];
        if (m.name.isEmpty()) continue;
        if (m.kind == MarkerKind::BookmarkStart) {
            if (used.contains(m.name)) continue;
            used.insert(m.name);
            open.insert(m.name, int(pairs.size()));
            pairs.append({i, -1});
        } else if (m.kind == MarkerKind::BookmarkEnd) {
            auto it = open.find(m.name);
            if (it == open.end()) continue;
            pairs[*it].end = i;
            open.erase(it);
        }
    }
    pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const MarkerPair& p) { return p.end < 0; }),
                pairs.end());
    return pairs;
}

QVector<MarkerPair> pairHyperlinks(const QVector<MarkerAt>& markers) {
    QVector<MarkerPair> pairs;
    int open = -1;
    for (int i = 0; i < markers.size(); ++i) {
        const MarkerAt& m = markers[i];
        if (m.kind == MarkerKind::HyperlinkStart) {
            open = i;
        } else if (m.kind == MarkerKind::HyperlinkEnd && open >= 0) {
            pairs.append({open, i});
            open = -1;
        }
    }
    return pairs;
}

}  // namespace richtext
