/*
 * Decodes a whole movie with FFmpeg and compares pictures, so that tests can check what an encoder
 * wrote. readMovie opens the file, picks its best video stream, and sends each of that stream's
 * packets through the decoder, counting frames and keeping the first and last as RGBA images. It
 * then looks at the raw bytes for the order of the mp4 boxes. blockDifference works on any two
 * images and measures how far they are apart.
 */
#include "moviereader.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace Qt::StringLiterals;

namespace {

QImage toImage(const AVFrame* frame)
{
    QImage out(frame->width, frame->height, QImage::Format_RGBA8888);
    SwsContext* sws =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws)
        return {};
    // Only these YUV layouts get explicit colour settings: the BT.709 matrix if the frame is
    // tagged so, the default otherwise, and full range on the output side. 1 << 16 is 1.0 in 16.16
    // fixed point, leaving contrast and saturation unchanged.
    const bool yuv = frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVA420P;
    if (yuv) {
        const int space = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        const int* c = sws_getCoefficients(space);
        sws_setColorspaceDetails(sws, c, frame->color_range == AVCOL_RANGE_JPEG, c, 1, 0, 1 << 16,
                                 1 << 16);
    }
    uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(out.bytesPerLine()), 0, 0, 0};
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(sws);
    return out;
}

bool moovBeforeMdat(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Searches the first 1 MiB for the names without parsing boxes. An mdat beyond that counts as
    // later than a moov found within it.
    const QByteArray head = f.read(1 << 20);
    const qsizetype moov = head.indexOf("moov");
    const qsizetype mdat = head.indexOf("mdat");
    return moov >= 0 && (mdat < 0 || moov < mdat);
}

} // namespace

MovieRead readMovie(const QString& path)
{
    MovieRead out;
    AVFormatContext* format = nullptr;
    const QByteArray local = QFile::encodeName(path);
    if (avformat_open_input(&format, local.constData(), nullptr, nullptr) < 0) {
        out.error = u"not a movie FFmpeg opens"_s;
        return out;
    }
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Every return after the file is opened goes through here. FFmpeg's free functions accept
    // null, so this also works before the codec context exists.
    const auto done = [&] {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        return out;
    };
    if (avformat_find_stream_info(format, nullptr) < 0) {
        out.error = u"no stream information"_s;
        return done();
    }
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        out.error = u"no video stream"_s;
        return done();
    }
    out.container = QString::fromLatin1(format->iformat->name);
    out.codec = QString::fromLatin1(decoder->name);
    codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
    if (avcodec_open2(codec, decoder, nullptr) < 0) {
        out.error = u"the decoder does not open"_s;
        return done();
    }
    const auto drain = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            if (out.frames == 0) {
                out.first = toImage(frame);
                out.size = QSize(frame->width, frame->height);
            }
            ++out.frames;
            out.last = toImage(frame);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet tells the decoder that the input is over. It may still hold frames back for
    // reordering; without this second drain the count would be short and the last picture wrong.
    avcodec_send_packet(codec, nullptr);
    drain();
    out.indexInFront = moovBeforeMdat(path);
    out.ok = out.frames > 0;
    if (!out.ok)
        out.error = u"no frame decoded"_s;
    return done();
}

int blockDifference(const QImage& a, const QImage& b, int block)
{
    // 256 is more than two 8-bit channels can differ, so a missing picture or another size fails
    // any tolerance up to 255.
    if (a.size() != b.size() || a.isNull())
        return 256;
    const QImage x = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage y = b.convertToFormat(QImage::Format_RGBA8888);
    int most = 0;
    for (int by = 0; by + block <= x.height(); by += block) {
        for (int bx = 0; bx + block <= x.width(); bx += block) {
            for (int channel = 0; channel < 3; ++channel) {
                int sx = 0, sy = 0;
                for (int j = by; j < by + block; ++j) {
                    const uchar* px = x.constScanLine(j);
                    const uchar* py = y.constScanLine(j);
                    for (int i = bx; i < bx + block; ++i) {
                        sx += px[i * 4 + channel];
                        sy += py[i * 4 + channel];
                    }
                }
                // Sums that differ by 1000 over an 8 × 8 block give 1000 / 64 = 15. Alpha is left
                // out, and so are edge strips narrower than a block.
                most = std::max(most, std::abs(sx - sy) / (block * block));
            }
        }
    }
    return most;
}
