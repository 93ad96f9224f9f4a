/*
 * Gathers each connection's bytes until the blank line that ends a request's head, hands the path
 * to the test's rule and writes back one reply. It works by signals, so the owning thread's event
 * loop must run while a client fetches. The free functions make bodies for such replies and for
 * tests that need no server.
 */
#pragma once

// A small HTTP server on 127.0.0.1 that a test starts itself, so fetches
// are tried without a network: each request's path is answered by the
// test's own rule, and every path asked for is kept.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <zlib.h>

struct TestAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray location; // for a redirect
    bool stall = false;  // send the head and a few bytes, then nothing
};

// text compressed as a gzip file.
inline QByteArray gzipped(const QByteArray& text)
{
    z_stream z{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives enough room for the whole result, so a single Z_FINISH call does it
    // without a loop.
    QByteArray out(int(deflateBound(&z, uLong(text.size()))) + 32, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
    z.avail_in = uInt(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the room left over, so this cuts the buffer to the bytes written.
    out.resize(out.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    return out;
}

// One glycine as the archive's mmCIF gives it.
inline QByteArray smallMmcif()
{
    // The loop names ten columns, and each ATOM row gives ten values in that order.
    return "data_1ABC\n#\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
           "_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
           "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
           "ATOM 1 N N GLY A 1 0.000 0.000 0.000\nATOM 2 C CA GLY A 1 1.450 0.000 0.000\n"
           "ATOM 3 C C GLY A 1 2.000 1.400 0.000\nATOM 4 O O GLY A 1 1.300 2.400 0.000\n";
}

class TestServer : public QObject
{
public:
    using Rule = std::function<TestAnswer(const QString& path)>;

    explicit TestServer(Rule rule)
        : m_rule(std::move(rule))
    {
        // No port is given, so the system picks a free one; port() and base() tell the test which.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    const QStringList& asked() const { return m_asked; }

private:
    void serve(QTcpSocket* socket)
    {
        // Sockets live as long as this server, so no later one can reuse an address that is still
        // a key in m_heads.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray& head = m_heads[socket];
            // A head may come in several pieces, so they are joined until the blank line is there.
            head += socket->readAll();
            if (!head.contains("\r\n\r\n") || head.isEmpty())
                return;
            // "GET /a HTTP/1.1" splits into three parts and the path is the second; a line without
            // a space gives an empty path.
            const QList<QByteArray> first = head.left(head.indexOf("\r\n")).split(' ');
            const QString path = first.size() > 1 ? QString::fromLatin1(first[1]) : QString();
            // Drops the blank line with the rest, so bytes that arrive later don't set off a
            // second answer.
            head = "(answered)";
            m_asked << path;
            answer(socket, m_rule(path));
        });
    }

    void answer(QTcpSocket* socket, const TestAnswer& a)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " Whatever\r\n";
        if (!a.location.isEmpty())
            out += "Location: " + a.location + "\r\n";
        out += "Content-Type: application/octet-stream\r\n";
        // A stalled answer promises 1000 bytes more than the body has and sends at most ten, so
        // the client goes on waiting.
        out += "Content-Length: " +
               QByteArray::number(a.stall ? a.body.size() + 1000 : a.body.size()) +
               "\r\nConnection: close\r\n\r\n";
        out += a.stall ? a.body.left(10) : a.body;
        socket->write(out);
        // disconnectFromHost sends what is still waiting before it closes; a stalled connection is
        // left open.
        if (!a.stall)
            socket->disconnectFromHost();
    }

    QTcpServer m_server;
    Rule m_rule;
    QStringList m_asked;
    QHash<QTcpSocket*, QByteArray> m_heads;
};
