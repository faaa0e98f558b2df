/*
 * Lays out and draws a word cloud. AddWord measures a text into a box. GenerateCloud sorts the
 * words by weight, has chooseStartingSizes scale their fonts to the wanted share of the canvas,
 * then has placeWord move each box along a square spiral until it touches no placed box, and
 * starts over with a lower share when a word finds no room. A word has two boxes: startingBounds_
 * is the layout that collisions and the saved XML use, while bounds_ is the one drawn and clicked,
 * which fitToSize rescales. Drawing colours the words first, then paints the visible ones, and
 * serves both the bitmap and the SVG.
 */
#include "charts/hvWordCloud.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <QXmlStreamWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace hvWordCloud {

namespace {

// 96 dots per inch in dots per metre: every measure and drawing of a word uses it.
constexpr int kDotsPerMeter96 = 3780;

// Shared by all clouds of the process, not held per cloud. Empty means no custom palette is set.
QVector<TColor> gCustomColors;

// The palettes' colours as platform values (written 0xBBGGRR: red in the low byte).
const std::array<std::vector<TColor>, 21> kPalettes = {{
    {0xFF9999, 0x663399, 0xCCFFFF, 0xFFFFCC, 0x660066, 0x8080FF, 0xCC6600, 0xFFCCCC, 0x800000, 0xFF00FF, 0x00FFFF,
     0xFFFF00, 0x800080, 0x000080, 0x808000, 0xFF0000, 0xFFCC00, 0xFFFFCC, 0xCCFFCC, 0x00FFFF, 0xFFCC99, 0xCC99FF},
    {0xA1A55D, 0x3153C4, 0x0996E7, 0x4AE8F6, 0xA7A2B1, 0x84A7C9, 0x51798C, 0xB7CDD8, 0x536508, 0x7BD8F7, 0x846401},
    {0xFFFFCC, 0xCCFFFF, 0xFFCCCC, 0xCCCC00, 0xCCCCCC, 0x999900, 0x999999, 0xCCCCFF, 0x66CCFF, 0xFFCCCC, 0x9999FF,
     0x99FFFF, 0xFFCC99, 0xCCFFCC},
    {0xFF0000, 0x0000FF, 0x00FF00, 0x00CCFF, 0x404040, 0x00FFFF, 0xC000FF, 0xFFFFFF},
    {0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
     0x008080},
    {0x00A5FF, 0xCE0000, 0x00CE00, 0x40FFFF, 0xFFFF40, 0xFF40FF, 0x0040FF, 0xA58080, 0x408080},
    {0x6699FF, 0x6666FF, 0xFFCC99, 0x669966, 0x99CCCC, 0xCC6699, 0x6666CC, 0x99CCFF, 0xFF6699, 0xCCCCCC, 0xCCFF66,
     0xFF9966, 0x996699, 0xFFCCCC},
    {0x000099, 0x0000C3, 0x0000EE, 0x001AFF, 0x0046FF, 0x0073FF, 0x009FFF, 0x00CBFF, 0x00F7FF, 0x08F4E3, 0x11E7C3,
     0x1BDAA3, 0x25CD83, 0x2EC063, 0x38B342, 0x42A622, 0x4B9A02, 0x6A870C, 0x8A751A, 0xAA6328, 0xCB5036, 0xEB3E44,
     0xFF2A61, 0xFF1596, 0xFF00CC},
    {0xFE9B82, 0x24D1FC, 0x0DBC7C, 0x2F85FD, 0xFCFEFD, 0x214EE2, 0xD63829, 0x0094B7, 0x00865A, 0x0046D2, 0xFAE5D3,
     0xD8D8D8, 0x7B715F},
    {0xFFFFFF, 0x05F3FC, 0x0264FF, 0x0608DD, 0x8408F2, 0xA50046, 0xD40000, 0xEAAB02, 0x14B71F, 0x116400, 0x052C56,
     0x3A7190, 0xC0C0C0, 0x808080, 0x404040, 0x000000},
    {0xD21F00, 0x0102E0, 0x02661E, 0x7ECDE8, 0xACABAF, 0xD9D0A4, 0x3C3B3D, 0x31DD95, 0x01009E, 0x74F7DC, 0xFDFD45,
     0x748ED1, 0x91D8A0, 0x657AD5, 0xD99596},
    {0xF0F0F0, 0xE0E0E0, 0xD0D0D0, 0xC0C0C0, 0xB0B0B0, 0xA0A0A0, 0x909090, 0x808080, 0x707070, 0x606060, 0x505050,
     0x404040, 0x303030, 0x202020, 0x101010},
    {0xA36644, 0x359CF3, 0x144CF1, 0xA8974E, 0x6B402B, 0x637B1D, 0x0E08B3, 0x5DC0F2, 0x9EB75D, 0x707070, 0x8DEAF3,
     0xB4B4B4},
    {0x8DEAF3, 0x5DC0F2, 0x359CF3, 0x1C81F5, 0x156BF3, 0x144CF1, 0x0A18E6, 0x0E08B3},
    {0x6B402B, 0x8C543B, 0xA36644, 0xA8974E, 0x9EB75D, 0x8AA041, 0x7D922B, 0x637B1D},
    {0x5AE6C8, 0xDC965A, 0x285AE6, 0x0FA0E6},
    {0xFF00A2, 0x9700FF, 0xA9AB00, 0x26BF8C, 0x0050A0, 0xB871E6, 0x0996F0, 0xE2A11B, 0x0014E5, 0x339933},
    {0xFDCC48, 0x4DCD86, 0x9A9A9A, 0x84D2F7, 0x985F46, 0x415FA6, 0x487B9C, 0xD2618C, 0xAC8E75, 0x0489FF, 0x3E39E2,
     0x97D1B5},
    {0xE5B533, 0xCC66AA, 0x00CC99, 0x33BBFF, 0x4444FF, 0xCC9900, 0xCC3399, 0x009966, 0x0088FF, 0x0000CC, 0xE5C488,
     0xDEB1CF, 0x00FFCC, 0x91ECFF, 0xBBBBFF},
    {0xD69977, 0x68CFFF, 0x477FFF, 0xDBCA81, 0x9E735E, 0x96AE50, 0x413BE6, 0x90F3FF, 0xD1EA90, 0xA3A3A3, 0xC0FFFF,
     0xE7E7E7},
    {0x055CDC, 0x00ACFF, 0xB8C56E, 0xA9D0E8, 0x7D8B97, 0xA7BAC7, 0xD6DAC1, 0x9FC9FF, 0xE9D1AC, 0x9B926D, 0x97E3D3,
     0xC3F5FF},
}};

// A one-pixel picture that exists only to give font metrics a fixed resolution, so a text measures
// the same whatever the screen. It is built on the first call and kept.
const QImage& measureDevice() {
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        img.setDotsPerMeterX(kDotsPerMeter96);
        img.setDotsPerMeterY(kDotsPerMeter96);
        return img;
    }();
    return device;
}

// The size is raised to at least 1 by 1 because an empty QImage is null and cannot be painted on.
// The pixels start undefined, so callers fill the picture first.
QImage newImage(int w, int h) {
    QImage img(std::max(1, w), std::max(1, h), QImage::Format_ARGB32);
    img.setDotsPerMeterX(kDotsPerMeter96);
    img.setDotsPerMeterY(kDotsPerMeter96);
    return img;
}

// Edges count as part of a box: {0,0,10,10} and {10,0,20,10} touch. Placed words therefore keep a
// gap of at least one unit.
bool touches(const TRect& a, const TRect& b) {
    return !(a.Right < b.Left || a.Left > b.Right || a.Bottom < b.Top || a.Top > b.Bottom);
}

QString rectText(const TRect& r) {
    return QStringLiteral("%1;%2;%3;%4").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom);
}

}  // namespace

// 2.5 gives 2 and 3.5 gives 4.
int RoundEven(double x) {
    return int(std::nearbyint(x));  // the default rounding mode sends halves to even
}

int HalfUp(int n) {
    // n/2 rounded up: -3 gives -1, -1 gives 0, 3 gives 2.
    return int(std::ceil(n / 2.0));
}

// For positive values halves go up: 2.4 gives 2, 2.5 gives 3. A negative value just loses its
// fraction, since x - ip is then never positive: -2.7 gives -2.
int RoundUp(double x) {
    const double ip = std::trunc(x);
    return int(ip) + ((x - ip) >= 0.5 ? 1 : 0);
}

// p is the share of c2 in percent: 0 gives c1 and 100 gives c2. Each colour byte is mixed on its
// own; 0 and 255 at 50 percent give 127.5, rounded to the even 128.
TColor MixColors(TColor c1, TColor c2, int p) {
    auto mix = [p](int a, int b) { return RoundEven((a * (100.0 - p) + b * double(p)) / 100.0); };
    return kv::chart::RGBColor(mix(c1 & 0xFF, c2 & 0xFF), mix((c1 >> 8) & 0xFF, (c2 >> 8) & 0xFF),
                               mix((c1 >> 16) & 0xFF, (c2 >> 16) & 0xFF));
}

// Pixels to the right and down at which Render draws the shadow. The room for it in the word's box
// is reckoned apart from this, from shadowSize_ in Size.
int ShadowOffset(int fontSize) {
    if (fontSize > 70) return 3;
    if (fontSize > 24) return 2;
    if (fontSize > 7) return 1;
    return 0;
}

// An index outside the table falls back to cpExcel, so the list handed back has at least one
// colour. ColorWords relies on that when it takes the index modulo the size.
QVector<TColor> PaletteColors(int palette) {
    if (palette == cpCustom && !gCustomColors.isEmpty()) return gCustomColors;
    if (palette < 0 || palette >= int(kPalettes.size())) palette = cpExcel;
    const auto& colors = kPalettes[size_t(palette)];
    return QVector<TColor>(colors.begin(), colors.end());
}

// Entry k sits at index k - 1 and stands for k percent of the way. With a middle colour the way
// has two halves: k = 25 is an even mix of start and middle, k = 50 the middle itself, k = 75 an
// even mix of middle and end.
void ThvGradient::Generate() {
    for (int k = 1; k <= 100; ++k) {
        if (MiddleColor == kv::chart::clNone)
            table_[size_t(k - 1)] = MixColors(StartColor, EndColor, k);
        else if (k <= 50)
            table_[size_t(k - 1)] = MixColors(StartColor, MiddleColor, 2 * k);
        else
            table_[size_t(k - 1)] = MixColors(MiddleColor, EndColor, 2 * k - 100);
    }
}

// ---------------------------------------------------------------------------------------------
// One word

ThvWord::ThvWord(ThvWordCloud& parent, const QString& text, int weight)
    : parent_(&parent), text_(text), weight_(weight) {}

// Built from font_ on each call, so a changed size takes effect at once. 12 points become 16
// pixels and 10 become 13; the floor of 1 is needed because Qt does not accept a pixel size of 0.
QFont ThvWord::qfont() const {
    QFont f(font_.name);
    // Points at 96 dots per inch, given as pixels so that no screen's resolution enters.
    f.setPixelSize(std::max(1, RoundEven(font_.size * 96.0 / 72.0)));
    f.setBold(font_.bold);
    f.setItalic(font_.italic);
    f.setUnderline(font_.underline);
    f.setStrikeOut(font_.strikeOut);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Sets the font size and derives the box from the measured text. Both boxes are overwritten, so a
// position that only bounds_ held is lost.
void ThvWord::Size(int fontSize) {
    font_.size = fontSize;
    shadowSize_ = 0.02 * fontSize;
    const QFontMetricsF fm(qfont(), &measureDevice());
    const int x = int(std::ceil(fm.horizontalAdvance(text_)));
    const int h = int(std::ceil(fm.height()));
    // Only three quarters of the line height count: a height of 20 gives 15. Render moves the ink
    // to the top of the box, so the blank above the letters needs no room, and OutlineCorrection
    // adds what taller ink lacks.
    const int y = RoundEven(0.75 * h);
    const int sh = int(std::ceil(shadowSize_));
    TRect& b = startingBounds_;
    // A box that already has a size grows or shrinks about its centre, so the word stays where it
    // was placed. Equal amounts go on both sides, so an odd difference leaves the box one unit
    // larger than asked: from width 11 to 20, dx is 5 and the result is 21.
    if (b.Width() != 0 && b.Height() != 0) {
        const int dx = HalfUp(x + sh - b.Width());
        const int dy = HalfUp(y + sh - b.Height());
        b = {b.Left - dx, b.Top - dy, b.Right + dx, b.Bottom + dy};
    } else {
        b = {0, 0, x + sh, y + sh};
    }
    bounds_ = startingBounds_;
}

// Widens the box to the right and downwards until the drawn outline fits; it never shrinks it. An
// outline 50 wide in a box 46 wide adds 50 - 46 + 2 = 6. Each call adds the shadow's room again,
// so call it once after each Size.
void ThvWord::OutlineCorrection() {
    QPainterPath path;
    path.addText(0, 0, qfont(), text_);
    const QRectF r = path.boundingRect();
    const int left = int(std::trunc(r.left())), top = int(std::trunc(r.top()));
    const int right = int(std::ceil(r.right())), bottom = int(std::ceil(r.bottom()));
    const int ow = right - left, oh = bottom - top;
    const int sh = int(std::ceil(shadowSize_));
    TRect& b = startingBounds_;
    b.Right += sh;
    b.Bottom += sh;
    if (ow >= b.Width()) b.Right += ow - b.Width() + 2;
    if (oh >= b.Height()) b.Bottom += oh - b.Height() + 2;
    bounds_ = startingBounds_;
}

// Needs the box's size, so Size must have run before. Only the starting point of the search is set
// here; the box may overlap others or stick out of the area until placeWord has moved it.
void ThvWord::Place(const TRect& area, bool atCenter) {
    TRect& b = startingBounds_;
    const int w = b.Width(), h = b.Height();
    const int cx = area.Left + HalfUp(area.Width());
    if (atCenter) {
        const int cy = area.Top + HalfUp(area.Height());
        // An odd size grows by one here: width 5 has halves of 3 and becomes 6.
        b = {cx - HalfUp(w), cy - HalfUp(h), cx + HalfUp(w), cy + HalfUp(h)};
    } else {
        // With a fixed seed_ the sequence restarts for each word, so words placed in the same area
        // draw the same starting point and the layout can be repeated.
        parent_->reseed();
        const int span = std::max(1, 2 * HalfUp(cx));
        // The centre falls in the middle half of the width when the area starts at 0: with cx =
        // 200, x runs from 100 to 299. The height is used in full.
        const int x = cx - HalfUp(cx) + parent_->Random(span);
        const int y = area.Top + parent_->Random(std::max(1, area.Height()));
        b = {x - HalfUp(w), y - HalfUp(h), x - HalfUp(w) + w, y - HalfUp(h) + h};
    }
    bounds_ = startingBounds_;
}

// Emptying the box first makes Size build it anew from the origin instead of about the old centre.
// The weight serves as the first font size, as in AddWord.
void ThvWord::Reset(const TRect& area) {
    startingBounds_ = {};
    Size(weight_);
    Place(area, placeCenter_);
}

// Draws the text twice: once on a scratch picture to find its topmost and leftmost ink, then on
// the result, shifted so that this ink starts in the corner. The box holds no room for the font's
// blank margins, so without the shift the text would be cut off at the right and bottom.
QImage ThvWord::Render() const {
    const int w = std::max(1, bounds_.Width()), h = std::max(1, bounds_.Height());
    const QColor bg = kv::chart::ToQColor(backgroundColor_);
    const QFont f = qfont();
    const QFontMetricsF fm(f, &measureDevice());
    // Where the ink starts: the text drawn at the top-left of a scratch picture.
    QImage scratch = newImage(w, h);
    scratch.fill(bg);
    {
        // The block ends the painter before the pixels are read below.
        QPainter p(&scratch);
        p.setFont(f);
        p.setPen(kv::chart::ToQColor(selected_ ? 0 : textColor_));
        p.drawText(QPointF(0, fm.ascent()), text_);
    }
    // Anything that differs from the background counts as ink, the faint pixels of smoothed edges
    // included.
    const QRgb bgValue = bg.rgba();
    // Both stay -1 when no pixel differs, as with a text of blanks.
    int top = -1, left = -1;
    for (int y = 0; y < h && top < 0; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (line[x] != bgValue) {
                top = y;
                break;
            }
    }
    if (top >= 0)
        for (int y = top; y < h; ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(scratch.constScanLine(y));
            // Each row is searched only up to the leftmost ink found so far, so left can only move
            // towards 0.
            for (int x = 0; x < w && (left < 0 || x < left); ++x)
                if (line[x] != bgValue) {
                    left = x;
                    break;
                }
        }
    QImage img = newImage(w, h);
    img.fill(bg);
    QPainter p(&img);
    p.setFont(f);
    // The shadow goes first so that the text covers it.
    if (shadow_) {
        const int off = ShadowOffset(font_.size);
        p.setPen(kv::chart::ToQColor(kv::chart::clSilver));
        p.drawText(QPointF(off - left, off - top + fm.ascent()), text_);
    }
    p.setPen(kv::chart::ToQColor(selected_ ? 0 : textColor_));
    p.drawText(QPointF(-left, -top + fm.ascent()), text_);
    return img;
}

// ---------------------------------------------------------------------------------------------
// The cloud

ThvWordCloud::ThvWordCloud() {
    font_.name = QStringLiteral("Arial");
    font_.size = 10;
    font_.height = 0;
    reseed();
}

ThvWordCloud::~ThvWordCloud() = default;

// With seed_ set, the same sequence starts again; otherwise the clock gives a new one. Anything
// drawn after this call depends on it, so moving a call changes the layouts a seed gives.
void ThvWordCloud::reseed() {
    if (seed_)
        rng_.seed(*seed_);
    else
        rng_.seed(quint32(std::chrono::steady_clock::now().time_since_epoch().count()));
}

// Gives 0 to range - 1. An empty range gives 0 without using up a number, and keeps the modulo
// from dividing by zero.
int ThvWordCloud::Random(int range) {
    if (range <= 0) return 0;
    return int(rng_() % quint32(range));
}

// With ParentColor set, the first argument is ignored. The words are not touched here; ColorWords
// hands them the new background before they are drawn.
void ThvWordCloud::SetBackgroundColor(TColor color, TColor parentColor) {
    backgroundColor_ = ParentColor ? parentColor : color;
    if (OnChange) OnChange();
}

void ThvWordCloud::SetShadow(bool on) {
    shadow_ = on;
    for (auto& w : words_) w->shadow_ = on;
}

void ThvWordCloud::SetCustomColor(const QVector<TColor>& colors) {
    gCustomColors = colors;
}

void ThvWordCloud::ResetCustomColors() {
    gCustomColors.clear();
}

int ThvWordCloud::Coverage() const {
    return RoundEven(100 * coverage_);
}

// The same rounded percentage changes nothing, so a currentCoverage_ that GenerateCloud has
// lowered stays as it is. Values above 100 become 1.0; zero and below become 0.01, since a share
// of 0 would leave no area to size the words for.
void ThvWordCloud::SetCoverage(int percent) {
    if (percent == Coverage()) return;
    if (percent > 100)
        coverage_ = 1.0;
    else if (percent <= 0)
        coverage_ = 0.01;
    else
        coverage_ = percent / 100.0;
    currentCoverage_ = coverage_;
}

// More than a getter: it stores the rectangle and the ellipse's centre and half axes that
// insideShape reads, so it must run after a change of size or margins and before any placing. With
// width 400 and side margins of 10, Left is 10, Right 390, ea_ 190 and ecx_ 200.
TRect ThvWordCloud::GetCanvasDimension() {
    // Margins wider than the canvas can leave Right below Left. GetCanvasWidth gives 0 in that
    // case, and GenerateCloud stops on it.
    TRect r{margins_.Left, margins_.Top, std::max(0, width_ - margins_.Right), std::max(0, height_ - margins_.Bottom)};
    canvasDimension_ = r;
    ea_ = (r.Right - r.Left) / 2.0;
    eb_ = (r.Bottom - r.Top) / 2.0;
    ecx_ = r.Left + ea_;
    ecy_ = r.Top + eb_;
    return r;
}

int ThvWordCloud::GetCanvasWidth() const {
    return std::max(0, width_ - margins_.Left - margins_.Right);
}

int ThvWordCloud::GetCanvasHeight() const {
    return std::max(0, height_ - margins_.Top - margins_.Bottom);
}

// Serves both as the area that the coverage is a share of and as the limit of steps in placeWord.
// An ellipse in 200 by 100 gives 15708 against 20000 for the rectangle.
int ThvWordCloud::GetCanvasArea() const {
    const int w = GetCanvasWidth(), h = GetCanvasHeight();
    if (CloudShape == ThvCloudShape::csEllipse) return RoundEven(w / 2.0 * M_PI * h / 2.0);
    return w * h;
}

// Gives the word's index, or -1 for an empty text or a weight below 1. The index holds only until
// GenerateCloud sorts the words. The same text may be added more than once and makes a word each
// time.
int ThvWordCloud::AddWord(const QString& text, int weight) {
    if (text.isEmpty() || weight <= 0) return -1;
    maxWeight_ = std::max(maxWeight_, weight);
    minWeight_ = std::min(minWeight_, weight);
    auto word = std::make_unique<ThvWord>(*this, text, weight);
    word->font_ = font_;
    word->font_.color = 0;
    word->backgroundColor_ = backgroundColor_;
    word->shadow_ = shadow_;
    word->placeCenter_ = PlaceWordAtCenter;
    word->Size(weight);
    word->Place(GetCanvasDimension(), PlaceWordAtCenter);
    words_.push_back(std::move(word));
    return int(words_.size()) - 1;
}

// Removes only the first word with this text. OnChange is called only when the cloud becomes
// empty; otherwise the remaining words keep their places.
void ThvWordCloud::RemoveWord(const QString& text) {
    // Both may point at the word about to be destroyed, so they are dropped before the erase.
    selected_ = nullptr;
    lastHit_ = nullptr;
    for (auto it = words_.begin(); it != words_.end(); ++it)
        if ((*it)->text_ == text) {
            words_.erase(it);
            break;
        }
    if (words_.empty()) {
        ClearWords();
        if (OnChange) OnChange();
    }
}

void ThvWordCloud::ClearWords() {
    words_.clear();
    selected_ = nullptr;
    lastHit_ = nullptr;
    countVisible_ = 0;
    maxWeight_ = 0;
    // The largest value here and 0 for the maximum let the first AddWord set both limits.
    minWeight_ = std::numeric_limits<int>::max();
}

QString ThvWordCloud::SelectedWord() const {
    return selected_ ? selected_->text_ : QString();
}

// Works in two passes. The first finds for each word the font size at which its box takes its
// share of the target area; the second keeps only the sum of those sizes and deals it out by
// weight. The words must be sorted, heaviest first, because the first one sets the scale for the
// others.
void ThvWordCloud::chooseStartingSizes() {
    const int target = int(std::trunc(GetCanvasArea() * currentCoverage_));
    if (target <= 0) return;
    double total = 0;
    for (auto& w : words_) total += double(w->startingBounds_.Width()) * w->startingBounds_.Height();
    // How many times too large the boxes are. With a total of 50000 and a target of 25000 the
    // ratio is 2, and a box of 600 aims for 300.
    const double ratio = total / target;
    if (ratio == 0) return;
    const int cw = GetCanvasWidth(), ch = GetCanvasHeight();
    // Scale that the first word sets when it has to shrink to fit the canvas; later words are
    // multiplied by it.
    double g = 1;
    for (size_t i = 0; i < words_.size(); ++i) {
        ThvWord& w = *words_[i];
        auto areaOf = [&w] {
            return qint64(w.startingBounds_.Width()) * w.startingBounds_.Height();
        };
        const qint64 own = areaOf();
        const qint64 wordTarget = std::max<qint64>(1, own < 0 ? 1 : RoundEven(double(own) / ratio));
        // Bisection on the font size: if 512 is too large, hi becomes 512 and 256 is tried next.
        // Once lo and hi are neighbours, the halved step lands on a bound already tried and the
        // loop ends.
        int lo = 0, hi = 1024, s = 512;
        for (;;) {
            if (s <= 1) {
                s = 1;
                break;
            }
            if (s == lo || s == hi) break;
            w.Size(s);
            const qint64 a = areaOf();
            if (a == wordTarget) break;
            if (a > wordTarget) {
                const int ns = lo + (s - lo) / 2;
                hi = s;
                s = ns;
            } else {
                const int ns = s + (hi - s) / 2;
                lo = s;
                s = ns;
            }
        }
        // The loop can end with s chosen but not yet applied, so the box is measured again before
        // the single steps compare it.
        w.Size(s);
        // The bisection stops at its bounds; a few single steps settle the size. A glyph-less
        // text never grows, so the climb has a ceiling.
        while (areaOf() < wordTarget && s < 4096) w.Size(++s);
        while (areaOf() > wordTarget && s > 1) w.Size(--s);
        int size = RoundEven(s * g);
        if (size == 0) size = 1;
        w.Size(size);
        // The heaviest word must leave 10 units free in width and height. If that takes it from
        // size 100 to 80, g becomes 0.8 and a later word that came out at 50 gets 40.
        if (i == 0) {
            const int step4 = size;
            while ((w.startingBounds_.Width() + 10 > cw || w.startingBounds_.Height() + 10 > ch) && size > 1)
                w.Size(--size);
            g = double(size) / step4;
        }
        w.OutlineCorrection();
    }
    // Proportional sizes.
    double sumSizes = 0, sumWeights = 0;
    for (auto& w : words_) {
        sumSizes += w->font_.size;
        sumWeights += w->weight_;
    }
    if (sumWeights <= 0) return;
    // Points per unit of weight. Fitted sizes of 50 and 40 for weights 10 and 5 give 90 / 15 = 6,
    // so the words end at 60 and 30: twice the weight, twice the size, with the sum kept apart
    // from rounding.
    const double r = sumSizes / sumWeights;
    for (auto& w : words_) {
        w->Size(std::max(1, RoundUp(w->weight_ * r)));
        w->OutlineCorrection();
    }
}

bool ThvWordCloud::insideShape(const TRect& b) const {
    if (CloudShape == ThvCloudShape::csEllipse) {
        // A flat ellipse holds nothing, and its half axes could not be divided by.
        if (ea_ <= 0 || eb_ <= 0) return false;
        auto in = [this](double x, double y) {
            const double u = (x - ecx_) / ea_, v = (y - ecy_) / eb_;
            return u * u + v * v <= 1.0;
        };
        return in(b.Left, b.Top) && in(b.Right, b.Bottom);
    }
    const TRect& c = canvasDimension_;
    return b.Left >= c.Left && b.Top >= c.Top && b.Right <= c.Right && b.Bottom <= c.Bottom;
}

// True when the box cannot stay here, either because it leaves the shape or because it touches a
// placed word. The word it hit is remembered in lastHit_ for the next step.
bool ThvWordCloud::collides(const TRect& box, const std::vector<ThvWord*>& placed) {
    if (!insideShape(box)) return true;
    // The word hit last is the likeliest to be hit again by the next step.
    if (lastHit_ && touches(box, lastHit_->startingBounds_)) return true;
    for (ThvWord* p : placed)
        if (p != lastHit_ && touches(box, p->startingBounds_)) {
            lastHit_ = p;
            return true;
        }
    return false;
}

// Moves the box step by step along a square spiral from word.bounds_ until collides accepts it. In
// continue mode the direction and segment length left by the previous word go on; otherwise a new
// spiral starts in a random direction. Both boxes are written even when no place was found, so the
// caller must heed the result.
bool ThvWordCloud::placeWord(ThvWord& word, const std::vector<ThvWord*>& placed, bool continueMode, bool clockwise) {
    if (!continueMode) {
        static constexpr int dirs[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const int d = Random(4);
        fx_ = dirs[d][0];
        fy_ = dirs[d][1];
        segLength_ = 1;
        segPassed_ = 0;
    }
    // Taken from bounds_, not startingBounds_, because in continue mode GenerateCloud moves only
    // bounds_ to the previous word's corner.
    TRect box = word.bounds_;
    const TRect start = box;
    const int limit = GetCanvasArea();
    const TRect& c = canvasDimension_;
    // Once the spiral has wound further from its start than the canvas reaches, every later
    // box lies outside the canvas: the search can stop early with the same outcome.
    const int reachX = std::abs(start.Left - c.Left) + std::abs(start.Right - c.Right) + c.Width() + box.Width();
    const int reachY = std::abs(start.Top - c.Top) + std::abs(start.Bottom - c.Bottom) + c.Height() + box.Height();
    bool found = false;
    for (int n = 0; n < limit; ++n) {
        if (!collides(box, placed)) {
            found = true;
            break;
        }
        // One of the two directions is 0, so each step moves the box along one axis only.
        const int sx = stepX_ * fx_, sy = stepY_ * fy_;
        if (clockwise)
            box = {box.Left + sx, box.Top + sy, box.Right + sx, box.Bottom + sy};
        else
            box = {box.Left - sx, box.Top - sy, box.Right - sx, box.Bottom - sy};
        if (++segPassed_ >= segLength_) {
            segPassed_ = 0;
            // A quarter turn: (1,0) becomes (0,1), then (-1,0), then (0,-1). The length grows only
            // when the new direction is horizontal, so from a horizontal start the segments
            // measure 1, 1, 2, 2, 3, 3 steps.
            const int nx = -fy_, ny = fx_;
            fx_ = nx;
            fy_ = ny;
            if (fy_ == 0) ++segLength_;
        }
        // Along a segment of length L the box is at least L/2 - 1 steps from its start in x or y.
        const int wound = segLength_ / 2 - 1;
        if (wound > 0 && qint64(wound) * stepX_ > reachX && qint64(wound) * stepY_ > reachY) break;
    }
    word.startingBounds_ = box;
    word.bounds_ = box;
    // A failed continuation gets one more try with a new spiral, which starts from the box where
    // this one stopped. That call is not in continue mode, so it cannot repeat.
    if (!found && continueMode) return placeWord(word, placed, false, clockwise);
    return found;
}

// True only when each word has found a place. With resetPositions the full coverage is restored
// and the words go back to their starting points; the retry below passes false to keep the lowered
// coverage and the places Reset has just given.
bool ThvWordCloud::GenerateCloud(bool resetPositions) {
    GetCanvasDimension();
    if (words_.empty() || GetCanvasWidth() == 0 || GetCanvasHeight() == 0) return false;
    cancel_ = false;
    // The sizing, the weight limits read from front and back, and the order of placing all need
    // the heaviest word first. Words of equal weight keep their order.
    std::stable_sort(words_.begin(), words_.end(),
                     [](const auto& a, const auto& b) { return a->weight_ > b->weight_; });
    if (resetPositions) currentCoverage_ = coverage_;
    // The spiral's step is about 1/150 of the canvas: 600 wide gives 4, and a canvas under 150
    // wide still gives 1.
    stepX_ = std::max(1, RoundEven(GetCanvasWidth() / 150.0));
    stepY_ = std::max(1, RoundEven(GetCanvasHeight() / 150.0));
    selected_ = nullptr;
    // A word remembered from the last run is not yet placed in this one and would wrongly block
    // positions.
    lastHit_ = nullptr;
    const TRect area = GetCanvasDimension();
    startingCanvasRect_ = area;
    // Read before the loop, which overwrites the weights. With a first weight of 4096 the factor
    // is a quarter, so 4096 becomes 1024 and 100 becomes 25; the scaled weights stay in the words.
    const int first = words_.front()->weight_;
    for (auto& w : words_) {
        if (first > 1024) w->weight_ = RoundUp(w->weight_ * 1024.0 / first);
        w->font_ = font_;
        w->font_.color = 0;
        w->Size(w->weight_);
    }
    minWeight_ = words_.back()->weight_;
    maxWeight_ = words_.front()->weight_;
    chooseStartingSizes();
    for (auto& w : words_) {
        w->visible_ = false;
        w->selected_ = false;
        if (resetPositions) w->Place(area, PlaceWordAtCenter);
    }
    std::vector<ThvWord*> placed;
    segLength_ = 1;
    segPassed_ = 0;
    // Restarting here makes the draws for the spirals independent of how many the placing above
    // has used.
    reseed();
    freshSpirals_.clear();
    const int count = int(words_.size());
    for (int i = 0; i < count; ++i) {
        if (cancel_) break;
        // cancel_ is looked at before each word, so a cancel during this call still lets the
        // current word be placed. The third of eight words reports 38.
        if (OnProgress) OnProgress(RoundEven((i + 1) * 100.0 / count), cancel_);
        ThvWord& w = *words_[size_t(i)];
        bool clockwise = Direction == ThvWordDirection::wdClockWise ||
                         (Direction == ThvWordDirection::wdAlternate && Random(2) == 0);
        bool continueMode = false;
        if (PlaceWordAtCenter && ContinueFromLastWord) {
            clockwise = true;
            // The first words and each one that follows a full group of eight start a spiral of
            // their own. With 40 words, 0 to 4 start afresh, 5 to 7 continue, 8 starts afresh and
            // 9 to 15 continue.
            if (i > count / 10 && !placed.empty() && placed.size() % 8 != 0) {
                const TRect& prev = placed.back()->startingBounds_;
                const int bw = w.bounds_.Width(), bh = w.bounds_.Height();
                w.bounds_ = {prev.Left, prev.Top, prev.Left + bw, prev.Top + bh};
                continueMode = true;
            }
        }
        if (!continueMode) freshSpirals_.push_back(i);
        // The first word without a place ends the run, and the lighter ones after it stay
        // invisible.
        if (!placeWord(w, placed, continueMode, clockwise)) break;
        placed.push_back(&w);
        w.visible_ = true;
    }
    countVisible_ = int(placed.size());
    const bool all = countVisible_ == count;
    if (!all && AutoResizeCoverage && !cancel_) {
        // Takes five points off the share and tries again, from 0.50 to 0.45 and so on. Only
        // currentCoverage_ changes, so the next run with resetPositions starts from the full
        // coverage_.
        currentCoverage_ -= 0.05;
        // Repeated subtraction may leave a tiny remainder instead of 0, hence the small bound.
        // When it is reached, the words placed so far are kept.
        if (currentCoverage_ > 1e-6) {
            for (auto& w : words_) w->Reset(area);
            // The inner run calls OnChange itself, so this one returns without calling it again.
            return GenerateCloud(false);
        }
    }
    if (OnChange) OnChange();
    return all;
}

// Does not lay the words out again; an existing cloud is only rescaled. Negative sizes count as 0.
void ThvWordCloud::SetSize(int width, int height) {
    const int oldW = width_, oldH = height_;
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    if ((oldW != width_ || oldH != height_) && !words_.empty()) fitToSize(oldW, oldH);
}

// Reckons from the canvas and boxes of the last layout, not from the last resize, so rounding
// errors do not add up over many resizes. The old size passed in is not used.
void ThvWordCloud::fitToSize(int, int) {
    const TRect nr = GetCanvasDimension();
    stepX_ = std::max(1, RoundEven(GetCanvasWidth() / 150.0));
    stepY_ = std::max(1, RoundEven(GetCanvasHeight() / 150.0));
    const TRect& lr = startingCanvasRect_;
    if (lr.Width() <= 0 || lr.Height() <= 0) return;
    // The smaller ratio keeps the proportions, and the rest is split evenly. From 400 by 200 to
    // 600 by 400, s is 1.5 and the cloud 600 by 300, so it moves down by 50.
    const double s = std::min(double(nr.Width()) / lr.Width(), double(nr.Height()) / lr.Height());
    const int sw = RoundEven(lr.Width() * s), shh = RoundEven(lr.Height() * s);
    const int left = lr.Left + HalfUp(nr.Width() - sw), top = lr.Top + HalfUp(nr.Height() - shh);
    for (auto& w : words_) {
        const TRect& b = w->startingBounds_;
        // Growth on each side: a box 40 wide at s = 1.5 gets 10 left and right and becomes 60.
        const int gx = RoundUp((b.Width() * s - b.Width()) / 2), gy = RoundUp((b.Height() * s - b.Height()) / 2);
        const int nw = b.Width() + 2 * gx, nh = b.Height() + 2 * gy;
        const int nl = left + RoundEven(sw * double(b.Left - margins_.Left) / lr.Width());
        const int nt = top + RoundEven(shh * double(b.Top - margins_.Top) / lr.Height());
        // startingBounds_ stays untouched as the base for the next resize.
        w->bounds_ = {nl, nt, nl + nw, nt + nh};
    }
    if (OnChange) OnChange();
}

// ---------------------------------------------------------------------------------------------
// Colours, drawing, output

void ThvWordCloud::ColorWords() {
    const QVector<TColor> colors = UsePalette ? PaletteColors(palette_) : QVector<TColor>();
    if (!UsePalette) gradient_.Generate();
    for (size_t i = 0; i < words_.size(); ++i) {
        ThvWord& w = *words_[i];
        w.backgroundColor_ = backgroundColor_;
        if (UsePalette) {
            // The palette starts over when there are more words than colours.
            w.textColor_ = colors[qsizetype(i % size_t(colors.size()))];
        } else {
            // When all weights are equal there is no range to divide by, and the words get the
            // last entry, the end colour.
            int p = 100;
            if (maxWeight_ != minWeight_)
                p = RoundEven(100.0 * (w.weight_ - minWeight_) / double(maxWeight_ - minWeight_));
            // The lightest word comes out at 0, but the table starts at 1. With weights from 1 to
            // 11, a weight of 6 gives entry 50.
            w.textColor_ = gradient_.Entry(std::clamp(p, 1, 100));
        }
    }
}

void ThvWordCloud::ClearCanvas(QPainter& painter, const QRect& clip) const {
    painter.fillRect(clip, kv::chart::ToQColor(backgroundColor_));
}

// Sets the colours on each drawing, so changes to the palette, gradient or background show without
// a new layout.
void ThvWordCloud::DrawWords(QPainter& painter) {
    ClearCanvas(painter, QRect(0, 0, width_, height_));
    ColorWords();
    for (auto& w : words_)
        if (w->visible_) painter.drawImage(w->bounds_.Left, w->bounds_.Top, w->Render());
}

QImage ThvWordCloud::SaveToBitmap() {
    QImage img = newImage(width_, height_);
    img.fill(kv::chart::ToQColor(backgroundColor_));
    QPainter p(&img);
    DrawWords(p);
    return img;
}

// The words enter the SVG as pictures, not as text, because DrawWords paints what Render returns.
QByteArray ThvWordCloud::SaveToMetafile() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator gen;
    gen.setOutputDevice(&buffer);
    gen.setSize(QSize(width_, height_));
    gen.setViewBox(QRect(0, 0, width_, height_));
    gen.setResolution(96);
    {
        // The painter must end before the bytes are returned, since the generator completes the
        // document only then.
        QPainter p(&gen);
        DrawWords(p);
    }
    return bytes;
}

QByteArray ThvWordCloud::SaveToStream() const {
    QByteArray bytes;
    QXmlStreamWriter x(&bytes);
    x.setAutoFormatting(true);
    x.writeStartDocument();
    x.writeStartElement(QStringLiteral("WordCloud"));
    x.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    x.writeTextElement(QStringLiteral("BackgroundColor"), QString::number(backgroundColor_));
    // The coverage asked for, not the lower one the last run may have ended with.
    x.writeTextElement(QStringLiteral("Coverage"), QString::number(float(coverage_), 'g', 6));
    x.writeTextElement(QStringLiteral("Shadow"), shadow_ ? QStringLiteral("true") : QStringLiteral("false"));
    if (UsePalette) {
        x.writeTextElement(QStringLiteral("Palette"), QString::number(palette_));
    } else {
        x.writeStartElement(QStringLiteral("Gradient"));
        x.writeTextElement(QStringLiteral("StartColor"), QString::number(gradient_.StartColor));
        x.writeTextElement(QStringLiteral("MiddleColor"), QString::number(gradient_.MiddleColor));
        x.writeTextElement(QStringLiteral("EndColor"), QString::number(gradient_.EndColor));
        x.writeEndElement();
    }
    // The styles are added up as bits: bold and underlined gives 5.
    const int style = (font_.bold ? 1 : 0) | (font_.italic ? 2 : 0) | (font_.underline ? 4 : 0) | (font_.strikeOut ? 8 : 0);
    // Character set 1 is the platform's default set.
    x.writeTextElement(QStringLiteral("Font"), QStringLiteral("%1,1,%2,%3,%4")
                                                   .arg(font_.name)
                                                   .arg(font_.color)
                                                   .arg(font_.size)
                                                   .arg(style));
    // The canvas of the last layout. The words' StartingBounds below refer to it, so a later
    // resize does not change either.
    x.writeTextElement(QStringLiteral("StartingBounds"), rectText(startingCanvasRect_));
    x.writeStartElement(QStringLiteral("Words"));
    // Words that found no place are written too. TextColor is the one given at the last drawing.
    for (const auto& w : words_) {
        x.writeStartElement(QStringLiteral("Word"));
        x.writeTextElement(QStringLiteral("Text"), w->text_);
        x.writeTextElement(QStringLiteral("TextColor"), QString::number(w->textColor_));
        x.writeTextElement(QStringLiteral("Weight"), QString::number(w->weight_));
        x.writeTextElement(QStringLiteral("FontSize"), QString::number(w->font_.size));
        x.writeTextElement(QStringLiteral("StartingBounds"), rectText(w->startingBounds_));
        x.writeEndElement();
    }
    x.writeEndElement();
    x.writeEndElement();
    x.writeEndDocument();
    return bytes;
}

// Selects the word at the point and gives its index in the sorted order, or -1. The edges belong
// to the box.
int ThvWordCloud::ClickAt(int x, int y, bool selectable) {
    selected_ = nullptr;
    int index = -1;
    if (!selectable) return -1;
    for (size_t i = 0; i < words_.size(); ++i) {
        ThvWord& w = *words_[i];
        const TRect& b = w.bounds_;
        const bool hit = w.visible_ && x >= b.Left && x <= b.Right && y >= b.Top && y <= b.Bottom;
        w.selected_ = false;
        if (hit) {
            // Rescaled boxes may overlap. The last hit wins, so an earlier one of the same click
            // is taken back.
            if (selected_) selected_->selected_ = false;
            w.selected_ = true;
            selected_ = &w;
            index = int(i);
        }
    }
    if (OnChange) OnChange();
    return index;
}

}  // namespace hvWordCloud
