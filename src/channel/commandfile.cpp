#include "commandfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

namespace vask {

QString CommandFileError::message() const
{
    return QStringLiteral("Cannot write the command file %1: %2").arg(path, reason);
}

std::optional<CommandFileError> writeCommandFile(const QString& fileName, const QString& line)
{
    QStringEncoder encoder(QStringConverter::System, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(line);

    QFile file(fileName);
    const auto failure = [&file, &fileName](QString reason) {
        return CommandFileError{QFileInfo(fileName).absoluteFilePath(), std::move(reason)};
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return failure(file.errorString());
    if (file.write(bytes) != bytes.size() || file.write("\r\n", 2) != 2 || !file.flush())
        return failure(file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return failure(file.errorString());
    return std::nullopt;
}

} // namespace vask
