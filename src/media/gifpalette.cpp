/*
 * Turns RGBA frames into paletted ones with two libavfilter graphs, one after the other. open
 * builds the first, which addSample feeds; choose ends that input, pulls out the palette, drops
 * the first graph and wires the second; map then pushes frames in and drains the results to a
 * callback. The calls must keep that order, because sampleIn dies with the first graph and the
 * second graph's filters exist only once choose has made them.
 */
#include "gifpalette.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// avfilter_graph_free wants the pointer's address so that it can null it. Here that is the
// deleter's own copy, which is enough for unique_ptr.
struct GraphFree
{
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct FrameFree
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Graph = std::unique_ptr<AVFilterGraph, GraphFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

const QString kNoFilters =
    u"this system's FFmpeg filter library cannot choose a GIF's colours (palettegen and "
    "paletteuse)"_s;

} // namespace

// The filter pointers are borrowed: each belongs to the graph named above it and is freed with it,
// so none may be used after that graph is reset.
struct GifPalette::Graphs
{
    // Samples -> palettegen -> the palette, a 16 × 16 picture of colours.
    Graph choosing;
    AVFilterContext* sampleIn = nullptr;
    AVFilterContext* paletteOut = nullptr;
    // Frames and the palette -> paletteuse -> PAL8 frames.
    Graph mapping;
    AVFilterContext* frameIn = nullptr;
    AVFilterContext* paletteIn = nullptr;
    AVFilterContext* mappedOut = nullptr;
};

GifPalette::GifPalette(int width, int height, int timeBaseNum, int timeBaseDen)
    : g(std::make_unique<Graphs>())
    , m_width(width)
    , m_height(height)
    , m_timeBaseNum(timeBaseNum)
    , m_timeBaseDen(timeBaseDen)
{}

GifPalette::~GifPalette() = default;

// Answers null both when the library lacks the filter and when it refuses the arguments. Callers
// make all their filters first and check them together.
static AVFilterContext* makeFilter(AVFilterGraph* graph, const char* filter, const char* name,
                                   const QByteArray& args)
{
    const AVFilter* f = avfilter_get_by_name(filter);
    if (!f)
        return nullptr;
    AVFilterContext* out = nullptr;
    if (avfilter_graph_create_filter(&out, f, name, args.isEmpty() ? nullptr : args.constData(),
                                     nullptr, graph) < 0)
        return nullptr;
    return out;
}

std::optional<QString> GifPalette::open()
{
    // For 640 × 480 at 25 frames a second this starts with video_size=640x480 and holds
    // time_base=1/25. A buffer source has to be told all this before the graph is configured.
    const QByteArray source = QByteArray("video_size=") + QByteArray::number(m_width) + 'x' +
                              QByteArray::number(m_height) +
                              ":pix_fmt=" + QByteArray::number(AV_PIX_FMT_RGBA) +
                              ":time_base=" + QByteArray::number(m_timeBaseNum) + '/' +
                              QByteArray::number(m_timeBaseDen) + ":pixel_aspect=1/1";
    g->choosing.reset(avfilter_graph_alloc());
    // Only allocated for now: its palette input needs the palette's size and format, which choose
    // learns from the finished palette.
    g->mapping.reset(avfilter_graph_alloc());
    if (!g->choosing || !g->mapping)
        return u"there is not enough memory to choose a GIF's colours"_s;
    g->sampleIn = makeFilter(g->choosing.get(), "buffer", "samples", source);
    AVFilterContext* generate =
        makeFilter(g->choosing.get(), "palettegen", "palettegen", "stats_mode=full");
    g->paletteOut = makeFilter(g->choosing.get(), "buffersink", "palette", {});
    // The null checks stand first so that avfilter_link is not reached with a missing filter.
    if (!g->sampleIn || !generate || !g->paletteOut ||
        avfilter_link(g->sampleIn, 0, generate, 0) < 0 ||
        avfilter_link(generate, 0, g->paletteOut, 0) < 0 ||
        avfilter_graph_config(g->choosing.get(), nullptr) < 0)
        return kNoFilters;
    return std::nullopt;
}

std::optional<QString> GifPalette::addSample(AVFrame* rgba)
{
    // KEEP_REF leaves the caller's frame as it was, so the same frame can be pointed at the next
    // picture. A frame without reference-counted buffers is copied on the way in.
    if (av_buffersrc_add_frame_flags(g->sampleIn, rgba, AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return u"the GIF's colours could not be counted"_s;
    ++m_samples;
    return std::nullopt;
}

std::optional<QString> GifPalette::choose()
{
    // A null frame ends the stream. palettegen gives out its palette only then, and the graph
    // takes no samples afterwards.
    if (av_buffersrc_add_frame_flags(g->sampleIn, nullptr, 0) < 0)
        return u"the GIF's colours could not be chosen"_s;
    Frame palette(av_frame_alloc());
    if (!palette || av_buffersink_get_frame(g->paletteOut, palette.get()) < 0)
        return u"the GIF's colours could not be chosen"_s;
    // The counts are not needed any more.
    g->choosing.reset();

    const QByteArray paletteSource =
        QByteArray("video_size=") + QByteArray::number(palette->width) + 'x' +
        QByteArray::number(palette->height) + ":pix_fmt=" + QByteArray::number(palette->format) +
        ":time_base=" + QByteArray::number(m_timeBaseNum) + '/' +
        QByteArray::number(m_timeBaseDen) + ":pixel_aspect=1/1";
    const QByteArray frameSource = QByteArray("video_size=") + QByteArray::number(m_width) + 'x' +
                                   QByteArray::number(m_height) +
                                   ":pix_fmt=" + QByteArray::number(AV_PIX_FMT_RGBA) +
                                   ":time_base=" + QByteArray::number(m_timeBaseNum) + '/' +
                                   QByteArray::number(m_timeBaseDen) + ":pixel_aspect=1/1";
    AVFilterGraph* graph = g->mapping.get();
    g->frameIn = makeFilter(graph, "buffer", "frames", frameSource);
    g->paletteIn = makeFilter(graph, "buffer", "palette", paletteSource);
    // Only the part that changed from one frame to the next is dithered
    // anew, so still parts stay still and the file small.
    AVFilterContext* use =
        makeFilter(graph, "paletteuse", "paletteuse", "dither=sierra2_4a:diff_mode=rectangle");
    g->mappedOut = makeFilter(graph, "buffersink", "mapped", {});
    // paletteuse takes the pictures on input 0 and the palette on input 1, so the two link calls
    // must not be swapped.
    if (!g->frameIn || !g->paletteIn || !use || !g->mappedOut ||
        avfilter_link(g->frameIn, 0, use, 0) < 0 || avfilter_link(g->paletteIn, 0, use, 1) < 0 ||
        avfilter_link(use, 0, g->mappedOut, 0) < 0 || avfilter_graph_config(graph, nullptr) < 0)
        return kNoFilters;
    // One palette for the whole movie: paletteuse keeps the last one.
    palette->pts = 0;
    // Without KEEP_REF the palette frame's contents move into the graph. The null after it ends
    // that input, so paletteuse does not hold frames back waiting for another palette.
    if (av_buffersrc_add_frame_flags(g->paletteIn, palette.get(), 0) < 0 ||
        av_buffersrc_add_frame_flags(g->paletteIn, nullptr, 0) < 0)
        return u"the GIF's colours could not be chosen"_s;
    return std::nullopt;
}

std::optional<QString> GifPalette::map(AVFrame* rgba,
                                       const std::function<std::optional<QString>(AVFrame*)>& out)
{
    // A null frame ends the input, after which the loop below collects whatever the graph still
    // held.
    if (av_buffersrc_add_frame_flags(g->frameIn, rgba, rgba ? AV_BUFFERSRC_FLAG_KEEP_REF : 0) < 0)
        return u"a frame could not be put in the GIF's colours"_s;
    Frame mapped(av_frame_alloc());
    if (!mapped)
        return u"there is not enough memory to make the GIF"_s;
    // One frame in can give none or several out, so the sink is drained each time: EAGAIN means it
    // wants more input, EOF that the end has passed.
    for (;;) {
        const int got = av_buffersink_get_frame(g->mappedOut, mapped.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return std::nullopt;
        if (got < 0)
            return u"a frame could not be put in the GIF's colours"_s;
        const auto error = out(mapped.get());
        // The callback only borrows the frame. It is emptied before the error is looked at, so
        // that each turn starts with a blank one.
        av_frame_unref(mapped.get());
        if (error)
            return error;
    }
}

} // namespace vask
