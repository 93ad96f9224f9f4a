/*
 * Turns opened trajectories into answers for the page: keep() stores a reader and describes it as
 * JSON, and frame() reads one frame and returns a four-byte mark followed by floats or by a
 * reason. A trajectory that is not kept passes through keep() before its frame is read, so the
 * limit on open files holds on that path too. The kept readers and one coordinate buffer are
 * shared between calls, so calls must not overlap.
 */
#include "trajectoryserver.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace vask {

namespace {

const QByteArray frameMagic = QByteArrayLiteral("VTF1");
const QByteArray errorMagic = QByteArrayLiteral("VTFE");

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray reason(const QString& text)
{
    return errorMagic + text.toUtf8();
}

} // namespace

QByteArray TrajectoryServer::keep(const QString& path, OpenedTrajectory opened)
{
    // Erased before the outcome is looked at: a failed opening leaves nothing under the path, and
    // a replaced trajectory does not count towards the limit below.
    m_kept.erase(path);
    if (const auto* error = std::get_if<QString>(&opened))
        return json({{QStringLiteral("ok"), false}, {QStringLiteral("error"), *error}});
    auto reader = std::move(std::get<std::unique_ptr<TrajectoryReader>>(opened));
    const TrajectoryNotes& notes = reader->notes();
    const QByteArray answer = json({
        {QStringLiteral("ok"), true},
        {QStringLiteral("file"), QFileInfo(path).fileName()},
        {QStringLiteral("atoms"), reader->atoms()},
        {QStringLiteral("frames"), double(reader->frames())},
        {QStringLiteral("leftoverBytes"), double(notes.leftoverBytes)},
        {QStringLiteral("damaged"), notes.damaged},
        {QStringLiteral("note"), notes.note},
    });
    if (m_kept.size() >= kMostOpen) {
        const auto oldest =
            std::min_element(m_kept.begin(), m_kept.end(), [](const auto& a, const auto& b) {
                return a.second.opened < b.second.opened;
            });
        m_kept.erase(oldest);
    }
    // The number grows with each trajectory kept, so the smallest marks the one opened first;
    // reading frames does not renew it.
    m_kept[path] = Kept{std::move(reader), ++m_opened};
    return answer;
}

QByteArray TrajectoryServer::frame(const QString& path, qint64 index)
{
    // Closed to make room for others: opened again, the same file gives the
    // same frames.
    if (!holds(path))
        return frame(path, index, openTrajectory(path));
    // The empty string only fills the parameter: while the path is kept, `opened` is not looked
    // at.
    return frame(path, index, QString());
}

QByteArray TrajectoryServer::frame(const QString& path, qint64 index, OpenedTrajectory opened)
{
    const QString name = QFileInfo(path).fileName();
    if (!holds(path)) {
        if (const auto* error = std::get_if<QString>(&opened))
            return reason(*error);
        keep(path, std::move(opened));
    }
    TrajectoryReader& reader = *m_kept.find(path)->second.reader;
    // Checked here because the XTC and TRR readers look up their frame tables without a range
    // check.
    if (index < 0 || index >= reader.frames())
        return reason(QStringLiteral("%1 has no frame %2: its frames go from 1 to %3")
                          .arg(name)
                          .arg(index + 1)
                          .arg(reader.frames()));
    m_xyz.resize(std::size_t(reader.atoms()) * 3);
    if (const auto error = reader.read(index, m_xyz.data()))
        return reason(*error);
    QByteArray answer;
    answer.reserve(frameMagic.size() + qsizetype(m_xyz.size() * sizeof(float)));
    answer.append(frameMagic);
    answer.append(reinterpret_cast<const char*>(m_xyz.data()),
                  qsizetype(m_xyz.size() * sizeof(float)));
    return answer;
}

bool isFrameAnswer(const QByteArray& answer)
{
    return answer.startsWith(frameMagic);
}

} // namespace vask
