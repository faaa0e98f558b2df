// The recorded frames and the three saved forms: the store that keeps frames compressed on disk,
// the timing tables, the caption places, and the AVI, GIF and presentation files as ffprobe,
// ImageMagick and LibreOffice read them.

#include "multivariate/video/AviFromBitmaps.h"
#include "multivariate/video/VideoFrames.h"
#include "multivariate/video/VideoWriters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace video_writers_test {

namespace {

using namespace Video;

// A frame that differs from its neighbours: a dot moving across a white chart.
QImage TestFrame(int k, int w = 64, int h = 48) {
    // The square moves 7 pixels a frame and wraps at w - 6, so it stays inside the picture: at
    // width 64, frame 9 starts at 63 % 58 = 5. The lower limit of 1 keeps the modulus valid for
    // pictures of 6 pixels or less, where the square stays at the left edge.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::red);
    p.drawLine(0, h / 2, w - 1, h / 2);
    p.fillRect(QRect((k * 7) % std::max(w - 6, 1), h / 3, 6, 6), QColor(0, 0, 160));
    return img;
}

// The output of a peer program; an empty list after a reported failure.
QString RunPeer(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    // ADD_FAILURE marks the test as failed but lets it run on, so callers get an empty string and
    // need no check of their own.
    const QString exe = QStandardPaths::findExecutable(program);
    if (exe.isEmpty()) {
        ADD_FAILURE() << program.toStdString() << " is missing: its package is in deps/debian-packages.txt";
        return {};
    }
    QProcess p;
    p.start(exe, args);
    // The arguments go to the program without a shell, so paths need no quoting. A program that
    // does not start, runs out of time, crashes or returns a non-zero code ends up here.
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

SaveRequest Request(const QString& file, int n, const QString& delay, bool returnToStart, int w = 64, int h = 48) {
    SaveRequest r;
    r.frameCount = n;
    // The size is captured by value because the callback is called after this function has
    // returned. Frame numbers start at 0.
    r.frame = [w, h](int k) { return TestFrame(k, w, h); };
    r.fileName = file;
    r.delayItem = delay;
    r.returnToStart = returnToStart;
    return r;
}

TEST(VideoTiming, DelaysRatesAndPlayingOrder) {
    struct Case {
        const char* item;
        int rate, repeat, gif, slide;
    } cases[] = {{"1/20", 20, 1, 5, 1},  {"1/15", 15, 1, 6, 1}, {"1/10", 10, 1, 10, 1}, {"1/8", 8, 1, 12, 1},
                 {"1/6", 5, 1, 16, 1},   {"1/4", 4, 1, 25, 1},  {"1/3", 3, 1, 33, 1},   {"1/2", 2, 1, 50, 1},
                 {"1", 1, 1, 100, 1},    {"2", 1, 2, 200, 2},   {"3", 1, 3, 300, 3}};
    // One row of the table for each delay on offer; a new delay needs a new row here.
    ASSERT_EQ(DelayItems().size(), 11);
    for (const Case& c : cases) {
        // Delays above one second play at rate 1 with each frame repeated, so 3 seconds is 3
        // repeats. The GIF delay is in hundredths and cut, not rounded: 1/15 s is 6.67 and gives
        // 6. Slides advance in whole seconds and wait at least one.
        const AviTiming t = AviTimingOf(QString::fromLatin1(c.item));
        EXPECT_EQ(t.rate, c.rate) << c.item;
        EXPECT_EQ(t.repeat, c.repeat) << c.item;
        EXPECT_EQ(GifDelay(DelaySeconds(QString::fromLatin1(c.item))), c.gif) << c.item;
        EXPECT_EQ(SlideAdvanceSeconds(DelaySeconds(QString::fromLatin1(c.item))), c.slide) << c.item;
    }
    EXPECT_EQ(PlayingOrder(3, false), (std::vector<int>{0, 1, 2}));
    // The way back does not show the last frame twice, so n frames make 2n - 1 steps.
    EXPECT_EQ(PlayingOrder(3, true), (std::vector<int>{0, 1, 2, 1, 0}));
    EXPECT_EQ(PlayingOrder(1, true), (std::vector<int>{0})) << "one frame with return: one step";
}

TEST(VideoTiming, CompressorCodesAndCaptionPlaces) {
    EXPECT_EQ(FourCCText(UpperCasedFourCC(FourCCCode("cvid"))), QStringLiteral("CVID"));
    EXPECT_EQ(FourCCText(UpperCasedFourCC(FourCCCode("xvd4"))), QStringLiteral("XVD4")) << "the digit is kept";
    EXPECT_EQ(FourCCText(UpperCasedFourCC(FourCCCode("MJpg"))), QStringLiteral("MJpg")) << "an upper-case letter: unchanged";
    // 400 x 200, text 100 x 20: margins 10 and 5, bottom margin 10.
    const QPoint expected[] = {{10, 5}, {150, 5}, {290, 5}, {10, 90}, {150, 90}, {290, 90}, {10, 170}, {150, 170}, {290, 170}};
    // Places run row by row from the top left. The middle column is (400 - 100) / 2 = 150 and the
    // right one 400 - 100 - 10 = 290; the middle row is (200 - 20) / 2 = 90 and the bottom one 200
    // - 20 - 10 = 170.
    for (int p = 0; p < 9; ++p) EXPECT_EQ(CaptionPoint(p, 400, 200, 100, 20), expected[p]) << CaptionPositions()[p].toStdString();
}

TEST(VideoFrameStore, KeepsFramesCompressedOnDiskAndRefusesTheOneTooMany) {
    QTemporaryDir dir;
    TFrameStore store(dir.path());
    EXPECT_FALSE(store.add(QImage())) << "a missing picture is refused";
    QImage odd = TestFrame(3, 61, 47);
    ASSERT_TRUE(store.add(odd));
    // QImage's comparison includes the pixel format, and the store hands frames back as ARGB32, so
    // the original is converted before comparing.
    EXPECT_EQ(store.frame(0), odd.convertToFormat(QImage::Format_ARGB32)) << "pixels come back exactly";
    QImage changed = odd;
    changed.fill(Qt::black);
    ASSERT_TRUE(store.replace(0, changed));
    // This pixel was white in the first picture, clear of both the line and the square, so black
    // shows that the replacement was stored.
    EXPECT_EQ(store.frame(0).pixel(30, 20), qRgb(0, 0, 0));
    // Asking for a frame past the end gives a null picture, not an error.
    EXPECT_TRUE(store.frame(1).isNull());
    // A 4 x 4 picture keeps filling the store to its limit cheap.
    const QImage dot = TestFrame(1, 4, 4);
    while (store.count() < TFrameStore::kMaxFrames) ASSERT_TRUE(store.add(dot));
    EXPECT_FALSE(store.add(dot)) << "the 3001st frame is refused";
    // The refused frame must not change the count, and the last accepted one must still be
    // readable at index 2999.
    EXPECT_EQ(store.count(), 3000);
    EXPECT_EQ(store.frame(2999), dot.convertToFormat(QImage::Format_ARGB32));
    store.clear();
    EXPECT_EQ(store.count(), 0);
    EXPECT_TRUE(store.add(dot)) << "a new recording starts empty";
}

// ffprobe writes nb_read_frames as a JSON string, for which toInt on the value itself would give
// 0; width and height are JSON numbers and are read directly.
int StreamValue(const QJsonObject& s, const char* key) { return s.value(QLatin1String(key)).toString().toInt(); }

// With -count_frames ffprobe reads the stream through and counts, instead of relying on the file
// header. If it fails, the result is an empty object, whose values read as 0 or empty text and
// fail the callers' comparisons.
QJsonObject ProbeVideo(const QString& file) {
    const QString out = RunPeer(QStringLiteral("ffprobe"),
                                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                 "stream=codec_tag_string,width,height,r_frame_rate,nb_read_frames", "-of", "json", file});
    return QJsonDocument::fromJson(out.toUtf8()).object().value("streams").toArray().at(0).toObject();
}

TEST(VideoWriters, AviHoldsRepeatedStepsAndTheClosingFrame) {
    QTemporaryDir dir;
    // Expected frames are steps times repeats plus one closing frame: three frames with return
    // make 5 steps and 6 frames, two frames at 3 seconds make 2 * 3 + 1 = 7.
    struct Case {
        const char* delay;
        int n;
        bool back;
        int frames;
        const char* rate;
        int w, h;
    } cases[] = {
        {"1/6", 3, true, 5 + 1, "5/1", 64, 48},   // 1/6 s plays at 5 frames a second
        {"3", 2, false, 3 * 2 + 1, "1/1", 64, 48},  // each frame three times at one a second
        {"1/10", 1, true, 1 + 1, "10/1", 61, 47},   // odd sizes: rows are not a multiple of 4 bytes
    };
    for (const Case& c : cases) {
        // The frame count makes the file name, so the counts in the table must differ; the check
        // for a leftover work file below relies on v6 from the first case.
        const QString file = dir.filePath(QStringLiteral("v%1.avi").arg(c.frames));
        QString error;
        ASSERT_TRUE(CreateAVI(Request(file, c.n, QString::fromLatin1(c.delay), c.back, c.w, c.h), error)) << error.toStdString();
        const QJsonObject s = ProbeVideo(file);
        EXPECT_EQ(StreamValue(s, "nb_read_frames"), c.frames) << c.delay;
        EXPECT_EQ(s.value("r_frame_rate").toString(), QString::fromLatin1(c.rate)) << c.delay;
        EXPECT_EQ(s.value("width").toInt(), c.w);
        EXPECT_EQ(s.value("height").toInt(), c.h);
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("v6.avi.part")))) << "no work file is left";
}

TEST(VideoWriters, AviThroughTheChosenCompressor) {
    const auto compressors = InstalledCompressors();
    std::uint32_t cinepak = 0;
    for (const auto& [description, code] : compressors) {
        // Codes are compared in upper case because their letters may come in either case. The
        // three formats named here must not be offered.
        const QString text = FourCCText(code).toUpper();
        EXPECT_NE(text, QStringLiteral("MSVC"));
        EXPECT_NE(text, QStringLiteral("MRLE"));
        EXPECT_NE(text, QStringLiteral("IYUV"));
        if (text == QStringLiteral("CVID")) cinepak = code;
    }
    ASSERT_NE(cinepak, 0u) << "ffmpeg's cinepak encoder (libavcodec59) is offered";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("c.avi"));
    // Both sides are multiples of 4, which the Cinepak encoder requires.
    SaveRequest r = Request(file, 4, QStringLiteral("1/10"), false, 160, 120);
    r.fourCC = UpperCasedFourCC(cinepak);
    QString error;
    ASSERT_TRUE(CreateAVI(r, error)) << error.toStdString();
    const QJsonObject s = ProbeVideo(file);
    EXPECT_EQ(s.value("codec_tag_string").toString().toLower(), QStringLiteral("cvid"));
    // Four frames and the closing one.
    EXPECT_EQ(StreamValue(s, "nb_read_frames"), 5);
}

TEST(VideoWriters, AFailedWriteLeavesTheOldFileAndSaysWhy) {
    QTemporaryDir dir;
    QString error;
    // The folder does not exist, so the movie file cannot be created at all.
    EXPECT_FALSE(CreateAVI(Request(dir.filePath(QStringLiteral("missing/x.avi")), 2, QStringLiteral("1/10"), false), error));
    EXPECT_EQ(error, QStringLiteral("Unable to Create the Movie File"));
    // A frame that cannot be read back stops the video, and the file that was there stays.
    const QString file = dir.filePath(QStringLiteral("kept.avi"));
    // The old content is three bytes long; the size checks below use that to see that the file was
    // not replaced.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    SaveRequest r = Request(file, 3, QStringLiteral("1/10"), false);
    // Frame 0 is good and frame 1 is null, so the failure comes after writing has begun.
    r.frame = [](int k) { return k == 1 ? QImage() : TestFrame(k); };
    EXPECT_FALSE(CreateAVI(r, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), 3);
    // The GIF writer gets the same request and must keep the old file in the same way.
    EXPECT_FALSE(CreateAnimatedGIF(r, error));
    EXPECT_EQ(QFileInfo(file).size(), 3);
    // A request without frames is refused.
    EXPECT_FALSE(CreatePowerPoint(Request(file, 0, QStringLiteral("1"), false), false, error));
}

TEST(VideoWriters, GifLoopsForEverWithTheDelayOfEachFrame) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.gif"));
    QString error;
    // A frame with more than 256 colours goes through the dithered palette.
    SaveRequest r = Request(file, 3, QStringLiteral("1/15"), true, 80, 60);
    r.frame = [](int k) {
        QImage img(80, 60, QImage::Format_RGB32);
        // Red follows x and green follows y, so each of the 4800 pixels has its own colour. The
        // values stay within a byte: red reaches 79 * 3 + 2 = 239 and green 59 * 4 = 236. Adding k
        // makes the frames differ.
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) img.setPixel(x, y, qRgb(x * 3 + k, y * 4, (x * y) % 256));
        return img;
    };
    ASSERT_TRUE(CreateAnimatedGIF(r, error)) << error.toStdString();
    // identify prints one line per frame with delay, width and height, so the number of lines is
    // the number of steps.
    const QStringList lines =
        RunPeer(QStringLiteral("identify"), {"-format", "%T %w %h\n", file}).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, QStringList(5, QStringLiteral("6 80 60"))) << "2n - 1 steps of 6 hundredths";
    // An iteration count of 0 is how a GIF asks to be repeated without end.
    EXPECT_TRUE(RunPeer(QStringLiteral("identify"), {"-verbose", file + "[0]"}).contains(QStringLiteral("Iterations: 0")));
}

TEST(VideoWriters, SlidesAdvanceOnTimeAndOpenInLibreOffice) {
    QTemporaryDir dir;
    QString error;
    const QString file = dir.filePath(QStringLiteral("s.pptx"));
    // Wide frames: the picture fills the usable width and is centred vertically.
    ASSERT_TRUE(CreatePowerPoint(Request(file, 2, QStringLiteral("3"), true, 400, 100), false, error)) << error.toStdString();
    const QString listing = RunPeer(QStringLiteral("unzip"), {"-Z1", file});
    EXPECT_TRUE(listing.contains(QStringLiteral("ppt/slides/slide3.xml")));
    EXPECT_FALSE(listing.contains(QStringLiteral("ppt/slides/slide4.xml"))) << "2n - 1 = 3 slides";
    // The middle slide is examined, as one that is neither the first nor the last step.
    const QString slide = RunPeer(QStringLiteral("unzip"), {"-p", file, "ppt/slides/slide2.xml"});
    // advTm is in milliseconds, so 3 seconds is 3000. The places checked next are in EMU, 12700 to
    // the point: the 10 point margin is 127000 and 152.5 points are 1936750.
    EXPECT_TRUE(slide.contains(QStringLiteral("advTm=\"3000\""))) << slide.toStdString();
    // 940 points wide, 235 high, top (520 + 20 - 235) / 2 = 152.5 points.
    EXPECT_TRUE(slide.contains(QStringLiteral("<a:off x=\"127000\" y=\"1936750\"/><a:ext cx=\"11938000\" cy=\"2984500\"/>")))
        << slide.toStdString();
    // A slide of 960 x 540 leaves 940 x 520 inside margins of 10. Here the height is the limit:
    // 520 / 400 = 1.3, so the width is 130 and the picture is centred at left = 415.
    const SlidePlace tall = PlaceOnSlide(100, 400, 960, 540);
    EXPECT_DOUBLE_EQ(tall.height, 520);
    EXPECT_DOUBLE_EQ(tall.width, 130);
    EXPECT_DOUBLE_EQ(tall.left, (940 + 20 - 130) / 2.0);
    for (const QString& part : {QStringLiteral("ppt/presentation.xml"), QStringLiteral("ppt/slides/slide1.xml"),
                                QStringLiteral("ppt/theme/theme1.xml"), QStringLiteral("\\[Content_Types].xml")}) {
        QProcess lint;
        // File and part are passed as $0 and $1, so the shell does not split them. The exit code
        // is that of xmllint, the last command in the pipe. The backslash in the content types
        // name stops unzip from reading the bracket as a pattern.
        lint.start(QStringLiteral("sh"), {"-c", "unzip -p \"$0\" \"$1\" | xmllint --noout -", file, part});
        ASSERT_TRUE(lint.waitForFinished(30000));
        EXPECT_EQ(lint.exitCode(), 0) << part.toStdString() << lint.readAllStandardError().toStdString();
    }
    // LibreOffice reads it as a presentation of three pages.
    const QString profile = QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString();
    // A profile inside the temporary folder keeps the run apart from the user's own LibreOffice
    // settings and from an instance already open.
    RunPeer(QStringLiteral("soffice"),
            {"-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf", "--outdir", dir.path(), file}, 240000);
    const QString info = RunPeer(QStringLiteral("pdfinfo"), {dir.filePath(QStringLiteral("s.pdf"))});
    // The word boundary keeps 30 or more pages from matching.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\b")))) << info.toStdString();
    // The show form carries the show's content type.
    const QString show = dir.filePath(QStringLiteral("s.pps"));
    ASSERT_TRUE(CreatePowerPoint(Request(show, 1, QStringLiteral("1/10"), false), true, error));
    EXPECT_TRUE(RunPeer(QStringLiteral("unzip"), {"-p", show, "\\[Content_Types].xml"}).contains(QStringLiteral("slideshow.main+xml")));
    // A tenth of a second is raised to the one second minimum, hence 1000.
    EXPECT_TRUE(RunPeer(QStringLiteral("unzip"), {"-p", show, "ppt/slides/slide1.xml"}).contains(QStringLiteral("advTm=\"1000\"")));
}

}  // namespace

}  // namespace video_writers_test
