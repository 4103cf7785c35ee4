#include "PageSupport.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace devservice {

namespace {

bool isLoopbackName(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The host of "127.0.0.1:8787", "localhost", "[::1]:8787"; nothing when the value is none of these forms.
std::optional<QString> hostOfHostHeader(const QString &value) {
    static const QRegularExpression hostRe(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]+))(?::\\d{1,5})?$"));
    const QRegularExpressionMatch m = hostRe.match(value);
    if (!m.hasMatch())
        return std::nullopt;
    return m.hasCaptured(1) ? m.captured(1) : m.captured(2);
}

bool isLoopbackHostHeader(const QString &value) {
    const std::optional<QString> host = hostOfHostHeader(value);
    return host && isLoopbackName(*host);
}

} // namespace

bool isFromThisMachine(const RecordedRequest &request) {
    if (request.hasHeader("Host") && !isLoopbackHostHeader(QString::fromLatin1(request.header("Host"))))
        return false;
    if (!request.hasHeader("Origin"))
        return true;
    // A browser sends "null" when a page's referrer policy hides its origin;
    // its own Sec-Fetch-Site, which no page can set, still tells a same-origin
    // form from a cross-site one.
    if (request.header("Origin") == "null")
        return request.header("Sec-Fetch-Site") == "same-origin";
    const QUrl origin(QString::fromLatin1(request.header("Origin")), QUrl::StrictMode);
    return origin.isValid() && origin.scheme() == QLatin1String("http") && isLoopbackName(origin.host());
}

bool isFromOwnOrigin(const RecordedRequest &request, quint16 port) {
    if (!isFromThisMachine(request))
        return false;
    if (!request.hasHeader("Origin") || request.header("Origin") == "null")
        return true; // a hidden origin has passed the same-origin fetch check above
    const QUrl origin(QString::fromLatin1(request.header("Origin")), QUrl::StrictMode);
    if (!origin.isValid() || origin.scheme() != QLatin1String("http") || origin.port(80) != port ||
        !origin.path().isEmpty() || !origin.userInfo().isEmpty())
        return false;
    const std::optional<QString> addressed =
        request.hasHeader("Host") ? hostOfHostHeader(QString::fromLatin1(request.header("Host")))
                                  : std::optional<QString>(QStringLiteral("127.0.0.1"));
    return addressed && origin.host().compare(*addressed, Qt::CaseInsensitive) == 0;
}

HttpResponse htmlResponse(int status, const QString &body) {
    HttpResponse r;
    r.status = status;
    r.body = body.toUtf8();
    r.headers = {
        {"Content-Type", "text/html; charset=utf-8"},
        {"Cache-Control", "no-store"},
        // Same-origin forms then carry the page's real Origin; nothing leaves for other sites.
        {"Referrer-Policy", "same-origin"},
        {"X-Frame-Options", "DENY"},
        // No scripts at all; the pages need only their own inline style.
        {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"},
    };
    return r;
}

} // namespace devservice
