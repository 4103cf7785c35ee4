#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QUrl>

#include "StopSignal.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace dropvane {

// An open regular file whose bytes request bodies send. Ranges of it are read
// with pread, so several requests (and retries) can share it.
class BodyFile {
public:
    // Takes over `fd`, an open descriptor of the file at `path`.
    BodyFile(int fd, QString path);
    ~BodyFile();
    BodyFile(const BodyFile &) = delete;
    BodyFile &operator=(const BodyFile &) = delete;

    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }

private:
    int m_fd;
    QString m_path;
};

// A request body: byte pieces and file ranges sent one after another, so that
// multipart framing and a file's contents go out without being put together
// in memory. Exactly `size()` bytes are sent; a file range that ends early
// fails the request instead of sending fewer bytes.
class HttpBody {
public:
    struct FileRange {
        std::shared_ptr<const BodyFile> file;
        qint64 offset = 0;
        qint64 length = 0;
    };
    using Part = std::variant<QByteArray, FileRange>;

    HttpBody() = default;
    explicit HttpBody(QByteArray bytes) { append(std::move(bytes)); }

    HttpBody &append(QByteArray bytes);
    HttpBody &append(FileRange range);

    const QList<Part> &parts() const { return m_parts; }
    qint64 size() const { return m_size; }

private:
    QList<Part> m_parts;
    qint64 m_size = 0;
};

// Reads a body's bytes in order, the file ranges with pread.
class HttpBodyReader {
public:
    enum class State { reading, finished, endedEarly, unreadable };

    explicit HttpBodyReader(HttpBody body);

    // Copies up to `capacity` next bytes into `into`; 0 at the end or after a
    // failure (see `state`).
    qint64 read(char *into, qint64 capacity);
    State state() const { return m_state; }
    // The file system's words when `state` is unreadable.
    const QString &failure() const { return m_failure; }
    qint64 bytesRead() const { return m_bytesRead; }

    // The whole body, read now; nullopt when a file range fails.
    static std::optional<QByteArray> readAll(const HttpBody &body);

private:
    HttpBody m_body;
    qsizetype m_part = 0;
    qint64 m_offsetInPart = 0;
    qint64 m_bytesRead = 0;
    State m_state = State::reading;
    QString m_failure;
};

// One request to the service as the client built it.
struct HttpRequest {
    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    QList<std::pair<QByteArray, QByteArray>> headers; // sent in this order
    std::optional<HttpBody> body;                     // none: no body at all
    // The request fails when no bytes have moved for this long, or too few
    // (HttpTransport::minimumBytesPerSecond) over this long.
    std::chrono::milliseconds idleTimeout{30'000};
    // Whether sending it twice is harmless. One that is not (it stores or ends
    // something) is never sent again by the transport, not even on a fresh
    // connection after a kept-alive one turned out dead.
    bool mayRepeat = true;
    // Ends the request at once when stopped: the connection is closed and the
    // request fails as `stopped`. None: it runs to its end.
    std::shared_ptr<StopSignal> stop;
    // Told, on the main thread, how many of the body's bytes the server has
    // taken (acknowledged by its end of the connection; not those still queued
    // on this machine) whenever that number moved; never from inside the
    // transport's own calls. It never goes back.
    std::function<void(qint64 sent, qint64 total)> onBodyProgress;

    // The value of the named header (case-insensitive), empty when absent.
    QByteArray rawHeader(QByteArrayView name) const;
    bool hasRawHeader(QByteArrayView name) const;
    void setRawHeader(const QByteArray &name, const QByteArray &value);
};

// Why a request got no HTTP answer.
enum class TransportFailure {
    none,
    noRoute,        // no network, or no route to the host
    refused,        // the host refused the connection
    connectionLost, // reset or closed mid-transfer, or closed without any answer
    answerTooLarge, // the answer is larger than HttpTransport::maxAnswerBytes
    timedOut,       // no bytes (or too few) moved for the timeout, or connecting took as long
    bodyEndedEarly, // a file of the body is shorter than when the body was built
    bodyUnreadable, // a file of the body could not be read
    stopped,        // the request's StopSignal ended it
    other,          // anything else; the description says what
};

// What one request came to: either a transport failure, or an HTTP answer
// (status and whole body). Redirects are answers like any other.
struct HttpResult {
    TransportFailure transportError = TransportFailure::none;
    QString transportDescription; // the transport's words for the failure
    std::optional<int> status;    // none when the answer was not HTTP
    QByteArray body;

    bool failedInTransport() const { return transportError != TransportFailure::none; }
};

// A result that arrives later, awaited by one coroutine on the main thread.
// Copies share the same result; the waiter is resumed from the event loop, never
// from inside `resolve`, so whoever resolves is done before the waiter goes on.
class PendingHttpResult {
public:
    PendingHttpResult();
    void resolve(HttpResult result);
    // Resolves and resumes the waiter at once, for a transport going away
    // while the event loop may never run again.
    void resolveNow(HttpResult result);
    bool isResolved() const { return m_state->result.has_value(); }
    // Whether both are copies of the same result.
    bool sharesStateWith(const PendingHttpResult &other) const { return m_state == other.m_state; }

    bool await_ready() const noexcept { return m_state->result.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { m_state->waiter = waiter; }
    HttpResult await_resume() { return std::move(*m_state->result); }

private:
    struct State {
        std::optional<HttpResult> result;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> m_state;
};

// Every request to the service goes through one of these: sends a request on
// the main thread and waits for the whole answer. It never follows a redirect,
// never sends a request again by itself once its body has started, and never
// sends one that may not repeat (HttpRequest::mayRepeat) again at all.
class HttpTransport {
public:
    // Every answer is read whole into memory, so none may be larger than this:
    // JSON answers, error bodies and the release feed are a few KiB. A larger
    // one ends the request as answerTooLarge, having kept at most this.
    static constexpr qint64 maxAnswerBytes = 8 * 1024 * 1024;
    // The slowest pace, averaged over a request's timeout, that still counts as
    // moving: a server trickling bytes cannot hold a request (and an upload
    // slot) for longer than one timeout.
    static constexpr qint64 minimumBytesPerSecond = 1024;

    virtual ~HttpTransport() = default;
    // Never throws; failures come back in the result. The request is read
    // before the first suspension, so it need not outlive the call.
    virtual QCoro::Task<HttpResult> send(const HttpRequest &request) = 0;
};

} // namespace dropvane
