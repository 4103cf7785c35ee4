/*
 * Reads HTTP requests from one socket as a state machine and answers each before parsing the next.
 * pump() runs step() for the current state until bytes run out; fill() then moves socket data into
 * m_buf, where m_pos marks the first unread byte. Fixed-length and chunked bodies both end in
 * bodyComplete(), which records the request, applies a fault claimed when the head was read, and
 * otherwise lets the server handle it. The Closed state ends parsing for good, and deletion
 * follows through deleteLater().
 */
#include "HttpConnection.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>

namespace devservice {

namespace {

constexpr qint64 ReadSlice = 256 * 1024;
constexpr qsizetype MaxChunkLineBytes = 4096;
constexpr int TruncatedAnswerGraceMs = 100;

} // namespace

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket, quint64 id)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_id(id) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { pump(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // A disconnect inside a body counts as cut short. One while waiting for a head does not,
        // nor do closes made here, which set Closed beforehand.
        switch (m_state) {
        case State::FixedBody:
        case State::ChunkSize:
        case State::ChunkData:
        case State::ChunkDataEnd:
        case State::Trailers:
            m_server->recordCutShort({m_request.method, m_request.target, m_received, m_id});
            break;
        default:
            break;
        }
        m_state = State::Closed;
        deleteLater();
    });
    // Bytes may have arrived before readyRead was connected, and no further signal would announce
    // them.
    pump();
}

HttpConnection::~HttpConnection() {
    m_server->forget(this);
}

// Closed has to be set first: abort() emits disconnected at once, and that handler would otherwise
// record an injected close as the client's.
void HttpConnection::abortNow() {
    m_state = State::Closed;
    m_socket->abort();
    deleteLater();
}

// A step can run listeners that delete this object, hence the guard. While an answer is pending
// the loop does not run, so bytes of a following request wait in the socket or in m_buf.
void HttpConnection::pump() {
    const QPointer<HttpConnection> self(this);
    while (self && m_state != State::Handling && m_state != State::Closed) {
        const Step s = step();
        if (s == Step::Stop)
            return;
        if (s == Step::NeedData && !fill())
            return;
    }
}

HttpConnection::Step HttpConnection::step() {
    switch (m_state) {
    case State::Head:
        return parseHead();
    case State::FixedBody:
        return readFixedBody();
    case State::ChunkSize:
        return readChunkSize();
    case State::ChunkData:
        return readChunkData();
    case State::ChunkDataEnd:
        return readChunkDataEnd();
    case State::Trailers:
        return readTrailers();
    case State::Handling:
    case State::Closed:
        break;
    }
    return Step::Stop;
}

// Drops the consumed front before appending, so that m_buf does not grow with the life of the
// connection. m_headScanned stays correct because it counts from m_pos.
bool HttpConnection::fill() {
    if (m_socket->bytesAvailable() <= 0)
        return false;
    if (m_pos > 0) {
        m_buf.remove(0, m_pos);
        m_pos = 0;
    }
    m_buf.append(m_socket->read(ReadSlice));
    return true;
}

qsizetype HttpConnection::findCrlf() const {
    const qsizetype i = m_buf.indexOf("\r\n", m_pos);
    return i < 0 ? -1 : i - m_pos;
}

HttpConnection::Step HttpConnection::parseHead() {
    // Cleared before parsing, so that the error answer to a malformed head keeps its body even if
    // the previous request was a HEAD.
    m_headRequest = false;
    // Tolerate empty lines between requests, as clients may send a stray CRLF after a body.
    while (buffered() >= 2 && m_buf.at(m_pos) == '\r' && m_buf.at(m_pos + 1) == '\n')
        m_pos += 2;

    // Resumes three bytes back because the four-byte terminator may be split between reads: with
    // m_pos at 0 and 100 bytes scanned that end in CR LF CR, the search starts at 97 and succeeds
    // once the LF arrives.
    const qsizetype from = m_pos + std::max<qsizetype>(0, m_headScanned - 3);
    const qsizetype end = m_buf.indexOf("\r\n\r\n", from);
    if (end < 0) {
        m_headScanned = buffered();
        if (m_headScanned > HttpServer::MaxHeadBytes)
            return reject(431, QStringLiteral("Request header too large."));
        return Step::NeedData;
    }
    // A long head can arrive complete in one read, in which case the check above is not reached.
    if (end - m_pos > HttpServer::MaxHeadBytes)
        return reject(431, QStringLiteral("Request header too large."));
    const QByteArray head = m_buf.mid(m_pos, end - m_pos);
    m_pos = end + 4;
    m_headScanned = 0;

    HttpRequestHead parsed = parseRequestHead(head);
    if (parsed.errorStatus != 0)
        return reject(parsed.errorStatus, parsed.errorMessage);
    m_request = std::move(parsed.request);
    m_request.connectionId = m_id;
    m_headRequest = m_request.method == "HEAD";
    m_keepAlive = parsed.keepAlive;
    const bool chunked = parsed.chunked;
    const qint64 length = parsed.contentLength;
    const QByteArray version = parsed.version;

    m_expected = length;
    m_received = 0;
    m_fault = m_server->takeFault(m_request.target);
    m_abortAt = -1;
    if (m_fault && m_fault->kind == Fault::Kind::CloseMidRequestBody) {
        // For a length of 1000 the limit is 500 bytes. A chunked body has no length known in
        // advance, so its connection drops right after the head.
        m_abortAt = chunked ? 0 : length / 2;
        if (abortIfHalfwayThrough())
            return Step::Stop;
    }

    const bool hasBody = chunked || length > 0;
    // The client may hold back its body until it sees this interim answer, so it goes out before
    // the first body read.
    if (hasBody && version == "HTTP/1.1" && equalsIgnoreCase(m_request.header("Expect"), "100-continue"))
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");

    if (chunked) {
        m_state = State::ChunkSize;
    } else {
        // readFixedBody() overwrites every byte before the request is recorded. A length of 0
        // takes this path too and completes at the next step.
        m_request.body = QByteArray(length, Qt::Uninitialized);
        m_state = State::FixedBody;
    }
    return Step::Progress;
}

bool HttpConnection::abortIfHalfwayThrough() {
    if (m_abortAt < 0 || m_received < m_abortAt)
        return false;
    abortNow();
    return true;
}

HttpConnection::Step HttpConnection::readFixedBody() {
    while (m_received < m_expected) {
        qint64 want = m_expected - m_received;
        // Stops the read exactly at the fault's limit: with 1000 expected, a limit of 500 and 800
        // buffered, 500 bytes are taken.
        if (m_abortAt > m_received)
            want = std::min(want, m_abortAt - m_received);
        char *dst = m_request.body.data() + m_received;
        qint64 got = 0;
        if (buffered() > 0) {
            got = std::min<qint64>(want, buffered());
            std::memcpy(dst, m_buf.constData() + m_pos, size_t(got));
            m_pos += got;
        } else {
            // Straight into the body buffer: a 100 MiB upload is copied once, not twice.
            got = m_socket->read(dst, want);
            if (got <= 0)
                return got < 0 ? reject(400, QStringLiteral("Read error.")) : Step::NeedData;
        }
        m_received += got;
        if (abortIfHalfwayThrough())
            return Step::Stop;
    }
    return bodyComplete();
}

HttpConnection::Step HttpConnection::readChunkSize() {
    const qsizetype eol = findCrlf();
    if (eol < 0)
        return buffered() > MaxChunkLineBytes ? reject(400, QStringLiteral("Malformed chunk size."))
                                              : Step::NeedData;
    const QByteArrayView line = QByteArrayView(m_buf).sliced(m_pos, eol);
    m_pos += eol + 2;
    const std::optional<qint64> parsedSize = parseChunkSize(line);
    if (!parsedSize)
        return reject(400, QStringLiteral("Malformed chunk size."));
    const qint64 size = *parsedSize;
    // Judged by the announced size, before the chunk's data is read; m_received already holds the
    // earlier chunks.
    if (m_received + size > HttpServer::MaxBodyBytes)
        return reject(413, QStringLiteral("Request body too large."));
    if (size == 0) {
        m_state = State::Trailers;
    } else {
        // In a chunked body m_expected is what remains of the current chunk and counts down,
        // unlike a fixed length, which stays unchanged.
        m_expected = size;
        m_state = State::ChunkData;
    }
    return Step::Progress;
}

HttpConnection::Step HttpConnection::readChunkData() {
    if (buffered() == 0)
        return Step::NeedData;
    const qint64 n = std::min<qint64>(m_expected, buffered());
    m_request.body.append(m_buf.constData() + m_pos, n);
    m_pos += n;
    m_expected -= n;
    m_received += n;
    if (m_expected == 0)
        m_state = State::ChunkDataEnd;
    return Step::Progress;
}

HttpConnection::Step HttpConnection::readChunkDataEnd() {
    if (buffered() < 2)
        return Step::NeedData;
    if (m_buf.at(m_pos) != '\r' || m_buf.at(m_pos + 1) != '\n')
        return reject(400, QStringLiteral("Malformed chunk."));
    m_pos += 2;
    m_state = State::ChunkSize;
    return Step::Progress;
}

HttpConnection::Step HttpConnection::readTrailers() {
    for (;;) {
        const qsizetype eol = findCrlf();
        if (eol < 0)
            return buffered() > MaxChunkLineBytes ? reject(400, QStringLiteral("Malformed trailer."))
                                                  : Step::NeedData;
        // Trailer lines are consumed and dropped; the empty one, with its line end at offset 0,
        // completes the request.
        m_pos += eol + 2;
        if (eol == 0)
            return bodyComplete();
    }
}

HttpConnection::Step HttpConnection::bodyComplete() {
    // Set before record(), so that a readyRead during its listeners cannot start parsing the next
    // request over m_request.
    m_state = State::Handling;
    const QPointer<HttpConnection> self(this);
    m_server->record(m_request);
    if (!self || m_state != State::Handling)
        return Step::Stop; // a requestRecorded listener closed the server

    const std::optional<Fault> fault = std::exchange(m_fault, std::nullopt);
    // The server has recorded the request, but handle() is not called for it; the same holds for
    // the Status fault below.
    if (fault && fault->kind == Fault::Kind::CloseAfterRequestBody) {
        abortNow();
        return Step::Stop;
    }
    if (fault && fault->kind == Fault::Kind::Delay) {
        const QPointer<QTcpSocket> socket(m_socket);
        QTimer::singleShot(fault->delayMs, this, [this, socket] {
            // The client may have given up while we waited; then there is nobody to answer.
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || m_state != State::Handling)
                return;
            answer(m_server->handle(m_request), false);
            // The loop that led here ended with Stop, so a request that is already buffered needs
            // a fresh start.
            pump();
        });
        return Step::Stop;
    }
    if (fault && fault->kind == Fault::Kind::Status) {
        HttpResponse r = fault->body.isEmpty()
                             ? HttpResponse::message(fault->status, QStringLiteral("Injected failure"))
                             : HttpResponse{fault->status, fault->body, {}};
        r.headers = fault->headers;
        answer(r, false);
    } else {
        answer(m_server->handle(m_request), fault && fault->kind == Fault::Kind::CloseMidResponseBody);
    }
    return m_state == State::Closed ? Step::Stop : Step::Progress;
}

void HttpConnection::answer(const HttpResponse &response, bool truncateBody) {
    const int status = response.status;
    const bool bodyless = status < 200 || status == 204 || status == 304;
    const QByteArray body = bodyless ? QByteArray() : response.body;
    const QByteArray sentBody = m_headRequest  ? QByteArray()
                                : truncateBody ? body.first(body.size() / 2)
                                               : body;

    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + HttpServer::reasonPhrase(status) + "\r\n";
    // JSON unless the handler says otherwise (the sign-in page is HTML).
    const bool ownType = std::any_of(response.headers.begin(), response.headers.end(),
                                     [](const auto &h) { return equalsIgnoreCase(h.first, "Content-Type"); });
    if (!body.isEmpty() && !ownType)
        head += "Content-Type: application/json\r\n";
    // Gives the full length even where fewer bytes follow: a HEAD answer sends none, and a
    // truncated 100-byte body sends 50, so the client can notice the loss.
    if (!bodyless)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";

    // Releases the request body now; an idle kept-alive connection would otherwise hold it until
    // the next head.
    m_request = RecordedRequest{};
    m_socket->write(head);
    if (truncateBody) {
        m_socket->write(sentBody);
        m_state = State::Closed;
        // abort() drops whatever is still queued, so wait until the half body reached the kernel.
        // Then give the client a moment to read it: a close that arrives before the client noticed
        // any answer looks like a dropped idle connection, and Qt quietly resends the request.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0) {
                disconnect(m_socket, &QTcpSocket::bytesWritten, this, nullptr);
                QTimer::singleShot(TruncatedAnswerGraceMs, this, [this] { abortNow(); });
            }
        });
        return;
    }
    m_socket->write(sentBody);
    if (m_keepAlive) {
        m_state = State::Head;
    } else {
        m_state = State::Closed;
        m_socket->disconnectFromHost();
    }
}

// Called only before a request is complete, so a rejected request is neither recorded nor handled.
HttpConnection::Step HttpConnection::reject(int status, const QString &message) {
    // After a framing error the byte stream cannot be trusted any more, so the connection ends here.
    m_keepAlive = false;
    answer(HttpResponse::message(status, message), false);
    return Step::Stop;
}

} // namespace devservice
