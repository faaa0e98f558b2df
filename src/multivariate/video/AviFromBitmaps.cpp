#include "multivariate/video/AviFromBitmaps.h"

#include "multivariate/video/VideoFrames.h"

#include <QFile>
#include <QSet>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace Video {

// The frame handed to the encoder is an AVFrame with its own aligned line size; the picture is
// converted into it row by row through its stride, so no row length is ever assumed.
struct TAviFromBitmaps::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;
    bool headerWritten = false;
    bool fileOpen = false;
    int width = 0, height = 0;
    std::int64_t nextPts = 0;  // m_lSample

    ~State() {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (fileOpen) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

namespace {

const AVCodec* encoderForFourCC(std::uint32_t fourCC) {
    if (fourCC == 0) return avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const AVCodecID id = av_codec_get_id(tags, fourCC);
    return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

AVPixelFormat pixelFormatFor(const AVCodec* codec) {
    if (codec->id == AV_CODEC_ID_RAWVIDEO || !codec->pix_fmts) return AV_PIX_FMT_BGR24;
    return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);
}

}  // namespace

TAviFromBitmaps::TAviFromBitmaps(const QString& fileName, std::uint32_t fourCC, int rate, int scale)
    : fileName_(fileName), fourCC_(fourCC), rate_(std::max(rate, 1)), scale_(std::max(scale, 1)),
      message_(succeeded()) {}

TAviFromBitmaps::~TAviFromBitmaps() { releaseMemory(); }

int TAviFromBitmaps::framesWritten() const { return s_ ? int(s_->nextPts) : 0; }

void TAviFromBitmaps::setErrorMessage(const QString& message) { message_ = message; }

void TAviFromBitmaps::releaseMemory() {
    selector_ = 0;
    s_.reset();
}

bool TAviFromBitmaps::initMovieCreation(int width, int height) {
    av_log_set_level(AV_LOG_QUIET);
    // Compressors work on blocks: their frames are scaled to a size that is a multiple of 4.
    if (fourCC_ != 0) {
        width = std::max(4, width & ~3);
        height = std::max(4, height & ~3);
    }
    s_ = std::make_unique<State>();
    s_->width = width;
    s_->height = height;
    const QByteArray path = QFile::encodeName(fileName_);
    if (avformat_alloc_output_context2(&s_->format, av_guess_format("avi", nullptr, nullptr), nullptr,
                                       path.constData()) < 0 ||
        avio_open(&s_->format->pb, path.constData(), AVIO_FLAG_WRITE) < 0) {
        setErrorMessage(QStringLiteral("Unable to Create the Movie File"));
        return false;
    }
    s_->fileOpen = true;
    const AVCodec* encoder = encoderForFourCC(fourCC_);
    s_->stream = encoder ? avformat_new_stream(s_->format, nullptr) : nullptr;
    if (!s_->stream) {
        setErrorMessage(QStringLiteral("Unable to Create Video Stream in the Movie File"));
        return false;
    }
    s_->codec = avcodec_alloc_context3(encoder);
    s_->frame = av_frame_alloc();
    s_->packet = av_packet_alloc();
    if (!s_->codec || !s_->frame || !s_->packet) {
        setErrorMessage(QStringLiteral("Unable to Create Compressed Stream: Check your CODEC options"));
        return false;
    }
    s_->codec->width = width;
    s_->codec->height = height;
    s_->codec->pix_fmt = pixelFormatFor(encoder);
    s_->codec->time_base = AVRational{scale_, rate_};
    s_->codec->framerate = AVRational{rate_, scale_};
    s_->codec->gop_size = 1;  // a key frame every frame
    if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) s_->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(s_->codec, encoder, nullptr) < 0 ||
        avcodec_parameters_from_context(s_->stream->codecpar, s_->codec) < 0) {
        setErrorMessage(QStringLiteral("Unable to Create Compressed Stream: Check your CODEC options"));
        return false;
    }
    if (fourCC_ != 0) s_->stream->codecpar->codec_tag = fourCC_;
    s_->stream->time_base = s_->codec->time_base;
    s_->stream->avg_frame_rate = s_->codec->framerate;
    s_->stream->r_frame_rate = s_->codec->framerate;
    s_->frame->format = s_->codec->pix_fmt;
    s_->frame->width = width;
    s_->frame->height = height;
    if (av_frame_get_buffer(s_->frame, 32) < 0 || avformat_write_header(s_->format, nullptr) < 0) {
        setErrorMessage(QStringLiteral("Unable to Set Video Stream Format"));
        return false;
    }
    s_->headerWritten = true;
    return true;
}

namespace {

// Sends one frame (or the end, with frame null) and writes every packet the encoder returns.
bool encodeAndWrite(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVPacket* packet, AVFrame* frame) {
    if (avcodec_send_frame(codec, frame) < 0) return false;
    for (;;) {
        const int r = avcodec_receive_packet(codec, packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (av_interleaved_write_frame(format, packet) < 0) return false;
    }
}

}  // namespace

bool TAviFromBitmaps::appendFrame(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    s_->sws = sws_getCachedContext(s_->sws, rgb.width(), rgb.height(), AV_PIX_FMT_BGRA, s_->width, s_->height,
                                   s_->codec->pix_fmt, SWS_BILINEAR, nullptr, nullptr, nullptr);
    bool ok = s_->sws && av_frame_make_writable(s_->frame) >= 0;
    if (ok) {
        const uint8_t* src[1] = {rgb.constBits()};
        const int srcStride[1] = {int(rgb.bytesPerLine())};
        sws_scale(s_->sws, src, srcStride, 0, rgb.height(), s_->frame->data, s_->frame->linesize);
        s_->frame->pts = s_->nextPts;
        ok = encodeAndWrite(s_->format, s_->codec, s_->stream, s_->packet, s_->frame);
    }
    if (!ok) {
        setErrorMessage(QStringLiteral("Unable to Write Video Stream to the output Movie File"));
        releaseMemory();
        return false;
    }
    ++s_->nextPts;
    return true;
}

bool TAviFromBitmaps::AppendNewFrame(const QImage& frame) {
    if (frame.isNull()) return false;
    switch (selector_) {
        case 1:
            if (!initMovieCreation(frame.width(), frame.height())) {
                releaseMemory();
                return false;
            }
            selector_ = 2;
            return appendFrame(frame);
        case 2: return appendFrame(frame);
        default: return false;
    }
}

bool TAviFromBitmaps::Finish() {
    if (!s_ || !s_->headerWritten) {
        releaseMemory();
        return message_ == succeeded();
    }
    bool ok = encodeAndWrite(s_->format, s_->codec, s_->stream, s_->packet, nullptr);
    ok = av_write_trailer(s_->format) >= 0 && ok;
    if (!ok) setErrorMessage(QStringLiteral("Unable to Write Video Stream to the output Movie File"));
    releaseMemory();
    return message_ == succeeded();
}

std::vector<std::pair<QString, std::uint32_t>> InstalledCompressors() {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    const QSet<std::uint32_t> left = {UpperCasedFourCC(FourCCCode(QStringLiteral("MSVC"))),
                                      UpperCasedFourCC(FourCCCode(QStringLiteral("MRLE"))),
                                      UpperCasedFourCC(FourCCCode(QStringLiteral("IYUV")))};
    std::vector<std::pair<QString, std::uint32_t>> out;
    QSet<QString> seen;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
        if (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE)) continue;
        const unsigned tag = av_codec_get_tag(tags, c->id);
        if (tag == 0 || left.contains(UpperCasedFourCC(tag)) || c->id == AV_CODEC_ID_RAWVIDEO) continue;
        // Opening every encoder to try it would start the heavy ones (and some do not close
        // cleanly when no frame was sent), so an encoder is offered when it takes pictures; one
        // that then refuses the map's frames says so when the video is saved.
        if (!c->pix_fmts) continue;
        const QString description = QString::fromUtf8(c->long_name ? c->long_name : c->name);
        if (seen.contains(description)) continue;
        seen.insert(description);
        out.emplace_back(description, tag);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    return out;
}

}  // namespace Video
