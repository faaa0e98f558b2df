/*
 * Collects rectangles with AddArea and paints them into a picture with UpdateImage. Painting works
 * on a 32-bit copy that replaces the caller's image at the end. The effect pass comes first and
 * asks InArea for each pixel; the framing pass follows, so that the effect does not alter the
 * frame colours. Factor packs direction and strength of the brightness change into one number,
 * which the colour functions take apart again.
 */
#include "document/AreaHighlight.h"

#include <algorithm>
#include <cmath>

namespace GRHighlightFrm {

namespace {

int roundEven(double v) {
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4, where std::round would give 3 and
    // 4.
    return static_cast<int>(std::nearbyint(v));
}

quint8 moved(int c, double factor) {
    // Channel 100 with factor 0.5 gains half of the 155 left to white: 77.5 rounds to 78, giving
    // 178. With factor 1.5 the line below halves it to 50.
    if (factor < 1) return static_cast<quint8>(std::clamp(c + roundEven(factor * (255 - c)), 0, 255));
    return static_cast<quint8>(std::clamp(roundEven(c * (2 - factor)), 0, 255));
}

QRgb qrgbOf(KMisc::TColor c) {
    return qRgb(KMisc::RedOf(c), KMisc::GreenOf(c), KMisc::BlueOf(c));
}

}  // namespace

void AreaList::AddArea(int x1, int y1, int x2, int y2, KMisc::TColor color, const QString& code) {
    Area a;
    a.left = std::min(x1, x2);
    a.right = std::max(x1, x2);
    a.top = std::min(y1, y2);
    a.bottom = std::max(y1, y2);
    a.color = color;
    a.code = code;
    areas_.append(a);
    // The box can only widen here, so it covers each area added since the last clearing, which the
    // early exit of InArea relies on.
    minLeft_ = std::min(minLeft_, a.left);
    maxRight_ = std::max(maxRight_, a.right);
    minTop_ = std::min(minTop_, a.top);
    maxBottom_ = std::max(maxBottom_, a.bottom);
}

void AreaList::ClearAreas() {
    areas_.clear();
    // With the left limit above the right one, every x fails one of the box tests, so an empty
    // list contains no point.
    minLeft_ = minTop_ = 32000;
    maxRight_ = maxBottom_ = 0;
}

bool AreaList::InArea(int x, int y) const {
    if (x < minLeft_ || x > maxRight_ || y < minTop_ || y > maxBottom_) return false;
    for (const Area& a : areas_)
        if (x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
    return false;
}

bool AreaList::InCodeArea(int x, int y, const QString& code) const {
    for (const Area& a : areas_)
        if (a.code == code && x >= a.left && x <= a.right && y >= a.top && y <= a.bottom) return true;
    return false;
}

double Factor(const HighlightSettings& s) {
    return s.level / 100.0 + (s.darker ? 1.0 : 0.0);
}

void RGBAdjustBrightness(quint8& r, quint8& g, quint8& b, double factor) {
    r = moved(r, factor);
    g = moved(g, factor);
    b = moved(b, factor);
}

void RGBColorToLightScale(quint8& r, quint8& g, quint8& b, double factor) {
    // The weights add up to 1, so white stays 255. For 200, 100, 50 the grey is 60 + 60 + 5 = 125,
    // and factor 0.5 then lifts it to 190.
    const int grey = std::clamp(roundEven(0.3 * r + 0.6 * g + 0.1 * b), 0, 255);
    r = g = b = moved(grey, factor);
}

void UpdateImage(QImage& image, const HighlightSettings& s, const AreaList& areas) {
    if (image.isNull()) return;
    // This format stores a pixel as one QRgb, which the cast of the scan line below depends on.
    QImage work = image.convertToFormat(QImage::Format_RGB32);
    const double factor = Factor(s);
    if (s.effect != Effect::None) {
        for (int y = 0; y < work.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(work.scanLine(y));
            for (int x = 0; x < work.width(); ++x) {
                // With outside set, pixels inside an area are skipped; without it, those outside
                // are.
                if (areas.InArea(x, y) == s.outside) continue;
                quint8 r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
                if (s.effect == Effect::Grayscale)
                    RGBColorToLightScale(r, g, b, factor);
                else
                    RGBAdjustBrightness(r, g, b, factor);
                line[x] = qRgb(r, g, b);
            }
        }
    }
    const int size = std::clamp(s.penSize, 1, 5);
    auto set = [&work](int x, int y, QRgb c) {
        // Rings around an area at the picture's edge reach beyond it, where setPixel has no valid
        // pixel.
        if (x >= 0 && y >= 0 && x < work.width() && y < work.height()) work.setPixel(x, y, c);
    };
    // Frames and contours lie at distances 1 .. size outside the area on all four sides alike.
    if (s.framing == Framing::Frame) {
        for (const Area& a : areas.areas()) {
            const QRgb c = qrgbOf(s.codeColor ? a.color : s.penColor);
            for (int h = 1; h <= size; ++h) {
                // Running h past both ends closes the corners. An area from 10 to 20 with size 2
                // gets columns 9 and 8 on the left, 21 and 22 on the right.
                for (int x = a.left - h; x <= a.right + h; ++x) {
                    set(x, a.top - h, c);
                    set(x, a.bottom + h, c);
                }
                for (int y = a.top - h; y <= a.bottom + h; ++y) {
                    set(a.left - h, y, c);
                    set(a.right + h, y, c);
                }
            }
        }
    } else if (s.framing == Framing::Contour || s.framing == Framing::CodeContour) {
        const bool byCode = s.framing == Framing::CodeContour;
        for (const Area& a : areas.areas()) {
            const QRgb c = qrgbOf(s.codeColor ? a.color : s.penColor);
            // Contour points that fall inside an area are left out, so overlapping areas share one
            // outline. By code, just areas of the same code suppress points, and outlines of
            // different codes may cross.
            auto inside = [&](int x, int y) { return byCode ? areas.InCodeArea(x, y, a.code) : areas.InArea(x, y); };
            for (int o = 1; o <= size; ++o) {
                for (int x = a.left - o; x <= a.right + o; ++x) {
                    if (!inside(x, a.top - o)) set(x, a.top - o, c);
                    if (!inside(x, a.bottom + o)) set(x, a.bottom + o, c);
                }
                for (int y = a.top - o; y <= a.bottom + o; ++y) {
                    if (!inside(a.left - o, y)) set(a.left - o, y, c);
                    if (!inside(a.right + o, y)) set(a.right + o, y, c);
                }
            }
        }
    }
    image = work;
}

}  // namespace GRHighlightFrm
