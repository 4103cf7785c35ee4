#pragma once

#include "platform/HttpTransport.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace dropvane::AppConfig {

enum class Server { local, dev, live };

QString rawValue(Server server);
std::optional<Server> serverFromRawValue(const QString &raw);

// True for an https URL whose path is "/", or for plain http on a loopback host
// (development builds against the devservice).
bool isAcceptableBaseURL(const QUrl &url);

// Whether `host` (as QUrl::host gives it) names this machine: "localhost", or
// an IPv4 or IPv6 loopback address.
bool isLoopbackHost(const QString &host);

// The build-time base URL; it ends in "/".
QUrl baseURL();
// The environment a base URL stands for: a loopback one is a development
// service (local), so its credentials never mix with a real account's.
Server serverFor(const QUrl &base);
// The environment of this build.
Server server();
// The base URL with "api/v1" appended, without a trailing slash.
QUrl apiBaseURL();

// `base` with `path` appended as path components, joined by exactly one "/".
// A "/" inside `path` stays a separator; characters a path cannot carry are
// percent-encoded.
QUrl appendingPath(const QUrl &base, const QString &path);

QUrl uploadsURL();
QUrl chunkedInitURL();
QUrl chunkURL(const QString &sessionId);
QUrl chunkedCompleteURL(const QString &sessionId);
QUrl userURL();
QUrl spacesURL();
QUrl logoutURL();

QUrl inboxURL(const std::optional<QString> &spaceId = std::nullopt,
              const std::optional<QString> &email = std::nullopt);
QUrl dashboardURL(const std::optional<QString> &email = std::nullopt);
QUrl signInURL();
QUrl nativeAppsURL();
// The release feed of this platform's desktop app, under the base URL (not the API).
QUrl releaseFeedURL();

// Request timeouts, as idle (transfer) timeouts.
namespace Timeout {
using std::chrono::seconds;
inline constexpr seconds uploads{120};
inline constexpr seconds chunkedInit{30};
inline constexpr seconds chunk{120};
inline constexpr seconds chunkedComplete{60};
inline constexpr seconds user{60};
inline constexpr seconds spaces{60};
inline constexpr seconds logout{60};
inline constexpr seconds releaseFeed{30};
} // namespace Timeout

// A JSON API request with the shared conventions: bearer token, JSON accepted,
// the given content type only when there is a body, and the idle timeout. It
// is a GET without a body; callers set the method and the body they send.
HttpRequest apiRequest(const QUrl &url, const QString &token, std::chrono::milliseconds timeout,
                       const QByteArray &contentType = {});

// Whether text from outside (a token from a callback) may stand in a header
// value: no control characters.
bool isValidHeaderValue(QStringView value);

} // namespace dropvane::AppConfig
