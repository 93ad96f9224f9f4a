/*
 * Encodes RGBA pictures into an MP4, WebM, GIF or animated PNG movie with the FFmpeg libraries.
 * open() sets up encoder, muxer and pixel conversion and writes the header; addSample() may then
 * show pictures for a GIF's palette, addFrame() adds the frames, and finish() drains what is held
 * back and closes the movie. A picture goes from take() through swscale or GifPalette to encode(),
 * and its packets through writePackets() and the muxer to FileIo. The first failure recorded is
 * final: later calls are refused.
 */
#include "ffmpegencoder.h"
#include "fileio.h"
#include "gifpalette.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <QThread>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// Owns an option list. FFmpeg copies keys and values, and the calls that take the list put back
// the options they did not use, so the destructor frees whatever is left.
struct Dictionary
{
    AVDictionary* d = nullptr;
    ~Dictionary() { av_dict_free(&d); }
    void set(const char* key, const char* value) { av_dict_set(&d, key, value, 0); }
};

// What each format is made of.
struct Recipe
{
    const char* muxer;
    const char* encoder;
    const char* what; // the encoder as a user knows it
    AVPixelFormat pixels;
};

Recipe recipeOf(MovieFormat format)
{
    switch (format) {
    case MovieFormat::Mp4:
        return {"mp4", "libx264", "H.264 encoder (libx264)", AV_PIX_FMT_YUV420P};
    case MovieFormat::WebM:
        return {"webm", "libvpx-vp9", "VP9 encoder (libvpx-vp9)", AV_PIX_FMT_YUV420P};
    case MovieFormat::Gif:
        return {"gif", "gif", "GIF encoder", AV_PIX_FMT_PAL8};
    case MovieFormat::Apng:
        // Three bytes a pixel: the alpha of the RGBA pictures is not kept.
        return {"apng", "apng", "animated PNG encoder", AV_PIX_FMT_RGB24};
    }
    return {};
}

} // namespace

struct FfmpegEncoder::Private
{
    MovieFormat format = MovieFormat::Mp4;
    int width = 0;
    int height = 0;
    // Frames encoded so far, and so also the time stamp of the next one.
    int frames = 0;
    // True from the written header until finish() succeeds.
    bool opened = false;
    bool failed = false;
    bool headerWritten = false;
    // Members are destroyed after the destructor's body, so this outlives the muxer that writes
    // through it.
    std::unique_ptr<FileIo> io;
    AVFormatContext* muxer = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* convert = nullptr;
    AVFrame* input = nullptr;     // the RGBA picture as handed
    AVFrame* converted = nullptr; // in the encoder's pixels
    AVPacket* packet = nullptr;
    // Set for GIF only; encodeInput() chooses its path by it.
    std::unique_ptr<GifPalette> palette;
    bool paletteChosen = false;

    // Copes with an open() that stopped halfway: the FFmpeg calls used here accept null, and the
    // muxer is tested.
    ~Private()
    {
        sws_freeContext(convert);
        av_frame_free(&input);
        av_frame_free(&converted);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        if (muxer) {
            muxer->pb = nullptr; // FileIo's own
            avformat_free_context(muxer);
        }
    }

    // The system's words for a failed write, else `otherwise`.
    QString reason(const QString& otherwise) const
    {
        // FFmpeg's own return codes say little about a full disk or the like, so the error FileIo
        // noted comes first.
        if (io && io->error())
            return qt_error_string(io->error());
        return otherwise;
    }

    std::optional<QString> failure(const QString& otherwise)
    {
        failed = true;
        return reason(otherwise);
    }

    // One frame may yield no packet or several, so this reads until the encoder wants more input
    // (EAGAIN) or has been drained (EOF). Both are normal ends.
    std::optional<QString> writePackets()
    {
        for (;;) {
            const int got = avcodec_receive_packet(codec, packet);
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return std::nullopt;
            if (got < 0)
                return failure(u"the %1 could not encode the frames"_s.arg(
                    QString::fromLatin1(recipeOf(format).what)));
            // The muxer may have chosen another time base when the header was written. At 25
            // frames a second, frame 10 has time stamp 10 in units of 1/25 s; in a stream counting
            // 1/1000 s it must become 400.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int wrote = av_interleaved_write_frame(muxer, packet);
            av_packet_unref(packet);
            // Output is buffered, so a failed write can show in FileIo without this call returning
            // it.
            if (wrote < 0 || io->error())
                return failure(u"the movie could not be written"_s);
        }
    }

    // A null frame tells the encoder that no more will come and makes it give out what it still
    // holds.
    std::optional<QString> encode(AVFrame* frame)
    {
        if (avcodec_send_frame(codec, frame) < 0)
            return failure(u"the %1 could not encode the frames"_s.arg(
                QString::fromLatin1(recipeOf(format).what)));
        return writePackets();
    }

    // The picture in `input` into the movie.
    std::optional<QString> encodeInput()
    {
        // The encoder's time base is the length of one frame, so the frame's number is its time
        // stamp.
        input->pts = frames;
        if (palette) {
            // The palette is fixed before the first frame is mapped. Without samples from
            // addSample(), that first picture serves as the only one.
            if (!paletteChosen) {
                if (!palette->hasSamples())
                    if (auto e = palette->addSample(input))
                        return failure(*e);
                if (auto e = palette->choose())
                    return failure(*e);
                paletteChosen = true;
            }
            if (auto e = palette->map(input, [this](AVFrame* f) { return encode(f); }))
                return failure(*e);
        } else {
            // The encoder may still hold earlier frames that share this buffer. In that case this
            // call gives `converted` a new one; writing into the old would change pictures not yet
            // encoded.
            if (av_frame_make_writable(converted) < 0)
                return failure(u"there is not enough memory to encode the movie"_s);
            sws_scale(convert, input->data, input->linesize, 0, height, converted->data,
                      converted->linesize);
            converted->pts = frames;
            if (auto e = encode(converted))
                return e;
        }
        ++frames;
        return std::nullopt;
    }

    void take(const uchar* rgba, qsizetype stride)
    {
        // The frame points at the caller's bytes; nothing keeps it past the call.
        input->data[0] = const_cast<uint8_t*>(rgba);
        // In bytes, and more than 4 × width when the rows are padded. The frame holds no reference
        // to the pixels, so freeing it leaves them to the caller.
        input->linesize[0] = int(stride);
    }
};

FfmpegEncoder::FfmpegEncoder()
    : d(std::make_unique<Private>())
{}

// Defined here because Private is a complete type only in this file.
FfmpegEncoder::~FfmpegEncoder() = default;

int FfmpegEncoder::frames() const
{
    return d->frames;
}
int FfmpegEncoder::width() const
{
    return d->width;
}
int FfmpegEncoder::height() const
{
    return d->height;
}

std::optional<QString> FfmpegEncoder::open(int fd, MovieFormat format, int width, int height,
                                           double fps, const char* encoderName)
{
    // The libraries' own notes are no use to a user (and errors are told in words here).
    av_log_set_level(AV_LOG_ERROR);
    // Stored before the checks because the messages of later failures look up the encoder's name
    // by format.
    d->format = format;
    d->width = width;
    d->height = height;
    Recipe recipe = recipeOf(format);
    // Replaces only the encoder; muxer, pixel format and the name shown to the user stay those of
    // the format.
    if (encoderName)
        recipe.encoder = encoderName;
    if (width < 1 || height < 1 || (needsEvenSize(format) && (width % 2 || height % 2)))
        return d->failure(u"a movie of %1 × %2 pixels cannot be made; its width and height must "
                          "be even"_s.arg(width)
                              .arg(height));
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(fps > 0 && fps <= 1000))
        return d->failure(u"%1 frames a second is not a speed a movie can have"_s.arg(fps));

    const AVCodec* encoder = avcodec_find_encoder_by_name(recipe.encoder);
    if (!encoder)
        return d->failure(
            u"this system's FFmpeg libraries have no %1"_s.arg(QString::fromLatin1(recipe.what)));
    if (avformat_alloc_output_context2(&d->muxer, nullptr, recipe.muxer, nullptr) < 0 || !d->muxer)
        return d->failure(u"this system's FFmpeg libraries cannot write %1 files"_s.arg(
            QString::fromLatin1(recipe.muxer)));
    // Has to be FFmpeg's own allocation, as avformat_free_context() frees it.
    d->muxer->url = av_strdup("movie");
    d->io = std::make_unique<FileIo>(fd);
    d->codec = avcodec_alloc_context3(encoder);
    d->packet = av_packet_alloc();
    d->input = av_frame_alloc();
    d->converted = av_frame_alloc();
    if (!d->muxer->url || !d->io->attach(d->muxer) || !d->codec || !d->packet || !d->input ||
        !d->converted)
        return d->failure(u"there is not enough memory to encode the movie"_s);

    // The nearest fraction with terms up to 100000: 29.97 becomes 2997/100, and the time base, its
    // inverse, 100/2997 s.
    const AVRational rate = av_d2q(fps, 100000);
    AVCodecContext* c = d->codec;
    c->width = width;
    c->height = height;
    c->pix_fmt = recipe.pixels;
    c->framerate = rate;
    c->time_base = av_inv_q(rate);
    c->sample_aspect_ratio = {1, 1};
    // Frame threads each hold pictures; a few keep the memory small at any size.
    c->thread_count = std::clamp(QThread::idealThreadCount(), 1, 8);
    Dictionary options;
    if (recipe.pixels == AV_PIX_FMT_YUV420P) {
        // sRGB pictures, told as BT.709 as browsers and players expect.
        c->color_range = AVCOL_RANGE_MPEG;
        // These fields only label the stream. The conversion set up further down has to use the
        // same matrix and range, or players show wrong colours.
        c->colorspace = AVCOL_SPC_BT709;
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        // A key frame at least every two seconds, for seeking: 60 frames at 30 a second. Below
        // half a frame a second the product rounds down to 0, hence the lower bound.
        c->gop_size = std::max(1, int(fps * 2));
    }
    // Widened before multiplying so that huge sizes do not overflow int. 1280 × 720 itself is not
    // large, 1920 × 1080 is.
    const bool large = qint64(width) * height > 1280 * 720;
    if (format == MovieFormat::Mp4) {
        options.set("preset", large ? "veryfast" : "medium");
        options.set("crf", "23");
        // High profile, 4:2:0 8-bit: what presentation programs and browsers play.
        options.set("profile", "high");
        // x264 holds every frame of its look-ahead and of each frame thread:
        // at full HD its defaults held over 400 MB, this about 70 MB (for
        // a file half as large again).
        options.set("x264-params",
                    large ? "rc-lookahead=0:bframes=0:sync-lookahead=0:sliced-threads=1"
                          : "rc-lookahead=20");
        if (large)
            c->thread_count = std::min(c->thread_count, 4);
    } else if (format == MovieFormat::WebM) {
        // With no bit rate, libvpx-vp9 holds the quality given by crf and lets the size follow.
        c->bit_rate = 0;
        options.set("crf", "34");
        options.set("deadline", "good");
        options.set("cpu-used", large ? "8" : "5");
        options.set("row-mt", "1");
        options.set("lag-in-frames", "10");
        // A power of two: "2" asks for four columns, which can be encoded side by side.
        options.set("tile-columns", large ? "2" : "0");
    } else if (format == MovieFormat::Apng) {
        options.set("pred", "mixed");
    }
    // Such containers keep the codec's setup data in their header. The flag only counts if set
    // before the encoder is opened.
    if (d->muxer->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Options the encoder does not know stay in the list and are no error, so another encoder
    // given by name may ignore some of those above.
    if (avcodec_open2(c, encoder, &options.d) < 0)
        return d->failure(
            u"the %1 refused a movie of %2 × %3 pixels"_s.arg(QString::fromLatin1(recipe.what))
                .arg(width)
                .arg(height));
    // Only after the encoder is open, because opening it fills in the setup data copied here.
    d->stream = avformat_new_stream(d->muxer, nullptr);
    if (!d->stream || avcodec_parameters_from_context(d->stream->codecpar, c) < 0)
        return d->failure(u"there is not enough memory to encode the movie"_s);
    // Only a wish: writing the header may change it, which is why writePackets() rescales.
    d->stream->time_base = c->time_base;
    d->stream->avg_frame_rate = rate;

    // The frame gets a format and a size but no memory; take() points it at each picture.
    d->input->format = AV_PIX_FMT_RGBA;
    d->input->width = width;
    d->input->height = height;
    if (format == MovieFormat::Gif) {
        d->palette =
            std::make_unique<GifPalette>(width, height, c->time_base.num, c->time_base.den);
        if (auto e = d->palette->open())
            return d->failure(*e);
    } else {
        d->converted->format = recipe.pixels;
        d->converted->width = width;
        d->converted->height = height;
        d->convert = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, recipe.pixels,
                                    SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!d->convert || av_frame_get_buffer(d->converted, 0) < 0)
            return d->failure(u"there is not enough memory to encode the movie"_s);
        if (recipe.pixels == AV_PIX_FMT_YUV420P) {
            const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
            // From full-range RGB to limited-range video, so black becomes luma 16 and white 235,
            // as the labels above say. Brightness 0 and 1 << 16, which is 1.0 in 16.16 fixed
            // point, leave the picture otherwise unchanged.
            sws_setColorspaceDetails(d->convert, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
        }
    }

    Dictionary header;
    // faststart moves the index to the front so that playback can begin before the whole file has
    // arrived. For plays and loop, 0 means repeating without end.
    if (format == MovieFormat::Mp4)
        header.set("movflags", "+faststart");
    else if (format == MovieFormat::Apng)
        header.set("plays", "0");
    else if (format == MovieFormat::Gif)
        header.set("loop", "0");
    if (avformat_write_header(d->muxer, &header.d) < 0)
        return d->failure(u"the movie could not be started"_s);
    d->headerWritten = true;
    d->opened = true;
    return std::nullopt;
}

std::optional<QString> FfmpegEncoder::addSample(const uchar* rgba, qsizetype stride)
{
    if (!d->opened || d->failed)
        return u"the movie is not open"_s;
    // Not an error: a caller can offer samples whatever the format. They count only for a GIF, and
    // only before its first frame.
    if (!d->palette || d->paletteChosen)
        return std::nullopt;
    d->take(rgba, stride);
    if (auto e = d->palette->addSample(d->input))
        return d->failure(*e);
    return std::nullopt;
}

std::optional<QString> FfmpegEncoder::addFrame(const uchar* rgba, qsizetype stride)
{
    if (!d->opened || d->failed)
        return u"the movie is not open"_s;
    d->take(rgba, stride);
    return d->encodeInput();
}

std::optional<QString> FfmpegEncoder::finish()
{
    if (!d->opened || d->failed)
        return u"the movie is not open"_s;
    if (d->frames == 0)
        return d->failure(u"a movie needs at least one frame"_s);
    // The order matters from here on: the palette step gives out its last frames, then the encoder
    // its last packets, and only then can the trailer be written.
    if (d->palette)
        if (auto e = d->palette->map(nullptr, [this](AVFrame* f) { return d->encode(f); }))
            return d->failure(*e);
    if (auto e = d->encode(nullptr))
        return e;
    if (av_write_trailer(d->muxer) < 0 || d->io->error())
        return d->failure(u"the movie could not be finished"_s);
    // The last bytes may still sit in the buffer, so a full disk can show up only after this
    // flush.
    avio_flush(d->muxer->pb);
    if (d->io->error() || d->muxer->pb->error < 0)
        return d->failure(u"the movie could not be finished"_s);
    // Further frames are refused from now on, while frames() and the size can still be asked for.
    d->opened = false;
    return std::nullopt;
}

} // namespace vask

// The one name the program looks up in this module.
extern "C" Q_DECL_EXPORT vask::MovieEncoderBackend* vaskNewMovieEncoder()
{
    return new vask::FfmpegEncoder;
}
