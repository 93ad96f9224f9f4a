#include "viewerfiles.h"

#include "outputfile.h"

#include <QByteArray>

using namespace Qt::StringLiterals;

ViewerFiles::ViewerFiles(QString workFolder, QObject* parent)
    : QObject(parent)
    , m_workFolder(std::move(workFolder))
{}

QVariantMap ViewerFiles::write(const QString& name, const QString& base64)
{
    const auto refused = [&name](const QString& reason) {
        return QVariantMap{{u"ok"_s, false},
                           {u"error"_s, vask::OutputFileError{name, reason}.message()}};
    };
    const auto decoded = QByteArray::fromBase64Encoding(
        base64.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return refused(u"the page handed bytes that are not base64"_s);
    return writeBytes(name, *decoded);
}

QVariantMap ViewerFiles::writeText(const QString& name, const QString& text)
{
    return writeBytes(name, text.toUtf8());
}

QVariantMap ViewerFiles::writeBytes(const QString& name, const QByteArray& bytes)
{
    // A picture must be one: the name's extension says what the file is to
    // whoever opens it next.
    if (name.endsWith(u".png"_s, Qt::CaseInsensitive) &&
        !bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return {{u"ok"_s, false},
                {u"error"_s,
                 vask::OutputFileError{name, u"the page handed bytes that are not a PNG image"_s}
                     .message()}};
    if (const auto error = vask::writeOutputFile(m_workFolder, name, bytes))
        return {{u"ok"_s, false}, {u"error"_s, error->message()}};
    return {{u"ok"_s, true}, {u"bytes"_s, bytes.size()}};
}
