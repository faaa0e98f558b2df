#include "platform/richtext/DocumentMarkers.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <atomic>
#include <optional>

namespace richtext {

namespace {

std::atomic<qint64> scanWork{0};

QVector<MarkerAt> scanRange(const QTextDocument* doc, int from, int to);

bool isBookmark(const MarkerAt& m) {
    return m.kind == MarkerKind::BookmarkStart || m.kind == MarkerKind::BookmarkEnd;
}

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
            names_.clear();
            for (const MarkerAt& m : markers_) countName(m, 1);
            length_ = length;
            valid_ = true;
        }
        return length_ == length ? &markers_ : nullptr;
    }

    // Whether a bookmark marker has the name; nullopt when the list is not known just now.
    std::optional<bool> nameUsed(const QString& name) {
        if (!markers()) return std::nullopt;
        return names_.contains(name);
    }

    void forget() { valid_ = false; }

    // The insertions an edit block announces (see ExactInsertions), as made.
    QVector<Insertion> announced;

private:
    static constexpr QLatin1StringView kName{"richtext.MarkerIndex"};

    void follow(int pos, int removed, int added) {
        if (!valid_) return;
        const int length = doc_->characterCount();
        if (const QVector<Insertion> exact = exactInsertions(doc_, pos, removed, added); !exact.isEmpty()) {
            if (length_ + added - removed != length) {
                valid_ = false;
                return;
            }
            followInsertions(exact);
            length_ = length;
            return;
        }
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
        for (auto it = first; it != last; ++it) countName(*it, -1);
        markers_.erase(first, last);
        const int delta = added - removed;
        if (delta != 0)
            for (auto it = markers_.begin() + at; it != markers_.end(); ++it) it->pos += delta;
        const QVector<MarkerAt> fresh = scanRange(doc_, pos, pos + added);
        if (!fresh.isEmpty()) markers_.insert(at, fresh.size(), MarkerAt{});
        std::copy(fresh.begin(), fresh.end(), markers_.begin() + at);
        for (const MarkerAt& m : fresh) countName(m, 1);
        length_ = length;
    }

    // Markers after each insertion move by what was inserted before them; each insertion is read.
    void followInsertions(const QVector<Insertion>& spans) {
        const auto lower = [](const MarkerAt& m, int p) { return m.pos < p; };
        auto it = std::lower_bound(markers_.begin(), markers_.end(), spans.first().pos, lower);
        int shift = 0;
        qsizetype k = 0;
        for (; it != markers_.end(); ++it) {
            while (k < spans.size() && spans[k].pos <= it->pos + shift) shift += spans[k++].length;
            it->pos += shift;
        }
        for (const Insertion& span : spans) {
            const QVector<MarkerAt> fresh = scanRange(doc_, span.pos, span.pos + span.length);
            if (fresh.isEmpty()) continue;
            const qsizetype at = std::lower_bound(markers_.begin(), markers_.end(), span.pos, lower) - markers_.begin();
            markers_.insert(at, fresh.size(), MarkerAt{});
            std::copy(fresh.begin(), fresh.end(), markers_.begin() + at);
            for (const MarkerAt& m : fresh) countName(m, 1);
        }
    }

    void countName(const MarkerAt& m, int step) {
        if (!isBookmark(m)) return;
        auto it = names_.find(m.name);
        if (it == names_.end()) {
            if (step > 0) names_.insert(m.name, step);
            return;
        }
        *it += step;
        if (*it <= 0) names_.erase(it);
    }

    QTextDocument* doc_;
    QVector<MarkerAt> markers_;
    QHash<QString, int> names_;  // bookmark marker name -> how many markers carry it
    int length_ = -1;
    bool valid_ = false;
};

// A short range character by character: a coding's marker in a paragraph of thousands of
// others costs a few look-ups, not a walk through all of them.
QVector<MarkerAt> scanNarrow(const QTextDocument* doc, int from, int to) {
    QVector<MarkerAt> out;
    std::optional<QTextCursor> cursor;
    to = std::min(to, doc->characterCount());
    for (int pos = from; pos < to; ++pos) {
        scanWork.fetch_add(1, std::memory_order_relaxed);
        if (doc->characterAt(pos) != QChar::ObjectReplacementCharacter) continue;
        if (!cursor) cursor.emplace(const_cast<QTextDocument*>(doc));
        // The format a cursor reports is that of the character before it.
        cursor->setPosition(pos + 1);
        const QTextCharFormat f = cursor->charFormat();
        const MarkerKind kind = markerKindOf(f);
        if (kind != MarkerKind::None) out.append({pos, kind, f.stringProperty(kMarkerNameProperty)});
    }
    return out;
}

QVector<MarkerAt> scanRange(const QTextDocument* doc, int from, int to) {
    if (to < 0) to = doc->characterCount();
    from = std::max(0, from);
    if (scanByCharacters(doc, from, to)) return scanNarrow(doc, from, to);
    QVector<MarkerAt> out;
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() < to; b = b.next()) {
        scanWork.fetch_add(b.length(), std::memory_order_relaxed);
        if (!b.text().contains(QChar::ObjectReplacementCharacter)) continue;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            scanWork.fetch_add(1, std::memory_order_relaxed);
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

ExactInsertions::ExactInsertions(QTextDocument* doc, QVector<Insertion> made) : doc_(doc) {
    keepMarkerIndex(doc);
    MarkerIndex::of(doc)->announced = std::move(made);
}

ExactInsertions::~ExactInsertions() {
    if (MarkerIndex* index = MarkerIndex::of(doc_)) index->announced.clear();
}

QVector<Insertion> exactInsertions(const QTextDocument* doc, int pos, int removed, int added) {
    const MarkerIndex* index = MarkerIndex::of(doc);
    if (!index || index->announced.isEmpty()) return {};
    // Each insertion moves those placed before at or after its position.
    QVector<Insertion> spans;
    qint64 total = 0;
    for (const Insertion& i : index->announced) {
        if (i.length <= 0) return {};
        for (Insertion& s : spans) {
            if (s.pos < i.pos && i.pos < s.pos + s.length) return {};  // inside an earlier one
            if (s.pos >= i.pos) s.pos += i.length;
        }
        spans.append(i);
        total += i.length;
    }
    std::sort(spans.begin(), spans.end(), [](const Insertion& a, const Insertion& b) { return a.pos < b.pos; });
    const Insertion& last = spans.last();
    if (spans.first().pos != pos || total != qint64(added) - removed || last.pos + last.length != pos + added) return {};
    return spans;
}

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

bool scanByCharacters(const QTextDocument* doc, int from, int to) {
    if (to - from <= kNarrowScan) return true;
    const QTextBlock first = doc->findBlock(from), last = doc->findBlock(to - 1);
    if (!first.isValid() || !last.isValid()) return false;
    // A piece walk reads every character of the paragraphs; this reads the range's, each a
    // look-up: worth it when the range is the smaller part of them.
    const qint64 paragraphs = qint64(last.position()) + last.length() - first.position();
    return qint64(to - from) * 2 < paragraphs;
}

bool bookmarkNameUsed(const QTextDocument* doc, const QString& name) {
    if (MarkerIndex* index = MarkerIndex::of(doc))
        if (const std::optional<bool> used = index->nameUsed(name)) return *used;
    const QVector<MarkerAt> markers = scanRange(doc, 0, -1);
    return std::any_of(markers.begin(), markers.end(),
                       [&](const MarkerAt& m) { return isBookmark(m) && m.name == name; });
}

qint64 markerScanWork() {
    return scanWork.load(std::memory_order_relaxed);
}

void addMarkerScanWork(qint64 amount) {
    scanWork.fetch_add(amount, std::memory_order_relaxed);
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
