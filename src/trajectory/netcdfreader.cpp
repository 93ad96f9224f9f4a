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
            return QStringLiteral("%1 is not a NetCDF file vask reads (not NetCDF, or damaged)").arg(m_name);
        m_open = true;
        if (textAttribute(m_id, NC_GLOBAL, "Conventions").find("AMBER") == std::string::npos)
            return QStringLiteral("%1 is a NetCDF file but not an AMBER trajectory (its Conventions "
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
            return QStringLiteral("%1 says it has %2 atoms, which is impossible").arg(m_name).arg(atoms);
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
        return std::nullopt;
    }

    std::optional<QString> read(qint64 index, float* xyz) override
    {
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
    QString m_name;
    int m_id = -1;
    int m_var = -1;
    bool m_open = false;
    float m_scale = 1;
};

} // namespace

OpenedTrajectory openNetcdf(const QString& path)
{
    auto reader = std::make_unique<NetcdfReader>();
    if (auto error = reader->open(path))
        return *error;
    return std::unique_ptr<TrajectoryReader>(std::move(reader));
}

} // namespace vask::trajectory
