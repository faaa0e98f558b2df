#pragma once

// An AVI video written frame by frame. The first frame fixes the size; later frames of another
// size are scaled to it. A compressor code of 0 writes uncompressed BGR frames; any other code
// picks the installed encoder that AVI files know by that code. Once a step fails the writer keeps
// its message and refuses every later frame.

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Video {

class TAviFromBitmaps {
public:
    static QString succeeded() { return QStringLiteral("Method Succeeded"); }

    TAviFromBitmaps(const QString& fileName, std::uint32_t fourCC, int rate, int scale);
    ~TAviFromBitmaps();
    TAviFromBitmaps(const TAviFromBitmaps&) = delete;
    TAviFromBitmaps& operator=(const TAviFromBitmaps&) = delete;

    // False when the frame could not be written (or an earlier step failed).
    bool AppendNewFrame(const QImage& frame);
    // Flushes the encoder and closes the file; the message tells whether all went well.
    bool Finish();
    QString GetLastErrorMessage() const { return message_; }
    int framesWritten() const;

private:
    struct State;
    bool initMovieCreation(int width, int height);
    bool appendFrame(const QImage& frame);
    void setErrorMessage(const QString& message);
    void releaseMemory();

    QString fileName_;
    std::uint32_t fourCC_;
    int rate_, scale_;
    int selector_ = 1;  // 0 refuse, 1 first frame, 2 further frames
    QString message_;
    std::unique_ptr<State> s_;
};

// The installed video compressors an AVI file can name: description and four-character code,
// sorted by description, without duplicates and without the Microsoft Video 1, RLE and raw YUV
// codes.
std::vector<std::pair<QString, std::uint32_t>> InstalledCompressors();

}  // namespace Video
