#include "platform/richtext/FastBookmarks.h"

#include <QHash>
#include <QSet>

#include <algorithm>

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
    }
    DocLayout layout;
    struct Marker {
        int pos;
        bool start;
        QString name;
    };
    QVector<Marker> markers;
    bool unsure = false;

protected:
    void onText(const QString& s) override {
        if (unsure) return;
        for (QChar c : s) {
            const char16_t u = c.unicode();
            if ((u < 0x20 && u != u'\t') || u == 0x2029 || u == QChar::ObjectReplacementCharacter) {
                unsure = true;
                return;
            }
        }
        flushParagraph();
        pos_ += int(s.size());
        for (QChar c : s) layout.chars.append(c == QChar::LineSeparator ? QChar(u'\n') : c);
    }
    void onBookmark(bool start, const QString& name) override {
        if (unsure || name.isEmpty()) return;
        flushParagraph();
        markers.append({pos_, start, name});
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

bool FastDocumentLayout(const QByteArray& rtf, DocLayout& layout) {
    layout = DocLayout();
    LayoutScanner scanner(rtf);
    if (!scanner.run() || scanner.unsure) return false;
    scanner.layout.chars.append(u'\r');  // the last paragraph's end
    QVector<QPair<bool, QString>> plain;
    plain.reserve(scanner.markers.size());
    for (const auto& m : scanner.markers) plain.append({m.start, m.name});
    const QStringList paired = pairBookmarkMarkers(plain);
    // A marker that pairs with nothing is dropped by the reader, which moves every later position.
    if (paired.size() * 2 != scanner.markers.size()) return false;
    QHash<QString, qsizetype> spanOf;
    for (const auto& m : scanner.markers) {
        if (m.start) {
            spanOf.insert(m.name, scanner.layout.bookmarks.size());
            scanner.layout.bookmarks.append({m.name, scanner.layout.paragraphOf(m.pos), m.pos, -1});
        } else {
            scanner.layout.bookmarks[spanOf.value(m.name)].endMarker = m.pos;
        }
        scanner.layout.objects.append(m.pos);
    }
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
