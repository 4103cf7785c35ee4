#include "HttpServer.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace devservice {

namespace {

constexpr qint64 ReadSlice = 256 * 1024;
constexpr qsizetype MaxChunkLineBytes = 4096;
constexpr int TruncatedAnswerGraceMs = 100;

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(QByteArrayView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Comma-separated header list contains `item` (case-insensitive), e.g. "Connection: keep-alive, Upgrade".
bool listContains(QByteArrayView value, QByteArrayView item) {
    for (const QByteArray &part : value.toByteArray().split(',')) {
        if (equalsIgnoreCase(part.trimmed(), item))
            return true;
    }
    return false;
}

bool parseDecimal(QByteArrayView s, qint64 *out) {
    if (s.isEmpty() || s.size() > 18)
        return false;
    qint64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const {
    for (const auto &h : headers) {
        if (equalsIgnoreCase(h.first, name))
            return h.second;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return equalsIgnoreCase(h.first, name); });
}

QByteArray RecordedRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

HttpRequestHead parseRequestHead(QByteArrayView head) {
    HttpRequestHead parsed;
    const auto fail = [&parsed](int status, const QString &message) {
        parsed.errorStatus = status;
        parsed.errorMessage = message;
        return parsed;
    };
    QList<QByteArrayView> lines;
    for (qsizetype start = 0;;) {
        const qsizetype eol = head.indexOf("\r\n", start);
        lines.append(head.sliced(start, (eol < 0 ? head.size() : eol) - start));
        if (eol < 0)
            break;
        start = eol + 2;
    }
    const QList<QByteArray> parts = lines.first().toByteArray().split(' ');
    const auto isTargetChar = [](char c) { return uchar(c) > 0x20 && uchar(c) != 0x7f; };
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') ||
        !std::all_of(parts[1].begin(), parts[1].end(), isTargetChar))
        return fail(400, QStringLiteral("Malformed request line."));
    const QByteArray &version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(400, QStringLiteral("Unsupported HTTP version."));
    RecordedRequest &request = parsed.request;
    request.method = parts[0];
    request.target = parts[1];
    parsed.version = version;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A bare CR or LF inside a line, or a folded continuation line, is not valid HTTP/1.1.
        if (colon <= 0 || !isToken(line.first(colon)) || line.contains('\r') || line.contains('\n'))
            return fail(400, QStringLiteral("Malformed header line."));
        request.headers.append(
            {line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    const QByteArray connection = request.header("Connection");
    parsed.keepAlive =
        version == "HTTP/1.1" ? !listContains(connection, "close") : listContains(connection, "keep-alive");

    // Framing: chunked or Content-Length, never both (ambiguous framing is how requests get smuggled).
    bool haveLength = false;
    for (const auto &h : std::as_const(request.headers)) {
        if (equalsIgnoreCase(h.first, "Transfer-Encoding")) {
            if (!equalsIgnoreCase(h.second, "chunked") || parsed.chunked)
                return fail(400, QStringLiteral("Unsupported transfer encoding."));
            parsed.chunked = true;
        } else if (equalsIgnoreCase(h.first, "Content-Length")) {
            qint64 v = 0;
            if (!parseDecimal(h.second, &v) || (haveLength && v != parsed.contentLength))
                return fail(400, QStringLiteral("Invalid Content-Length."));
            parsed.contentLength = v;
            haveLength = true;
        }
    }
    if (parsed.chunked && haveLength)
        return fail(400, QStringLiteral("Both Content-Length and Transfer-Encoding given."));
    if (parsed.contentLength > HttpServer::MaxBodyBytes)
        return fail(413, QStringLiteral("Request body too large."));
    return parsed;
}

std::optional<qint64> parseChunkSize(QByteArrayView line) {
    if (const qsizetype semi = line.indexOf(';'); semi >= 0)
        line = line.first(semi);
    line = line.trimmed();
    bool ok = false;
    const qint64 size = line.size() <= 15 ? line.toByteArray().toLongLong(&ok, 16) : -1;
    if (!ok || size < 0 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return std::isxdigit(uchar(c)); }))
        return std::nullopt;
    return size;
}

HttpResponse HttpResponse::json(int status, const QJsonObject &object) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

HttpResponse HttpResponse::message(int status, const QString &message) {
    return json(status, QJsonObject{{QStringLiteral("message"), message}});
}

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

HttpConnection::HttpConnection(HttpServer *server, QTcpSocket *socket, quint64 id)
    : QObject(server)
    , m_server(server)
    , m_socket(socket)
    , m_id(id) {
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { pump(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_state = State::Closed;
        deleteLater();
    });
    pump();
}

HttpConnection::~HttpConnection() {
    m_server->forget(this);
}

void HttpConnection::abortNow() {
    m_state = State::Closed;
    m_socket->abort();
    deleteLater();
}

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
    m_headRequest = false;
    // Tolerate empty lines between requests, as clients may send a stray CRLF after a body.
    while (buffered() >= 2 && m_buf.at(m_pos) == '\r' && m_buf.at(m_pos + 1) == '\n')
        m_pos += 2;

    const qsizetype from = m_pos + std::max<qsizetype>(0, m_headScanned - 3);
    const qsizetype end = m_buf.indexOf("\r\n\r\n", from);
    if (end < 0) {
        m_headScanned = buffered();
        if (m_headScanned > HttpServer::MaxHeadBytes)
            return reject(431, QStringLiteral("Request header too large."));
        return Step::NeedData;
    }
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
        m_abortAt = chunked ? 0 : length / 2;
        if (abortIfHalfwayThrough())
            return Step::Stop;
    }

    const bool hasBody = chunked || length > 0;
    if (hasBody && version == "HTTP/1.1" && equalsIgnoreCase(m_request.header("Expect"), "100-continue"))
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");

    if (chunked) {
        m_state = State::ChunkSize;
    } else {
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
    if (m_received + size > HttpServer::MaxBodyBytes)
        return reject(413, QStringLiteral("Request body too large."));
    if (size == 0) {
        m_state = State::Trailers;
    } else {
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
        m_pos += eol + 2;
        if (eol == 0)
            return bodyComplete();
    }
}

HttpConnection::Step HttpConnection::bodyComplete() {
    m_state = State::Handling;
    const QPointer<HttpConnection> self(this);
    m_server->record(m_request);
    if (!self || m_state != State::Handling)
        return Step::Stop; // a requestRecorded listener closed the server

    const std::optional<Fault> fault = std::exchange(m_fault, std::nullopt);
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
    if (!bodyless)
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    head += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &h : response.headers)
        head += h.first + ": " + h.second + "\r\n";
    head += "\r\n";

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

HttpConnection::Step HttpConnection::reject(int status, const QString &message) {
    // After a framing error the byte stream cannot be trusted any more, so the connection ends here.
    m_keepAlive = false;
    answer(HttpResponse::message(status, message), false);
    return Step::Stop;
}

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
}

HttpServer::~HttpServer() {
    m_server.close();
    // Connections unregister themselves on destruction, so iterate over a copy.
    const QSet<HttpConnection *> connections = m_connections;
    qDeleteAll(connections);
}

bool HttpServer::listen(quint16 port) {
    // Never reachable from other machines: this server accepts any upload from any local test.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const {
    return m_server.serverPort();
}

bool HttpServer::isListening() const {
    return m_server.isListening();
}

void HttpServer::close() {
    m_server.close();
    // Deferred deletion: close() may be called from a handler running inside one of these.
    const QSet<HttpConnection *> connections = m_connections;
    for (HttpConnection *c : connections)
        c->abortNow();
}

void HttpServer::setRecording(bool on) {
    m_recording = on;
}

void HttpServer::injectFault(const Fault &fault) {
    if (fault.count > 0)
        m_faults.append(fault);
}

void HttpServer::setRandomFaults(quint32 seed, double rate, int delayMs, const QByteArray &pathContains) {
    m_random.seed(seed);
    m_randomRate = rate;
    m_randomDelayMs = delayMs;
    m_randomPath = pathContains;
}

std::optional<Fault> HttpServer::randomFault(QByteArrayView target) {
    if (m_randomRate <= 0 || !target.contains(m_randomPath) || m_random.generateDouble() >= m_randomRate)
        return std::nullopt;
    ++m_randomFaultCount;
    Fault fault;
    switch (m_random.bounded(8)) {
    case 0:
        fault.status = 401;
        break;
    case 1:
        fault.status = 422;
        break;
    case 2:
        fault.status = 500;
        break;
    case 3:
        fault.status = 503;
        break;
    case 4:
        fault.kind = Fault::Kind::Delay;
        fault.delayMs = m_randomDelayMs;
        break;
    case 5:
        fault.kind = Fault::Kind::CloseMidRequestBody;
        break;
    case 6:
        fault.kind = Fault::Kind::CloseMidResponseBody;
        break;
    default:
        fault.status = 302;
        fault.headers = {{"Location", "http://127.0.0.1:9/elsewhere"}};
        break;
    }
    return fault;
}

std::optional<Fault> HttpServer::takeFault(QByteArrayView target) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->pathContains.isEmpty() && !target.contains(it->pathContains))
            continue;
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        Fault applied = *it;
        if (--it->count <= 0)
            m_faults.erase(it);
        return applied;
    }
    return randomFault(target);
}

void HttpServer::record(const RecordedRequest &request) {
    if (!m_recording)
        return;
    m_requests.append(request);
    Q_EMIT requestRecorded();
}

void HttpServer::acceptPending() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        auto *connection = new HttpConnection(this, socket, ++m_nextConnectionId);
        m_connections.insert(connection);
    }
}

QByteArray HttpServer::reasonPhrase(int status) {
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Content";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

} // namespace devservice
