#include "platform/richtext/DocumentMarkers.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace richtext {

namespace {

QVector<MarkerAt> scanRange(const QTextDocument* doc, int from, int to);

// The markers of one document. A change replaces [pos, pos + removed) by [pos, pos + added):
// markers in the old range go, later ones move by the difference and the new range is read
// again. A change the document reports at the end of an edit block is not known before then,
// so the list also remembers the length it belongs to and is not used when the length differs.
class MarkerIndex : public QObject {
public:
    explicit MarkerIndex(QTextDocument* doc) : QObject(doc), doc_(doc) {
        setObjectName(kName);
        QObject::connect(doc, &QTextDocument::contentsChange, this,
                         [this](int pos, int removed, int added) { follow(pos, removed, added); });
    }

    // Found by its name: the class has no meta-object of its own to be told apart by.
    static MarkerIndex* of(const QTextDocument* doc) {
        return static_cast<MarkerIndex*>(doc->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
    }

    // The list, read afresh when it is not known; nullptr while the document is in the middle
    // of a change it has not reported yet.
    const QVector<MarkerAt>* markers() {
        const int length = doc_->characterCount();
        if (!valid_) {
            markers_ = scanRange(doc_, 0, length);
            length_ = length;
            valid_ = true;
        }
        return length_ == length ? &markers_ : nullptr;
    }

    void forget() { valid_ = false; }

private:
    static constexpr QLatin1StringView kName{"richtext.MarkerIndex"};

    void follow(int pos, int removed, int added) {
        if (!valid_) return;
        const int length = doc_->characterCount();
        // A report that does not add up (whole-document changes may count the final paragraph
        // end) makes the list be read again when next asked for.
        if (pos < 0 || removed < 0 || added < 0 || length_ - removed + added != length || pos + added > length) {
            valid_ = false;
            return;
        }
        const auto lower = [](const MarkerAt& m, int p) { return m.pos < p; };
        const auto first = std::lower_bound(markers_.begin(), markers_.end(), pos, lower);
        const auto last = std::lower_bound(first, markers_.end(), pos + removed, lower);
        const qsizetype at = first - markers_.begin();
        markers_.erase(first, last);
        const int delta = added - removed;
        if (delta != 0)
            for (auto it = markers_.begin() + at; it != markers_.end(); ++it) it->pos += delta;
        const QVector<MarkerAt> fresh = scanRange(doc_, pos, pos + added);
        if (!fresh.isEmpty()) markers_.insert(at, fresh.size(), MarkerAt{});
        std::copy(fresh.begin(), fresh.end(), markers_.begin() + at);
        length_ = length;
    }

    QTextDocument* doc_;
    QVector<MarkerAt> markers_;
    int length_ = -1;
    bool valid_ = false;
};

QVector<MarkerAt> scanRange(const QTextDocument* doc, int from, int to) {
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

}  // namespace

QVector<MarkerAt> scanMarkers(const QTextDocument* doc, int from, int to) {
    if (from <= 0 && to < 0) {
        if (MarkerIndex* index = MarkerIndex::of(doc))
            if (const QVector<MarkerAt>* all = index->markers()) return *all;
    }
    return scanRange(doc, from, to);
}

void keepMarkerIndex(QTextDocument* doc) {
    if (!MarkerIndex::of(doc)) new MarkerIndex(doc);
}

void forgetMarkerIndex(QTextDocument* doc) {
    if (MarkerIndex* index = MarkerIndex::of(doc)) index->forget();
}

QVector<MarkerPair> pairBookmarks(const QVector<MarkerAt>& markers) {
    QVector<MarkerPair> pairs;
    // Name -> index in pairs while the bookmark is open, -1 once closed: one look-up a marker.
    QHash<QString, int> seen;
    seen.reserve(markers.size() / 2 + 1);
    for (int i = 0; i < markers.size(); ++i) {
        const MarkerAt& m = markers[i];
        if (m.name.isEmpty()) continue;
        if (m.kind == MarkerKind::BookmarkStart) {
            const qsizetype before = seen.size();
            int& at = seen[m.name];
            if (seen.size() == before) continue;  // a name already used
            at = int(pairs.size());
            pairs.append({i, -1});
        } else if (m.kind == MarkerKind::BookmarkEnd) {
            auto it = seen.find(m.name);
            if (it == seen.end() || *it < 0) continue;
            pairs[*it].end = i;
            *it = -1;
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
