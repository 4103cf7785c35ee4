#pragma once

#include "service/AppConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace dropvane {

// One entry of the release feed the service publishes for this platform:
// {"version": "0.2.0", "release_page": "https://…", "notes": "…"}.
struct ReleaseInfo {
    QString version;  // numeric dotted components, see parseVersion
    QUrl releasePage; // an absolute https URL with a host, see isOfferableReleasePage
    QString notes;    // may be empty; plain text from the service

    // Reads the keys exactly and ignores others; "notes" may be missing or null.
    // Throws DecodingError on anything else missing or mistyped, on a version
    // that is not numeric dotted components, and on a release page that
    // isOfferableReleasePage refuses for `baseURL` (nothing else is ever offered
    // to open).
    static ReleaseInfo decode(const QByteArray &body, const QUrl &baseURL = AppConfig::baseURL());
    friend bool operator==(const ReleaseInfo &, const ReleaseInfo &) = default;
};

// "1.10.2" -> {1, 10, 2}. Nothing for anything but one or more groups of up
// to nine decimal digits joined by single dots ("", "1.", "v1.2", "1.2-beta").
std::optional<QList<int>> parseVersion(const QString &text);

// Whether `candidate` is a later version than `current`, comparing components
// numerically with missing trailing ones read as 0 ("0.10.0" > "0.9.1",
// "1.2" == "1.2.0"). A malformed version on either side is never newer.
bool isNewerVersion(const QString &candidate, const QString &current);

// Whether a release page may be offered by a build whose service is at
// `baseURL`: https with a host. Plain http only on a loopback host, and only
// when the base URL is itself http on loopback (a development build against
// the devservice): a live build never sends the user to an unencrypted page.
bool isOfferableReleasePage(const QUrl &url, const QUrl &baseURL = AppConfig::baseURL());

} // namespace dropvane
