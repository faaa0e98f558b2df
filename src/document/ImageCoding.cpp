#include "document/ImageCoding.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "core/DataM.h"
#include "core/KMiscNumbers.h"
#include "core/KMiscOptions.h"
#include "core/KMiscText.h"
#include "document/CodingNames.h"
#include "document/ImageStore.h"
#include "document/ImageViewer.h"
#include "platform/dataset/DataSet.h"

namespace MMEditFrm {

using MMEdit::AreaRect;

namespace {

// Halves to even, as every coordinate of the areas rounds.
int roundEven(double v) {
    // 2.5 becomes 2 and 3.5 becomes 4, provided the floating-point rounding mode is the default
    // one.
    return int(std::nearbyint(v));
}

}  // namespace

// A selection can be dragged in any direction and a turn swaps edges; the measuring code skips
// rectangles whose right or bottom edge is not the larger one.
AreaRect ReorderCoordinates(const AreaRect& r) {
    AreaRect o = r;
    if (o.right < o.left) std::swap(o.left, o.right);
    if (o.bottom < o.top) std::swap(o.top, o.bottom);
    return o;
}

QString AreaLine(const AreaRect& r, const QString& name) {
    return QStringLiteral("[%1,%2,%3,%4] ").arg(r.left).arg(r.top).arg(r.right).arg(r.bottom) + name;
}

QString AreaCodingName(const QString& code, const QString& day, const QString& coder, const QString& key) {
    // Only the part after the last backslash is kept: "Places\Home" gives "Home". Without a
    // backslash lastIndexOf returns -1, and the whole code is used.
    const QString shortCode = code.mid(code.lastIndexOf(u'\\') + 1);
    return shortCode + u':' + day + u'&' + coder + u'%' + key + MainUnit::kMemoSeparator;
}

QString GetRKey(const QString& name) {
    return MainUnit::GetRKey(name);
}

int GetLineNo(const QStringList& lines, const QString& text) {
    if (text.isEmpty()) return -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text)) return i;
    return -1;
}

QString AddAreaCoding(QStringList& lines, const AreaRect& selection, const QString& code, const QString& day,
                      const QString& coder, const QString& key) {
    const QString name = AreaCodingName(code, day, coder, key);
    lines.append(AreaLine(ReorderCoordinates(selection), name));
    return name;
}

bool RemoveAreaCoding(QStringList& lines, const QString& name) {
    const int at = GetLineNo(lines, name);
    if (at < 1) return false;
    lines.removeAt(at);
    return true;
}

int RemoveAreaCodesOf(QStringList& lines, const QStringList& codes) {
    int removed = 0;
    for (const QString& code : codes) {
        const QString mark = QStringLiteral("] ") + code + u':';
        // Going backwards keeps the indexes still to be visited valid after a removal, and
        // stopping at 1 spares the header.
        for (int i = int(lines.size()) - 1; i >= 1; --i)
            if (lines[i].contains(mark)) {
                lines.removeAt(i);
                ++removed;
            }
    }
    return removed;
}

namespace {
// The coding name of an area line: its text after the first "] ".
QString nameOfLine(const QString& line) {
    const qsizetype close = line.indexOf(QStringLiteral("] "));
    return close < 0 ? QString() : line.mid(close + 2);
}
}  // namespace

QString RecodeAreaCoding(QStringList& lines, const QString& name, const QString& newCode) {
    const int at = GetLineNo(lines, name);
    if (at < 1 || newCode.isEmpty()) return {};
    const QString newName = MainUnit::RecodedName(newCode.mid(newCode.lastIndexOf(u'\\') + 1), name);
    // The line is built anew from its parsed rectangle, so only the name changes. The caller must
    // use the returned name from now on, as the old one no longer finds the line.
    lines[at] = AreaLine(MMEdit::GetRectangle(lines[at]), newName);
    return newName;
}

QString AreaMemoOf(const QString& name) {
    return MainUnit::MemoOfName(name);
}

int AreaMemoTypeOf(const QString& name) {
    const qsizetype percent = name.indexOf(u'%');
    const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator);
    // The search for the dash is limited to the part between "%" and the memo, so dashes in the
    // code, the date or the memo text do not count. "%KEY-200" gives type 2; a digit outside 1 to
    // 5 gives 0.
    const QString part = percent < 0 ? QString() : name.mid(percent + 1, bar < 0 ? -1 : bar - percent);
    const qsizetype dash = part.indexOf(u'-');
    if (dash < 0 || dash + 1 >= part.size()) return 0;
    const QChar c = part.at(dash + 1);
    return c >= u'1' && c <= u'5' ? c.digitValue() : 0;
}

QString AreaNameWithMemo(const QString& name, const QString& memo, int type) {
    const qsizetype bar = name.indexOf(MainUnit::kMemoSeparator);
    QString head = bar < 0 ? name : name.left(bar);
    const QString digit = QString::number(type).left(1);
    const qsizetype dash = head.lastIndexOf(u'-');
    // Only a dash among the last six characters is taken as the start of the type mark; one
    // further left belongs to another part of the name. For type 3 a name ending in "-200" then
    // ends in "-300", and one without the mark gets "-300" added.
    if (dash >= 0 && dash >= head.size() - 6 && dash + 1 < head.size())
        head[dash + 1] = digit.at(0);
    else
        head += u'-' + digit + QStringLiteral("00");
    // A coding is one line of the area text, so line breaks in the memo must be replaced before it
    // becomes part of the name.
    return head + MainUnit::kMemoSeparator + KMisc::NoReturnNoTab(memo, MainUnit::kLineBreakMark);
}

bool RenameAreaCoding(QStringList& lines, const QString& oldName, const QString& newName) {
    const int at = GetLineNo(lines, oldName);
    if (at < 1) return false;
    lines[at] = AreaLine(MMEdit::GetRectangle(lines[at]), newName);
    return true;
}

bool ReshapeAreaCoding(QStringList& lines, const QString& name, const AreaRect& r) {
    const int at = GetLineNo(lines, name);
    if (at < 1) return false;
    // The name is taken from the line itself, so the coding stays the same even when the name
    // passed in is only part of it.
    lines[at] = AreaLine(ReorderCoordinates(r), nameOfLine(lines[at]));
    return true;
}

// Moves the rectangles along with a resized or turned picture. oldW and oldH are the size before
// the change; newW and newH matter only for Resize. The header is left alone, so its width and
// height are not updated here.
void AdjustBookmarks(QStringList& lines, AreaAdjust mode, int oldW, int oldH, int newW, int newH) {
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype close = line.indexOf(u']');
        // Skips lines without a closing bracket and those with nothing between the brackets.
        if (close < 2) continue;
        const AreaRect r = MMEdit::GetRectangle(line);
        AreaRect n = r;
        switch (mode) {
        case AreaAdjust::Resize:
            if (oldW <= 0 || oldH <= 0) continue;
            // With a width going from 200 to 100, a left edge of 50 moves to 25. Each edge is
            // scaled on its own, so areas that shared an edge still share it.
            n.left = roundEven(double(r.left) * newW / oldW);
            n.right = roundEven(double(r.right) * newW / oldW);
            n.top = roundEven(double(r.top) * newH / oldH);
            n.bottom = roundEven(double(r.bottom) * newH / oldH);
            break;
        case AreaAdjust::HalfTurn:
            n = {oldW - r.left, oldH - r.top, oldW - r.right, oldH - r.bottom};
            break;
        case AreaAdjust::TurnLeft:
            // This is a clockwise quarter turn, the same as TurnPicture makes for this mode: in a
            // picture 100 wide and 50 high the point (10,20) moves to (30,10). The two functions
            // have to agree, or the areas slide off what they mark.
            n = {oldH - r.top, r.left, oldH - r.bottom, r.right};
            break;
        case AreaAdjust::TurnRight:
            // The opposite quarter turn: in the same picture (10,20) moves to (20,90).
            n = {r.top, oldW - r.left, r.bottom, oldW - r.right};
            break;
        }
        // The turns exchange left with right or top with bottom, so the edges are put back in
        // order before writing. The line from "]" on is copied as it is, which keeps the name and
        // memo.
        const AreaRect o = ReorderCoordinates(n);
        lines[i] = QStringLiteral("[%1,%2,%3,%4").arg(o.left).arg(o.top).arg(o.right).arg(o.bottom) + line.mid(close);
    }
}

QImage TurnPicture(const QImage& picture, AreaAdjust mode) {
    QTransform t;
    switch (mode) {
    case AreaAdjust::TurnLeft:
        t.rotate(90);  // clockwise on screen coordinates
        break;
    case AreaAdjust::TurnRight:
        t.rotate(270);
        break;
    case AreaAdjust::HalfTurn:
        t.rotate(180);
        break;
    case AreaAdjust::Resize:
        // Scaling is left to the caller; this mode returns the picture unchanged.
        return picture;
    }
    return picture.transformed(t);
}

QSize AreaBitmapSize(int w, int h, int maxSize) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (maxSize > 0) {
        // The height is limited first, then the width that results. An area of 400 x 200 with a
        // limit of 100 becomes 200 x 100, then 100 x 50, and is returned as 101 x 51. A limit of 0
        // or less means none.
        if (maxSize < h && h > 0) {
            const int oldH = h;
            h = maxSize;
            w = roundEven(double(maxSize) * w / oldH);
        }
        if (maxSize < w && w > 0) {
            const int before = w;
            w = maxSize;
            h = roundEven(double(maxSize) * h / before);
        }
    }
    // The extra pixel also means that an empty area still gives a size of 1 x 1, which a bitmap
    // can be made from.
    return {w + 1, h + 1};
}

QImage GetBitmap(const QString& name, const QStringList& lines, const QImage& picture, int maxSize) {
    const AreaRect r = MMEdit::GetCodeRect(name, lines);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const QSize size = AreaBitmapSize(w, h, maxSize);
    QImage out(size, QImage::Format_RGB888);
    out.fill(Qt::white);
    // A name that is not found gives a rectangle of zeros and so ends here, with a single white
    // pixel.
    if (w <= 0 || h <= 0 || picture.isNull()) return out;
    const QRect cut = QRect(r.left, r.top, w, h).intersected(picture.rect());
    if (cut.isEmpty()) return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The part of the area inside the picture keeps its place within the area.
    const double sx = double(size.width()) / w, sy = double(size.height()) / h;
    // An area reaching 10 pixels past the left edge of the picture starts drawing 10 scaled pixels
    // in, and the strip before it stays white.
    const QRectF target((cut.left() - r.left) * sx, (cut.top() - r.top) * sy, cut.width() * sx, cut.height() * sy);
    p.drawImage(target, picture, cut);
    return out;
}

namespace {

const QString kCRLF = QStringLiteral("\r\n");

void logArea(const AreaTarget& t, const QString& code, const QString& text, const QString& details) {
    // Logging is optional: a target without a log function is simply not logged.
    if (!t.keepLog) return;
    try {
        t.keepLog(code, text, details, 7);
    } catch (const std::exception&) {
        // A failed log write does not stop the coding.
    }
}

QString caseLine(const AreaTarget& t) {
    return KMisc::Bold(QStringLiteral("Case: ")) + t.caseDesc;
}

// The number raises the count of actions since the last backup; the project is marked as modified
// even when it is 0.
void counted(int times = 1) {
    DataM::ActionsSinceBackup += times;
    KMisc::ProjectModified = true;
}

bool locate(const AreaTarget& t) {
    return t.images && LocateImage(*t.images, t.reference);
}

// Uses the image set without testing it, so it may be called only after TargetLines has returned
// lines, which shows that the image was found.
void write(const AreaTarget& t, const QStringList& lines) {
    WriteAreas(*t.images, lines.join(kCRLF));
}

}  // namespace

// An empty list stands both for an image that cannot be found and for one without area text; the
// commands then change no areas.
QStringList TargetLines(const AreaTarget& t) {
    if (!locate(t)) return {};
    return MMEdit::AreaLines(t.images->FieldByName(QStringLiteral("MMInfo"))->AsString());
}

QString AddCodeImage(const AreaTarget& t, const AreaRect& selection, const QString& code) {
    const QString shortCode = code.mid(code.lastIndexOf(u'\\') + 1);
    // The selection is tested in its ordered form, so the direction of the drag does not decide
    // whether it is usable.
    if (shortCode.isEmpty() || !SelectionUsable(ReorderCoordinates(selection))) return {};
    QStringList lines = TargetLines(t);
    if (lines.isEmpty()) return {};
    counted();
    // The same random key goes into the log entry and into the coding name, which ties the two
    // together.
    const QString key = KMisc::RandomKey();
    logArea(t, QStringLiteral("KMC"), KMisc::Bold(QStringLiteral("Code: ")) + shortCode + kCRLF + caseLine(t),
            key + u'\t' + QString::number(t.record) + u'\t' + t.variable);
    const QString name = AddAreaCoding(lines, selection, shortCode, KMisc::NowStr(), t.user, key);
    write(t, lines);
    return name;
}

bool RemoveAreaCodingCmd(const AreaTarget& t, const QString& name) {
    QStringList lines = TargetLines(t);
    logArea(t, QStringLiteral("KRM"), KMisc::Bold(QStringLiteral("Code: ")) + MainUnit::CodeOfName(name) + kCRLF + caseLine(t),
            QString());
    if (lines.isEmpty()) return false;
    const bool removed = RemoveAreaCoding(lines, name);
    counted();
    write(t, lines);
    return removed;
}

int RemoveAreaCodesCmd(const AreaTarget& t, const QStringList& codes) {
    QStringList lines = TargetLines(t);
    if (lines.isEmpty()) return 0;
    const int removed = RemoveAreaCodesOf(lines, codes);
    // Each coding removed counts as an action. The log entry comes after the removal because it
    // reports that number.
    counted(removed);
    logArea(t, QStringLiteral("KDM"),
            KMisc::Bold(QStringLiteral("Number of codes: ")) + QString::number(removed) + kCRLF + caseLine(t), QString());
    write(t, lines);
    return removed;
}

QString RecodeAreaCmd(const AreaTarget& t, const QString& name, const QString& newCode) {
    QStringList lines = TargetLines(t);
    const QString oldCode = MainUnit::CodeOfName(name);
    const QString shortCode = newCode.mid(newCode.lastIndexOf(u'\\') + 1);
    // Choosing the code the area already has does nothing and leaves no log entry. The line test
    // also covers an image that was not found, since its list is empty.
    if (shortCode.isEmpty() || shortCode == oldCode || GetLineNo(lines, name) < 1) return {};
    logArea(t, QStringLiteral("KRC"),
            KMisc::Bold(QStringLiteral("From: ")) + oldCode + kCRLF + KMisc::Bold(QStringLiteral("To: ")) + shortCode + kCRLF +
                caseLine(t),
            GetRKey(name) + u'\t' + QString::number(t.record) + u'\t' + t.variable + u'\t' + oldCode);
    const QString newName = RecodeAreaCoding(lines, name, shortCode);
    counted();
    write(t, lines);
    return newName;
}

QString AreaMemoCmd(const AreaTarget& t, const QString& name, const QString& memo, int type) {
    QStringList lines = TargetLines(t);
    if (GetLineNo(lines, name) < 1) return {};
    const QString oldMemo = AreaMemoOf(name);
    const int oldType = AreaMemoTypeOf(name);
    const QString newMemo = MainUnit::FixComment(memo, true);
    // The memo held in the name is compared with the new one after it has passed through
    // FixComment in both directions, so saving an unchanged memo with the same type writes
    // nothing.
    if (MainUnit::FixComment(newMemo, false) == oldMemo && oldType == type) return {};
    counted();
    const bool blank = newMemo.trimmed().isEmpty() || KMisc::TrimControls(newMemo).isEmpty();
    // An empty old memo decides first; only when there was one does a blank new memo choose the
    // second log code.
    const QString code = oldMemo.isEmpty() ? QStringLiteral("KAC") : blank ? QStringLiteral("KDC") : QStringLiteral("KEC");
    logArea(t, code, KMisc::Bold(QStringLiteral("Code: ")) + MainUnit::CodeOfName(name) + kCRLF + caseLine(t),
            GetRKey(name) + u'\t' + QString::number(t.record));
    // A blank memo is stored as empty text, but the type is still written into the name.
    const QString newName = AreaNameWithMemo(name, blank ? QString() : newMemo, type);
    RenameAreaCoding(lines, name, newName);
    write(t, lines);
    return newName;
}

bool ReshapeAreaCmd(const AreaTarget& t, const QString& name, const AreaRect& r) {
    QStringList lines = TargetLines(t);
    if (!ReshapeAreaCoding(lines, name, r)) return false;
    // Reshaping marks the project as modified, but it neither adds to the backup count nor writes
    // a log entry.
    KMisc::ProjectModified = true;
    write(t, lines);
    return true;
}

// The caller passes the picture already changed, together with its size before the change. Picture
// and adjusted areas are handed over in one call, so they are saved as a matching pair.
void TransformImageCmd(const AreaTarget& t, AreaAdjust mode, const QImage& transformed, int oldW, int oldH, int kind,
                       int quality) {
    QStringList lines = TargetLines(t);
    if (lines.isEmpty()) return;
    AdjustBookmarks(lines, mode, oldW, oldH, transformed.width(), transformed.height());
    SaveBackToBlob(*t.images, transformed, kind, quality, lines.join(kCRLF));
    KMisc::ProjectModified = true;
}

}  // namespace MMEditFrm
