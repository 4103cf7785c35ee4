#include "Multipart.h"

#include <QUuid>

namespace dropvane::Multipart {

namespace {
const QByteArray crlf = QByteArrayLiteral("\r\n");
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
    if (spaceId) {
        head += delimiter(boundary);
        head += "Content-Disposition: form-data; name=\"space_id\"\r\n\r\n";
        head += spaceId->toUtf8() + crlf;
    }
    head += delimiter(boundary);
    head +=
        "Content-Disposition: form-data; name=\"file\"; filename=\"" + encodeFileName(fileName) + "\"\r\n";
    head += "Content-Type: " + contentType.toUtf8() + "\r\n\r\n";
    return head;
}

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

FramedPiece::FramedPiece(qint64 index, qint64 capacity)
    : m_index(index) {
    // Every boundary has the length of this one.
    const QString boundary = newBoundary();
    m_headSize = chunkHead(boundary, index).size();
    m_tailSize = tail(boundary).size();
    m_body.resize(m_headSize + capacity + m_tailSize);
}

char *FramedPiece::pieceData() {
    return m_body.data() + m_headSize;
}

void FramedPiece::setPieceSize(qint64 size) {
    m_pieceSize = size;
    m_body.resize(m_headSize + size + m_tailSize);
}

QByteArray FramedPiece::body(const QString &boundary) {
    const QByteArray head = chunkHead(boundary, m_index);
    const QByteArray end = tail(boundary);
    Q_ASSERT(head.size() == m_headSize);
    // Detaches (copies) only when an earlier attempt's transfer still holds the bytes.
    char *data = m_body.data();
    std::copy(head.begin(), head.end(), data);
    std::copy(end.begin(), end.end(), data + m_headSize + m_pieceSize);
    return m_body;
}

QByteArray directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType, const QByteArray &data) {
    return directHead(boundary, spaceId, fileName, contentType) + data + tail(boundary);
}

QByteArray chunkBody(const QString &boundary, qint64 index, const QByteArray &piece) {
    return chunkHead(boundary, index) + piece + tail(boundary);
}

} // namespace dropvane::Multipart
