/*
 * Accepts loopback connections, wraps each socket in an HttpConnection, and holds what those
 * connections share: the handler, the faults and the request logs. A connection reaches the
 * private methods as a friend. takeFault decides what goes wrong with a request, trying queued
 * faults in order before drawing a random one. The record methods store an entry first and then
 * signal it, so a slot already finds it in the list.
 */
#include "HttpServer.h"

#include "HttpConnection.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace devservice {

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::acceptPending);
}

HttpServer::~HttpServer() {
    m_server.close();
    // Connections unregister themselves on destruction, so iterate over a copy.
    const QSet<HttpConnection *> connections = m_connections;
    // Deleting them here, while the members still exist, matters: each one removes itself from
    // m_connections, which is gone once this destructor has finished.
    qDeleteAll(connections);
}

bool HttpServer::listen(quint16 port) {
    // Never reachable from other machines: this server accepts any upload from any local test.
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 HttpServer::port() const {
    // After listen(0) the system has picked a free port, and this is how the caller learns which.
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
    // takeFault applies an entry before it lowers the count, so an entry with a count of 0 would
    // still strike once if it were queued.
    if (fault.count > 0)
        m_faults.append(fault);
}

void HttpServer::setRandomFaults(quint32 seed, double rate, int delayMs, const QByteArray &pathContains) {
    // Reseeding restarts the sequence: the same seed, settings and order of matching requests give
    // the same faults. The count of faults so far is kept.
    m_random.seed(seed);
    m_randomRate = rate;
    m_randomDelayMs = delayMs;
    m_randomPath = pathContains;
}

std::optional<Fault> HttpServer::randomFault(QByteArrayView target) {
    // The draw comes last, so requests outside the path use up no random number and cannot shift
    // the sequence. generateDouble stays below 1, so a rate of 1 hits every matching request.
    if (m_randomRate <= 0 || !target.contains(m_randomPath) || m_random.generateDouble() >= m_randomRate)
        return std::nullopt;
    ++m_randomFaultCount;
    Fault fault;
    // Yields 0 to 7, with 7 landing in the default branch. Branches that set only a status rely on
    // Kind::Status being the default kind.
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
        // A skipping entry uses up one skip and lets later entries look at the same request. With
        // skip 1 and count 2, the first match passes this entry, the second and third are hit, and
        // the entry is then removed.
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // Copied before the erase, which destroys the entry and invalidates the iterator;
        // returning at once keeps the loop from using it again.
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

void HttpServer::recordCutShort(const CutShortRequest &request) {
    if (!m_recording)
        return;
    m_cutShort.append(request);
    Q_EMIT requestCutShort();
}

void HttpServer::acceptPending() {
    // One signal can stand for several waiting sockets, so this drains the queue until it yields
    // null. Ids start at 1, leaving 0 as the unset value.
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
        // A fault or handler may use any number, so an unlisted one such as 418 still gets a
        // non-empty phrase.
        return "Status";
    }
}

} // namespace devservice
