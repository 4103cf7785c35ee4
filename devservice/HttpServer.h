#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>

#include <functional>
#include <optional>

namespace devservice {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;  // "POST"
    QByteArray target;  // raw request target, e.g. "/api/v1/uploads/chunked/abc/chunk"
    HeaderList headers; // in arrival order, names as sent
    QByteArray body;    // raw body bytes as received (transfer coding removed)
    // Which TCP connection carried the request, so tests can see keep-alive reuse.
    quint64 connectionId = 0;

    QByteArray header(QByteArrayView name) const; // case-insensitive lookup, empty if absent
    bool hasHeader(QByteArrayView name) const;
    QByteArray path() const; // target without the query string
};

// A request whose client went away while its body was still arriving.
struct CutShortRequest {
    QByteArray method;
    QByteArray target;
    qint64 bodyBytesReceived = 0;
    quint64 connectionId = 0;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;    // sent as application/json when not empty
    HeaderList headers; // extra headers

    static HttpResponse json(int status, const QJsonObject &object);
    static HttpResponse message(int status, const QString &message);
};

struct Fault {
    // CloseAfterRequestBody: the whole request arrives and is recorded, then the connection
    // closes without any answer.
    enum class Kind { Status, Delay, CloseMidRequestBody, CloseMidResponseBody, CloseAfterRequestBody };
    Kind kind = Kind::Status;
    QByteArray pathContains; // applies to requests whose target contains this ("" = all)
    int skip = 0;            // let this many matching requests pass untouched first
    int count = 1;           // then apply to this many matching requests
    int status = 500;        // Kind::Status: answer this status ...
    QByteArray body;    // ... with this body (if empty: {"message":"Injected failure"}; for 204/304 none)
    HeaderList headers; // ... and these extra headers (e.g. Retry-After)
    int delayMs = 0;    // Kind::Delay: wait this long before handling the request normally
};

// The parts of a request head (request line and header lines, without the
// blank line ending it) the server acts on. Pure, so it can be fuzzed.
struct HttpRequestHead {
    RecordedRequest request; // method, target, headers
    QByteArray version;      // "HTTP/1.1" or "HTTP/1.0"
    bool keepAlive = true;
    bool chunked = false;
    qint64 contentLength = 0;
    int errorStatus = 0; // when not 0, the head is refused with this status
    QString errorMessage;
};
HttpRequestHead parseRequestHead(QByteArrayView head);
// The size of a chunk-size line (hex, extensions after ";" ignored); none when malformed.
std::optional<qint64> parseChunkSize(QByteArrayView line);

class HttpConnection;

// A deliberately small HTTP/1.1 server: tests need byte-level control over the connection to inject
// faults, which a full-featured server would hide.
class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const RecordedRequest &)>;

    static constexpr qsizetype MaxHeadBytes = 64 * 1024;
    static constexpr qint64 MaxBodyBytes = 128 * 1024 * 1024;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(quint16 port = 0); // loopback only
    quint16 port() const;
    bool isListening() const;
    void close();

    void setRecording(bool on);
    bool isRecording() const { return m_recording; }
    QList<RecordedRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Requests whose connection the client closed before their body was whole.
    QList<CutShortRequest> requestsCutShort() const { return m_cutShort; }

    void injectFault(const Fault &fault);
    void clearFaults() { m_faults.clear(); }
    // Seeded random faults for soak runs: each request whose target contains
    // `pathContains` and that no queued fault takes gets, with probability
    // `rate`, one of these (chosen alike): 401, 422, 500, 503, a delay of
    // `delayMs`, the connection closed mid body or mid answer, a 302 to
    // another origin. A rate of 0 turns them off.
    void setRandomFaults(quint32 seed, double rate, int delayMs, const QByteArray &pathContains);
    int randomFaultCount() const { return m_randomFaultCount; }

    static QByteArray reasonPhrase(int status);

Q_SIGNALS:
    void requestRecorded();
    void requestCutShort();

private:
    friend class HttpConnection;

    void recordCutShort(const CutShortRequest &request);

    std::optional<Fault> takeFault(QByteArrayView target);
    void record(const RecordedRequest &request);
    HttpResponse handle(const RecordedRequest &request) const { return m_handler(request); }
    void forget(HttpConnection *connection) { m_connections.remove(connection); }
    void acceptPending();

    Handler m_handler;
    QTcpServer m_server;
    QSet<HttpConnection *> m_connections;
    QList<Fault> m_faults;
    std::optional<Fault> randomFault(QByteArrayView target);
    QRandomGenerator m_random;
    double m_randomRate = 0;
    int m_randomDelayMs = 0;
    QByteArray m_randomPath;
    int m_randomFaultCount = 0;
    QList<RecordedRequest> m_requests;
    QList<CutShortRequest> m_cutShort;
    bool m_recording = true;
    quint64 m_nextConnectionId = 0;
};

} // namespace devservice
