/*
 * Turns the coding bookmarks of a text view into the brackets, labels and memo boxes of the
 * margin, paints them and finds the one under a point. Compute filters the bookmark names by
 * access right, builds one entry for each visible coding, places and sorts the entries, and shares
 * them out over columns; Paint and IsOverCode then read the result, so Compute has to run first.
 * LocationList and places_ run in parallel, with one index for both. places_ keeps positions
 * independent of scrolling, from which the y values in LocationList are derived again at each
 * Compute.
 */
#include "document/CodingMargin.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

#include "document/CodingNames.h"
#include "platform/richtext/RichText.h"
#include "platform/richtext/TextView.h"

namespace MainUnit {

namespace {

// The lowest byte is red and the third is blue: 0x4F4FFF gives red 255, green 79, blue 79.
QColor fromWindowsColor(qint32 c) {
    return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
}

// The text between the first "&" and the first "%": "code:day&user%key" gives "user". Empty when
// either sign is missing or they stand in the other order.
QString coderPart(const QString& name) {
    const qsizetype amp = name.indexOf(u'&');
    const qsizetype pct = name.indexOf(u'%');
    if (amp < 0 || pct < 0 || pct < amp) return {};
    return name.mid(amp + 1, pct - amp - 1);
}

bool isHidden(const QStringList& invisible, const QString& code) {
    return !invisible.isEmpty() && invisible.contains(code, Qt::CaseInsensitive);
}

}  // namespace

QFont MarginFont() {
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(9);
    return f;
}

// Without a "1" as the eighth character of rights, only the user's own codings stay; a shorter
// rights string counts as no right, since mid() then returns an empty text.
void CheckCodeListAccess(QStringList& names, const QString& rights, const QString& user) {
    if (rights.mid(7, 1) != QLatin1String("1")) {
        // The plus signs on both sides make the comparison one of whole names. A coder part
        // "Ann+Bob" becomes "+ANN+BOB+", which contains "+BOB+", while "+JOANN+" does not contain
        // "+ANN+".
        const QString me = u'+' + user.toUpper() + u'+';
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [&](const QString& n) {
                                       return !(u'+' + coderPart(n).toUpper() + u'+').contains(me);
                                   }),
                    names.end());
    }
    // This applies whatever the rights are. One of the two signs is enough for a name to stay;
    // fillEntry later asks for the colon.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) { return !n.contains(u':') && !n.contains(u'%'); }),
                names.end());
}

// Each line of virtualMerge is a code, a TAB and the code to show it under. With the line "A",
// TAB, "B", a name starting "A:" comes back starting "B:". The first line that fits decides, and
// its result is not looked up again.
QString VirtualBookmarkName(const QString& name, const QStringList& virtualMerge) {
    if (name.isEmpty()) return name;
    for (const QString& line : virtualMerge) {
        const qsizetype tab = line.indexOf(u'\t');
        // The test for tab <= 0 comes first because it also rules out an empty line, on which
        // at(0) would be out of range. The colon added below keeps a code from matching a longer
        // one that begins alike.
        if (tab <= 0 || line.at(0) != name.at(0)) continue;
        const QString code = line.left(tab) + u':';
        if (!name.startsWith(code)) continue;
        QString out = name;
        out.replace(code, line.mid(tab + 1) + u':');
        return out;
    }
    return name;
}

// For "code:day&user%key-300¦" the part is "key-300" and the result 3. Every other form gives 0; a
// digit above 5 is passed on and gets the default colour in MemoBoxColor.
int MemoBoxType(const QString& name) {
    const qsizetype pct = name.indexOf(u'%');
    if (pct < 0) return 0;
    qsizetype bar = name.indexOf(kMemoSeparator, pct);
    if (bar < 0) bar = name.size();
    const QString part = name.mid(pct + 1, bar - pct - 1);
    if (part.size() <= 2) return 0;
    const qsizetype dash = part.indexOf(u'-');
    if (dash < 0 || dash + 1 >= part.size() || !part.at(dash + 1).isDigit()) return 0;
    return part.at(dash + 1).digitValue();
}

// The values have blue in the high byte, as fromWindowsColor reads them: 0xFFFF00 is cyan, and the
// default 0x00FFFF is yellow.
qint32 MemoBoxColor(int type) {
    switch (type) {
    case 1: return 0x00FF00;
    case 2: return 0xFFFF00;
    case 3: return 0xFFB9B9;
    case 4: return 0x4F4FFF;
    case 5: return 0x59ACFF;
    default: return 0x00FFFF;
    }
}

// Whether the line of a position is laid out already. A large document is laid out as far as it
// was shown and the rest while the program is idle; asking for a line further down would lay out
// everything up to it at once.
static bool laidOut(const richtext::TextView& view, int pos) {
    // A block has no lines until it has been laid out, so the line count answers the question
    // without starting a layout. A position outside the document counts as not laid out.
    const QTextBlock block = view.Document()->findBlock(pos);
    return block.isValid() && block.layout() && block.layout()->lineCount() > 0;
}

// The y values of an entry; 0 when a line cannot be found. The end's line is laid out when it is
// not yet: where a bracket ends decides where its label goes.
static void fillY(const richtext::TextView& view, int startMarker, int endMarker, int agHeight, ThvBookmarkData& e) {
    const richtext::LineRect s = view.LineRectOf(startMarker);
    const richtext::LineRect en = view.LineRectOf(endMarker);
    if (!s.valid || !en.valid) {
        e.StartL = e.EndL = e.MiddleL = 0;
        return;
    }
    e.EndL = en.top + en.height + 4;
    // Centres a label of agHeight on the bracket. With s.top 100, en.top 140, a line height of 20
    // and agHeight 12 this is 260 / 2 - 6 + 4 = 128, between StartL 104 and EndL 164.
    e.MiddleL = int(std::trunc((s.top + en.top + en.height) / 2.0 - agHeight / 2.0)) + 4;
    e.StartL = s.top + 4;
}

// Fills an entry's fields from its name and markers, without its y values.
static bool fillEntry(const QString& name, int startMarker, int endMarker, ThvBookmarkData& entry) {
    entry = ThvBookmarkData{};
    // The search starts at 1 so that at least one character stands before the colon. The entry is
    // already reset here, so a refused name leaves no values of an earlier one behind.
    if (name.size() < 3 || name.indexOf(u':', 1) < 0) return false;
    entry.BookmarkName = name;
    entry.BookmarkObject = startMarker;
    entry.StartCP = startMarker + 1;
    entry.EndCP = endMarker;
    entry.Name = CodeOfName(name);
    entry.MarkLevel = 5;
    const qsizetype bar = name.indexOf(kMemoSeparator);
    // A separator at the very end means an empty memo; only text after it gives the entry a memo
    // box.
    entry.AComment = bar >= 0 && bar < name.size() - 1;
    entry.ACommentColor = MemoBoxType(name);
    return true;
}

// True says only that the name is well formed. When a line was not found the three y values are 0,
// and colour and hyperlink are not filled here.
bool hvGetBookmarkData(const richtext::TextView& view, const QString& name, int startMarker, int endMarker,
                       int agHeight, ThvBookmarkData& entry) {
    if (!fillEntry(name, startMarker, endMarker, entry)) return false;
    fillY(view, startMarker, endMarker, agHeight, entry);
    return true;
}

void ListAllBookmarks(const richtext::TextView& view, const QStringList& names, QVector<ThvBookmarkData>& list,
                      const MarginLists& lists, int agHeight) {
    ListAllBookmarks(view, view.Model()->Bookmarks(), names, list, lists, agHeight);
}

// wanted null: every bookmark is wanted. Without withY the entries' y values are left for the
// caller to take.
static void listBookmarks(const richtext::TextView& view, const QVector<richtext::BookmarkSpan>& spans,
                          const QSet<QString>* wanted, QVector<ThvBookmarkData>& list, const MarginLists& lists,
                          int agHeight, bool withY) {
    list.clear();
    list.reserve(spans.size());
    for (const richtext::BookmarkSpan& b : spans) {
        const QString code = CodeOfName(b.name);
        if (isHidden(lists.invisible, code)) continue;
        // A name is wanted under its own form or under the one it takes after merging. The entry
        // keeps its own name and code in both cases.
        if (wanted && !wanted->contains(b.name) && !wanted->contains(VirtualBookmarkName(b.name, lists.virtualMerge)))
            continue;
        ThvBookmarkData e;
        if (!fillEntry(b.name, b.startMarker, b.endMarker, e)) continue;
        if (withY) fillY(view, b.startMarker, b.endMarker, agHeight, e);
        const qsizetype pct = b.name.indexOf(u'%');
        if (pct >= 0 && !lists.caseLinks.isEmpty()) {
            // The key is at most ten characters and ends earlier at the memo separator. The first
            // case link line starting with it supplies the hyperlink, the text after the TAB.
            QString key = b.name.mid(pct + 1, 10);
            const qsizetype bar = key.indexOf(kMemoSeparator);
            if (bar >= 0) key.truncate(bar);
            for (const QString& line : lists.caseLinks)
                if (line.startsWith(key)) {
                    e.Hyperlink = line.mid(line.indexOf(u'\t') + 1);
                    break;
                }
        }
        const QString colorName = lists.byCoder ? coderPart(b.name) : e.Name;
        // The colour is looked up by coder or by code. Without a colorOf function it is 255, which
        // is pure red in this byte order.
        e.Color = lists.colorOf ? lists.colorOf(colorName) : 255;
        list.append(e);
    }
}

// Takes the y values at once, which can lay out lines far down the document. Compute avoids this
// by asking listBookmarks for entries without them.
void ListAllBookmarks(const richtext::TextView& view, const QVector<richtext::BookmarkSpan>& spans,
                      const QStringList& names, QVector<ThvBookmarkData>& list, const MarginLists& lists,
                      int agHeight) {
    const QSet<QString> wanted(names.begin(), names.end());
    listBookmarks(view, spans, &wanted, list, lists, agHeight, true);
}

// Expects the list sorted by StartL, because each entry is compared only with those before it. The
// first entry keeps its label place and its column.
void LayoutColumns(QVector<ThvBookmarkData>& list, int pictureHeight, int labelHeight) {
    for (int i = 1; i < list.size(); ++i) {
        ThvBookmarkData& e = list[i];
        if (!(e.StartL < pictureHeight && e.EndL > 0)) continue;
        bool taken[kMarginColumns] = {};
        // Labels print across the columns, so any two that share lines overlap: this one goes
        // below each earlier label it meets, from above or below, until it meets none (it only
        // ever moves down, so this ends).
        for (bool moved = labelHeight > 0; moved;) {
            // Each move needs another full pass, since the new place may touch a label already
            // checked. With labelHeight 14 and an earlier label at 100, a label at 95 goes to 114,
            // still counts as touching there, and ends at 128.
            moved = false;
            for (int j = 0; j < i; ++j) {
                const ThvBookmarkData& p = list[j];
                if (!(p.StartL < pictureHeight && p.EndL > 0)) continue;
                if (p.MiddleL <= e.MiddleL && p.MiddleL + labelHeight >= e.MiddleL) {
                    e.MiddleL += labelHeight;
                    moved = true;
                } else if (e.MiddleL < p.MiddleL && e.MiddleL + labelHeight > p.MiddleL) {
                    e.MiddleL = p.MiddleL + labelHeight;
                    moved = true;
                }
            }
        }
        for (int j = 0; j < i; ++j) {
            const ThvBookmarkData& p = list[j];
            // The earlier entry starts no lower than this one, so its end alone decides. An end at
            // 164 blocks its column for a start at 162, but not for one at 163.
            if (p.EndL >= e.StartL + 2) {
                // Integer division drops the offset of 5 and gives the column back, which holds as
                // long as a column is wider than 5.
                const int col = p.MarkLevel / kMarginColumnWidth;
                if (col >= 0 && col < kMarginColumns) taken[col] = true;
            }
        }
        // The last column is the fallback when the others are taken, so brackets can share it.
        int col = kMarginColumns - 1;
        for (int c = 0; c < kMarginColumns - 1; ++c)
            if (!taken[c]) {
                col = c;
                break;
            }
        e.MarkLevel = col * kMarginColumnWidth + 5;
    }
}

// Resetting absValid_ makes the next reposition place everything anew instead of shifting places
// that no longer exist.
void CodingMargin::Clear() {
    LocationList.clear();
    CurrentCodeList.clear();
    places_.clear();
    pendingFrom_ = 0;
    absValid_ = false;
}

// Gathers what can move lines relative to the document's top. The scroll offset is left out on
// purpose: it shifts all lines alike and is handled by applyTop.
static CodingMargin::Geometry geometryOf(const richtext::TextView& view) {
    const QTextDocument* doc = view.Document();
    CodingMargin::Geometry g;
    g.revision = doc->revision();
    g.zoom = view.Zoom();
    g.clientWidth = view.ClientSize().width();
    g.gutter = view.GutterWidth();
    g.mode = int(view.Layout());
    g.pageWidth = doc->pageSize().width();
    g.pageHeight = doc->pageSize().height();
    return g;
}

// Checking one entry is enough: sortEntries puts the pending entries last and in document order,
// so the one at pendingFrom_ is the first that layout reaches.
bool CodingMargin::pendingLaidOut(const richtext::TextView& view) const {
    return pendingFrom_ < LocationList.size() && laidOut(view, LocationList[pendingFrom_].BookmarkObject);
}

// False as long as nothing has been placed, so before the first Compute and after Clear.
bool CodingMargin::LayoutChanged(const richtext::TextView& view) const {
    return absValid_ && (geometryOf(view) != geometry_ || pendingLaidOut(view));
}

// The index is good only until the entries are sorted or rebuilt.
int CodingMargin::IndexOf(const QString& name) const {
    for (int i = 0; i < LocationList.size(); ++i)
        if (LocationList[i].BookmarkName == name) return i;
    return -1;
}

// Takes the places of the entries from index first on. places_ must already have the size of
// LocationList, and sortEntries has to follow because the keys change.
void CodingMargin::place(const richtext::TextView& view, int first) {
    // In document order, so that an end laid out for one entry counts for the entries after it.
    QVector<int> order;
    order.reserve(LocationList.size() - first);
    for (int i = first; i < LocationList.size(); ++i) order.append(i);
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        return LocationList[a].BookmarkObject < LocationList[b].BookmarkObject;
    });
    const int top = view.TopOffset();
    for (int i : order) {
        ThvBookmarkData& e = LocationList[i];
        Place& p = places_[i];
        // The line is not asked for, as that would lay out the text up to it. The key INT_MAX
        // sorts the entry behind all placed ones.
        if (!laidOut(view, e.BookmarkObject)) {
            p = Place{0, 0, 0, INT_MAX, PlaceState::Pending};
            continue;
        }
        fillY(view, e.BookmarkObject, e.EndCP, agHeight_, e);
        // fillY reports a line it could not find by zeros. The entry is then sorted as if it
        // started at the current top of the view.
        if (e.StartL == 0 && e.EndL == 0) {
            p = Place{0, 0, 0, top, PlaceState::NotFound};
            continue;
        }
        // Adding the scroll offset makes the places independent of it: StartL 104 at offset 500 is
        // kept as 604, and at offset 520 applyTop gets 84 from it, plus viewTop_.
        p = Place{e.StartL + top, e.EndL + top, e.MiddleL + top, e.StartL + top, PlaceState::Found};
    }
}

void CodingMargin::sortEntries() {
    // By StartL, entries of the same line in document order (the order of their start markers).
    QVector<int> order(LocationList.size());
    for (int i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](int a, int b) {
        if (places_[a].key != places_[b].key) return places_[a].key < places_[b].key;
        return LocationList[a].BookmarkObject < LocationList[b].BookmarkObject;
    });
    bool sorted = true;
    // Entries already in order, the usual result when the text has not moved them past each other,
    // are not copied.
    for (int i = 0; i < order.size() && sorted; ++i) sorted = order[i] == i;
    if (!sorted) {
        QVector<ThvBookmarkData> list;
        QVector<Place> places;
        list.reserve(order.size());
        places.reserve(order.size());
        for (int i : order) {
            list.append(std::move(LocationList[i]));
            places.append(places_[i]);
        }
        LocationList = std::move(list);
        places_ = std::move(places);
    }
    // Counts back over the pending entries at the end: with two found and two pending ones
    // pendingFrom_ becomes 2. With none pending it equals the list's size.
    pendingFrom_ = int(LocationList.size());
    while (pendingFrom_ > 0 && places_[pendingFrom_ - 1].state == PlaceState::Pending) --pendingFrom_;
}

void CodingMargin::applyTop(int top) {
    // Below every picture: drawn nowhere, under no point of the margin, and in no one's column.
    constexpr int kBelow = 1 << 28;
    // The values are written from places_ and not adjusted in place, so repeated scrolling adds up
    // no error and labels pushed down by LayoutColumns return to their own height first.
    for (int i = 0; i < LocationList.size(); ++i) {
        ThvBookmarkData& e = LocationList[i];
        const Place& p = places_[i];
        switch (p.state) {
            case PlaceState::Found:
                e.StartL = p.start - top + viewTop_;
                e.EndL = p.end - top + viewTop_;
                e.MiddleL = p.middle - top + viewTop_;
                break;
            case PlaceState::NotFound:
                e.StartL = e.EndL = e.MiddleL = 0;
                break;
            case PlaceState::Pending:
                // The value stays well under INT_MAX because IsOverCode adds the label height to
                // MiddleL for these entries too, which must not overflow.
                e.StartL = e.EndL = e.MiddleL = kBelow;
                break;
        }
    }
}

void CodingMargin::reposition(const richtext::TextView& view) {
    // Scrolling moves every line by the same amount: the lines' places at offset 0 are kept and
    // only shifted, so a scroll costs no look-up of markers or lines beyond those newly laid out.
    const QTextDocument* doc = view.Document();
    const Geometry now = geometryOf(view);
    // Three cases: a changed geometry places every entry again, newly laid out text places only
    // the pending ones, and a plain scroll goes straight to applyTop.
    if (!absValid_ || now != geometry_ || places_.size() != LocationList.size()) {
        // A new zoom or width moves lines but not markers, so the bookmarks are read again only
        // after the document itself changed.
        if (doc->revision() != revisionOfPositions_) {
            // Text was typed since the entries were built: take the markers again.
            QHash<QString, std::pair<int, int>> at;
            for (const richtext::BookmarkSpan& b : view.Model()->Bookmarks()) at.insert(b.name, {b.startMarker, b.endMarker});
            for (ThvBookmarkData& e : LocationList) {
                const auto it = at.constFind(e.BookmarkName);
                // A bookmark that is gone keeps its old markers, and new bookmarks get no entry
                // here; both wait for a Compute with refresh.
                if (it == at.constEnd()) continue;
                e.BookmarkObject = it->first;
                e.StartCP = it->first + 1;
                e.EndCP = it->second;
            }
            revisionOfPositions_ = doc->revision();
        }
        places_.resize(LocationList.size());
        place(view, 0);
        sortEntries();
        geometry_ = now;
        absValid_ = true;
    } else if (pendingLaidOut(view)) {
        // Entries before pendingFrom_ keep their places. Sorting again moves the newly found ones
        // to their position and advances pendingFrom_.
        place(view, pendingFrom_);
        sortEntries();
    }
    applyTop(view.TopOffset());
}

bool CodingMargin::Compute(const richtext::TextView& view, bool refresh, const MarginLists& lists,
                           const QString& rights, const QString& user, int pictureHeight) {
    // Measured once, at the first call. Placing and column layout below need both heights.
    if (labelHeight_ == 0) {
        const QFontMetrics fm(MarginFont());
        labelHeight_ = fm.boundingRect(QStringLiteral("jlqo")).height();
        agHeight_ = fm.boundingRect(QStringLiteral("Ag")).height();
    }
    LastTopOffset = view.TopOffset();
    FRefreshBookmarks = false;
    if (refresh) {
        const QVector<richtext::BookmarkSpan> spans = view.Model()->Bookmarks();
        QStringList names;
        names.reserve(spans.size());
        for (const richtext::BookmarkSpan& b : spans) names.append(b.name);
        CheckCodeListAccess(names, rights, user);
        names.sort();
        CurrentCodeList = names;
        // Names are unique and the access filter only takes some away: when it took none, every
        // bookmark is wanted and the look-up of each name can go.
        if (names.size() == spans.size()) {
            listBookmarks(view, spans, nullptr, LocationList, lists, agHeight_, false);
        } else {
            const QSet<QString> wanted(CurrentCodeList.begin(), CurrentCodeList.end());
            listBookmarks(view, spans, &wanted, LocationList, lists, agHeight_, false);
        }
        // The order matters: place writes into places_, sortEntries needs its keys, and applyTop
        // needs the sorted lists. The revision and geometry noted here let the next call get by
        // with a shift.
        places_.resize(LocationList.size());
        place(view, 0);
        sortEntries();
        revisionOfPositions_ = view.Document()->revision();
        geometry_ = geometryOf(view);
        absValid_ = true;
        applyTop(view.TopOffset());
    } else {
        reposition(view);
        // LayoutColumns skips the first entry and those outside the picture, so without this they
        // would keep the column of an earlier scroll position and block it for others.
        for (ThvBookmarkData& e : LocationList) e.MarkLevel = 5;
    }
    LayoutColumns(LocationList, pictureHeight, labelHeight_);
    // Depends on the names the user may see, not on the entries: with all their codes hidden the
    // result is still true.
    return !CurrentCodeList.isEmpty();
}

QString MarginLabel(const QString& code, int noteNumber) {
    return noteNumber > 0 ? code + QStringLiteral(" (") + QString::number(noteNumber) + u')' : code;
}

// currentNo is set only when the current coding is drawn; if it is hidden or outside the picture,
// the caller's value stays.
void CodingMargin::Paint(QImage& picture, const QString& current, int& currentNo, const MarginLists& lists,
                         const QHash<QString, int>& noteNumbers) const {
    picture.fill(Qt::white);
    if (CurrentCodeList.isEmpty()) return;
    QPainter p(&picture);
    // Lines scrolled above the text's top are not beside any text.
    if (viewTop_ > 0) p.setClipRect(QRect(0, viewTop_, picture.width(), picture.height() - viewTop_));
    const int bottom = picture.height();
    QFont font = MarginFont();
    for (int i = 0; i < LocationList.size(); ++i) {
        const ThvBookmarkData& e = LocationList[i];
        if (isHidden(lists.invisible, e.Name) || !(e.StartL < bottom && e.EndL > 0)) continue;
        const QColor c = fromWindowsColor(e.Color);
        const bool isCurrent = e.BookmarkName == current;
        if (isCurrent) currentNo = i;
        // The current coding's bracket reaches one pixel further left, which makes its upright two
        // pixels wide instead of one.
        const int s = isCurrent ? 1 : 0;
        const int x = e.MarkLevel;
        // Rectangles whose right and bottom lie on the first pixel outside.
        auto rect = [&](int l, int t, int r, int b) { p.fillRect(QRect(QPoint(l, t), QPoint(r - 1, b - 1)), c); };
        rect(x - s, e.StartL + 2, x + 7, e.StartL + 3);
        rect(x - s, e.EndL - 1, x + 7, e.EndL);
        rect(x + 4 - s, e.StartL + 2, x + 5, e.EndL);
        font.setBold(isCurrent);
        font.setUnderline(!e.Hyperlink.isEmpty());
        p.setFont(font);
        p.setPen(c);
        const QFontMetrics fm(font);
        // drawText takes the baseline, so the ascent is added to the label's top. A coding without
        // a note number gets 0 from value() and shows its plain code.
        p.drawText(QPoint(x + 10, e.MiddleL + fm.ascent()), MarginLabel(e.Name, noteNumbers.value(e.BookmarkName)));
        if (e.AComment) {
            p.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
            p.setBrush(fromWindowsColor(MemoBoxColor(e.ACommentColor)));
            // Drawn after the bracket, so the box covers the part of the upright beside the label.
            p.drawRect(QRect(QPoint(x + 1, e.MiddleL - 1), QPoint(x + 7, e.MiddleL + 12)));
            p.setBrush(Qt::NoBrush);
        }
    }
}

// Takes a point in the picture's coordinates and returns the index of the first entry whose label
// or bracket holds it, or -1. overMiddle is true only together with a hit.
int CodingMargin::IsOverCode(int x, int y, bool& overMiddle) const {
    overMiddle = false;
    const QFontMetrics fm(MarginFont());
    auto in = [](int px, int py, int l, int t, int r, int b) { return px >= l && px <= r && py >= t && py <= b; };
    for (int i = 0; i < LocationList.size(); ++i) {
        const ThvBookmarkData& e = LocationList[i];
        if (e.StartL == 0 && e.EndL == 0) continue;
        const QRect label = fm.boundingRect(e.Name);
        const bool onLabel =
            in(x, y, e.MarkLevel + 10, e.MiddleL, e.MarkLevel + 10 + label.width(), e.MiddleL + label.height());
        const bool onBracket = in(x, y, e.MarkLevel + 2, e.StartL, e.MarkLevel + 6, e.EndL);
        if (!onLabel && !onBracket) continue;
        // Uses the bracket's own middle, since MiddleL may have been pushed down with the label.
        // For a bracket from 104 to 164 it is 134, and y from 128 to 140 counts as the middle.
        const int m = int(std::nearbyint((e.StartL + e.EndL) / 2.0));
        overMiddle = in(x, y, e.MarkLevel + 2, m - 6, e.MarkLevel + 6, m + 6);
        return i;
    }
    return -1;
}

}  // namespace MainUnit
