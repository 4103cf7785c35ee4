/*
 * Turns command-line arguments into URL strings and decides for a URL string whether it is a file
 * hand-off, a refusal or a callback. URLs are cut up as plain text, since the routing depends on
 * the host and query exactly as written; QUrl serves to check validity and to build file URLs. The
 * functions share no mutable state.
 */
#include "app/UrlIntake.h"

#include "platform/SingleInstance.h"
#include "session/AppUrlQuery.h"

#include <QDir>
#include <QRegularExpression>

namespace dropvane::UrlIntake {

QString rawHost(const QString &url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://"));
    // Covers both a missing "://" and an empty scheme before it.
    if (schemeEnd <= 0) {
        return {};
    }
    const qsizetype start = schemeEnd + 3;
    qsizetype end = start;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#') {
        ++end;
    }
    QString authority = url.mid(start, end - start);
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        authority = authority.mid(at + 1);
    }
    // Must come before the cut at the colon, which would shorten "[::1]:80" to "[". Without a
    // closing bracket the result is empty.
    if (authority.startsWith(u'[')) {
        return authority.left(authority.indexOf(u']') + 1);
    }
    if (const qsizetype colon = authority.indexOf(u':'); colon >= 0) {
        authority.truncate(colon);
    }
    return authority;
}

UrlRoute route(const QString &url) {
    // The comparison is case-sensitive, so "File" is routed as a callback.
    if (rawHost(url) == QLatin1String("file")) {
        // The raw query: QUrl would re-encode or decode parts of it.
        const qsizetype question = url.indexOf(u'?');
        if (question >= 0) {
            QString query = url.mid(question + 1);
            // The fragment is no part of the query: "path=/a#b" leaves "path=/a".
            query.truncate(query.indexOf(u'#') >= 0 ? query.indexOf(u'#') : query.size());
            const std::optional<QString> path = AppUrlQuery::parse(query).value(QStringLiteral("path"));
            // An empty path would name the working directory, which nobody handed over.
            if (path && !path->isEmpty()) {
                if (!path->startsWith(u'/')) {
                    return {UrlRoute::Kind::refused,
                            {},
                            QStringLiteral("dropvane: a hand-over with a relative path was refused")};
                }
                if (hasControlCharacter(*path)) {
                    return {UrlRoute::Kind::refused,
                            {},
                            QStringLiteral(
                                "dropvane: a hand-over whose path holds a control character was refused")};
                }
                // The file system reads leading slashes as one; QUrl would take
                // "//name/…" for a host, lower-case it and name another file.
                QString local = *path;
                while (local.startsWith(QLatin1String("//"))) {
                    local.remove(0, 1);
                }
                return {UrlRoute::Kind::fileHandoff, QUrl::fromLocalFile(local), {}};
            }
        }
    }
    return {UrlRoute::Kind::callback, {}, {}};
}

bool isRoutable(const QString &url) {
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && !parsed.scheme().isEmpty();
}

QStringList urlsFromArguments(const QStringList &arguments, const QString &workingDirectory) {
    // "a:b.txt" counts as a URL by this test, while "./a:b.txt" is a path.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    QStringList urls;
    for (const QString &argument : arguments) {
        if (argument.isEmpty()) {
            continue;
        }
        if (scheme.match(argument).hasMatch()) {
            urls.append(argument);
        } else {
            urls.append(QUrl::fromLocalFile(QDir(workingDirectory).absoluteFilePath(argument))
                            .toString(QUrl::FullyEncoded));
        }
    }
    return urls;
}

} // namespace dropvane::UrlIntake
