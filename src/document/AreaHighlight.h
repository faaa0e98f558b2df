#pragma once

// Making coded areas of a picture stand out: the pixels inside (or outside) the areas lightened,
// darkened or turned grey, and frames or contours drawn around the areas in their codes'
// colours or in one colour. The image viewer hands over the visible areas at every redraw and
// asks for a painting only when the areas or the settings changed, since it visits every pixel.

#include <QImage>
#include <QString>
#include <QVector>

#include "core/KMiscColors.h"

namespace GRHighlightFrm {

// One visible area coding in picture pixels, normalised (left <= right, top <= bottom).
struct Area {
    int left = 0, right = 0, top = 0, bottom = 0;
    KMisc::TColor color = 0;
    QString code;
};

// The areas of one painting with their bounding box.
class AreaList {
public:
    // Normalises the corners.
    void AddArea(int x1, int y1, int x2, int y2, KMisc::TColor color, const QString& code);
    void ClearAreas();
    const QVector<Area>& areas() const { return areas_; }
    // Borders included; the bounding box is tested first.
    bool InArea(int x, int y) const;
    bool InCodeArea(int x, int y, const QString& code) const;

private:
    QVector<Area> areas_;
    // Starts at 32000, 0, 32000, 0 as an empty box does.
    int minLeft_ = 32000, maxRight_ = 0, minTop_ = 32000, maxBottom_ = 0;
};

enum class Effect { None, Brightness, Grayscale };
enum class Framing { None, Frame, Contour, CodeContour };

// The dialog's settings, with their defaults.
struct HighlightSettings {
    bool on = true;
    bool darker = false;
    int level = 50;  // track bar, 0 to 100
    Effect effect = Effect::Grayscale;
    bool outside = true;
    Framing framing = Framing::CodeContour;
    int penSize = 2;  // 1 to 5
    bool codeColor = true;
    KMisc::TColor penColor = KMisc::RGBColor(255, 255, 0);
};

// level / 100, plus 1 with "Darker": Lighter gives 0 to 1, Darker 1 to 2.
double Factor(const HighlightSettings& s);

// Below 1 each channel moves towards white by Factor; from 1 on towards black by Factor - 1.
// Rounding halves to even.
void RGBAdjustBrightness(quint8& r, quint8& g, quint8& b, double factor);
// The grey of 0.3 R + 0.6 G + 0.1 B, then moved as RGBAdjustBrightness moves a channel.
void RGBColorToLightScale(quint8& r, quint8& g, quint8& b, double factor);

// Repaints the picture by the settings and the areas (effects first, then frames or contours).
void UpdateImage(QImage& image, const HighlightSettings& s, const AreaList& areas);

}  // namespace GRHighlightFrm
