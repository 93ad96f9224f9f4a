/*
 * Runs a WebSocket server on the loopback address that passes binary messages on as numbered pixel
 * buffers. The constructor draws a secret, listen() opens a port, and url() joins the two into the
 * address a client must use. take() then checks each connection's path and lets the newest
 * accepted client replace the one before.
 */
#include "picturesocket.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtEndian>

using namespace Qt::StringLiterals;

PictureSocket::PictureSocket(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer(u"vask pictures"_s, QWebSocketServer::NonSecureMode, this))
{
    // 128 random bits written as 32 hex digits; each word is padded to eight, so 0x2a gives
    // 0000002a.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    for (quint32 w : words)
        m_secret += u"%1"_s.arg(w, 8, 16, QLatin1Char('0'));
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QWebSocketServer::newConnection, this, &PictureSocket::take);
}

PictureSocket::~PictureSocket() = default;

bool PictureSocket::listen()
{
    if (m_server->isListening())
        return true;
    if (!m_server->listen(QHostAddress::LocalHost)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

QString PictureSocket::url() const
{
    // The port is 0 until listen() has succeeded.
    return u"ws://127.0.0.1:%1/%2"_s.arg(m_server->serverPort()).arg(m_secret);
}

void PictureSocket::take()
{
    while (QWebSocket* client = m_server->nextPendingConnection()) {
        if (client->requestUrl().path() != u'/' + m_secret) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // The page opened it again (a reload): the old one is done.
        if (m_client)
            m_client->deleteLater();
        m_client = client;
        // A 4096 × 4096 picture and its number, no more.
        client->setMaxAllowedIncomingMessageSize(4 + qint64(4096) * 4096 * 4);
        connect(client, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray& m) {
            if (m.size() < 4)
                return;
            const int job = int(qFromLittleEndian<quint32>(m.constData()));
            emit arrived(job, m.sliced(4));
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            // A replaced client may disconnect after its successor was stored, which must not be
            // forgotten then.
            if (m_client == client)
                m_client = nullptr;
            client->deleteLater();
        });
    }
}
