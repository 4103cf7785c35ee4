/*
 * Configures the curl transport once, in the constructor, so that requests go to the target and
 * the observer appends each one to the list behind sent().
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
    // The conversion is spelled out because a plain int does not turn into a chrono duration
    // implicitly.
    setIdleTimeoutOverride(milliseconds ? std::optional<std::chrono::milliseconds>(*milliseconds)
                                        : std::nullopt);
}

} // namespace dropvane::test
