#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace vask {
class MovieFile;
}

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
    ~ViewerFiles() override;

    // Writes the bytes given as base64 to `name` (relative to the working
    // folder, or absolute inside it). Answers { ok: true, bytes } or
    // { ok: false, error } with the error in words naming the file.
    Q_INVOKABLE QVariantMap write(const QString& name, const QString& base64);
    // The same for a text file (coordinates), written as UTF-8: text needs
    // no base64 on the way, a third fewer bytes to carry and no decoding.
    Q_INVOKABLE QVariantMap writeText(const QString& name, const QString& text);

    // A movie, streamed: begun, then its pictures one by one as the page
    // draws them (PNG or JPEG as base64; for a GIF, samples of its colours
    // first, when the answer to beginMovie asks for them), then ended. One
    // movie at a time; a new one gives up the one before. The file is in
    // place only once endMovie answers ok; given up or failed, nothing of
    // it is left. Answers as write does; beginMovie adds the movie's number
    // the others name (a late frame of a movie given up joins no other),
    // endMovie adds frames.
    Q_INVOKABLE QVariantMap beginMovie(const QString& name, int width, int height, double fps);
    Q_INVOKABLE QVariantMap movieFrame(int movie, const QString& base64, bool sample);
    Q_INVOKABLE QVariantMap endMovie(int movie);
    Q_INVOKABLE QVariantMap abortMovie(int movie);

    const QString& workFolder() const { return m_workFolder; }

private:
    QVariantMap writeBytes(const QString& name, const QByteArray& bytes);

    QString m_workFolder;
    // The movie being written, and its number.
    std::unique_ptr<vask::MovieFile> m_movie;
    int m_movieNumber = 0;
    static QVariantMap noMovie();
};
