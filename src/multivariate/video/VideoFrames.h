#pragma once

// The frames of a recorded map animation and what the "Edit Video" dialog decides about them
// without a window: the delay list, the playing order, the caption placement and the compressor
// codes. A recording may hold thousands of full-size frames, so the store keeps each one
// compressed in a temporary file and holds only offsets in memory.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

class QTemporaryFile;

namespace Video {

// The frames of one recording, in capture order.
class TFrameStore {
public:
    static constexpr int kMaxFrames = 3000;
    // folder: where the temporary file goes (the system's temporary folder when empty).
    explicit TFrameStore(const QString& folder = {}, int maxFrames = kMaxFrames);
    ~TFrameStore();
    TFrameStore(const TFrameStore&) = delete;
    TFrameStore& operator=(const TFrameStore&) = delete;

    // False, keeping nothing, for a null image or when the store is full.
    bool add(const QImage& image);
    // Replaces a stored frame (captions drawn into it); false when it cannot be written.
    bool replace(int index, const QImage& image);
    // Frame index (0-based) as stored; a null image when it cannot be read back.
    QImage frame(int index) const;
    QSize frameSize(int index) const;
    int count() const { return int(entries_.size()); }
    int maxFrames() const { return maxFrames_; }
    void clear();

private:
    struct Entry {
        qint64 offset = 0;
        qint64 length = 0;
        int width = 0, height = 0;
    };
    bool write(const QImage& image, Entry& entry);

    QString folder_;
    int maxFrames_;
    std::unique_ptr<QTemporaryFile> file_;
    std::vector<Entry> entries_;
};

// The frame delays of the dialog, in list order ("1/20" ... "3"); the default is "1/10".
const QStringList& DelayItems();
// Seconds of a delay item; 0.1 for an unknown one.
double DelaySeconds(const QString& item);

// The AVI frame rate and how often each frame is repeated for a delay item.
struct AviTiming {
    int rate = 10;
    int repeat = 1;
};
AviTiming AviTimingOf(const QString& item);
// Hundredths of a second between GIF frames: round(d x 1000) div 10.
int GifDelay(double seconds);
// Whole seconds before a slide advances: 1 below a second, else round(d).
int SlideAdvanceSeconds(double seconds);

// The frames played, as 0-based indices: 1..n, and with returnToStart back to 1 (2n - 1 steps).
std::vector<int> PlayingOrder(int n, bool returnToStart);

// Caption positions in the order of the dialog's list ("Top Left" ... "Bottom Right").
const QStringList& CaptionPositions();
struct CaptionStyle {
    QFont font;
    int position = 1;  // "Top Center"
    bool background = false;
    QColor backgroundColor = Qt::white;
    QColor textColor = Qt::black;
};
// Where a caption of text width tw and text height th is written on a frame of w x h.
QPoint CaptionPoint(int position, int w, int h, int tw, int th);
// Draws " caption " on the image at the style's position.
void DrawCaption(QImage& image, const QString& caption, const CaptionStyle& style);
// The font as the dialog's panel shows it: "name size styles", styles joined by "|".
QString FontText(const QFont& font);

// Four-character codes as AVI files carry them (first character in the low byte).
QString FourCCText(std::uint32_t code);
std::uint32_t FourCCCode(const QString& text);
// A code without any upper-case letter has its letters a to z upper-cased; others stay.
std::uint32_t UpperCasedFourCC(std::uint32_t code);

}  // namespace Video
