#pragma once

// The word cloud: weighted words sized by weight and laid out one after another, heaviest first,
// from the centre (or a random point) of the drawing area along a square spiral until each finds
// a free place inside an ellipse or a rectangle. The cloud is headless: the window that shows it
// gives it its size, forwards paints and clicks, and repaints when asked. Text is measured and
// drawn at 96 dots per inch so that a layout is the same on every screen; with a fixed seed
// (SetRandomSeed) the layout is the same on every run.
//
// Colours are platform colour values, red in the low byte (kv::chart::TColor).

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QString>
#include <QVector>

#include <algorithm>
#include <array>
#include <limits>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "platform/chart/Chart.h"

class QPainter;

namespace hvWordCloud {

using kv::chart::TColor;

enum class ThvCloudShape { csRectangle, csEllipse };
enum class ThvWordDirection { wdAlternate, wdClockWise, wdAntiClockWise };

// Palette values 0 to 21; a value outside colours like cpExcel.
enum ThvColorPalette : int {
    cpExcel = 0, cpVictorian, cpPastels, cpSolid, cpClassic, cpWeb, cpModern, cpRainbow, cpWindowsXP,
    cpMacOS, cpWindowsVista, cpGrayScale, cpOpera, cpWarm, cpCool, cpOnBlack, cpMetro, cpiOS, cpAndroid,
    cpLookout, cpSeawash, cpCustom
};

// The colours of a palette in order; for cpCustom the program-wide custom colours (or, when
// none were ever set, the colours of cpExcel, so that a custom palette never leaves words
// without a colour).
QVector<TColor> PaletteColors(int palette);

// Rounding of this unit: halves to even (round), n/2 rounded up (half-up), and integer part plus
// one from a fraction of .5 (round-up).
int RoundEven(double x);
int HalfUp(int n);
int RoundUp(double x);

// mix(c1, c2, p): each of red, green and blue as round((c1 × (100 − p) + c2 × p) / 100).
TColor MixColors(TColor c1, TColor c2, int percent);

// The shadow offset of a word drawn at a font size.
int ShadowOffset(int fontSize);

struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

class ThvGradient {
public:
    TColor StartColor = 0x808080;
    TColor MiddleColor = kv::chart::clNone;
    TColor EndColor = 0;
    // Entries 1 to 100 of the generated table.
    void Generate();
    TColor Entry(int k) const { return table_[std::clamp(k, 1, 100) - 1]; }
    bool operator==(const ThvGradient& o) const {
        return StartColor == o.StartColor && MiddleColor == o.MiddleColor && EndColor == o.EndColor;
    }

private:
    std::array<TColor, 100> table_{};
};

struct ThvMargins {
    int Left = 10, Top = 10, Right = 10, Bottom = 10;
};

class ThvWordCloud;

class ThvWord {
public:
    ThvWord(ThvWordCloud& parent, const QString& text, int weight);

    const QString& Text() const { return text_; }
    int Weight() const { return weight_; }
    int FontSize() const { return font_.size; }
    TColor TextColor() const { return textColor_; }
    const TRect& StartingBoundsRect() const { return startingBounds_; }
    const TRect& BoundsRect() const { return bounds_; }
    bool Visible() const { return visible_; }
    bool Selected() const { return selected_; }
    double ShadowSize() const { return shadowSize_; }

    // Sizing step 1: the font size and the box measured at it.
    void Size(int fontSize);
    // Sizing step 2: widen the box to the glyph outlines.
    void OutlineCorrection();
    // Sizing step 3: the box at the centre of, or at a random point in, the drawing rectangle.
    void Place(const TRect& area, bool atCenter);
    // Sizing step 4.
    void Reset(const TRect& area);
    // The word's own picture at the size of its drawing box.
    QImage Render() const;

private:
    friend class ThvWordCloud;
    QFont qfont() const;

    ThvWordCloud* parent_;
    QString text_;
    int weight_;
    TColor textColor_ = 0;
    TColor backgroundColor_ = kv::chart::clWhite;
    kv::chart::TChartFont font_;
    TRect startingBounds_;
    TRect bounds_;
    bool shadow_ = true;
    double shadowSize_ = 1.0;
    bool selected_ = false;
    bool visible_ = false;
    bool placeCenter_ = true;
};

class ThvWordCloud {
public:
    ThvWordCloud();
    ~ThvWordCloud();
    ThvWordCloud(const ThvWordCloud&) = delete;
    ThvWordCloud& operator=(const ThvWordCloud&) = delete;

    // --- Properties ---
    bool AutoResizeCoverage = true;
    ThvCloudShape CloudShape = ThvCloudShape::csRectangle;
    bool ContinueFromLastWord = true;
    ThvWordDirection Direction = ThvWordDirection::wdAlternate;
    bool PlaceWordAtCenter = true;
    bool UsePalette = false;
    bool ParentColor = false;

    TColor BackgroundColor() const { return backgroundColor_; }
    // With ParentColor set the parent's colour is taken instead of the value given.
    void SetBackgroundColor(TColor color, TColor parentColor = kv::chart::clWhite);
    int Palette() const { return palette_; }
    void SetPalette(int palette) { palette_ = palette; }
    void SetUsePalette(bool on) { UsePalette = on; }
    const ThvGradient& Gradient() const { return gradient_; }
    void SetGradient(const ThvGradient& g) {
        gradient_.StartColor = g.StartColor;
        gradient_.MiddleColor = g.MiddleColor;
        gradient_.EndColor = g.EndColor;
    }
    const ThvMargins& Margins() const { return margins_; }
    void SetMargins(const ThvMargins& m) { margins_ = m; }
    const kv::chart::TChartFont& Font() const { return font_; }
    void SetFont(const kv::chart::TChartFont& f) { font_ = f; }
    bool Shadow() const { return shadow_; }
    void SetShadow(bool on);
    // Program-wide colours of cpCustom.
    static void SetCustomColor(const QVector<TColor>& colors);
    static void ResetCustomColors();

    int Coverage() const;
    void SetCoverage(int percent);
    double CoverageFraction() const { return coverage_; }
    double CurrentCoverage() const { return currentCoverage_; }

    // The control's size; a change while words are held fits the last layout to it.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetSize(int width, int height);

    // --- Words ---
    int AddWord(const QString& text, int weight);
    void RemoveWord(const QString& text);
    void ClearWords();
    int Count() const { return int(words_.size()); }
    const ThvWord& Word(int i) const { return *words_[size_t(i)]; }
    int CountVisibleWords() const { return countVisible_; }
    int MaxWeight() const { return maxWeight_; }
    int MinWeight() const { return minWeight_; }
    // The selected word's text; empty when none.
    QString SelectedWord() const;
    const ThvWord* SelectedWordPtr() const { return selected_; }

    // --- Layout ---
    bool GenerateCloud(bool resetPositions);
    TRect GetCanvasDimension();
    int GetCanvasWidth() const;
    int GetCanvasHeight() const;
    int GetCanvasArea() const;
    const TRect& StartingCanvasRect() const { return startingCanvasRect_; }
    int StepX() const { return stepX_; }
    int StepY() const { return stepY_; }
    // A fixed seed for every re-seeding of the random generator; none re-seeds from the clock.
    void SetRandomSeed(std::optional<quint32> seed) { seed_ = seed; }
    // Words each layout started on a new spiral from its start point (for inspection).
    const std::vector<int>& FreshSpiralWords() const { return freshSpirals_; }
    // Percent done; setting cancel stops the layout.
    std::function<void(int percent, bool& cancel)> OnProgress;
    // The cloud's picture changed (new layout, colours); the window repaints.
    std::function<void()> OnChange;

    // --- Colours, drawing, output ---
    // Colours every word (palette or gradient), as before every drawing.
    void ColorWords();
    void ClearCanvas(QPainter& painter, const QRect& clip) const;
    // Draws the placed words at the control's size on a painter.
    void DrawWords(QPainter& painter);
    QImage SaveToBitmap();
    // The vector picture (SVG) of the cloud, each word recorded as a bitmap.
    QByteArray SaveToMetafile();
    // The cloud as an XML document ("WordCloud" version "1.0").
    QByteArray SaveToStream() const;
    // A press at (x, y): the last placed word whose box holds the point becomes selected; the
    // index of the selected word or -1. Nothing is selected when selectable is false (no click
    // handler).
    int ClickAt(int x, int y, bool selectable = true);

    // Random integer in [0, range).
    int Random(int range);

private:
    friend class ThvWord;
    void reseed();
    void fitToSize(int oldWidth, int oldHeight);
    void chooseStartingSizes();
    bool placeWord(ThvWord& word, const std::vector<ThvWord*>& placed, bool continueMode, bool clockwise);
    bool collides(const TRect& box, const std::vector<ThvWord*>& placed);
    bool insideShape(const TRect& box) const;

    std::vector<std::unique_ptr<ThvWord>> words_;
    TColor backgroundColor_ = kv::chart::clWhite;
    int palette_ = cpExcel;
    ThvGradient gradient_;
    ThvMargins margins_;
    kv::chart::TChartFont font_;
    bool shadow_ = true;
    double coverage_ = 0.6;
    double currentCoverage_ = 0.6;
    int maxWeight_ = 0;
    int minWeight_ = std::numeric_limits<int>::max();
    int width_ = 0, height_ = 0;
    TRect canvasDimension_;
    TRect startingCanvasRect_;
    int stepX_ = 1, stepY_ = 1;
    int segLength_ = 1, segPassed_ = 0, fx_ = 1, fy_ = 0;
    ThvWord* selected_ = nullptr;
    int countVisible_ = 0;
    bool cancel_ = false;
    ThvWord* lastHit_ = nullptr;
    std::vector<int> freshSpirals_;
    std::optional<quint32> seed_;
    std::mt19937 rng_;
    // The ellipse of the drawing rectangle last computed.
    double ea_ = 0, eb_ = 0, ecx_ = 0, ecy_ = 0;
};

}  // namespace hvWordCloud
