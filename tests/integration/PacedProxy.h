#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>

#include <sys/socket.h>

namespace dropvane::test {

// A TCP relay on loopback in front of a server: it takes what the client sends
// at a pace the test picks (`bytesPerSecond`), through a small receive buffer,
// so that the client's kernel keeps what the relay has not taken yet, as a
// slow link or a slow service would; and it hands each piece of the server's
// answers on `hold` after it came. What it has taken from its clients so far,
// and what the kernel and Qt may hold for it beyond that (`unreadAtMost`),
// can be asked at any moment.
class PacedProxy : public QObject {
public:
    struct Plan {
        QUrl target;
        qint64 bytesPerSecond = 0;
        std::chrono::milliseconds hold{0};
    };
    static constexpr int receiveBuffer = 64 * 1024;
    static constexpr qint64 readBuffer = 64 * 1024;

    explicit PacedProxy(Plan plan)
        : m_plan(std::move(plan)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                relay(client);
            }
        });
        m_tick.setTimerType(Qt::PreciseTimer);
        connect(&m_tick, &QTimer::timeout, this, [this] { take(); });
        m_release.setSingleShot(true);
        m_release.setTimerType(Qt::PreciseTimer);
        connect(&m_release, &QTimer::timeout, this, [this] { release(); });
    }

    bool listen() {
        if (!m_server.listen(QHostAddress::LocalHost, 0)) {
            return false;
        }
        // Accepted connections inherit it, and a fixed size turns off the
        // kernel's growing of it: what waits unread stays bounded.
        const int size = receiveBuffer;
        if (setsockopt(int(m_server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
            return false;
        }
        m_clock.start();
        m_tick.start(2);
        return true;
    }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

    // Bytes read from all clients so far (heads and bodies).
    qint64 taken() const { return m_taken; }
    // The most that clients' connections hold for the relay unread: the
    // kernel's receive queue of each and Qt's buffer.
    qint64 unreadAtMost() const {
        qint64 most = 0;
        for (const Link &link : m_links) {
            if (link.client) {
                int size = 0;
                socklen_t length = sizeof size;
                getsockopt(int(link.client->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, &length);
                most += size + readBuffer;
            }
        }
        return most;
    }
    // Pieces of answers handed on to clients so far.
    int answersHandedOn() const { return m_handedOn; }

private:
    struct Held {
        qint64 due = 0;
        QPointer<QTcpSocket> to;
        QByteArray bytes;
    };
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
    };

    void relay(QTcpSocket *client) {
        client->setReadBufferSize(readBuffer);
        auto *server = new QTcpSocket(client);
        m_links.append(Link{client, server});
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(server, &QTcpSocket::readyRead, this, [this, server, client] {
            m_held.push_back({m_clock.elapsed() + m_plan.hold.count(), client, server->readAll()});
            if (!m_release.isActive()) {
                release();
            }
        });
        server->connectToHost(QHostAddress::LocalHost, quint16(m_plan.target.port()));
    }

    // Reads what the pace allows by now, across all clients.
    void take() {
        const qint64 due = m_plan.bytesPerSecond * m_clock.elapsed() / 1000;
        qint64 budget = std::max<qint64>(0, due - m_paced);
        for (const Link &link : m_links) {
            if (!link.client || !link.server || budget == 0 ||
                link.server->state() != QAbstractSocket::ConnectedState) {
                continue;
            }
            const QByteArray bytes = link.client->read(budget);
            budget -= bytes.size();
            m_paced += bytes.size();
            m_taken += bytes.size();
            link.server->write(bytes);
        }
        // A pause of the client is not made up for by a burst after it.
        if (budget > 0) {
            m_paced = due;
        }
    }

    void release() {
        while (!m_held.empty() && m_held.front().due <= m_clock.elapsed()) {
            Held held = std::move(m_held.front());
            m_held.pop_front();
            if (held.to) {
                held.to->write(held.bytes);
                ++m_handedOn;
            }
        }
        if (!m_held.empty()) {
            m_release.start(int(std::max<qint64>(1, m_held.front().due - m_clock.elapsed())));
        }
    }

    Plan m_plan;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QTimer m_release;
    std::deque<Held> m_held;
    QList<Link> m_links;
    qint64 m_taken = 0;
    qint64 m_paced = 0; // what the pace has allowed for so far
    int m_handedOn = 0;
    QTcpServer m_server; // last: its sockets go before the state they use
};

} // namespace dropvane::test
