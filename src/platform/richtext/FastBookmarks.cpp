#include "platform/richtext/FastBookmarks.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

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

// Counts positions as the document reader builds them: text one position per UTF-16 unit, a
// paragraph mark one position once something follows it, each marker one position. Anything the
// reader turns into structure of its own makes the scan give up.
class LayoutScanner : public rtf::Parser {
public:
    explicit LayoutScanner(const QByteArray& in) : Parser(in) {
        layout.paragraphStarts.append(0);
        layout.chars.reserve(in.size() / 2);  // text is never longer than the RTF that holds it
        // Room for every marker the text names, so that the list never moves while it grows.
        markers.reserve(size_t(in.count("\\bkmk")));
    }
    DocLayout layout;
    struct Marker {
        int pos;
        bool start;
        QString name;
    };
    std::vector<Marker> markers;  // grows by moving its names, not copying them
    bool unsure = false;

protected:
    void onText(const QString& s) override {
        if (unsure) return;
        for (QChar c : s) {
            const char16_t u = c.unicode();
            // 0xfdd0 and 0xfdd1 mark frame edges to the document model, which makes them
            // paragraph ends.
            if ((u < 0x20 && u != u'\t') || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1 ||
                u == QChar::ObjectReplacementCharacter) {
                unsure = true;
                return;
            }
        }
        flushParagraph();
        pos_ += int(s.size());
        const qsizetype from = layout.chars.size();
        layout.chars.append(s);
        if (s.contains(QChar::LineSeparator)) {
            for (qsizetype i = from; i < layout.chars.size(); ++i)
                if (layout.chars[i] == QChar::LineSeparator) layout.chars[i] = u'\n';
        }
    }
    void onBookmark(bool start, const QString& name) override {
        if (unsure || name.isEmpty()) return;
        flushParagraph();
        markers.push_back({pos_, start, name});
        layout.chars.append(start ? kStartMarkerChar : kEndMarkerChar);
        ++pos_;
    }
    void onWord(rtf::Dest dest, QByteArrayView w, bool hasParam, int param) override {
        if (unsure || dest != rtf::Dest::Text) return;
        if (rtf::isWord(w, "par")) {
            flushParagraph();
            pendingParagraph_ = true;
            return;
        }
        if (rtf::isWord(w, "v") && (!hasParam || param != 0)) unsure = true;
        if (rtf::isWord(w, "intbl") || rtf::isWord(w, "trowd") || rtf::isWord(w, "cell") || rtf::isWord(w, "row") ||
            rtf::isWord(w, "nestcell"))
            unsure = true;
    }
    void onFieldBegin() override { unsure = true; }
    void onPicture(const rtf::PictureData&) override { unsure = true; }

private:
    void flushParagraph() {
        if (!pendingParagraph_) return;
        pendingParagraph_ = false;
        layout.chars.append(u'\r');
        ++pos_;
        layout.paragraphStarts.append(pos_);
    }
    int pos_ = 0;
    bool pendingParagraph_ = false;
};

}  // namespace

int DocLayout::paragraphOf(int pos) const {
    const auto it = std::upper_bound(paragraphStarts.begin(), paragraphStarts.end(), pos);
    return std::max(0, int(it - paragraphStarts.begin()) - 1);
}

QString DocLayout::plainText(int start, int end) const {
    start = std::clamp(start, 0, int(chars.size()));
    end = std::clamp(end, start, int(chars.size()));
    return PlainTextOfFlat(QStringView(chars).mid(start, end - start));
}

bool DocLayout::isObject(int pos) const {
    return std::binary_search(objects.begin(), objects.end(), pos);
}

int DocLayout::textPosition(int pos) const {
    return pos - int(std::lower_bound(markers.begin(), markers.end(), pos) - markers.begin());
}

bool FastDocumentLayout(const QByteArray& rtf, DocLayout& layout) {
    layout = DocLayout();
    LayoutScanner scanner(rtf);
    if (!scanner.run() || scanner.unsure) return false;
    scanner.layout.chars.append(u'\r');  // the last paragraph's end
    // Every marker must pair (a start whose name is new, closed by the first end of that name
    // after it): one that pairs with nothing is dropped by the reader, which moves every later
    // position. This is the rule of pairBookmarkMarkers, asked only whether all of them pair.
    DocLayout& l = scanner.layout;
    QHash<QString, qsizetype> spanOf;  // name -> its span
    spanOf.reserve(qsizetype(scanner.markers.size() / 2));
    l.bookmarks.reserve(qsizetype(scanner.markers.size() / 2));
    l.objects.reserve(qsizetype(scanner.markers.size()));
    qsizetype open = 0;
    for (LayoutScanner::Marker& m : scanner.markers) {
        if (m.start) {
            if (spanOf.contains(m.name)) return false;
            spanOf.insert(m.name, l.bookmarks.size());
            l.bookmarks.append({std::move(m.name), l.paragraphOf(m.pos), m.pos, -1});
            ++open;
        } else {
            const auto it = spanOf.constFind(m.name);
            if (it == spanOf.cend() || l.bookmarks[*it].endMarker >= 0) return false;
            l.bookmarks[*it].endMarker = m.pos;
            --open;
        }
        l.objects.append(m.pos);
    }
    if (open != 0) return false;
    l.markers = l.objects;
    layout = std::move(scanner.layout);
    return true;
}

DocLayout DocumentLayout(const RichText& doc) {
    DocLayout layout;
    layout.bookmarks = doc.Bookmarks();
    layout.paragraphStarts = doc.PositionOfAllParagraphs();
    if (layout.paragraphStarts.isEmpty()) layout.paragraphStarts.append(0);
    layout.chars = doc.TextRange(0, doc.CharCount());
    for (qsizetype i = 0; i < layout.chars.size(); ++i) {
        const char16_t u = layout.chars[i].unicode();
        if (u == 1 || u == 2 || u == 3) layout.objects.append(int(i));
        if (u == 2 || u == 3) layout.markers.append(int(i));
    }
    return layout;
}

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
