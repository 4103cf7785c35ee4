/*
 * Turns the text of a request head, and of a chunk-size line, into checked values, and builds JSON
 * answers. parseRequestHead splits the head into lines, checks the request line, stores the
 * headers, and only then derives keep-alive and body framing from the stored list. The first rule
 * broken ends the parse with errorStatus set. Nothing here keeps state between calls, so results
 * depend on the arguments alone.
 */
#include "HttpConnection.h"
#include "HttpServer.h"

#include <QJsonDocument>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace devservice {

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

namespace {

bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also matches the terminating NUL of its string, so a zero byte would count as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isToken(QByteArrayView s) {
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// Comma-separated header list contains `item` (case-insensitive), e.g. "Connection: keep-alive, Upgrade".
bool listContains(QByteArrayView value, QByteArrayView item) {
    for (const QByteArray &part : value.toByteArray().split(',')) {
        if (equalsIgnoreCase(part.trimmed(), item))
            return true;
    }
    return false;
}

bool parseDecimal(QByteArrayView s, qint64 *out) {
    // Eighteen digits stay below the qint64 limit of about 9.2e18, so the loop needs no overflow
    // check. Leading zeros count towards the eighteen.
    if (s.isEmpty() || s.size() > 18)
        return false;
    qint64 v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

} // namespace

QByteArray RecordedRequest::header(QByteArrayView name) const {
    // The first match wins; later headers of the same name are reachable only through the list
    // itself.
    for (const auto &h : headers) {
        if (equalsIgnoreCase(h.first, name))
            return h.second;
    }
    return {};
}

bool RecordedRequest::hasHeader(QByteArrayView name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto &h) { return equalsIgnoreCase(h.first, name); });
}

QByteArray RecordedRequest::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

HttpRequestHead parseRequestHead(QByteArrayView head) {
    HttpRequestHead parsed;
    // Returns a copy of whatever was parsed so far, so after an error the request may be half
    // filled and errorStatus has to be looked at first.
    const auto fail = [&parsed](int status, const QString &message) {
        parsed.errorStatus = status;
        parsed.errorMessage = message;
        return parsed;
    };
    QList<QByteArrayView> lines;
    // The text after the last CRLF is a line too, so the list holds at least one entry and
    // lines.first() is valid even for an empty head. "GET / HTTP/1.1\r\nHost: x" gives two lines.
    for (qsizetype start = 0;;) {
        const qsizetype eol = head.indexOf("\r\n", start);
        lines.append(head.sliced(start, (eol < 0 ? head.size() : eol) - start));
        if (eol < 0)
            break;
        start = eol + 2;
    }
    // Splitting at single spaces makes a doubled space yield an extra empty part, which the count
    // of three then refuses.
    const QList<QByteArray> parts = lines.first().toByteArray().split(' ');
    // Where char is signed, bytes from 0x80 up are negative; the cast lets them pass as target
    // characters instead of failing the comparison.
    const auto isTargetChar = [](char c) { return uchar(c) > 0x20 && uchar(c) != 0x7f; };
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/') ||
        !std::all_of(parts[1].begin(), parts[1].end(), isTargetChar))
        return fail(400, QStringLiteral("Malformed request line."));
    const QByteArray &version = parts[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return fail(400, QStringLiteral("Unsupported HTTP version."));
    RecordedRequest &request = parsed.request;
    request.method = parts[0];
    request.target = parts[1];
    parsed.version = version;

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A bare CR or LF inside a line, or a folded continuation line, is not valid HTTP/1.1.
        if (colon <= 0 || !isToken(line.first(colon)) || line.contains('\r') || line.contains('\n'))
            return fail(400, QStringLiteral("Malformed header line."));
        request.headers.append(
            {line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
    }

    const QByteArray connection = request.header("Connection");
    parsed.keepAlive =
        version == "HTTP/1.1" ? !listContains(connection, "close") : listContains(connection, "keep-alive");

    // Framing: chunked or Content-Length, never both (ambiguous framing is how requests get smuggled).
    bool haveLength = false;
    // Walks the whole list because header() would show only the first of several framing headers.
    // Content-Length may repeat with an equal value: 5 and 5 pass, 5 and 6 are refused. A second
    // Transfer-Encoding is refused even if it also says chunked.
    for (const auto &h : std::as_const(request.headers)) {
        if (equalsIgnoreCase(h.first, "Transfer-Encoding")) {
            if (!equalsIgnoreCase(h.second, "chunked") || parsed.chunked)
                return fail(400, QStringLiteral("Unsupported transfer encoding."));
            parsed.chunked = true;
        } else if (equalsIgnoreCase(h.first, "Content-Length")) {
            qint64 v = 0;
            if (!parseDecimal(h.second, &v) || (haveLength && v != parsed.contentLength))
                return fail(400, QStringLiteral("Invalid Content-Length."));
            parsed.contentLength = v;
            haveLength = true;
        }
    }
    if (parsed.chunked && haveLength)
        return fail(400, QStringLiteral("Both Content-Length and Transfer-Encoding given."));
    // A chunked request still has length 0 here, so this limit concerns declared lengths only.
    if (parsed.contentLength > HttpServer::MaxBodyBytes)
        return fail(413, QStringLiteral("Request body too large."));
    return parsed;
}

std::optional<qint64> parseChunkSize(QByteArrayView line) {
    if (const qsizetype semi = line.indexOf(';'); semi >= 0)
        line = line.first(semi);
    line = line.trimmed();
    bool ok = false;
    // Fifteen hex digits are 60 bits and fit a qint64. "1A;x=y" loses its extension and gives 26;
    // an empty line leaves ok false.
    const qint64 size = line.size() <= 15 ? line.toByteArray().toLongLong(&ok, 16) : -1;
    // The digit check is needed besides ok because toLongLong also takes a sign or, in base 16, a
    // "0x" prefix.
    if (!ok || size < 0 ||
        !std::all_of(line.begin(), line.end(), [](char c) { return std::isxdigit(uchar(c)); }))
        return std::nullopt;
    return size;
}

HttpResponse HttpResponse::json(int status, const QJsonObject &object) {
    return {status, QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

HttpResponse HttpResponse::message(int status, const QString &message) {
    return json(status, QJsonObject{{QStringLiteral("message"), message}});
}

} // namespace devservice
