#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace vask {
class ReplyFile;
}

// How the page tells the host what became of each command line it took: the
// host writes the reply file from it (when it has a folder for one) and
// says so to whoever listens, so a host without a command file can show
// the reports itself. The page may be driven by anyone who can write the
// command file, so what it hands over is checked before it is written.
class ViewerReplies : public QObject
{
    Q_OBJECT

public:
    // folder: where the command file is, and the reply file goes; empty for
    // a host that writes no reply file.
    explicit ViewerReplies(QString folder, QObject* parent = nullptr);
    ~ViewerReplies() override;

    // The page took the line with this tag (as the command file holds it).
    // Answers { ok: true } or { ok: false, error } with the error in words.
    Q_INVOKABLE QVariantMap taken(const QString& tag);
    // The page finished it: ok is false when a statement failed, status the
    // strip's text, reportsJson the JSON array of its entries, one per
    // statement run (kept as the page wrote it, in its order).
    Q_INVOKABLE QVariantMap done(const QString& tag, bool ok, const QString& status,
                                 const QString& reportsJson);

signals:
    void lineTaken(const QString& tag);
    // reportsJson: the JSON array of the line's entries, one per statement.
    void lineDone(const QString& tag, bool ok, const QString& status,
                  const QByteArray& reportsJson);

private:
    std::unique_ptr<vask::ReplyFile> m_file;
};
