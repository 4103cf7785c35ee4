/*
 * Turns the base URL fixed at build time into the service's page and API URLs, and prepares the
 * requests sent to the API. baseURL() checks the compiled-in value on its first call and ends the
 * program if it is unacceptable, so the URL builders only ever start from a checked URL. Paths are
 * joined as decoded text by appendingPath(), while withQuery() adds queries whose parts are
 * already encoded. The environment follows from the scheme and host of the same base URL.
 */
#include "AppConfig.h"

#include "BuildConfig.h"

#include <QHostAddress>
#include <QStringList>

#include <algorithm>

namespace dropvane::AppConfig {

namespace {

// A space becomes %20 and "%" becomes %25, so "a b%" turns into "a%20b%25".
QString encodeQueryValue(const QString &value) {
    // "+" and the delimiters "&", "=", "#" are encoded so that a value such as
    // "name+tag@example.com" arrives as written.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArrayLiteral(":/@!$'()*,;?")));
}

QUrl withQuery(QUrl url, const QList<std::pair<QString, QString>> &items) {
    if (items.isEmpty()) {
        // A null string removes the query altogether; an empty but non-null one would leave a bare
        // "?" at the end.
        url.setQuery(QString());
        return url;
    }
    QStringList parts;
    for (const auto &[name, value] : items) {
        parts << encodeQueryValue(name) + QLatin1Char('=') + encodeQueryValue(value);
    }
    // The names and values are encoded by now, so every "%" starts a valid escape and strict
    // parsing takes the text as it stands.
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

} // namespace

QString rawValue(Server server) {
    switch (server) {
    case Server::local:
        return QStringLiteral("local");
    case Server::dev:
        return QStringLiteral("dev");
    case Server::live:
        return QStringLiteral("live");
    }
    Q_UNREACHABLE();
}

std::optional<Server> serverFromRawValue(const QString &raw) {
    // The match is exact, so "Live" gives nullopt. A new enumerator has to be added to this list
    // as well as to rawValue(), or its text would not be read back.
    for (Server s : {Server::local, Server::dev, Server::live}) {
        if (rawValue(s) == raw) {
            return s;
        }
    }
    return std::nullopt;
}

bool isAcceptableBaseURL(const QUrl &url) {
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/") || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    return isLoopbackHost(url.host());
}

bool isLoopbackHost(const QString &host) {
    if (host == QLatin1String("localhost")) {
        return true;
    }
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// The result is local or live, never dev. A URL with a scheme other than http or https counts as
// live, whatever its host.
Server serverFor(const QUrl &base) {
    if (base.scheme() != QLatin1String("http") && base.scheme() != QLatin1String("https")) {
        return Server::live;
    }
    return isLoopbackHost(base.host()) ? Server::local : Server::live;
}

Server server() {
    static const Server value = serverFor(baseURL());
    return value;
}

QUrl baseURL() {
    static const QUrl url = [] {
        QUrl u(QStringLiteral(DROPVANE_BASE_URL), QUrl::StrictMode);
        if (!isAcceptableBaseURL(u)) {
            qFatal("The configured base URL is not an https URL or a loopback http URL");
        }
        return u;
    }();
    return url;
}

// With base path "/api/v1" and "uploads" the result is "/api/v1/uploads". Both sides are decoded
// text, so a "%" in `path` is literal: "a%2Fb" goes out as "a%252Fb". Only the end of the base is
// checked for a slash, so `path` comes without a leading one.
QUrl appendingPath(const QUrl &base, const QString &path) {
    QUrl url = base;
    QString joined = base.path(QUrl::FullyDecoded);
    if (!joined.endsWith(QLatin1Char('/'))) {
        joined += QLatin1Char('/');
    }
    joined += path;
    url.setPath(joined, QUrl::DecodedMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QUrl apiBaseURL() {
    return appendingPath(baseURL(), QStringLiteral("api/v1"));
}

QUrl uploadsURL() {
    return appendingPath(apiBaseURL(), QStringLiteral("uploads"));
}
QUrl chunkedInitURL() {
    return appendingPath(apiBaseURL(), QStringLiteral("uploads/chunked/init"));
}
QUrl chunkURL(const QString &sessionId) {
    return appendingPath(apiBaseURL(),
                         QStringLiteral("uploads/chunked/") + sessionId + QStringLiteral("/chunk"));
}
QUrl chunkedCompleteURL(const QString &sessionId) {
    return appendingPath(apiBaseURL(),
                         QStringLiteral("uploads/chunked/") + sessionId + QStringLiteral("/complete"));
}
QUrl userURL() {
    return appendingPath(apiBaseURL(), QStringLiteral("user"));
}
QUrl spacesURL() {
    return appendingPath(apiBaseURL(), QStringLiteral("spaces"));
}
QUrl logoutURL() {
    return appendingPath(apiBaseURL(), QStringLiteral("logout"));
}

// Space "42" with email "a+b" gives "spaces/42/open?to=inbox&email=a%2Bb"; with neither, the
// result is plain "inbox" without a "?".
QUrl inboxURL(const std::optional<QString> &spaceId, const std::optional<QString> &email) {
    QList<std::pair<QString, QString>> items;
    QUrl url;
    if (spaceId) {
        url = appendingPath(baseURL(), QStringLiteral("spaces/") + *spaceId + QStringLiteral("/open"));
        items.append({QStringLiteral("to"), QStringLiteral("inbox")});
    } else {
        url = appendingPath(baseURL(), QStringLiteral("inbox"));
    }
    if (email) {
        items.append({QStringLiteral("email"), *email});
    }
    return withQuery(url, items);
}

QUrl dashboardURL(const std::optional<QString> &email) {
    QList<std::pair<QString, QString>> items;
    if (email) {
        items.append({QStringLiteral("email"), *email});
    }
    return withQuery(appendingPath(baseURL(), QStringLiteral("dashboard")), items);
}

// encodeQueryValue() leaves ":" and "/" alone, so the callback stands in the query exactly as
// written here.
QUrl signInURL() {
    return withQuery(appendingPath(baseURL(), QStringLiteral("auth/native")),
                     {{QStringLiteral("callback"), QStringLiteral("dropvaneapp://callback")}});
}

QUrl nativeAppsURL() {
    return appendingPath(baseURL(), QStringLiteral("native-apps"));
}

QUrl releaseFeedURL() {
    return appendingPath(baseURL(), QStringLiteral("releases/linux.json"));
}

HttpRequest apiRequest(const QUrl &url, const QString &token, std::chrono::milliseconds timeout,
                       const QByteArray &contentType) {
    HttpRequest request;
    request.url = url;
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    if (!contentType.isEmpty()) {
        request.setRawHeader(QByteArrayLiteral("Content-Type"), contentType);
    }
    // The transport never follows a redirect, so the bearer token never
    // reaches another origin: a 3xx is judged like any other status.
    request.idleTimeout = timeout;
    return request;
}

// An empty value passes, and so do non-ASCII letters; only the control category is refused.
bool isValidHeaderValue(QStringView value) {
    // No CR, LF, NUL, tab, DEL or C1 controls, which could end the header or
    // smuggle another one in.
    return std::none_of(value.begin(), value.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace dropvane::AppConfig
