#pragma once

#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace dropvane::test {

using namespace std::chrono_literals;

inline constexpr qint64 MiB = 1024 * 1024;

// A server on loopback that answers every request with one answer whose body
// goes out at a pace the test picks: a first burst, then `tickBytes` every
// `tick`; without a tick, as fast as the client takes it. It stops after
// `total` bytes of body, or, for a body without end, at `cap`, and then
// closes the connection.
class PacedServer : public QObject {
public:
    enum class Framing { length, chunked, untilClose };
    struct Plan {
        Framing framing = Framing::length;
        qint64 announced = 0; // Content-Length, for Framing::length
        qint64 total = -1;    // body bytes sent; -1: without end
        qint64 burst = 0;
        qint64 tickBytes = 0;
        std::chrono::milliseconds tick{0};
    };
    static constexpr qint64 cap = 64 * MiB;

    explicit PacedServer(Plan plan)
        : m_plan(plan) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }
    qint64 bodyBytesSent() const { return m_sent; }

private:
    void readRequest(QTcpSocket *socket) {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        if (headEnd < 0 || m_answering.contains(socket)) {
            return;
        }
        qint64 length = 0;
        for (const QByteArray &line : request.first(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (request.size() < headEnd + 4 + length) {
            return;
        }
        m_answering.insert(socket);
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
        if (m_plan.framing == Framing::length) {
            head += "Content-Length: " + QByteArray::number(m_plan.announced) + "\r\n";
        } else if (m_plan.framing == Framing::chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else {
            head += "Connection: close\r\n";
        }
        socket->write(head + "\r\n");
        send(socket, m_plan.burst);
        if (m_plan.tick.count() > 0) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, ticks = 0]() mutable {
                // A client that never gives up meets the end of the connection
                // after 10 s, so a test fails instead of hanging.
                if (++ticks * m_plan.tick >= 10s) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                send(socket, m_plan.tickBytes);
            });
            timer->start(m_plan.tick);
        } else {
            // As fast as the client reads, with little queued here.
            connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] {
                if (socket->bytesToWrite() < 256 * 1024) {
                    send(socket, 64 * 1024);
                }
            });
            send(socket, 64 * 1024);
        }
    }
    void send(QTcpSocket *socket, qint64 bytes) {
        if (socket->state() != QAbstractSocket::ConnectedState || m_finished.contains(socket)) {
            return;
        }
        const qint64 limit = m_plan.total >= 0 ? m_plan.total : cap;
        bytes = std::min(bytes, limit - m_sent);
        if (bytes > 0) {
            const QByteArray data(bytes, 'a');
            if (m_plan.framing == Framing::chunked) {
                socket->write(QByteArray::number(bytes, 16) + "\r\n" + data + "\r\n");
            } else {
                socket->write(data);
            }
            m_sent += bytes;
        }
        if (m_sent >= limit) {
            m_finished.insert(socket);
            if (m_plan.total >= 0 && m_plan.framing == Framing::chunked) {
                socket->write("0\r\n\r\n");
            }
            // A body without end that reached the cap is cut off, never completed.
            if (m_plan.total < 0 || m_plan.framing == Framing::untilClose) {
                socket->disconnectFromHost();
            }
        }
    }

    Plan m_plan;
    QHash<QTcpSocket *, QByteArray> m_requests;
    QSet<QTcpSocket *> m_answering;
    QSet<QTcpSocket *> m_finished;
    qint64 m_sent = 0;
    QTcpServer m_server; // last: its sockets go before the state they use
};

} // namespace dropvane::test
