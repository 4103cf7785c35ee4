#pragma once

#include "platform/CurlTransport.h"

#include <QList>
#include <QUrl>

#include <optional>

namespace dropvane::test {

// The real transport, connecting to a loopback server instead of the origin
// a request names (libcurl's connect-to), with path, query, headers and body
// exactly as the client built them, and without proxies. It records each
// request as built.
class LoopbackTransport : public CurlTransport {
    Q_OBJECT
public:
    struct Sent {
        QByteArray verb;
        HttpRequest request; // as the client built it
    };

    explicit LoopbackTransport(const QUrl &target, QObject *parent = nullptr);

    void setTarget(const QUrl &target) { setConnectTo(target); }
    // Replaces the idle timeout of every request (the recorded request keeps
    // the original), so a timeout can be provoked without waiting minutes.
    void setTimeoutOverride(std::optional<int> milliseconds);

    const QList<Sent> &sent() const { return m_sent; }
    void clearSent() { m_sent.clear(); }
    // Requests sent and not answered yet: a test that ends with one in flight
    // leaves its waiter suspended for good.
    int inFlight() const { return m_inFlight; }

    QCoro::Task<HttpResult> send(const HttpRequest &request) override;

private:
    QList<Sent> m_sent;
    int m_inFlight = 0;
};

} // namespace dropvane::test
