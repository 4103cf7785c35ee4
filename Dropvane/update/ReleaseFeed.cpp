/*
 * Decodes an answer of the release feed into a checked record and holds the version and link rules
 * that the decoding relies on. Decoding throws at the first field that fails, so a returned record
 * has a version that parses and a page that passed the link check. The comparison parses both of
 * its texts itself, so callers can pass stored or configured versions unchecked.
 */
#include "update/ReleaseFeed.h"

#include "platform/Error.h"
#include "service/JsonFields.h"

#include <algorithm>

namespace dropvane {

using namespace JsonFields;

ReleaseInfo ReleaseInfo::decode(const QByteArray &body, const QUrl &baseURL) {
    constexpr const char *r = "ReleaseInfo";
    const QJsonObject o = parseObject(body, r);
    ReleaseInfo info;
    info.version = requiredString(o, r, "version");
    if (!parseVersion(info.version)) {
        throw DecodingError(QStringLiteral(
            "The server's answer could not be read: ReleaseInfo \"version\" is not a version."));
    }
    info.releasePage = QUrl(requiredString(o, r, "release_page"), QUrl::StrictMode);
    if (!isOfferableReleasePage(info.releasePage, baseURL)) {
        throw DecodingError(QStringLiteral(
            "The server's answer could not be read: ReleaseInfo \"release_page\" is not an https URL."));
    }
    info.notes = optionalString(o, r, "notes").value_or(QString());
    return info;
}

std::optional<QList<int>> parseVersion(const QString &text) {
    // Nine digits always fit an int; longer components are no version we publish.
    constexpr qsizetype maxDigits = 9;
    QList<int> components;
    // The split keeps empty parts: "" yields one empty part and "1." a trailing one, and either
    // refuses the whole text.
    for (const QStringView part : QStringView(text).split(u'.')) {
        if (part.isEmpty() || part.size() > maxDigits ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
            return std::nullopt;
        }
        components.append(part.toInt());
    }
    return components;
}

bool isNewerVersion(const QString &candidate, const QString &current) {
    const std::optional<QList<int>> a = parseVersion(candidate);
    const std::optional<QList<int>> b = parseVersion(current);
    if (!a || !b) {
        return false;
    }
    const qsizetype n = std::max(a->size(), b->size());
    for (qsizetype i = 0; i < n; ++i) {
        // Reading past the end yields 0, which pads the shorter list: for "1.2" against "1.2.1"
        // the first two pairs are equal and the third, 0 against 1, decides.
        const int x = a->value(i, 0);
        const int y = b->value(i, 0);
        if (x != y) {
            return x > y;
        }
    }
    return false;
}

bool isOfferableReleasePage(const QUrl &url, const QUrl &baseURL) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    const auto isLoopbackHttp = [](const QUrl &u) {
        return u.scheme() == QLatin1String("http") && AppConfig::isLoopbackHost(u.host());
    };
    return isLoopbackHttp(url) && isLoopbackHttp(baseURL);
}

} // namespace dropvane
