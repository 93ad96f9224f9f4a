#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>

namespace vask {
class MovieFile;
}
class PictureSocket;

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

    // Where the page sends pictures' pixels (PictureSocket): { ok: true,
    // url, onGl } or { ok: false, error }; onGl: whether averaging a
    // smoothed picture down pays on the GL (llvmpipe with threads, or a
    // graphics card) rather than in script.
    Q_INVOKABLE QVariantMap pictureWay();
    // A picture's pixels (RGBA, top row first, not premultiplied) written as
    // PNG to `name`: RGBA when transparent, else RGB; dpi above 0 writes the
    // print size. The pixels come as base64, or when that is empty through
    // pictureWay's socket under the number `job`. Answers at once
    // { ok: true } when taken, or the refusal; the PNG is made and written
    // on a thread of its own, and pictureWritten(job) gives the answer
    // write gives.
    Q_INVOKABLE QVariantMap writePicture(int job, const QString& name, int width, int height,
                                         const QString& base64, bool transparent, int dpi);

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
    // A frame's own pixels (RGBA, top row first, the movie's size), come or
    // to come through pictureWay's socket under the number `job`: answers
    // { ok: true } at once, and pictureWritten(job) once the frame is taken
    // (with movieFrame's answer). Frames are taken in the order of these calls.
    Q_INVOKABLE QVariantMap movieFramePixels(int movie, int job, bool sample);
    Q_INVOKABLE QVariantMap endMovie(int movie);
    Q_INVOKABLE QVariantMap abortMovie(int movie);

    const QString& workFolder() const { return m_workFolder; }

signals:
    void pictureWritten(int job, const QVariantMap& answer);

private:
    QVariantMap writeBytes(const QString& name, const QByteArray& bytes);

    QString m_workFolder;
    // The movie being written, and its number.
    std::unique_ptr<vask::MovieFile> m_movie;
    int m_movieNumber = 0;
    static QVariantMap noMovie();

    struct Picture
    {
        QString name;
        int width = 0;
        int height = 0;
        bool transparent = false;
        int dpi = 0;
    };
    void pixelsArrived(int job, const QByteArray& pixels);
    void make(int job, const Picture& picture, const QByteArray& pixels);
    // Pictures told of whose pixels have not come yet, and pixels that came
    // before their picture was told of (the two ways do not keep order).
    QHash<int, Picture> m_waitingForPixels;
    struct Frame
    {
        int job;
        bool sample;
    };
    // The movie's frames told of, in order, whose pixels are still to come.
    QList<Frame> m_frames;
    void takeFrames();
    // Answers the frames still to come that they are not taken.
    void dropFrames();
    void answer(int job, const QVariantMap& answer);
    QHash<int, QByteArray> m_waitingForPicture;
    PictureSocket* m_socket = nullptr;
    // The pictures being made, one at a time and in order; last, so that
    // going it waits for what it is writing.
    QThreadPool m_pictures;
};
