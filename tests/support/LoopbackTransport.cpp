/*
 * Sends requests through CurlTransport to a chosen target, recording each one through the request
 * observer and counting those still waiting for a result.
 */
#include "LoopbackTransport.h"

namespace dropvane::test {

LoopbackTransport::LoopbackTransport(const QUrl &target, QObject *parent)
    : CurlTransport(parent) {
    setConnectTo(target);
    setProxyFromEnvironment(false);
    setRequestObserver([this](const HttpRequest &request) { m_sent.append({request.method, request}); });
}

void LoopbackTransport::setTimeoutOverride(std::optional<int> milliseconds) {
    setIdleTimeoutOverride(milliseconds ? std::optional<std::chrono::milliseconds>(*milliseconds)
                                        : std::nullopt);
}

QCoro::Task<HttpResult> LoopbackTransport::send(const HttpRequest &request) {
    // Counted before the base transport starts and uncounted only after its result arrives, so a
    // request that never finishes stays in inFlight().
    ++m_inFlight;
    QCoro::Task<HttpResult> sending = CurlTransport::send(request);
    const HttpResult result = co_await std::move(sending);
    --m_inFlight;
    co_return result;
}

} // namespace dropvane::test
