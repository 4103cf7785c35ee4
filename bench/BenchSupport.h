#pragma once

#include "platform/CurlTransport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace dropvane::bench {

// The real transport, connecting to `target` (host and port) instead of the
// build's base URL, with path, headers and body exactly as built, and without
// proxies from the environment: they must not see traffic meant for loopback.
class LoopbackTransport final : public CurlTransport {
public:
    explicit LoopbackTransport(const QUrl &target) {
        setConnectTo(target);
        setProxyFromEnvironment(false);
    }
};

// The message with the token masked and anything but printable ASCII replaced:
// a failure text must never carry the token, not even as stray bytes.
QByteArray printable(const QString &message, const QString &token);

} // namespace dropvane::bench
