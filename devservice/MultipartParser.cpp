/*
 * Splits a complete multipart/form-data body into named parts. boundaryFromContentType extracts
 * the boundary that parse needs. parse finds the opening delimiter, then for each part reads the
 * headers, searches for the next delimiter and takes the bytes between as content, until a
 * delimiter followed by "--" ends the loop. Text before the first delimiter and after the closing
 * one is ignored. One malformed part fails the whole body: the parts already read are dropped and
 * only the error is returned.
 */
#include "MultipartParser.h"

#include <algorithm>

namespace devservice {

namespace {

bool equalsIgnoreCase(QByteArrayView a, QByteArrayView b) {
    return a.size() == b.size() && qstrnicmp(a.data(), a.size(), b.data(), b.size()) == 0;
}

struct Parameter {
    QByteArray key;
    QByteArray value;
};

// `type; key=value; key="quoted value"`. Quoted values end at the next quote: form-data writers
// percent-encode quotes instead of backslash-escaping them, and file names may contain backslashes.
bool parseParameterized(QByteArrayView header, QByteArray *type, QList<Parameter> *params) {
    // Without a semicolon the whole header is the type and the loop below is skipped. For
    // `form-data; name="a;b"` the type is form-data and the value a;b, since a quoted value runs
    // to its quote and not to the next semicolon.
    qsizetype semi = header.indexOf(';');
    *type = (semi < 0 ? header : header.first(semi)).trimmed().toByteArray();
    qsizetype pos = semi < 0 ? header.size() : semi + 1;
    while (pos < header.size()) {
        // Skipping semicolons along with blanks makes empty entries and a trailing semicolon
        // harmless.
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t' || header[pos] == ';'))
            ++pos;
        if (pos >= header.size())
            break;
        const qsizetype eq = header.indexOf('=', pos);
        if (eq < 0)
            return false;
        Parameter p;
        p.key = header.sliced(pos, eq - pos).trimmed().toByteArray();
        pos = eq + 1;
        while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t'))
            ++pos;
        if (pos < header.size() && header[pos] == '"') {
            const qsizetype close = header.indexOf('"', pos + 1);
            if (close < 0)
                return false;
            p.value = header.sliced(pos + 1, close - pos - 1).toByteArray();
            pos = close + 1;
        } else {
            const qsizetype end = header.indexOf(';', pos);
            p.value = header.sliced(pos, (end < 0 ? header.size() : end) - pos).trimmed().toByteArray();
            pos = end < 0 ? header.size() : end;
        }
        if (p.key.isEmpty())
            return false;
        params->append(p);
    }
    // An empty header fails here, which is how parse refuses a part that has no
    // Content-Disposition.
    return !type->isEmpty();
}

// Returns the first match as a pointer into the list, valid only while the list lives unchanged.
const Parameter *findParameter(const QList<Parameter> &params, QByteArrayView key) {
    const auto it = std::find_if(params.begin(), params.end(),
                                 [&](const Parameter &p) { return equalsIgnoreCase(p.key, key); });
    return it == params.end() ? nullptr : &*it;
}

bool isBoundaryChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // A space is allowed inside a boundary; boundaryFromContentType separately refuses one at the
    // end.
    return QByteArrayView("'()+_,-./:=? ").contains(c);
}

// After "--boundary": "--" closes the body; optional blanks and CRLF start another part. Anything
// else means the text only looked like a delimiter and belongs to the part content.
bool delimiterEndsAt(QByteArrayView body, qsizetype p, bool *isLast) {
    // p may equal the body size, where the slice is empty and the result is false. With boundary
    // "ab", the text "--abc" is refused because c is neither a dash, a blank nor a CRLF. isLast
    // means something only when the result is true.
    if (body.sliced(p).startsWith("--")) {
        *isLast = true;
        return true;
    }
    while (p < body.size() && (body[p] == ' ' || body[p] == '\t'))
        ++p;
    *isLast = false;
    return body.sliced(p).startsWith("\r\n");
}

// Finds the next "\r\n--boundary" that really is a delimiter.
qsizetype findDelimiter(QByteArrayView body, QByteArrayView delimiter, qsizetype from, bool *isLast) {
    for (;;) {
        const qsizetype at = body.indexOf(delimiter, from);
        if (at < 0 || delimiterEndsAt(body, at + delimiter.size(), isLast))
            return at;
        // Goes on one byte after the rejected match, so no later candidate is jumped over.
        from = at + 1;
    }
}

} // namespace

// Names are compared case-sensitively, unlike header and parameter names, and the first of several
// equal names is returned.
const MultipartPart *MultipartResult::find(QByteArrayView name) const {
    const auto it =
        std::find_if(parts.begin(), parts.end(), [&](const MultipartPart &p) { return p.name == name; });
    return it == parts.end() ? nullptr : &*it;
}

QByteArray MultipartParser::boundaryFromContentType(QByteArrayView contentType) {
    QByteArray type;
    QList<Parameter> params;
    // Each failure in this method gives an empty boundary, which parse refuses in turn, so the
    // result can be passed on unchecked.
    if (!parseParameterized(contentType, &type, &params) || !equalsIgnoreCase(type, "multipart/form-data"))
        return {};
    const Parameter *b = findParameter(params, "boundary");
    if (!b || b->value.isEmpty() || b->value.size() > 70 || b->value.endsWith(' ') ||
        !std::all_of(b->value.begin(), b->value.end(), isBoundaryChar))
        return {};
    return b->value;
}

QString MultipartParser::decodeFilename(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // Only these three upper-case escapes are undone; other percent sequences are kept as part
        // of the name. `a%22b%20c` becomes `a"b%20c`. Adding 2 to i, plus the loop's own step,
        // passes the three characters of an escape.
        const QByteArrayView rest = raw.sliced(i);
        if (rest.startsWith("%22")) {
            out += '"';
            i += 2;
        } else if (rest.startsWith("%0D")) {
            out += '\r';
            i += 2;
        } else if (rest.startsWith("%0A")) {
            out += '\n';
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return QString::fromUtf8(out);
}

MultipartResult MultipartParser::parse(QByteArrayView body, QByteArrayView boundary) {
    MultipartResult result;
    const auto fail = [&](const QString &why) {
        result.parts.clear();
        result.error = why;
        return result;
    };
    if (boundary.isEmpty() || boundary.size() > 70)
        return fail(QStringLiteral("invalid boundary"));

    const QByteArray delimiter = "\r\n--" + boundary.toByteArray();
    // A view into delimiter without its CRLF, so delimiter has to stay alive and unchanged while
    // this is in use.
    const QByteArrayView dashBoundary = QByteArrayView(delimiter).sliced(2);

    // The first delimiter may open the body directly, without the CRLF that precedes later ones.
    qsizetype pos = -1;
    bool isLast = false;
    if (body.startsWith(dashBoundary) && delimiterEndsAt(body, dashBoundary.size(), &isLast)) {
        pos = dashBoundary.size();
    } else {
        const qsizetype at = findDelimiter(body, delimiter, 0, &isLast);
        if (at < 0)
            return fail(QStringLiteral("no opening boundary"));
        pos = at + delimiter.size();
    }

    // If the first delimiter is already the closing one, the loop does not run and the result is
    // an empty list without an error. On each entry pos stands just behind a delimiter.
    while (!isLast) {
        // Needs no bounds test: with isLast false, delimiterEndsAt has seen a CRLF after the
        // blanks, so the scan stops inside the body.
        while (body[pos] == ' ' || body[pos] == '\t')
            ++pos;
        pos += 2; // CRLF, guaranteed by findDelimiter

        MultipartPart part;
        qsizetype dataStart = 0;
        // A blank line right after the delimiter means no headers. Without this case the search
        // below could run on into the content for its empty line.
        if (body.sliced(pos).startsWith("\r\n")) {
            dataStart = pos + 2;
        } else {
            const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
            if (headEnd < 0)
                return fail(QStringLiteral("unterminated part headers"));
            // The bound takes in the CRLF that ends the last header. For "A: b\r\n\r\n" at 0,
            // headEnd is 4, the single line ends at 4, start becomes 6 and the loop stops; the
            // content begins at 8.
            for (qsizetype start = pos; start < headEnd + 2;) {
                const qsizetype eol = body.indexOf("\r\n", start);
                const QByteArrayView line = body.sliced(start, eol - start);
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0 || line.first(colon).contains(' '))
                    return fail(QStringLiteral("malformed part header"));
                part.headers.append(
                    {line.first(colon).toByteArray(), line.sliced(colon + 1).trimmed().toByteArray()});
                start = eol + 2;
            }
            dataStart = headEnd + 4;
        }

        // Starts two bytes early so that the CRLF of the blank line can also serve as the CRLF
        // that opens the delimiter. A match there puts end before dataStart.
        const qsizetype end = findDelimiter(body, delimiter, dataStart - 2, &isLast);
        if (end < 0)
            return fail(QStringLiteral("missing closing boundary"));
        // "headers\r\n\r\n--boundary" leaves out the empty content line; read it as empty content.
        part.data = end < dataStart ? QByteArrayView() : body.sliced(dataStart, end - dataStart);
        pos = end + delimiter.size();

        QByteArray disposition;
        // If a header is repeated, the last one counts.
        for (const auto &h : std::as_const(part.headers)) {
            if (equalsIgnoreCase(h.first, "Content-Disposition"))
                disposition = h.second;
            else if (equalsIgnoreCase(h.first, "Content-Type"))
                part.contentType = h.second;
        }
        QByteArray type;
        QList<Parameter> params;
        if (!parseParameterized(disposition, &type, &params) || !equalsIgnoreCase(type, "form-data"))
            return fail(QStringLiteral("part without form-data disposition"));
        const Parameter *name = findParameter(params, "name");
        if (!name || name->value.isEmpty())
            return fail(QStringLiteral("part without a name"));
        part.name = name->value;
        // An absent filename parameter leaves the field at its default, while the name above is
        // required.
        if (const Parameter *filename = findParameter(params, "filename"))
            part.filename = decodeFilename(filename->value);
        result.parts.append(part);
    }
    return result;
}

} // namespace devservice
