#include "CurlTransport.h"

#include "TransferPace.h"

#include <QSocketNotifier>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dropvane {

namespace {

// Bigger pieces per read callback mean fewer system calls per uploaded MiB;
// one transfer holds one such buffer.
constexpr long largestUploadBuffer = 512 * 1024;
constexpr long smallestUploadBuffer = 16 * 1024; // libcurl's own minimum
// How often a body that has all gone out is looked at until the server has
// taken it: libcurl has nothing to do meanwhile and calls nothing.
constexpr std::chrono::milliseconds deliveryPoll{50};

// A line break would end the header line early, and a NUL would cut short the C string handed to
// libcurl.
bool isHeaderText(const QByteArray &text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

void initialiseLibcurl() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!initialised) {
        qFatal("libcurl could not be initialised");
    }
}

} // namespace

struct CurlTransport::Transfer {
    CurlTransport *transport = nullptr;
    CURL *easy = nullptr;
    curl_slist *headers = nullptr;
    curl_slist *connectTo = nullptr;
    HttpBodyReader body{HttpBody()};
    QByteArray answer;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::optional<TransferPace> pace;
    TransferPace::Verdict stalled = TransferPace::Verdict::moving;
    bool answerTooLarge = false;
    QTimer watchdog;
    PendingHttpResult result;
    std::shared_ptr<StopSignal> stop;
    quint64 stopKey = 0;
    bool stoppedByOwner = false;
    std::function<void(qint64, qint64)> onBodyProgress;
    qint64 bodySize = 0;
    qint64 uploaded = 0; // handed to the socket, as libcurl last said
    qint64 taken = 0;    // taken by the server, as the owner was last told
    int socket = -1;     // its connection's, once the request goes out

    ~Transfer() { release(); }
    // Can run more than once: finish or the transport's destructor calls it, and ~Transfer calls
    // it again. The easy handle must already be out of the multi handle, and it goes before the
    // two lists because libcurl does not copy them.
    void release() {
        if (stop) {
            stop->forget(stopKey);
            stop.reset();
        }
        if (easy) {
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        curl_slist_free_all(headers);
        headers = nullptr;
        curl_slist_free_all(connectTo);
        connectTo = nullptr;
    }

    static size_t readBody(char *into, size_t size, size_t count, void *self) {
        auto *transfer = static_cast<Transfer *>(self);
        const qint64 n = transfer->body.read(into, qint64(size * count));
        if (n == 0 && transfer->body.state() != HttpBodyReader::State::finished &&
            transfer->body.state() != HttpBodyReader::State::reading) {
            return CURL_READFUNC_ABORT; // never fewer bytes than announced
        }
        return size_t(n);
    }
    static size_t writeAnswer(char *data, size_t size, size_t count, void *self) {
        auto *transfer = static_cast<Transfer *>(self);
        const qsizetype n = qsizetype(size * count);
        QByteArray &answer = transfer->answer;
        if (n > HttpTransport::maxAnswerBytes - answer.size()) {
            transfer->answerTooLarge = true;
            return 0; // libcurl ends the transfer
        }
        if (answer.size() + n > answer.capacity()) {
            // Grow as QByteArray would, but never past the limit.
            answer.reserve(
                std::min<qsizetype>(HttpTransport::maxAnswerBytes,
                                    std::max<qsizetype>(answer.size() + n, answer.capacity() * 2)));
        }
        answer.append(data, n);
        transfer->transport->m_largestAnswerBuffered =
            std::max<qint64>(transfer->transport->m_largestAnswerBuffered, answer.capacity());
        return size_t(n);
    }
    static int progress(void *self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
        auto *transfer = static_cast<Transfer *>(self);
        transfer->pace->record(qint64(downloaded + uploaded), std::chrono::steady_clock::now());
        // Reported after libcurl returns (reportProgress): whoever hears it may
        // stop this very transfer, which libcurl forbids from its callbacks.
        transfer->uploaded = qint64(uploaded);
        return 0;
    }
    static int socketOpened(void *self, curl_socket_t socket, curlsocktype purpose) {
        if (purpose == CURLSOCKTYPE_IPCXN) {
            CurlTransport *transport = static_cast<Transfer *>(self)->transport;
            ++transport->m_connectionsOpened;
            transport->m_sockets.insert(int(socket));
        }
        return CURL_SOCKOPT_OK;
    }
    // Right before the request goes out, on a new or a reused connection.
    static int connectionChosen(void *self, char *, char *, int peerPort, int localPort) {
        auto *transfer = static_cast<Transfer *>(self);
        transfer->socket = transfer->transport->socketFor(localPort, peerPort);
        return CURL_PREREQFUNC_OK;
    }
};

// The notifiers of one libcurl socket, each made when its direction is first wanted. m_watches
// owns the object, and libcurl hands its pointer back with each later onSocket call for that
// socket.
struct CurlTransport::SocketWatch {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

CurlTransport::CurlTransport(QObject *parent)
    : QObject(parent) {
    initialiseLibcurl();
    m_multi = curl_multi_init();
    if (!m_multi) {
        qFatal("libcurl could not create its multi handle");
    }
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &CurlTransport::onSocket);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &CurlTransport::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    m_timer.setSingleShot(true);
    // libcurl asks for millisecond wake-ups; a coarse timer may add 5%.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { drive(CURL_SOCKET_TIMEOUT, 0); });
    m_deliveryPoll.setSingleShot(true);
    connect(&m_deliveryPoll, &QTimer::timeout, this, &CurlTransport::reportProgress);
}

CurlTransport::~CurlTransport() {
    // Requests still in flight are dropped; their waiters are never resumed.
    for (auto &[raw, transfer] : m_transfers) {
        // Clearing the map is not enough, since the suspended send still shares the Transfer. Its
        // easy handle has to be closed here, before the multi handle goes.
        transfer->watchdog.stop();
        curl_multi_remove_handle(m_multi, transfer->easy);
        transfer->release();
    }
    m_transfers.clear();
    // curl_multi_cleanup closes the pooled connections and could call back into this object, so
    // the callbacks are taken away first. Watches that libcurl never asked to remove are then
    // deleted below.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    curl_multi_cleanup(m_multi);
    for (SocketWatch *watch : m_watches) {
        delete watch;
    }
}

CurlTransport &CurlTransport::shared() {
    // Made on first use and never deleted, so no destructor of it runs among the other statics at
    // exit.
    static CurlTransport *transport = new CurlTransport();
    return *transport;
}

// The whole body when it is small, so that a small request neither allocates
// nor touches half a MiB (measured: with thousands of small uploads, growing
// and trimming the heap for those buffers was the largest single cost).
long CurlTransport::uploadBufferFor(qint64 bodySize) {
    // Rounded up to whole 16 KiB steps, then held to the limits: no body gives 16384, 20000 bytes
    // give 32768, and 10 MiB gives 524288.
    const qint64 rounded =
        (bodySize + smallestUploadBuffer - 1) / smallestUploadBuffer * smallestUploadBuffer;
    return long(std::clamp<qint64>(rounded, smallestUploadBuffer, largestUploadBuffer));
}

TransportFailure CurlTransport::failureFor(int curlCode, int osErrno) {
    switch (CURLcode(curlCode)) {
    case CURLE_OK:
        return TransportFailure::none;
    case CURLE_COULDNT_CONNECT:
        switch (osErrno) {
        case ECONNREFUSED:
            return TransportFailure::refused;
        case ENETUNREACH:
        case EHOSTUNREACH:
        case ENETDOWN:
        case EHOSTDOWN:
        case EADDRNOTAVAIL:
            return TransportFailure::noRoute;
        case ETIMEDOUT:
            return TransportFailure::timedOut;
        default:
            return TransportFailure::other;
        }
    case CURLE_OPERATION_TIMEDOUT:
        return TransportFailure::timedOut;
    // The connection went away while the request or its answer was on the
    // way, or before any answer. A dead reused connection makes libcurl want
    // to send again, which the body cannot allow: that is SEND_FAIL_REWIND.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_FAIL_REWIND:
    case CURLE_HTTP2_STREAM:
        return TransportFailure::connectionLost;
    // An answer announced larger than the transport takes.
    case CURLE_FILESIZE_EXCEEDED:
        return TransportFailure::answerTooLarge;
    default:
        return TransportFailure::other;
    }
}

QCoro::Task<HttpResult> CurlTransport::send(const HttpRequest &request) {
    if (m_observer) {
        m_observer(request);
    }
    const std::shared_ptr<Transfer> transfer = start(request);
    PendingHttpResult result = transfer->result;
    // The result may be there already, if start refused the request or its first drive finished
    // it. The request reference is not used past this point, where the coroutine may be suspended.
    const HttpResult answer = co_await result;
    co_return answer;
}

std::shared_ptr<CurlTransport::Transfer> CurlTransport::start(const HttpRequest &request) {
    auto transfer = std::make_shared<Transfer>();
    transfer->transport = this;
    const auto refuse = [&](const QString &why) {
        transfer->result.resolve({TransportFailure::other, why, std::nullopt, {}});
        return transfer;
    };

    if (request.stop && request.stop->isStopped()) {
        transfer->result.resolve({TransportFailure::stopped, QStringLiteral("Stopped"), std::nullopt, {}});
        return transfer;
    }
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
        return refuse(QStringLiteral("The HTTP client could not be set up"));
    }
    CURL *easy = transfer->easy;
    Transfer *raw = transfer.get();
    curl_easy_setopt(easy, CURLOPT_PRIVATE, raw);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, raw->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // A second request waits for the first connection to learn whether it can
    // share it (HTTP/2) instead of opening one of its own.
    curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &Transfer::socketOpened);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, raw);
    // A connection outlives the transfer that opened it: its closing is told
    // to the transport.
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &CurlTransport::closeSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::connectionChosen);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, raw);
    if (!m_proxyFromEnvironment) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    }
    if (!m_trustedCertificates.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_trustedCertificates.toLocal8Bit().constData());
    }
    if (m_connectTo) {
        const QByteArray entry = "::" + m_connectTo->host(QUrl::FullyEncoded).toUtf8() + ':' +
                                 QByteArray::number(m_connectTo->port(80));
        transfer->connectTo = curl_slist_append(nullptr, entry.constData());
        curl_easy_setopt(easy, CURLOPT_CONNECT_TO, transfer->connectTo);
    }

    const QByteArray url = request.url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    // libcurl sends a request again on a new connection when a kept-alive one
    // it reused died before any answer, unless body bytes went out (their read
    // callback cannot rewind, so it fails with CURLE_SEND_FAIL_REWIND). A
    // request without body that may not repeat is therefore never put on a
    // reused connection: its first connection is the only one.
    if (!request.mayRepeat && (!request.body || request.body->size() == 0)) {
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    }

    bool hasContentType = false;
    bool hasExpect = false;
    for (const auto &[name, value] : request.headers) {
        if (name.isEmpty() || name.contains(':') || !isHeaderText(name) || !isHeaderText(value)) {
            return refuse(QStringLiteral("A request header is not valid"));
        }
        hasContentType = hasContentType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
        hasExpect = hasExpect || name.compare("Expect", Qt::CaseInsensitive) == 0;
        const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
        transfer->headers = curl_slist_append(transfer->headers, line.constData());
    }
    // libcurl would add a form Content-Type to every POST, and make bodies
    // wait a round trip for "100 Continue".
    if (!hasContentType) {
        transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
    }
    if (!hasExpect) {
        transfer->headers = curl_slist_append(transfer->headers, "Expect:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);

    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        // Every body goes through the read callback, which cannot rewind: so
        // libcurl never sends a started body again.
        transfer->body = HttpBodyReader(request.body.value_or(HttpBody()));
        const qint64 bodySize = request.body ? request.body->size() : 0;
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodySize));
        curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, uploadBufferFor(bodySize));
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::readBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, raw);
        if (request.method != "POST") {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::writeAnswer);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, raw);
    // An answer that announces its size is refused before any of it is kept;
    // the write callback bounds every other.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxAnswerBytes));

    const std::chrono::milliseconds idle = m_idleTimeoutOverride.value_or(request.idleTimeout);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(idle.count()));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, raw);
    transfer->pace.emplace(idle, minimumBytesPerSecond, std::chrono::steady_clock::now());
    transfer->watchdog.setSingleShot(true);
    transfer->watchdog.setTimerType(Qt::PreciseTimer);
    connect(&transfer->watchdog, &QTimer::timeout, this, [this, raw] { checkPace(raw); });

    if (curl_multi_add_handle(m_multi, easy) != CURLM_OK) {
        return refuse(QStringLiteral("The HTTP client could not start the request"));
    }
    m_transfers.emplace(raw, transfer);
    transfer->watchdog.start(idle);
    if (request.onBodyProgress && request.body) {
        transfer->onBodyProgress = request.onBodyProgress;
        transfer->bodySize = request.body->size();
    }
    if (request.stop) {
        transfer->stop = request.stop;
        transfer->stopKey = request.stop->listen([this, raw] { stopTransfer(raw); });
    }
    // Started now rather than on libcurl's zero timeout a turn of the event
    // loop later: on a reused connection the request goes out at once, which
    // for thousands of small uploads is a turn less per file. This is never
    // inside one of libcurl's callbacks.
    drive(CURL_SOCKET_TIMEOUT, 0);
    return transfer;
}

// The pointer may be stale, so it serves only as a key until the map confirms it. A transfer that
// moves well gets its single-shot watchdog set again for the next check.
void CurlTransport::checkPace(Transfer *transfer) {
    if (!m_transfers.count(transfer)) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    transfer->stalled = transfer->pace->check(now);
    if (transfer->stalled != TransferPace::Verdict::moving) {
        finish(transfer, CURLE_OPERATION_TIMEDOUT);
        return;
    }
    // Rounded up so that the timer does not fire before the check is due: 250.3 ms becomes 251. At
    // least 1 ms keeps it from firing over and over without a pause.
    transfer->watchdog.start(
        std::max(std::chrono::milliseconds(1),
                 std::chrono::ceil<std::chrono::milliseconds>(transfer->pace->nextCheck(now) - now)));
}

// Must not run inside a libcurl callback, because finish removes the handle. The flag set here
// comes first in finish, so the result is stopped whatever the code says.
void CurlTransport::stopTransfer(Transfer *transfer) {
    if (!m_transfers.count(transfer)) {
        return;
    }
    // Removing a transfer that is under way closes its connection (an HTTP/2
    // stream is reset), so the server sees the request end there.
    transfer->stoppedByOwner = true;
    finish(transfer, CURLE_ABORTED_BY_CALLBACK);
}

// Finished transfers leave the map before progress is reported. A listener may therefore not hear
// of the last bytes, and the end of an upload is known from the result alone.
void CurlTransport::drive(int socket, int events) {
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    collectFinished();
    reportProgress();
}

qint64 CurlTransport::bodyTaken(qint64 handedOut, qint64 queued, qint64 previous) {
    if (queued < 0) {
        return std::max(previous, handedOut);
    }
    return std::clamp<qint64>(handedOut - queued, previous, std::max(previous, handedOut));
}

// What the connection's socket still holds, sent or not, that the other end
// has not acknowledged; -1 when that cannot be told. Shared by every stream of
// an HTTP/2 connection, and counting TLS framing and request heads: never less
// than this body's own part of it.
qint64 CurlTransport::queuedInKernel(int socket) {
    int queued = 0;
    if (socket < 0 || ioctl(socket, SIOCOUTQ, &queued) != 0) {
        return -1;
    }
    return queued;
}

namespace {
int portOf(const sockaddr_storage &address) {
    switch (address.ss_family) {
    case AF_INET:
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    case AF_INET6:
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    default:
        return -1;
    }
}
} // namespace

// libcurl tells a transfer's connection only by its ends (its own
// CURLINFO_ACTIVESOCKET answers only once the transfer is done), so the
// socket is found among those it opened by its two ports.
int CurlTransport::socketFor(int localPort, int peerPort) const {
    for (int socket : m_sockets) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (getsockname(socket, reinterpret_cast<sockaddr *>(&local), &localLength) == 0 &&
            getpeername(socket, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0 &&
            portOf(local) == localPort && portOf(peer) == peerPort) {
            return socket;
        }
    }
    return -1;
}

void CurlTransport::reportProgress() {
    std::vector<std::pair<std::shared_ptr<Transfer>, qint64>> moved;
    bool undelivered = false;
    for (const auto &[raw, transfer] : m_transfers) {
        if (!transfer->onBodyProgress) {
            continue;
        }
        const qint64 handedOut = std::min(transfer->uploaded, transfer->bodySize);
        if (handedOut <= transfer->taken) {
            continue;
        }
        // libcurl counts what the socket accepted; up to its send buffer
        // (4 MiB on Linux) of that may still wait in this machine's kernel.
        const qint64 taken = bodyTaken(handedOut, queuedInKernel(transfer->socket), transfer->taken);
        undelivered = undelivered || taken < handedOut;
        if (taken != transfer->taken) {
            moved.emplace_back(transfer, taken);
        }
    }
    // A listener may stop or start transfers: each is looked up again.
    for (const auto &[transfer, taken] : moved) {
        if (m_transfers.count(transfer.get()) && transfer->onBodyProgress) {
            transfer->taken = taken;
            transfer->onBodyProgress(taken, transfer->bodySize);
        }
    }
    if (undelivered && !m_deliveryPoll.isActive()) {
        m_deliveryPoll.start(deliveryPoll);
    } else if (!undelivered) {
        m_deliveryPoll.stop();
    }
}

void CurlTransport::collectFinished() {
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        Transfer *transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        // Read before finish, which removes the handle from the multi handle and so makes the
        // message invalid.
        const CURLcode code = message->data.result;
        if (transfer && m_transfers.count(transfer)) {
            finish(transfer, code);
        }
    }
}

void CurlTransport::finish(Transfer *transfer, int curlCode) {
    HttpResult result;
    const HttpBodyReader::State body = transfer->body.state();
    if (transfer->stoppedByOwner) {
        result.transportError = TransportFailure::stopped;
        result.transportDescription = QStringLiteral("Stopped");
    } else if (transfer->stalled == TransferPace::Verdict::idle) {
        result.transportError = TransportFailure::timedOut;
        result.transportDescription = QStringLiteral("No data moved within the time allowed");
    } else if (transfer->stalled == TransferPace::Verdict::tooSlow) {
        result.transportError = TransportFailure::timedOut;
        result.transportDescription = QStringLiteral("Too little data moved within the time allowed");
    } else if (transfer->answerTooLarge || curlCode == CURLE_FILESIZE_EXCEEDED) {
        result.transportError = TransportFailure::answerTooLarge;
        result.transportDescription =
            QStringLiteral("The answer was larger than %1 MiB").arg(maxAnswerBytes / (1024 * 1024));
    } else if (body == HttpBodyReader::State::endedEarly) {
        result.transportError = TransportFailure::bodyEndedEarly;
        result.transportDescription = QStringLiteral("The file ended before its size");
    } else if (body == HttpBodyReader::State::unreadable) {
        result.transportError = TransportFailure::bodyUnreadable;
        result.transportDescription = transfer->body.failure();
    } else if (curlCode != CURLE_OK) {
        long osErrno = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_OS_ERRNO, &osErrno);
        result.transportError = failureFor(curlCode, int(osErrno));
        if (result.transportError == TransportFailure::refused) {
            result.transportDescription = qt_error_string(int(osErrno)); // the system's words
        } else if (transfer->errorBuffer[0] != '\0') {
            result.transportDescription = QString::fromUtf8(transfer->errorBuffer);
        } else {
            result.transportDescription = QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode)));
        }
    } else {
        long status = 0;
        long version = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(transfer->easy, CURLINFO_HTTP_VERSION, &version);
        m_lastHttpVersion = version == CURL_HTTP_VERSION_2_0 ? 2 : 1;
        if (status > 0) {
            result.status = int(status);
        }
        result.body = std::move(transfer->answer);
    }
    transfer->watchdog.stop();
    curl_multi_remove_handle(m_multi, transfer->easy);
    const auto entry = m_transfers.find(transfer);
    const std::shared_ptr<Transfer> kept = entry->second;
    m_transfers.erase(entry);
    kept->release();
    kept->result.resolve(std::move(result));
}

int CurlTransport::onSocket(void *, int socket, int what, void *self, void *socketData) {
    auto *transport = static_cast<CurlTransport *>(self);
    auto *watch = static_cast<SocketWatch *>(socketData);
    if (what == CURL_POLL_REMOVE) {
        if (watch) {
            transport->forgetSocket(watch);
        }
        return 0;
    }
    // The first call for a socket has no watch yet. curl_multi_assign ties the new one to the
    // socket, so later calls get it back as socketData.
    if (!watch) {
        watch = new SocketWatch;
        transport->m_watches.insert(watch);
        curl_multi_assign(transport->m_multi, socket, watch);
    }
    transport->watchSocket(socket, what, watch);
    return 0;
}

void CurlTransport::watchSocket(int socket, int what, SocketWatch *watch) {
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead && !watch->read) {
        watch->read = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(watch->read.get(), &QSocketNotifier::activated, this,
                [this, socket] { drive(socket, CURL_CSELECT_IN); });
    }
    if (wantWrite && !watch->write) {
        watch->write = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
        connect(watch->write.get(), &QSocketNotifier::activated, this,
                [this, socket] { drive(socket, CURL_CSELECT_OUT); });
    }
    // Unwanted notifiers are switched off rather than deleted. A socket can nearly always be
    // written to, so a write notifier left on would wake the event loop without end.
    if (watch->read) {
        watch->read->setEnabled(wantRead);
    }
    if (watch->write) {
        watch->write->setEnabled(wantWrite);
    }
}

void CurlTransport::forgetSocket(SocketWatch *watch) {
    // This may run inside one of the notifiers' own signals: they go later.
    for (std::unique_ptr<QSocketNotifier> *notifier : {&watch->read, &watch->write}) {
        // Disconnected as well as disabled, so that a late signal does not drive a socket number
        // that libcurl has closed. Giving up ownership keeps the deletion of the watch from
        // destroying the notifier at once.
        if (*notifier) {
            (*notifier)->setEnabled(false);
            (*notifier)->disconnect(this);
            notifier->release()->deleteLater();
        }
    }
    m_watches.erase(watch);
    delete watch;
}

int CurlTransport::closeSocket(void *self, curl_socket_t socket) {
    auto *transport = static_cast<CurlTransport *>(self);
    transport->m_sockets.erase(int(socket));
    for (const auto &[raw, transfer] : transport->m_transfers) {
        if (transfer->socket == int(socket)) {
            transfer->socket = -1;
        }
    }
    return ::close(socket);
}

// There is one wake-up for the whole multi handle, and each call replaces the last. Even a timeout
// of 0 goes through the timer, as libcurl must not be driven from inside its own callback.
int CurlTransport::onTimer(void *, long timeoutMs, void *self) {
    auto *transport = static_cast<CurlTransport *>(self);
    if (timeoutMs < 0) {
        transport->m_timer.stop();
    } else {
        transport->m_timer.start(int(timeoutMs));
    }
    return 0;
}

} // namespace dropvane
