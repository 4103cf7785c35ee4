#include "PageSupport.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

namespace devservice {

namespace {

bool isLoopbackName(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// "127.0.0.1:8787", "localhost", "[::1]:8787"
bool isLoopbackHostHeader(const QString &value) {
    static const QRegularExpression hostRe(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]+))(?::\\d{1,5})?$"));
    const QRegularExpressionMatch m = hostRe.match(value);
    if (!m.hasMatch())
        return false;
    return isLoopbackName(m.hasCaptured(1) ? m.captured(1) : m.captured(2));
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
