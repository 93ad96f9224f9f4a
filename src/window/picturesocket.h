#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QWebSocket;
class QWebSocketServer;

// The way a picture's pixels come from the page: a WebSocket on this
// computer's loopback address, for the page alone. The web channel carries
// text only, and the 12 MB of a 2000 × 1500 picture took it 350-400 ms as
// base64 (docs/performance.md, pictures); a binary message takes a tenth.
// Only a client that names the secret path of url() is kept, and one at a
// time: the secret goes to the page over the web channel, where nothing
// else on the computer reads it. Each message is a picture: its number
// (4 bytes, little-endian), then its bytes.
class PictureSocket : public QObject
{
    Q_OBJECT

public:
    explicit PictureSocket(QObject* parent = nullptr);
    ~PictureSocket() override;

    // Listens, once; false (with error()) when it cannot.
    bool listen();
    // ws://127.0.0.1:PORT/SECRET, once listening.
    QString url() const;
    QString error() const { return m_error; }

signals:
    void arrived(int job, const QByteArray& pixels);

private:
    void take();

    QWebSocketServer* m_server;
    QWebSocket* m_client = nullptr;
    QString m_secret;
    QString m_error;
};
