/*
 * Turns a recording into an AVI video, an animated GIF or a PowerPoint file. The three writers
 * share one pattern: they refuse an empty recording, ask PlayingOrder for the sequence of frames,
 * fetch the pictures one at a time through the request's frame callback and report progress as
 * they go. AVI and GIF are built in a ".part" file that putInPlace moves to the final name once it
 * is closed; the presentation is assembled as a zip package that is committed at the end. On
 * failure they return false with a message in error.
 */
#include "multivariate/video/VideoWriters.h"

#include "multivariate/video/AviFromBitmaps.h"
#include "multivariate/video/VideoFrames.h"
#include "platform/office/ZipWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>

#include <gif_lib.h>

#include <cmath>
#include <exception>

namespace Video {

namespace {

// The callback is optional. The writers call this with an empty title and 0 once their work has
// ended, whether it succeeded or not.
void showProgress(const SaveRequest& r, const QString& title, double percent) {
    if (r.progress) r.progress(title, percent);
}

// Written beside the target and renamed over it, so that a failure leaves the old file.
QString partName(const QString& fileName) { return fileName + QStringLiteral(".part"); }

// QFile::rename does not overwrite an existing file, so the target is removed first; the result of
// that removal is ignored because the target often does not exist. The part file must be closed
// before this call.
bool putInPlace(const QString& part, const QString& fileName, QString& error) {
    QFile::remove(fileName);
    if (!QFile::rename(part, fileName)) {
        QFile::remove(part);
        error = QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}

// The GIF writer reads exactly size.width() pixels from size.height() rows, so a frame of another
// size has to be stretched to fit, even if its proportions change. A null image is passed through
// for the caller to detect.
QImage frameOfSize(const SaveRequest& r, int k, const QSize& size) {
    QImage f = r.frame(k);
    if (!f.isNull() && size.isValid() && f.size() != size)
        f = f.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return f;
}

}  // namespace

// Appends the frames in playing order, then one blank closing frame. The delay is expressed by the
// frame rate and, for delays above a second, by repetition: "3" plays at rate 1 with each picture
// written three times.
bool CreateAVI(const SaveRequest& r, QString& error) {
    if (r.frameCount <= 0) {
        error = QStringLiteral("There is no frame to save.");
        return false;
    }
    const AviTiming timing = AviTimingOf(r.delayItem);
    const std::vector<int> order = PlayingOrder(r.frameCount, r.returnToStart);
    const QString part = partName(r.fileName);
    bool ok = true;
    {
        // The block around the writer ends its life before the part file is removed or renamed
        // below.
        TAviFromBitmaps avi(part, r.fourCC, timing.rate, 1);
        QSize size;
        // Counts appended pictures, not playing steps: 3 frames with return to start make 5 steps,
        // and at delay "2" that is 10 writes. The blank closing frame is left out of the
        // percentage.
        const double total = double(timing.repeat) * double(order.size());
        int written = 0;
        for (int k : order) {
            const QImage f = r.frame(k);
            if (f.isNull()) {
                ok = false;
                break;
            }
            // Remembered for the blank frame. The order holds at least frame 0 here, so size is
            // set whenever the loop ends with ok still true.
            if (!size.isValid()) size = f.size();
            for (int q = 0; q < timing.repeat && ok; ++q) {
                showProgress(r, QStringLiteral("Saving Video"), 100.0 * written / total);
                ok = avi.AppendNewFrame(f);
                ++written;
            }
            if (!ok) break;
        }
        // The closing frame: blank, of the first frame's size.
        if (ok) {
            QImage blank(size, QImage::Format_RGB32);
            blank.fill(Qt::white);
            ok = avi.AppendNewFrame(blank);
        }
        // Finish stands before && so that it runs even after a failed frame; the file must be
        // closed in either case.
        ok = avi.Finish() && ok;
        showProgress(r, QString(), 0);
        // When the writer itself still reports success, the failure came from r.frame returning a
        // null image, which the writer never saw.
        if (!ok) error = avi.GetLastErrorMessage() == TAviFromBitmaps::succeeded()
                             ? QStringLiteral("A frame of the video could not be read back.")
                             : avi.GetLastErrorMessage();
    }
    if (!ok) {
        QFile::remove(part);
        return false;
    }
    return putInPlace(part, r.fileName, error);
}

namespace {

// Closes the GIF if the scope is left early, for instance by an exception from a callback. The
// normal path closes it explicitly, to check the result, and then sets the pointer to null so that
// it is not closed twice.
struct GifCloser {
    GifFileType* gif = nullptr;
    ~GifCloser() {
        if (gif) {
            int e = 0;
            EGifCloseFile(gif, &e);
        }
    }
};

}  // namespace

// Writes one GIF image per playing step, each with its own colour table and the same delay. The
// frames of the way back are converted and written again, as GIF has no means to refer to an
// earlier image.
bool CreateAnimatedGIF(const SaveRequest& r, QString& error) {
    if (r.frameCount <= 0) {
        error = QStringLiteral("There is no frame to save.");
        return false;
    }
    const std::vector<int> order = PlayingOrder(r.frameCount, r.returnToStart);
    // For "1/15" the delay is 0.0667 s, which becomes 67 ms and then 6 hundredths.
    const int delay = GifDelay(DelaySeconds(r.delayItem));
    const QString part = partName(r.fileName);
    bool ok = true;
    {
        const QImage first = r.frame(0);
        // GIF stores width and height in 16 bits, so 65535 is the largest side it can express.
        // Frame 0 sets the size for the whole file.
        if (first.isNull() || first.width() > 65535 || first.height() > 65535) {
            error = QStringLiteral("A frame of the video could not be read back.");
            return false;
        }
        const QSize size = first.size();
        int gifError = 0;
        GifCloser c;
        c.gif = EGifOpenFileName(QFile::encodeName(part).constData(), false, &gifError);
        if (!c.gif) {
            error = QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(r.fileName));
            return false;
        }
        // Selects GIF89a, the version that knows the extension blocks used below. It has to come
        // before the screen descriptor, because the file header is written together with it.
        EGifSetGifVersion(c.gif, true);
        // No global colour table is given (nullptr), so the images depend on the local table
        // passed to EGifPutImageDesc.
        ok = EGifPutScreenDesc(c.gif, size.width(), size.height(), 8, 0, nullptr) == GIF_OK;
        for (std::size_t step = 0; step < order.size() && ok; ++step) {
            showProgress(r, QStringLiteral("Saving Gif"), 100.0 * double(step) / double(order.size()));
            const QImage f = frameOfSize(r, order[step], size);
            if (f.isNull()) {
                ok = false;
                break;
            }
            // Qt reduces to the picture's own colours when there are at most 256 of them, else to
            // a fixed palette with error diffusion (Floyd-Steinberg).
            const QImage indexed = f.convertToFormat(QImage::Format_RGB32)
                                       .convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither);
            const QVector<QRgb> table = indexed.colorTable();
            // GIF colour tables have a power of two entries, and GifMakeMapObject returns null for
            // other sizes. A picture with 5 colours gets a table of 8, the last 3 staying black
            // and unused; a single colour still gets 2.
            int mapSize = 2;
            while (mapSize < table.size()) mapSize *= 2;
            QVector<GifColorType> colors(mapSize, GifColorType{0, 0, 0});
            for (int i = 0; i < table.size(); ++i)
                colors[i] = GifColorType{GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])),
                                         GifByteType(qBlue(table[i]))};
            // Allocated by giflib and owned by this loop. After the null check no path leaves the
            // loop body before GifFreeMapObject, so a new exit in between would have to free it as
            // well.
            ColorMapObject* map = GifMakeMapObject(mapSize, colors.constData());
            if (!map) {
                ok = false;
                break;
            }
            // The looping extension concerns the whole animation, so it is written once, ahead of
            // the first image.
            if (step == 0) {
                // Netscape looping extension, loop count 0: for ever.
                static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
                static const GifByteType loop[] = {1, 0, 0};
                ok = EGifPutExtensionLeader(c.gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
                     EGifPutExtensionBlock(c.gif, sizeof app, app) == GIF_OK &&
                     EGifPutExtensionBlock(c.gif, sizeof loop, loop) == GIF_OK &&
                     EGifPutExtensionTrailer(c.gif) == GIF_OK;
            }
            // A graphics control block applies to the image that follows it, so it is written
            // again before each image descriptor; this is where the delay gets into the file.
            GraphicsControlBlock gcb{};
            gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb.UserInputFlag = false;
            gcb.DelayTime = delay;
            gcb.TransparentColor = NO_TRANSPARENT_COLOR;
            GifByteType ext[4];
            const size_t extLen = EGifGCBToExtension(&gcb, ext);
            ok = ok && EGifPutExtension(c.gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) == GIF_OK &&
                 EGifPutImageDesc(c.gif, 0, 0, size.width(), size.height(), false, map) == GIF_OK;
            // Passed row by row because QImage pads its rows to a multiple of 4 bytes: a picture
            // 101 pixels wide has 104 bytes per row, and the padding must not reach the encoder.
            for (int y = 0; y < size.height() && ok; ++y)
                ok = EGifPutLine(c.gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), size.width()) == GIF_OK;
            GifFreeMapObject(map);
        }
        int closeError = 0;
        // Closing writes the end of the file, so its result counts too. It stands before && ok so
        // that the file is closed after an earlier failure as well.
        ok = EGifCloseFile(c.gif, &closeError) == GIF_OK && ok;
        c.gif = nullptr;
        showProgress(r, QString(), 0);
    }
    if (!ok) {
        QFile::remove(part);
        if (error.isEmpty()) error = QStringLiteral("Cannot write %1").arg(QDir::toNativeSeparators(r.fileName));
        return false;
    }
    return putInPlace(part, r.fileName, error);
}

// Fits the picture into the slide less a margin of 10 points per side, keeping its proportions,
// and centres it. On a 960 x 540 slide the room is 940 x 520, ratio about 1.81. An 800 x 600
// picture (1.33) is limited by height: 693.3 x 520 at left 133.3, top 10. A 2000 x 500 picture (4)
// is limited by width: 940 x 235 at left 10, top 152.5. A height of 0 is treated as a square
// picture.
SlidePlace PlaceOnSlide(int pictureW, int pictureH, double slideW, double slideH) {
    const double W = slideW - 20, H = slideH - 20, R = W / H;
    const double p = pictureH > 0 ? double(pictureW) / pictureH : 1;
    SlidePlace s;
    if (p > R) {
        s.width = W;
        s.height = W / p;
    } else {
        s.height = H;
        s.width = p * H;
    }
    s.left = (W + 20 - s.width) / 2;
    s.top = (H + 20 - s.height) / 2;
    return s;
}

namespace {

// A 16:9 slide of 960 x 540 points, as a new presentation has.
constexpr double kSlideW = 960, kSlideH = 540;
// Office files measure in EMU, 12700 to a point; the slide width of 960 points is written as
// 12192000.
constexpr qint64 kEmuPerPoint = 12700;

// Spliced into the root elements of the presentation, master, layout and slides, which use the
// prefixes a, r and p.
const char* const kNs = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
const char* const kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const char* const kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// Left open on purpose: the users append "</p:spTree>" themselves, and a slide puts its picture in
// before that.
const char* const kEmptyTree = "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
                               "</p:nvGrpSpPr><p:grpSpPr/>";

// Builds a relationships part from pairs of type and target. Ids follow the list position,
// starting at rId1, so the order in which a caller lists its targets must agree with the r:id and
// r:embed values in the matching XML.
QByteArray rels(const QList<std::pair<QString, QString>>& targets) {
    QByteArray out = kXmlHead;
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (int i = 0; i < targets.size(); ++i)
        out += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"%2%3\" Target=\"%4\"/>")
                   .arg(i + 1)
                   .arg(QString::fromLatin1(kRelNs), targets[i].first, targets[i].second)
                   .toUtf8();
    out += "</Relationships>";
    return out;
}

// Builds the smallest theme the slide master can refer to: twelve scheme colours, two fonts and
// the style lists.
QByteArray theme() {
    QByteArray colors;
    const char* const names[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                                 "accent5", "accent6", "hlink", "folHlink"};
    const char* const values[] = {"000000", "FFFFFF", "44546A", "E7E6E6", "4472C4", "ED7D31",
                                  "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
    for (int i = 0; i < 12; ++i)
        colors += QStringLiteral("<a:%1><a:srgbClr val=\"%2\"/></a:%1>")
                      .arg(QLatin1String(names[i]), QLatin1String(values[i]))
                      .toUtf8();
    // The format requires at least three entries in each style list, hence the same plain one
    // three times. "phClr" stands for the colour of the shape that uses the style; a line width of
    // 6350 EMU is half a point.
    QByteArray fill, line, effect;
    for (int i = 0; i < 3; ++i) {
        fill += "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
        line += "<a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>";
        effect += "<a:effectStyle><a:effectLst/></a:effectStyle>";
    }
    return QByteArray(kXmlHead) +
           "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"Office Theme\">"
           "<a:themeElements><a:clrScheme name=\"Office\">" +
           colors +
           "</a:clrScheme><a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Calibri Light\"/>"
           "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont><a:minorFont><a:latin typeface=\"Calibri\"/>"
           "<a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
           "<a:fmtScheme name=\"Office\"><a:fillStyleLst>" +
           fill + "</a:fillStyleLst><a:lnStyleLst>" + line + "</a:lnStyleLst><a:effectStyleLst>" + effect +
           "</a:effectStyleLst><a:bgFillStyleLst>" + fill +
           "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>";
}

}  // namespace

// Makes one slide per playing step but stores one picture per frame: 3 frames with return to start
// give 5 slides and 3 pictures. With show the main part gets the slide show content type instead
// of the presentation one; the rest of the package is the same.
bool CreatePowerPoint(const SaveRequest& r, bool show, QString& error) {
    if (r.frameCount <= 0) {
        error = QStringLiteral("There is no frame to save.");
        return false;
    }
    const std::vector<int> order = PlayingOrder(r.frameCount, r.returnToStart);
    // Slides advance in whole seconds, so the delays below one second, such as "1/10", become 1.
    const int advance = SlideAdvanceSeconds(DelaySeconds(r.delayItem));
    // Declared outside the try block, so the picture files outlive the zip writer that is given
    // their paths. The folder and its contents are deleted when the function returns.
    QTemporaryDir pictures;
    if (!pictures.isValid()) {
        error = QStringLiteral("Cannot create a temporary folder for the slides' pictures.");
        return false;
    }
    try {
        kv::office::ZipWriter zip(r.fileName);
        const QString mainType = show
                                     ? QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml")
                                     : QStringLiteral("application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml");
        // Extensions rels, xml and png get default types; parts that need a more specific type are
        // named one by one. The slides are appended in the loop, so the text is closed and added
        // to the package only afterwards.
        QString types = QString::fromLatin1(kXmlHead) +
                        QStringLiteral("<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                       "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                       "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"%1\"/>"
                                       "<Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
                                       "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>"
                                       "<Override PartName=\"/ppt/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>")
                            .arg(mainType);
        // The order fixes the ids: the master is rId1, which presentation.xml names literally, the
        // theme is rId2, and the slides follow from rId3.
        QList<std::pair<QString, QString>> presentationRels{{QStringLiteral("slideMaster"), QStringLiteral("slideMasters/slideMaster1.xml")},
                                                            {QStringLiteral("theme"), QStringLiteral("theme/theme1.xml")}};
        QString slideIds;
        QVector<bool> pictureWritten(r.frameCount, false);
        QVector<QSize> pictureSize(r.frameCount);
        for (std::size_t step = 0; step < order.size(); ++step) {
            // k numbers the slides from 1, while f is the 0-based frame shown on it. On the way
            // back several slides share one f, and the picture names use f + 1.
            const int k = int(step) + 1;
            const int f = order[step];
            showProgress(r, QStringLiteral("Saving PowerPoint"), 100.0 * k / double(order.size()));
            // A frame is fetched and stored on its first use only. Its size is kept for the later
            // slides, which need it for the placement but do not load the image again.
            if (!pictureWritten[f]) {
                const QImage image = r.frame(f);
                const QString path = pictures.filePath(QStringLiteral("frame%1.png").arg(f + 1));
                // PNG loses nothing at any quality value; a low number asks Qt for stronger
                // compression and smaller files.
                if (image.isNull() || !image.save(path, "PNG", 1)) {
                    error = QStringLiteral("A frame of the video could not be read back.");
                    showProgress(r, QString(), 0);
                    return false;
                }
                zip.addFile(QStringLiteral("ppt/media/image%1.png").arg(f + 1), path);
                pictureWritten[f] = true;
                pictureSize[f] = image.size();
            }
            const SlidePlace place = PlaceOnSlide(pictureSize[f].width(), pictureSize[f].height(), kSlideW, kSlideH);
            // Converts points to whole EMU, since the XML takes integers: 133.333 points become
            // 1693333.
            auto emu = [](double points) { return qint64(std::llround(points * kEmuPerPoint)); };
            // The picture is drawn through rId2, the second entry of this slide's relationships
            // below; rId1 is the layout. advTm is in milliseconds, so an advance of 2 seconds is
            // written as 2000.
            const QString slide =
                QString::fromLatin1(kXmlHead) + QStringLiteral("<p:sld %1><p:cSld>").arg(QLatin1String(kNs)) +
                QLatin1String(kEmptyTree) +
                QStringLiteral("<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"Picture %1\"/><p:cNvPicPr><a:picLocks noChangeAspect=\"1\"/>"
                               "</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/>"
                               "</a:stretch></p:blipFill><p:spPr><a:xfrm><a:off x=\"%2\" y=\"%3\"/><a:ext cx=\"%4\" cy=\"%5\"/>"
                               "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld>"
                               "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>"
                               "<p:transition spd=\"slow\" advTm=\"%6\"><p:fade/></p:transition></p:sld>")
                    .arg(k)
                    .arg(emu(place.left))
                    .arg(emu(place.top))
                    .arg(emu(place.width))
                    .arg(emu(place.height))
                    .arg(advance * 1000);
            zip.add(QStringLiteral("ppt/slides/slide%1.xml").arg(k), slide.toUtf8());
            zip.add(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(k),
                    rels({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                          {QStringLiteral("image"), QStringLiteral("../media/image%1.png").arg(f + 1)}}));
            types += QStringLiteral("<Override PartName=\"/ppt/slides/slide%1.xml\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>")
                         .arg(k);
            presentationRels.append({QStringLiteral("slide"), QStringLiteral("slides/slide%1.xml").arg(k)});
            // Slide ids must be at least 256, hence 255 + k. The relationship was appended just
            // above, so the list size is its id: slide 1 gets id 256 and rId3.
            slideIds += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + k).arg(presentationRels.size());
        }
        types += QStringLiteral("</Types>");
        zip.add(QStringLiteral("[Content_Types].xml"), types.toUtf8());
        // The entry point of the package: a reader finds the main part through this relationship.
        zip.add(QStringLiteral("_rels/.rels"),
                rels({{QStringLiteral("officeDocument"), QStringLiteral("ppt/presentation.xml")}}));
        // Written after the loop because it lists the slide ids in playing order. The master id
        // here and the layout id in the master share one number range, starting at 2147483648, and
        // must differ.
        zip.add(QStringLiteral("ppt/presentation.xml"),
                (QString::fromLatin1(kXmlHead) +
                 QStringLiteral("<p:presentation %1><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
                                "</p:sldMasterIdLst><p:sldIdLst>%2</p:sldIdLst><p:sldSz cx=\"%3\" cy=\"%4\"/>"
                                "<p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>")
                     .arg(QLatin1String(kNs), slideIds)
                     .arg(qint64(kSlideW) * kEmuPerPoint)
                     .arg(qint64(kSlideH) * kEmuPerPoint))
                    .toUtf8());
        zip.add(QStringLiteral("ppt/_rels/presentation.xml.rels"), rels(presentationRels));
        zip.add(QStringLiteral("ppt/slideMasters/slideMaster1.xml"),
                QByteArray(kXmlHead) + "<p:sldMaster " + kNs + "><p:cSld>" + kEmptyTree +
                    "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
                    "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" "
                    "hlink=\"hlink\" folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" "
                    "r:id=\"rId1\"/></p:sldLayoutIdLst></p:sldMaster>");
        // The master names its layout as rId1, so the layout has to stay first in this list.
        zip.add(QStringLiteral("ppt/slideMasters/_rels/slideMaster1.xml.rels"),
                rels({{QStringLiteral("slideLayout"), QStringLiteral("../slideLayouts/slideLayout1.xml")},
                      {QStringLiteral("theme"), QStringLiteral("../theme/theme1.xml")}}));
        zip.add(QStringLiteral("ppt/slideLayouts/slideLayout1.xml"),
                QByteArray(kXmlHead) + "<p:sldLayout " + kNs + " type=\"blank\" preserve=\"1\"><p:cSld name=\"Blank\">" +
                    kEmptyTree + "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>");
        // Master and layout point at each other: the master lists its layouts, and the layout
        // names the master it inherits from.
        zip.add(QStringLiteral("ppt/slideLayouts/_rels/slideLayout1.xml.rels"),
                rels({{QStringLiteral("slideMaster"), QStringLiteral("../slideMasters/slideMaster1.xml")}}));
        zip.add(QStringLiteral("ppt/theme/theme1.xml"), theme());
        // Comes last, when the parts named in the content types and relationships have been added.
        // It stays inside the try block so that an exception thrown here also ends up in error.
        zip.commit();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        showProgress(r, QString(), 0);
        return false;
    }
    showProgress(r, QString(), 0);
    return true;
}

}  // namespace Video
