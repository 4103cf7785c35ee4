/*
 * Lets a test script the far end of an HTTP exchange, down to how the connection ends. Bytes
 * gather in a buffer for each socket until a request is complete; it is then recorded, given to
 * the handler, and the returned action is written out or ends the connection. Everything runs in
 * the event loop of the thread that owns the server, so that loop must turn for anything to be
 * answered. Call listen before origin, as the port is not known earlier.
 */
#pragma once

#include <QHash>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <functional>

#include <sys/socket.h>

namespace dropvane::test {

// An HTTP/1.1 server on loopback that reads every request whole (headers and
// a Content-Length body), records it, and then does what the test's handler
// says: answer and keep the connection, answer and close it, close it without
// an answer, reset it, or answer with a body larger than any client keeps.
// Connections are kept alive between requests, so a client reuses them.
class HostileServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        int connection = 0;   // which TCP connection it came on, from 1
        int onConnection = 0; // its place among that connection's requests, from 1
    };
    struct Action {
        enum class Kind { answer, answerThenClose, close, reset, hugeAnswer, hugeChunkedAnswer };
        Kind kind = Kind::answer;
        int status = 200;
        QByteArray body;

        static Action answer(int status, QByteArray body) { return {Kind::answer, status, std::move(body)}; }
        static Action answerThenClose(int status, QByteArray body) {
            return {Kind::answerThenClose, status, std::move(body)};
        }
        // The status is never sent, because this action and reset end the connection without
        // writing.
        static Action close() { return {Kind::close, 0, {}}; }
        static Action reset() { return {Kind::reset, 0, {}}; }
        // 9 MiB announced by Content-Length, or without it in chunks.
        static Action huge() { return {Kind::hugeAnswer, 201, {}}; }
        static Action hugeChunked() { return {Kind::hugeChunkedAnswer, 201, {}}; }
    };
    using Handler = std::function<Action(const Request &)>;
    // That is 9437184 bytes, or 900000 in hexadecimal, the form the chunked answer sends.
    static constexpr qint64 hugeSize = 9 * 1024 * 1024;

    explicit HostileServer(Handler handler)
        : m_handler(std::move(handler)) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_connectionOf.insert(socket, ++m_connections);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // By now only the address is left of the socket, and it serves just as a key.
                // Removing the entries matters because a later socket may get the same address and
                // would carry on the old counts and bytes.
                connect(socket, &QObject::destroyed, this, [this, socket] {
                    m_buffers.remove(socket);
                    m_connectionOf.remove(socket);
                    m_served.remove(socket);
                });
            }
        });
    }
    // Port 0 lets the system pick a free one, so tests can run side by side.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl origin() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

    const QList<Request> &requests() const { return m_requests; }
    int count(const QByteArray &method, const QByteArray &pathSuffix) const {
        return int(std::count_if(m_requests.begin(), m_requests.end(), [&](const Request &r) {
            return r.method == method && r.path.endsWith(pathSuffix);
        }));
    }
    int connections() const { return m_connections; }

private:
    void read(QTcpSocket *socket) {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        // One read may bring several requests, or only part of one. The loop ends once an action
        // has closed the connection, so requests still in the buffer are then neither recorded nor
        // answered.
        while (socket->state() == QAbstractSocket::ConnectedState) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                return;
            }
            // Splitting at the line feed leaves a carriage return at the end of lines, which the
            // trimming below takes off.
            const QList<QByteArray> lines = buffer.first(headEnd).split('\n');
            qint64 length = 0;
            for (const QByteArray &line : lines.mid(1)) {
                if (line.toLower().startsWith("content-length:")) {
                    // 15 is the length of "content-length:". A line "Content-Length: 12" leaves "
                    // 12", which is trimmed and read as 12; without the header the length stays 0.
                    length = line.mid(15).trimmed().toLongLong();
                }
            }
            // The 4 is the blank line after the head. With a head of 60 bytes and a body of 12,
            // nothing happens until 76 bytes are there.
            if (buffer.size() < headEnd + 4 + length) {
                return;
            }
            const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
            Request request{requestLine.value(0), requestLine.value(1), buffer.mid(headEnd + 4, length),
                            m_connectionOf.value(socket), ++m_served[socket]};
            // Only this request is cut off, so the start of a following one stays at the front.
            buffer.remove(0, headEnd + 4 + length);
            // Recorded before the handler runs, so a handler that asks for the requests so far
            // finds the current one among them.
            m_requests.append(request);
            respond(socket, m_handler(request));
        }
    }

    static QByteArray reason(int status) { return status < 300 ? "OK" : "Error"; }

    void respond(QTcpSocket *socket, const Action &action) {
        const QByteArray head = "HTTP/1.1 " + QByteArray::number(action.status) + ' ' +
                                reason(action.status) + "\r\nContent-Type: application/json\r\n";
        switch (action.kind) {
        case Action::Kind::answer:
        case Action::Kind::answerThenClose:
            socket->write(head + "Content-Length: " + QByteArray::number(action.body.size()) + "\r\n\r\n" +
                          action.body);
            if (action.kind == Action::Kind::answerThenClose) {
                // Qt sends what is still waiting to be written before it closes. No header
                // announces the close, so the client learns of it only when it happens.
                socket->disconnectFromHost();
            }
            return;
        case Action::Kind::close:
            socket->disconnectFromHost();
            return;
        case Action::Kind::reset: {
            // Closed with linger 0: the client is sent a RST, not a FIN.
            const linger abortive{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
            socket->abort();
            return;
        }
        case Action::Kind::hugeAnswer:
            socket->write(head + "Content-Length: " + QByteArray::number(hugeSize) + "\r\n\r\n" +
                          QByteArray(hugeSize, ' '));
            socket->disconnectFromHost();
            return;
        case Action::Kind::hugeChunkedAnswer:
            // The whole body is one chunk, its size in hexadecimal, and the chunk of size 0 ends
            // the answer. The client cannot know the total beforehand.
            socket->write(head + "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(hugeSize, 16) +
                          "\r\n" + QByteArray(hugeSize, ' ') + "\r\n0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
    }

    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QHash<QTcpSocket *, int> m_connectionOf;
    QHash<QTcpSocket *, int> m_served;
    int m_connections = 0;
    QTcpServer m_server; // last: its sockets go before the state they use
};

} // namespace dropvane::test
