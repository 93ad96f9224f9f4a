#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// What the page asks of the host to write a file it made (a picture, a
// movie, coordinates): the page cannot write files itself. Every request is
// checked here again against the rules of writeOutputFile, since anything
// that can run script in the page, or write the command file, can ask.
class ViewerFiles : public QObject
{
    Q_OBJECT

public:
    // workFolder: the working folder, where the command file is.
    explicit ViewerFiles(QString workFolder, QObject* parent = nullptr);

    // Writes the bytes given as base64 to `name` (relative to the working
    // folder, or absolute inside it). Answers { ok: true, bytes } or
    // { ok: false, error } with the error in words naming the file.
    Q_INVOKABLE QVariantMap write(const QString& name, const QString& base64);
    // The same for a text file (coordinates), written as UTF-8: text needs
    // no base64 on the way, a third fewer bytes to carry and no decoding.
    Q_INVOKABLE QVariantMap writeText(const QString& name, const QString& text);

    const QString& workFolder() const { return m_workFolder; }

private:
    QVariantMap writeBytes(const QString& name, const QByteArray& bytes);

    QString m_workFolder;
};
