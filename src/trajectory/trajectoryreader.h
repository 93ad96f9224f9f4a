#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vask {

// What opening a trajectory found besides its frames: a run still writing
// leaves part of a frame at the end; a damaged frame ends the frames that
// can be trusted; a DCD's header may claim frames the file does not hold.
struct TrajectoryNotes
{
    // Bytes after the last whole frame.
    qint64 leftoverBytes = 0;
    // Why the frames stop before the file's end (a damaged frame, named by
    // its number from 1 and the byte it starts at); empty if they do not.
    QString damaged;
    // Anything else worth saying (a header that claims other than it holds).
    QString note;
};

// One trajectory file, open: its frames are found when opened (offsets, not
// coordinates) and each is read when asked for, so no more than one frame
// is in memory at a time. Not for two threads at once.
class TrajectoryReader
{
public:
    virtual ~TrajectoryReader() = default;

    int atoms() const { return m_atoms; }
    qint64 frames() const { return m_frames; }
    const TrajectoryNotes& notes() const { return m_notes; }

    // Frame `index` (from 0) into xyz, 3 × atoms() floats, in ångström. The
    // reason in words (naming the frame) if it cannot be read; xyz is then
    // not to be used.
    virtual std::optional<QString> read(qint64 index, float* xyz) = 0;
    // The byte frame `index` starts at, where the format has frames at
    // offsets of their own (not NetCDF: -1).
    virtual qint64 frameStart(qint64 index) const = 0;

protected:
    int m_atoms = 0;
    qint64 m_frames = 0;
    TrajectoryNotes m_notes;
};

using OpenedTrajectory = std::variant<std::unique_ptr<TrajectoryReader>, QString>;

// How far the search for a file's frames has gone: bytes of the file passed
// over, of its size. Called from the thread that opens it, often (once a
// frame), and only by formats whose frames must be walked to be found (XTC,
// TRR); it must be cheap and may not call back into the reader.
using IndexProgress = std::function<void(qint64 done, qint64 total)>;

// By the file's extension: .xtc, .trr, .dcd, .nc or .ncdf. The error names
// the file and says why it cannot be read.
OpenedTrajectory openTrajectory(const QString& path, const IndexProgress& progress = {});

// Whether the name's extension is a trajectory's.
bool isTrajectoryName(const QString& name);

namespace trajectory {

OpenedTrajectory openXtc(const QString& path, const IndexProgress& progress = {});
OpenedTrajectory openTrr(const QString& path, const IndexProgress& progress = {});
OpenedTrajectory openDcd(const QString& path);
OpenedTrajectory openNetcdf(const QString& path);

// The wording every reader uses for a frame that is not what the format says.
QString damagedFrame(qint64 index, qint64 offset, const QString& why);

// The error for a file in which not one frame was found whole: `what` says
// what was looked for, and the damage that stopped the search, if any, follows.
QString noWholeFrame(const QString& name, const QString& what, const QString& damaged);

// A reader of this kind opened on `path`, or the reason it could not be.
template <class Reader, class... More>
OpenedTrajectory openReader(const QString& path, const More&... more)
{
    auto reader = std::make_unique<Reader>();
    if (auto error = reader->open(path, more...))
        return *error;
    return std::unique_ptr<TrajectoryReader>(std::move(reader));
}

} // namespace trajectory

} // namespace vask
