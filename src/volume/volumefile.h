#pragma once

#include "volume.h"

#include <QByteArray>
#include <QIODevice>
#include <QMutex>
#include <QString>

#include <list>
#include <memory>
#include <variant>

namespace vask {

// The map formats vask reads, by the file's name (a .gz after it
// compressed): "ccp4" for .ccp4, .mrc and .map, "dx", "cube"; empty for any
// other name.
QString volumeFormatOf(const QString& name);

// Reads the map in `file` (opened; `name` says its format and whether it is
// compressed). A CCP4/MRC map larger than the viewer holds is refused from
// its header, before its data is read. The volume, or why there is none in
// plain words (without the file's name, which the caller adds).
std::variant<Volume, QString> readVolume(QIODevice& file, const QString& name);

// What the page is sent of a map: a header of JSON (the grid, spacing and
// statistics of the whole map, and where the part sent lies) and then the
// part's values as little-endian 32-bit floats, i fastest:
//   "VMAP", the JSON's length (32 bits, little endian), the JSON, spaces to
//   a multiple of 4 bytes, the values.
// An error is the same header holding { "error": reason } and no values.
QByteArray volumeReply(const Volume& volume, const VolumePart& part);
QByteArray volumeErrorReply(const QString& reason);

// The part the page asked for: the map's own points, or with a box (six
// numbers: the lower and upper corner in Å) the points that cover it.
std::variant<VolumePart, QString> partFor(const Volume& volume, const QString& box);

// The last maps read, so that each mesh drawn from one does not read its
// file again. A file is known by its path, size and time of change. Safe to
// use from several threads at once (the host reads maps off its window's).
class VolumeStore
{
public:
    using Read = std::shared_ptr<const std::variant<Volume, QString>>;
    // The volume of the file opened as `file` at `path`, read if not kept.
    Read volume(QIODevice& file, const QString& path, qint64 size, qint64 modified);

private:
    struct Kept
    {
        QString path;
        qint64 size;
        qint64 modified;
        Read volume;
    };
    QMutex m_lock;
    std::list<Kept> m_kept;
};

} // namespace vask

namespace vask {

// The page's request for the map in `file` (at `path`, of that size and time
// of change), with the box it asks for or none: the reply to send it.
QByteArray volumeResponse(VolumeStore& store, QIODevice& file, const QString& path, qint64 size,
                          qint64 modified, const QString& box);

} // namespace vask
