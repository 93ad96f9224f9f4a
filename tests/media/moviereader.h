#pragma once

#include <QImage>
#include <QString>

// A movie file read back by FFmpeg's own demuxers and decoders, as a
// player would read it.
struct MovieRead
{
    bool ok = false;
    QString error;
    QString codec;     // the decoder's name: h264, vp9, gif, apng
    QString container; // the demuxer's names
    int frames = 0;    // decoded
    QSize size;
    QImage first; // the first frame, RGBA
    QImage last;
    bool indexInFront = false; // mp4: the moov box before the mdat
};

MovieRead readMovie(const QString& path);

// The largest difference of any colour channel between two same-sized
// pictures, over pixels averaged in blocks of `block` × `block` (a movie's
// encoder blurs edges; blocks compare what a viewer sees).
int blockDifference(const QImage& a, const QImage& b, int block);
