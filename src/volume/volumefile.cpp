/*
 * Turns a map file into the bytes of a reply. volumeResponse asks the VolumeStore for the map,
 * which readVolume reads if it is not kept; partFor then cuts out the box asked for, and
 * volumeReply frames it. readVolume picks the reader by the file's name and unpacks gzip first. A
 * failure travels as a QString in place of the result and ends as a reply that holds just its
 * reason.
 */
#include "volumefile.h"

#include "ccp4reader.h"
#include "textvolumes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <zlib.h>

#include <cstring>

using namespace Qt::StringLiterals;

namespace vask {

namespace {

// The most bytes of a map file, unpacked: the page's own limit on a file.
constexpr qint64 kMaxFileBytes = 512'000'000;
// A part the page asks for: no more than the map itself may have.
constexpr long long kMaxPartPoints = kMaxVolumePoints;

bool isGzip(const QString& name)
{
    return name.endsWith(u".gz"_s, Qt::CaseInsensitive);
}

// The name by which the format is told: maps/A.MRC.gz gives a.mrc.
QString baseName(const QString& name)
{
    QString base = name.section(u'/', -1);
    if (isGzip(base))
        base.chop(3);
    return base.toLower();
}

QString tooLarge()
{
    return u"it is larger than 512 MB, the most the viewer reads"_s;
}

// All of a gzip file, member after member (bgzip and cat make several).
std::variant<QByteArray, QString> gunzip(QIODevice& file)
{
    z_stream z{};
    // 15 is the largest window, and 16 more asks for a gzip wrapper, so inflate reports an error
    // on other data.
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return u"it could not be unpacked (out of memory)"_s;
    QByteArray out;
    QByteArray in;
    char buffer[1 << 16];
    int result = Z_OK;
    bool ended = false;
    for (;;) {
        // zlib keeps a pointer into in, so it is refilled only once all its bytes are used.
        if (z.avail_in == 0) {
            in = file.read(1 << 20);
            if (in.isEmpty())
                break;
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(in.size());
        }
        // True after the loop only if the last inflate closed a member; an empty file, or one cut
        // within a member, leaves it false.
        ended = false;
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        result = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR means only that no progress could be made, not that the data is damaged.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            inflateEnd(&z);
            return u"it is not a whole gzip file (its compressed data is damaged)"_s;
        }
        out.append(buffer, qsizetype(sizeof buffer - z.avail_out));
        // Tested after each piece of up to 64 KB, so a small file that unpacks to far more is
        // stopped near the limit.
        if (out.size() > kMaxFileBytes) {
            inflateEnd(&z);
            return u"unpacked, %1"_s.arg(tooLarge());
        }
        if (result == Z_STREAM_END) {
            ended = true;
            // The input left over stays in z and starts the next member.
            inflateReset(&z);
        }
    }
    inflateEnd(&z);
    if (!ended)
        return u"it is cut short (its gzip data ends part-way)"_s;
    return out;
}

QJsonArray json(const std::array<int, 3>& v)
{
    return {v[0], v[1], v[2]};
}

QJsonArray json(const Vec3& v)
{
    return {v[0], v[1], v[2]};
}

// A frame is VMAP, the length of the text as 4 little-endian bytes, the JSON text, then the
// values, if there are any, as little-endian floats.
QByteArray framed(const QJsonObject& head, const std::vector<float>* values)
{
    QByteArray text = QJsonDocument(head).toJson(QJsonDocument::Compact);
    // The spaces make the values start at a multiple of 4 and are counted in the length. A text of
    // 61 bytes gets 3: 8 + 64 = 72.
    while ((8 + text.size()) % 4 != 0)
        text.append(' ');
    QByteArray out;
    const qsizetype valueBytes = values ? qsizetype(values->size() * 4) : 0;
    out.reserve(8 + text.size() + valueBytes);
    out.append("VMAP", 4);
    const quint32 length = qToLittleEndian(quint32(text.size()));
    out.append(reinterpret_cast<const char*>(&length), 4);
    out.append(text);
    if (values) {
        const qsizetype at = out.size();
        out.resize(at + valueBytes);
        if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            std::memcpy(out.data() + at, values->data(), std::size_t(valueBytes));
        } else {
            for (std::size_t i = 0; i < values->size(); ++i) {
                quint32 bits;
                std::memcpy(&bits, &(*values)[i], 4);
                qToLittleEndian(bits, out.data() + at + 4 * qsizetype(i));
            }
        }
    }
    return out;
}

} // namespace

// Goes by the name alone. An empty string means no known format, and readVolume refuses on it.
QString volumeFormatOf(const QString& name)
{
    const QString base = baseName(name);
    if (base.endsWith(u".ccp4"_s) || base.endsWith(u".mrc"_s) || base.endsWith(u".map"_s))
        return u"ccp4"_s;
    if (base.endsWith(u".dx"_s))
        return u"dx"_s;
    if (base.endsWith(u".cube"_s))
        return u"cube"_s;
    return {};
}

std::variant<Volume, QString> readVolume(QIODevice& file, const QString& name)
{
    const QString format = volumeFormatOf(name);
    if (format.isEmpty())
        return u"its name does not say it is a map (.ccp4, .mrc, .map, .dx or .cube)"_s;
    QByteArray bytes;
    if (isGzip(name)) {
        auto unpacked = gunzip(file);
        if (const auto* error = std::get_if<QString>(&unpacked))
            return *error;
        bytes = std::move(std::get<QByteArray>(unpacked));
    } else {
        // A packed file's size does not tell its unpacked size, so the branch above leaves the
        // limit to gunzip.
        if (file.size() > kMaxFileBytes)
            return tooLarge();
        // A map's header says how large it is; one too large for the viewer
        // is refused before its data is read.
        if (format == u"ccp4"_s) {
            // peek leaves the position alone, so readAll still returns the header too.
            const QByteArray head = file.peek(1024);
            const auto layout = ccp4Layout(head, file.size());
            if (const auto* error = std::get_if<QString>(&layout))
                return *error;
        }
        bytes = file.readAll();
    }
    // readCcp4 checks the header itself, which a packed file needs, as it did not pass the check
    // above.
    if (format == u"ccp4"_s)
        return readCcp4(bytes);
    if (bytes.trimmed().isEmpty())
        return u"the file is empty"_s;
    if (format == u"dx"_s)
        return readDx(bytes);
    return readCube(bytes);
}

std::variant<VolumePart, QString> partFor(const Volume& volume, const QString& box)
{
    IndexRange range = ownRange(volume);
    if (!box.isEmpty()) {
        const auto words = box.split(u',');
        double corner[6];
        bool ok = words.size() == 6;
        // The loop ends at the first bad word and does not start unless there are six, so corner
        // is used only when filled.
        for (int i = 0; ok && i < 6; ++i) {
            corner[i] = words[i].toDouble(&ok);
            ok = ok && std::isfinite(corner[i]);
        }
        if (!ok)
            return u"the box asked for is not six numbers"_s;
        range =
            rangeOf(volume, {corner[0], corner[1], corner[2]}, {corner[3], corner[4], corner[5]});
    }
    // A box over a periodic map is not clipped to its cell, so it can span more points than the
    // map holds.
    if (range.points() > kMaxPartPoints)
        return u"the part asked for has %1 points, more than the viewer holds"_s.arg(
            range.points());
    return cut(volume, range);
}

QByteArray volumeReply(const Volume& volume, const VolumePart& part)
{
    QJsonArray axes;
    for (const Vec3& a : volume.axes)
        axes.append(json(a));
    const QJsonObject stats{{u"mean"_s, volume.stats.mean},
                            {u"sigma"_s, volume.stats.sigma},
                            {u"min"_s, volume.stats.min},
                            {u"max"_s, volume.stats.max}};
    // grid and stats describe the file's own points, size and origin the part; the axes hold for
    // both.
    const QJsonObject head{
        {u"format"_s, volume.format},     {u"grid"_s, json(volume.fileGrid)},   {u"axes"_s, axes},
        {u"periodic"_s, volume.periodic}, {u"spaceGroup"_s, volume.spaceGroup}, {u"stats"_s, stats},
        {u"size"_s, json(part.size)},     {u"origin"_s, json(part.origin)},
    };
    return framed(head, &part.values);
}

QByteArray volumeErrorReply(const QString& reason)
{
    return framed(QJsonObject{{u"error"_s, reason}}, nullptr);
}

VolumeStore::Read VolumeStore::volume(QIODevice& file, const QString& path, qint64 size,
                                      qint64 modified)
{
    {
        const QMutexLocker locked(&m_lock);
        // Size and modified are compared along with the path, so a change in either has the file
        // read again.
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->path == path && it->size == size && it->modified == modified) {
                // The front is the map used last, so the one dropped from the back is the one
                // unused longest.
                m_kept.splice(m_kept.begin(), m_kept, it);
                return m_kept.front().volume;
            }
        }
    }
    // Read without the lock: another map may be asked for meanwhile.
    Read read = std::make_shared<const std::variant<Volume, QString>>(readVolume(file, path));
    const QMutexLocker locked(&m_lock);
    // A failure is kept like a map, so asking again for the same unchanged file gives the reason
    // without another read.
    m_kept.push_front({path, size, modified, read});
    // Two maps kept: one shown and one compared with it is the common case,
    // and a 256³ map is 64 MB.
    while (m_kept.size() > 2)
        m_kept.pop_back();
    // The caller shares ownership, so a map dropped from m_kept lives on while a reply is made
    // from it.
    return read;
}

} // namespace vask

namespace vask {

QByteArray volumeResponse(VolumeStore& store, QIODevice& file, const QString& path, qint64 size,
                          qint64 modified, const QString& box)
{
    const VolumeStore::Read read = store.volume(file, path, size, modified);
    if (const auto* error = std::get_if<QString>(read.get()))
        return volumeErrorReply(*error);
    const Volume& volume = std::get<Volume>(*read);
    const auto part = partFor(volume, box);
    if (const auto* error = std::get_if<QString>(&part))
        return volumeErrorReply(*error);
    return volumeReply(volume, std::get<VolumePart>(part));
}

} // namespace vask
