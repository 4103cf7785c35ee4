#pragma once

#include "HttpServer.h"

#include <QByteArray>
#include <QObject>

#include <optional>

class QTcpSocket;

namespace devservice {

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b);

// One accepted socket. Requests on it are handled strictly one after another: while one is being
// answered (possibly after an injected delay) further bytes stay queued in the socket.
class HttpConnection : public QObject {
public:
    HttpConnection(HttpServer *server, QTcpSocket *socket, quint64 id);
    ~HttpConnection() override;

    void abortNow();

private:
    enum class State { Head, FixedBody, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Handling, Closed };
    enum class Step { Progress, NeedData, Stop };

    void pump();
    Step step();
    bool fill();
    Step parseHead();
    Step readFixedBody();
    Step readChunkSize();
    Step readChunkData();
    Step readChunkDataEnd();
    Step readTrailers();
    bool abortIfHalfwayThrough();
    Step bodyComplete();
    void answer(const HttpResponse &response, bool truncateBody);
    Step reject(int status, const QString &message);
    qsizetype buffered() const { return m_buf.size() - m_pos; }
    qsizetype findCrlf() const;

    HttpServer *m_server;
    QTcpSocket *m_socket;
    quint64 m_id;
    State m_state = State::Head;
    // Unconsumed input is m_buf[m_pos..]; consumed bytes are dropped lazily by fill().
    QByteArray m_buf;
    qsizetype m_pos = 0;
    qsizetype m_headScanned = 0; // bytes after m_pos already known not to end the head
    RecordedRequest m_request;
    qint64 m_expected = 0; // Content-Length, or bytes left in the current chunk
    qint64 m_received = 0; // body bytes so far
    qint64 m_abortAt = -1; // CloseMidRequestBody: abort once this many body bytes arrived
    std::optional<Fault> m_fault;
    bool m_keepAlive = true;
    bool m_headRequest = false; // answers to HEAD announce a body but never send one
};

} // namespace devservice
