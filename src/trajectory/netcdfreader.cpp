#include "bigendian.h"
#include "trajectoryfile.h"
#include "trajectoryreader.h"

#include <QMutex>
#include <QMutexLocker>

#include <cstring>
#include <netcdf.h>

namespace vask::trajectory {

namespace {

// The NetCDF library keeps state of its own that two threads must not
// change at once (one trajectory indexed while another is read).
QMutex& libraryLock()
{
    static QMutex lock;
    return lock;
}

std::string textAttribute(int file, int var, const char* name)
{
    size_t length = 0;
    nc_type type = 0;
    if (nc_inq_att(file, var, name, &type, &length) != NC_NOERR || type != NC_CHAR || length > 4096)
        return {};
    std::string text(length, '\0');
    if (nc_get_att_text(file, var, name, text.data()) != NC_NOERR)
        return {};
    return text.c_str();
}

// Where the coordinates of the classic (CDF-1, -2 and -5) format's records
// lie, read from its header: the library fills what a file cut short lacks
// with zeros, and a frame of zeros must not pass for one of the run.
struct RecordLayout
{
    qint64 records = 0;    // as the header counts them
    qint64 begin = -1;     // where the variable's first record starts
    qint64 recordSize = 0; // from one record to the next
};

class HeaderReader
{
public:
    HeaderReader(const QByteArray& bytes, int version)
        : m_bytes(bytes)
        , m_wide(version == 5)
    {}

    bool ok() const { return m_ok; }

    qint64 i32()
    {
        if (m_at + 4 > m_bytes.size()) {
            m_ok = false;
            return 0;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.constData() + m_at);
        m_at += 4;
        return readI32(p);
    }
    qint64 i64()
    {
        const qint64 high = i32();
        const qint64 low = i32() & 0xffffffffLL;
        return high << 32 | low;
    }
    // A count or a size: 64 bits in CDF-5.
    qint64 count() { return m_wide ? i64() : i32(); }
    std::string name()
    {
        const qint64 length = count();
        if (length < 0 || m_at + length > m_bytes.size()) {
            m_ok = false;
            return {};
        }
        std::string text(m_bytes.constData() + m_at, std::size_t(length));
        m_at += paddedTo4(length);
        return text;
    }
    void skip(qint64 bytes)
    {
        m_at += paddedTo4(bytes);
        if (bytes < 0 || m_at > m_bytes.size())
            m_ok = false;
    }

private:
    const QByteArray& m_bytes;
    bool m_wide;
    qint64 m_at = 4;
    bool m_ok = true;
};

qint64 typeSize(qint64 type)
{
    switch (type) {
    case 1:
    case 2:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 5:
    case 9:
        return 4;
    case 6:
    case 10:
    case 11:
        return 8;
    default:
        return 0;
    }
}

void skipAttributes(HeaderReader& in)
{
    const qint64 tag = in.i32();
    const qint64 n = in.count();
    if (tag == 0)
        return;
    for (qint64 k = 0; k < n && in.ok(); ++k) {
        in.name();
        const qint64 type = in.i32();
        const qint64 values = in.count();
        in.skip(values * typeSize(type));
    }
}

std::optional<RecordLayout> classicLayout(const QByteArray& header, const char* variable)
{
    if (header.size() < 8 || !header.startsWith("CDF"))
        return std::nullopt;
    const int version = header[3];
    if (version != 1 && version != 2 && version != 5)
        return std::nullopt;
    HeaderReader in(header, version);
    RecordLayout layout;
    layout.records = version == 5 ? in.i64() : in.i32();
    std::vector<qint64> lengths;
    in.i32();
    const qint64 dims = in.count();
    for (qint64 k = 0; k < dims && in.ok(); ++k) {
        in.name();
        lengths.push_back(in.count());
    }
    skipAttributes(in);
    in.i32();
    const qint64 vars = in.count();
    for (qint64 k = 0; k < vars && in.ok(); ++k) {
        const std::string name = in.name();
        const qint64 rank = in.count();
        qint64 first = -1;
        for (qint64 d = 0; d < rank && in.ok(); ++d) {
            const qint64 id = in.count();
            if (d == 0)
                first = id;
        }
        skipAttributes(in);
        in.i32();
        const qint64 size = in.count();
        const qint64 begin = version == 1 ? in.i32() : in.i64();
        const bool record =
            first >= 0 && first < qint64(lengths.size()) && lengths[std::size_t(first)] == 0;
        if (record)
            layout.recordSize += size;
        if (record && name == variable)
            layout.begin = begin;
    }
    if (!in.ok() || layout.begin < 0 || layout.recordSize <= 0)
        return std::nullopt;
    return layout;
}

// An AMBER NetCDF trajectory: the variable coordinates(frame, atom, spatial)
// in ångström (or nanometres where its units say so), times an optional
// scale_factor.
class NetcdfReader final : public TrajectoryReader
{
public:
    ~NetcdfReader() override
    {
        if (m_open) {
            QMutexLocker lock(&libraryLock());
            nc_close(m_id);
        }
    }

    std::optional<QString> open(const QString& path)
    {
        // Opened once by our own reader first, so that a missing or
        // unreadable file is told as every other format tells it.
        TrajectoryFile probe;
        if (auto error = probe.open(path))
            return error;
        m_name = probe.name();
        QMutexLocker lock(&libraryLock());
        if (nc_open(QFile::encodeName(path).constData(), NC_NOWRITE, &m_id) != NC_NOERR)
            return QStringLiteral("%1 is not a NetCDF file vask reads (not NetCDF, or damaged)")
                .arg(m_name);
        m_open = true;
        if (textAttribute(m_id, NC_GLOBAL, "Conventions").find("AMBER") == std::string::npos)
            return QStringLiteral(
                       "%1 is a NetCDF file but not an AMBER trajectory (its Conventions "
                       "do not name AMBER)")
                .arg(m_name);
        int frameDim = -1, atomDim = -1, spatialDim = -1;
        size_t frames = 0, atoms = 0, spatial = 0;
        if (nc_inq_dimid(m_id, "frame", &frameDim) != NC_NOERR ||
            nc_inq_dimid(m_id, "atom", &atomDim) != NC_NOERR ||
            nc_inq_dimid(m_id, "spatial", &spatialDim) != NC_NOERR ||
            nc_inq_dimlen(m_id, frameDim, &frames) != NC_NOERR ||
            nc_inq_dimlen(m_id, atomDim, &atoms) != NC_NOERR ||
            nc_inq_dimlen(m_id, spatialDim, &spatial) != NC_NOERR || spatial != 3)
            return QStringLiteral("%1 lacks the frame, atom and spatial dimensions of an AMBER "
                                  "trajectory")
                .arg(m_name);
        int dims[NC_MAX_VAR_DIMS];
        int rank = 0;
        if (nc_inq_varid(m_id, "coordinates", &m_var) != NC_NOERR ||
            nc_inq_varndims(m_id, m_var, &rank) != NC_NOERR || rank != 3 ||
            nc_inq_vardimid(m_id, m_var, dims) != NC_NOERR || dims[0] != frameDim ||
            dims[1] != atomDim || dims[2] != spatialDim)
            return QStringLiteral("%1 has no coordinates of frames, atoms and x, y, z").arg(m_name);
        if (atoms < 1 || atoms > 100'000'000)
            return QStringLiteral("%1 says it has %2 atoms, which is impossible")
                .arg(m_name)
                .arg(atoms);
        if (frames == 0)
            return QStringLiteral("%1 holds no frame").arg(m_name);
        double factor = 1;
        if (nc_get_att_double(m_id, m_var, "scale_factor", &factor) == NC_NOERR && factor > 0)
            m_scale = float(factor);
        const std::string units = textAttribute(m_id, m_var, "units");
        if (units.rfind("nanometer", 0) == 0 || units == "nm")
            m_scale *= 10;
        m_atoms = int(atoms);
        m_frames = qint64(frames);
        nc_type type = 0;
        nc_inq_vartype(m_id, m_var, &type);
        cutShort(path, type);
        if (m_frames == 0)
            return QStringLiteral("%1 holds no whole frame").arg(m_name);
        return std::nullopt;
    }

    std::optional<QString> read(qint64 index, float* xyz) override
    {
        if (m_layout)
            return readDirect(index, xyz);
        const size_t start[3] = {size_t(index), 0, 0};
        const size_t count[3] = {1, size_t(m_atoms), 3};
        {
            QMutexLocker lock(&libraryLock());
            if (nc_get_vara_float(m_id, m_var, start, count, xyz) != NC_NOERR)
                return QStringLiteral("frame %1 of %2 could not be read (the file is damaged)")
                    .arg(index + 1)
                    .arg(m_name);
        }
        if (m_scale != 1)
            for (qint64 k = 0; k < 3 * qint64(m_atoms); ++k)
                xyz[k] *= m_scale;
        return std::nullopt;
    }

    qint64 frameStart(qint64) const override { return -1; }

private:
    // The classic format's records read from the file as they lie, big-endian,
    // without the library's copy through buffers of its own.
    std::optional<QString> readDirect(qint64 index, float* xyz)
    {
        const qint64 count = 3 * qint64(m_atoms);
        const qint64 at = m_layout->begin + index * m_layout->recordSize;
        if (m_real == 4) {
            // Into the caller's floats and swapped there, scale and all, in
            // one pass over memory that is still in the cache.
            auto* bytes = reinterpret_cast<unsigned char*>(xyz);
            if (!m_raw.readAt(at, count * 4, bytes))
                return m_raw.unreadable(index);
            bigEndianFloats(bytes, xyz, count, m_scale);
            return std::nullopt;
        }
        if (!m_raw.readAt(at, count * 8, m_buffer))
            return m_raw.unreadable(index);
        const unsigned char* p = m_buffer.data();
        for (qint64 k = 0; k < count; ++k)
            xyz[k] = float(readF64(p + 8 * k) * m_scale);
        return std::nullopt;
    }

    // A run still writing: only the frames whose coordinates are all in
    // the file count, and the bytes after them are told.
    void cutShort(const QString& path, nc_type type)
    {
        const qint64 real = typeSize(type);
        if (real == 0)
            return;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        const auto layout = classicLayout(file.read(1 << 20), "coordinates");
        if (!layout)
            return;
        if ((type == NC_FLOAT || type == NC_DOUBLE) && !m_raw.open(path)) {
            m_layout = layout;
            m_real = real;
        }
        const qint64 frameBytes = 3 * qint64(m_atoms) * real;
        const qint64 size = file.size();
        const qint64 whole = size < layout->begin + frameBytes
                                 ? 0
                                 : (size - layout->begin - frameBytes) / layout->recordSize + 1;
        if (whole >= m_frames)
            return;
        m_frames = whole;
        m_notes.leftoverBytes =
            size - (layout->begin + std::max<qint64>(whole - 1, 0) * layout->recordSize +
                    (whole > 0 ? frameBytes : 0));
    }

    QString m_name;
    // The classic format's layout, where the header could be read.
    std::optional<RecordLayout> m_layout;
    qint64 m_real = 4;
    TrajectoryFile m_raw;
    std::vector<unsigned char> m_buffer;
    int m_id = -1;
    int m_var = -1;
    bool m_open = false;
    float m_scale = 1;
};

} // namespace

} // namespace vask::trajectory

// The module's one entry (trajectoryreader.cpp's openNetcdf loads it): the
// reader opened on `path`, or the reason it could not be.
extern "C" __attribute__((visibility("default"))) void vaskOpenNetcdf(const QString& path,
                                                                      vask::OpenedTrajectory* out)
{
    *out = vask::trajectory::openReader<vask::trajectory::NetcdfReader>(path);
}
