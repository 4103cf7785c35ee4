/*
 * Builds the multipart bodies for whole-file and chunk uploads as head, file bytes and tail. The
 * same head and tail functions serve the in-memory and the streamed variants, so both put
 * identical framing around the data. One boundary must be used throughout a body and in the
 * request's Content-Type header.
 */
#include "Multipart.h"

#include <QUuid>

namespace dropvane::Multipart {

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");
// Opens a part. It has no leading CR LF, so whatever comes before it must end its own line.
QByteArray delimiter(const QString &boundary) {
    return QByteArrayLiteral("--") + boundary.toUtf8() + crlf;
}
} // namespace

QString newBoundary() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray encodeFileName(const QString &name) {
    const QByteArray utf8 = name.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    // Going byte by byte cannot split a character: in UTF-8 these three values never occur inside
    // a multi-byte sequence. A name like a"b.pdf becomes a%22b.pdf, so the quote cannot end the
    // filename parameter early.
    for (char c : utf8) {
        switch (c) {
        case '"':
            out += "%22";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        default:
            out += c;
        }
    }
    return out;
}

QByteArray directHead(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType) {
    QByteArray head;
    // Without a value the whole part is left out; an empty string still sends the part with an
    // empty value.
    if (spaceId) {
        head += delimiter(boundary);
        head += "Content-Disposition: form-data; name=\"space_id\"\r\n\r\n";
        head += spaceId->toUtf8() + crlf;
    }
    head += delimiter(boundary);
    head +=
        "Content-Disposition: form-data; name=\"file\"; filename=\"" + encodeFileName(fileName) + "\"\r\n";
    // The blank line ends the part's headers, so the next byte after the head is the file's first.
    head += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    return head;
}

// The index goes out twice: for index 3, as the field value "3" and in the file name "chunk_3".
QByteArray chunkHead(const QString &boundary, qint64 index) {
    const QByteArray i = QByteArray::number(index);
    QByteArray head;
    head += delimiter(boundary);
    head += "Content-Disposition: form-data; name=\"index\"\r\n\r\n";
    head += i + crlf;
    head += delimiter(boundary);
    head += "Content-Disposition: form-data; name=\"chunk\"; filename=\"chunk_" + i + "\"\r\n";
    head += "Content-Type: application/octet-stream\r\n\r\n";
    return head;
}

QByteArray tail(const QString &boundary) {
    return crlf + "--" + boundary.toUtf8() + "--" + crlf;
}

QByteArray directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType, const QByteArray &data) {
    return directHead(boundary, spaceId, fileName, contentType) + data + tail(boundary);
}

QByteArray chunkBody(const QString &boundary, qint64 index, const QByteArray &piece) {
    return chunkHead(boundary, index) + piece + tail(boundary);
}

HttpBody directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                    const QString &contentType, const HttpBody::FileRange &file) {
    // The order of appends is the order on the wire. Upload progress subtracts the byte parts
    // ahead of the file range, so the head has to stay in front.
    HttpBody body(directHead(boundary, spaceId, fileName, contentType));
    body.append(file);
    body.append(tail(boundary));
    return body;
}

HttpBody chunkBody(const QString &boundary, qint64 index, const HttpBody::FileRange &piece) {
    HttpBody body(chunkHead(boundary, index));
    body.append(piece);
    body.append(tail(boundary));
    return body;
}

} // namespace dropvane::Multipart
