#include "teamwork/CodingRelocation.h"

#include <QSet>

#include <climits>

#include <algorithm>

#include "core/KMiscText.h"
#include "document/KMiscCodedText.h"
#include "platform/richtext/RichText.h"

namespace MergeFrm {

namespace {

bool relocVisible(QChar c) {
    const char16_t u = c.unicode();
    return u >= 32 || u == 9 || u == 10 || u == 13;
}

// Quote-like characters, by the code points the coders' files hold: the 8-bit code page's
// numbers, and the same quotes as they arrive in a Unicode document (a coder's editor turns
// straight quotes into curly ones, which must still match).
bool relocQuoteLike(char16_t u) {
    switch (u) {
    case 34: case 39: case 96: case 130: case 132: case 145: case 146: case 147: case 148: case 152:
    case 168: case 180:
    case 0x201A: case 0x201E: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x02DC:
        return true;
    default:
        return false;
    }
}

int relocVisibleCount(QStringView flat) {
    int n = 0;
    for (QChar c : flat)
        if (relocVisible(c)) ++n;
    return n;
}

// 1-based position of needle in hay, 0 when absent.
int relocPos(const QString& needle, const QString& hay) {
    return int(hay.indexOf(needle)) + 1;
}

}  // namespace

QString OnlyVisibleText(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!relocVisible(c)) continue;
        out += relocQuoteLike(c.unicode()) ? QChar(u'"') : c;
    }
    return out;
}

QString OnlyAlpha2(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c.unicode() >= 32) out += c;
    return out;
}

int ReturnVisiblePosition(QStringView flat, int count) {
    int n = 0;
    for (int i = 0; i < flat.size(); ++i) {
        if (relocVisible(flat[i])) ++n;
        if (n == count) return i + 1;
        if (n > count) break;
    }
    return -1;
}

bool Unique(const QString& fragment, const QString& text) {
    if (fragment.isEmpty()) return false;
    const qsizetype first = text.indexOf(fragment);
    if (first < 0) return false;
    return text.indexOf(fragment, first + fragment.size()) < 0;
}

bool AnyNewCode(const QStringList& a, const QStringList& b) {
    const QSet<QString> have(b.cbegin(), b.cend());
    return std::any_of(a.cbegin(), a.cend(), [&](const QString& n) { return !have.contains(n); });
}

TCodingRelocation::TCodingRelocation(richtext::RichText& other, richtext::RichText& open)
    : other_(other), open_(open) {
    otherFlat_ = other_.TextRange(0, other_.CharCount());
    refreshOpen();
}

void TCodingRelocation::refreshOpen() {
    openFlat_ = open_.TextRange(0, open_.CharCount());
    openPrintable_ = OnlyAlpha2(openFlat_);
}

QString TCodingRelocation::openFlat(int start, int length) const {
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (length <= 0 || start >= openFlat_.size()) return {};
    return openFlat_.mid(start, length);
}

QString TCodingRelocation::openVisible() const {
    return OnlyVisibleText(openFlat(selStart_, selLength_));
}

void TCodingRelocation::setOpenSelection(int start, int length) {
    const int size = int(openFlat_.size());
    selStart_ = std::clamp(start, 0, size);
    selLength_ = std::clamp(length, 0, size - selStart_);
}

void TCodingRelocation::SelectOther(int start, int length) {
    otherStart_ = std::clamp(start, 0, int(otherFlat_.size()));
    otherLength_ = std::clamp(length, 0, int(otherFlat_.size()) - otherStart_);
    target_ = OnlyVisibleText(QStringView(otherFlat_).mid(otherStart_, otherLength_));
    visibleBefore_ = relocVisibleCount(QStringView(otherFlat_).left(otherStart_));
}

void TCodingRelocation::AdjustLength() {
    const int want = int(target_.size());
    const int size = int(openFlat_.size());
    setOpenSelection(selStart_, want);
    // Lengthens only: the selection grows by what is missing until it holds the target's count of
    // visible characters or reaches the end of the document, so the loop ends.
    for (;;) {
        const int have = int(openVisible().size());
        if (have >= want) break;
        const int longer = selLength_ + (want - have);
        if (selStart_ + longer > size) break;
        selLength_ = longer;
    }
}

bool TCodingRelocation::MatchByPosition() {
    p_ = ReturnVisiblePosition(openFlat_, visibleBefore_);
    if (p_ < 0) return false;
    setOpenSelection(p_, int(target_.size()));
    AdjustLength();
    if (openVisible() == target_) return true;
    for (int width : {50, 100, 250, 500})
        if (CheckIfAround(width)) return true;
    return false;
}

bool TCodingRelocation::CheckIfAround(int width) {
    if (p_ < 0) return false;
    const int L = int(target_.size());
    setOpenSelection(p_, L + width);
    int r = relocPos(target_, openVisible());
    if (r == 0) {
        setOpenSelection(p_ - width, L + 2 * width);
        r = relocPos(target_, openVisible());
    }
    // Each step moves the window's start towards the hit, which the window still holds; the
    // bound stops a window whose hit does not move any more.
    int prev = 0;
    for (int steps = 0; r > 1 && r != prev && steps < L + 2 * width + 2; ++steps) {
        setOpenSelection(selStart_ + r - 1, L + 2 * width);
        prev = r;
        r = relocPos(target_, openVisible());
    }
    if (r == 1) AdjustLength();
    return openVisible() == target_;
}

bool TCodingRelocation::StartAndEndMatching() {
    const QString t = OnlyAlpha2(QStringView(otherFlat_).mid(otherStart_, otherLength_));
    if (t.isEmpty()) return false;
    QString startFragment;
    for (int n : {10, 20, 30}) {
        if (Unique(t.left(n), openPrintable_)) {
            startFragment = t.left(n);
            break;
        }
    }
    if (startFragment.isEmpty()) return false;
    // The end fragment stops one character before the coding's last, and is cut at the coding's
    // start when the coding is short.
    const int len = int(t.size());
    QString endFragment;
    for (int n : {10, 20, 30}) {
        const int from = std::max(0, len - n - 1);
        const QString f = t.mid(from, std::max(0, len - 1 - from));
        if (Unique(f, openPrintable_)) {
            endFragment = f;
            break;
        }
    }
    if (endFragment.isEmpty()) return false;
    return LocateStartAndLen(startFragment, endFragment);
}

bool TCodingRelocation::LocateStartAndLen(const QString& startFragment, const QString& endFragment) {
    const int size = int(openFlat_.size());
    setOpenSelection(0, size);
    int q = relocPos(startFragment, OnlyAlpha2(openFlat(selStart_, selLength_)));
    for (int steps = 0; q > 1 && steps <= size; ++steps) {
        setOpenSelection(selStart_ + q - 1, size);
        q = relocPos(startFragment, OnlyAlpha2(openFlat(selStart_, selLength_)));
    }
    if (q != 1) return false;
    auto rest = [&]() -> int {
        const QString printable = OnlyAlpha2(openFlat(selStart_, selLength_));
        const int at = relocPos(endFragment, printable);
        if (at == 0) return INT_MIN;
        return int(printable.size()) - at - int(endFragment.size());
    };
    int c = rest();
    // An end fragment that stands before the start fragment is not in the selection: the coding
    // is not placed rather than put on a stretch that is not its text.
    if (c == INT_MIN) return false;
    setOpenSelection(selStart_, selLength_ - c);
    c = rest();
    for (int steps = 0; c > 0 && steps <= size; ++steps) {
        setOpenSelection(selStart_, selLength_ - c);
        c = rest();
    }
    if (c == INT_MIN) return false;
    // The printable text has no paragraph ends: a selection found from it can begin on the end
    // of the paragraph before the coded text, which is not the coding's.
    while (selLength_ > 0 && openFlat_.at(selStart_).unicode() < 32) {
        ++selStart_;
        --selLength_;
    }
    return selLength_ > 0;
}

bool TCodingRelocation::addBookmark(const QString& name) {
    QString clean = name;
    clean.remove(u'{');
    open_.SetSelection(selStart_, selLength_);
    if (!open_.BookmarkInput(clean)) return false;
    int start = 0;
    int end = 0;
    for (const richtext::BookmarkSpan& b : open_.Bookmarks())
        if (b.name == clean) {
            start = b.textStart();
            end = b.endMarker;
            break;
        }
    refreshOpen();
    int words = 0;
    const QString text =
        KMisc::CleanText(richtext::PlainTextOfFlat(QStringView(openFlat_).mid(start, end - start)), words,
                         u' ', true);
    added_.append({clean, text, start, end - start});
    return true;
}

bool TCodingRelocation::Run(const std::function<void()>& progress) {
    const QStringList openNames = open_.BookmarkList();
    const QSet<QString> have(openNames.cbegin(), openNames.cend());
    const QVector<richtext::BookmarkSpan> spans = other_.Bookmarks();
    bool changed = false;
    for (int i = int(spans.size()) - 1; i >= 0; --i) {
        const richtext::BookmarkSpan& b = spans.at(i);
        if (have.contains(b.name)) {
            ++kept_;
            continue;
        }
        SelectOther(b.textStart(), b.endMarker - b.textStart());
        bool placed = false;
        if (MatchByPosition() || StartAndEndMatching()) placed = addBookmark(b.name);
        if (progress) progress();
        if (placed) {
            changed = true;
            continue;
        }
        // Expected where the coding starts within its paragraph, applied to the first paragraph.
        const int para = other_.ParagraphOf(otherStart_);
        const int offset = otherStart_ - std::max(0, other_.PositionOfParagraph(para));
        const int firstEnd = open_.ParagraphCount() > 1 ? open_.PositionOfParagraph(1) - 1 : open_.CharCount() - 1;
        int words = 0;
        const QString text = KMisc::CleanText(
            richtext::PlainTextOfFlat(QStringView(otherFlat_).mid(otherStart_, otherLength_)), words, u' ',
            true);
        notFound_.append({b.name, text, std::clamp(offset, 0, std::max(0, firstEnd)), otherLength_});
    }
    return changed;
}

}  // namespace MergeFrm
