#pragma once

#include "HttpTransport.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace dropvane {

// The transport on libcurl's multi interface, driven by the Qt event loop
// (QSocketNotifier for the sockets, a QTimer for libcurl's timeouts); every
// state change happens on the thread that owns it, the main thread. One multi
// handle keeps the connections, so requests reuse them; HTTP/2 is used over TLS
// when the server offers it, and parallel requests then share one connection.
//
// TLS is verified against the system's certificates; redirects are answers,
// never followed; a request whose body has started is never sent again (bodies
// are read through a callback that cannot rewind), and one that may not repeat
// and has no body goes on a fresh connection, which libcurl never retries on
// another; proxies come from the environment (http_proxy, https_proxy,
// no_proxy). A request's timeout fails
// it when no byte has moved for that long, or too few (TransferPace);
// connecting may take as long. Answers are kept up to maxAnswerBytes. A
// request's StopSignal ends it at once; its body's progress, the bytes the
// server has taken, is reported after each turn of libcurl in which it moved,
// and while the last of it waits in the kernel, so an idle transfer costs
// nothing once the server has it all.
class CurlTransport : public QObject, public HttpTransport {
    Q_OBJECT
public:
    explicit CurlTransport(QObject *parent = nullptr);
    ~CurlTransport() override;

    // The one transport of the process, shared by every request to the service.
    static CurlTransport &shared();

    QCoro::Task<HttpResult> send(const HttpRequest &request) override;

    // Seams for tests and benchmarks. None of them changes a request's URL,
    // headers or body.
    //
    // Connects to `origin`'s host and port whatever the URL names (libcurl's
    // CURLOPT_CONNECT_TO); the scheme stays the URL's. Nothing: the URL's.
    void setConnectTo(std::optional<QUrl> origin) { m_connectTo = std::move(origin); }
    // Whether proxies from the environment are used (the default).
    void setProxyFromEnvironment(bool use) { m_proxyFromEnvironment = use; }
    // Trusts the certificates of this PEM file instead of the system's.
    void setTrustedCertificates(QString pemFile) { m_trustedCertificates = std::move(pemFile); }
    // Replaces every request's timeout (idle, pace and connect).
    void setIdleTimeoutOverride(std::optional<std::chrono::milliseconds> timeout) {
        m_idleTimeoutOverride = timeout;
    }
    // Sees each request as the client built it, before it is sent.
    void setRequestObserver(std::function<void(const HttpRequest &)> observer) {
        m_observer = std::move(observer);
    }
    // TCP connections opened so far (a host with several addresses may cost more than one a request).
    int connectionsOpened() const { return m_connectionsOpened; }
    // The HTTP version of the last answer: 1 for HTTP/1.x, 2 for HTTP/2, 0 before any.
    int lastHttpVersion() const { return m_lastHttpVersion; }
    // The most memory any one answer took so far, in bytes.
    qint64 largestAnswerBuffered() const { return m_largestAnswerBuffered; }

    // Which failure a libcurl result (a CURLcode) is, given the socket's errno
    // for failed connects. Pure.
    static TransportFailure failureFor(int curlCode, int osErrno);
    // libcurl's upload buffer for a body of this size: the body rounded up to
    // 16 KiB, at most 512 KiB. Pure.
    static long uploadBufferFor(qint64 bodySize);
    // How much of a body the server has taken: of the bytes handed out, those
    // no longer `queued` in the kernel's send queue (-1: unknown, then all
    // handed out), never fewer than before. Pure.
    static qint64 bodyTaken(qint64 handedOut, qint64 queued, qint64 previous);

private:
    struct Transfer;
    struct SocketWatch;

    std::shared_ptr<Transfer> start(const HttpRequest &request);
    void drive(int socket, int events);
    void collectFinished();
    void reportProgress();
    static qint64 queuedInKernel(int socket);
    int socketFor(int localPort, int peerPort) const;
    static int closeSocket(void *self, int socket);
    void stopTransfer(Transfer *transfer);
    void finish(Transfer *transfer, int curlCode);
    void checkPace(Transfer *transfer);
    void watchSocket(int socket, int what, SocketWatch *watch);
    void forgetSocket(SocketWatch *watch);

    static int onSocket(void *easy, int socket, int what, void *self, void *socketData);
    static int onTimer(void *multi, long timeoutMs, void *self);

    void *m_multi = nullptr;
    QTimer m_timer;
    QTimer m_deliveryPoll;
    std::map<Transfer *, std::shared_ptr<Transfer>> m_transfers;
    std::set<SocketWatch *> m_watches;
    std::set<int> m_sockets; // the connections' sockets libcurl has open

    std::optional<QUrl> m_connectTo;
    bool m_proxyFromEnvironment = true;
    QString m_trustedCertificates;
    std::optional<std::chrono::milliseconds> m_idleTimeoutOverride;
    std::function<void(const HttpRequest &)> m_observer;
    int m_connectionsOpened = 0;
    int m_lastHttpVersion = 0;
    qint64 m_largestAnswerBuffered = 0;
};

} // namespace dropvane
