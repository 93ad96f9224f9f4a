#pragma once

#include "trajectoryreader.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>

namespace vask {

// The trajectories the page has open, by path, and the answers it is given:
// an opened file's description as JSON, and frames as binary, each
// "VTF1" followed by 3 × atoms float32 (the machine's byte order, as the
// page's Float32Array reads it) in ångström, or "VTFE" followed by the
// reason in UTF-8. Opening is the slow part and may run on any thread
// (openTrajectory); the rest belongs to one thread.
class TrajectoryServer
{
public:
    // Keeps what opening `path` gave (replacing the one open before under
    // that path: the page opens a file again to see it anew) and describes
    // it: {ok, file, atoms, frames, leftoverBytes, damaged, note} or
    // {ok: false, error}.
    QByteArray keep(const QString& path, OpenedTrajectory opened);

    // Whether a trajectory is kept under `path`.
    bool holds(const QString& path) const { return m_kept.count(path) > 0; }

    // Frame `index` (from 0) of the trajectory kept under `path`, which is
    // opened again here if it is not (closed to make room for others).
    QByteArray frame(const QString& path, qint64 index);
    // The same for a trajectory not kept, once opened again elsewhere (on a
    // thread, as opening is slow): `opened` is kept first, if it opened.
    QByteArray frame(const QString& path, qint64 index, OpenedTrajectory opened);

    // How many trajectories are kept at most: a page that opens more has
    // the ones it opened first closed (reading on from them reopens them).
    static constexpr std::size_t kMostOpen = 8;

private:
    struct Kept
    {
        std::unique_ptr<TrajectoryReader> reader;
        quint64 opened = 0;
    };
    std::map<QString, Kept> m_kept;
    quint64 m_opened = 0;
    std::vector<float> m_xyz;
};

// Whether the bytes are a frame (and not a reason).
bool isFrameAnswer(const QByteArray& answer);

} // namespace vask
