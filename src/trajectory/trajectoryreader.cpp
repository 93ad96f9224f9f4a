#include "trajectoryreader.h"

#include <QFileInfo>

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

OpenedTrajectory openTrajectory(const QString& path)
{
    const QString ext = extensionOf(path);
    if (ext == u"xtc")
        return trajectory::openXtc(path);
    if (ext == u"trr")
        return trajectory::openTrr(path);
    if (ext == u"dcd")
        return trajectory::openDcd(path);
    if (ext == u"nc" || ext == u"ncdf")
        return trajectory::openNetcdf(path);
    return QStringLiteral("%1 is not a trajectory vask reads (xtc, trr, dcd, nc or ncdf)")
        .arg(QFileInfo(path).fileName());
}

namespace trajectory {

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
