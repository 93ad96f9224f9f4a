#include "trajectoryreader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibrary>

namespace vask {

namespace {

QString extensionOf(const QString& name)
{
    return QFileInfo(name).suffix().toLower();
}

} // namespace

bool isTrajectoryName(const QString& name)
{
    const QString ext = extensionOf(name);
    return ext == u"xtc" || ext == u"trr" || ext == u"dcd" || ext == u"nc" || ext == u"ncdf";
}

OpenedTrajectory openTrajectory(const QString& path, const IndexProgress& progress)
{
    const QString ext = extensionOf(path);
    if (ext == u"xtc")
        return trajectory::openXtc(path, progress);
    if (ext == u"trr")
        return trajectory::openTrr(path, progress);
    if (ext == u"dcd")
        return trajectory::openDcd(path);
    if (ext == u"nc" || ext == u"ncdf")
        return trajectory::openNetcdf(path);
    return QStringLiteral("%1 is not a trajectory vask reads (xtc, trr, dcd, nc or ncdf)")
        .arg(QFileInfo(path).fileName());
}

namespace trajectory {

// The NetCDF library brings HDF5, curl, Kerberos, LDAP and SSH with it: some
// 25 libraries that every start would map and relocate for the few who open
// a NetCDF trajectory. So its reader is a module of its own, loaded by the
// first .nc file, as the movie encoder is.
OpenedTrajectory openNetcdf(const QString& path)
{
    using Open = void (*)(const QString&, OpenedTrajectory*);
    static const auto found = [] {
        const QString folder = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
        const QString module = folder + QStringLiteral("/modules/vasknetcdf.so");
        QLibrary library(module);
        auto open = reinterpret_cast<Open>(library.resolve("vaskOpenNetcdf"));
        QString missing;
        if (!open)
            missing = QFileInfo::exists(module)
                          ? QStringLiteral("the program's NetCDF reader %1 cannot be loaded (is "
                                           "the NetCDF library installed?)")
                                .arg(module)
                          : QStringLiteral("the program's NetCDF reader %1 is missing").arg(module);
        return std::pair{open, missing};
    }();
    if (!found.first)
        return QStringLiteral("%1 cannot be read: %2")
            .arg(QFileInfo(path).fileName(), found.second);
    OpenedTrajectory opened = QString();
    found.first(path, &opened);
    return opened;
}

QString damagedFrame(qint64 index, qint64 offset, const QString& why)
{
    return QStringLiteral("frame %1 (at byte %2) is damaged: %3")
        .arg(index + 1)
        .arg(offset)
        .arg(why);
}

QString noWholeFrame(const QString& name, const QString& what, const QString& damaged)
{
    return QStringLiteral("%1 holds no whole %2%3")
        .arg(name, what, damaged.isEmpty() ? QString() : QStringLiteral(": ") + damaged);
}

} // namespace trajectory

} // namespace vask
