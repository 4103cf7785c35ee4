#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The exact multipart/form-data bodies the service expects. The file data sits
// between a head and a tail so that callers can read it straight into the body.
namespace dropvane::Multipart {

// A fresh random UUID in upper-case 8-4-4-4-12 form, without dashes in front.
QString newBoundary();

// UTF-8 of the name with '"', CR and LF written as %22, %0D and %0A.
QByteArray encodeFileName(const QString &name);

QByteArray directHead(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType);
QByteArray chunkHead(const QString &boundary, qint64 index);
// CR LF ending the data, then the closing delimiter.
QByteArray tail(const QString &boundary);

// A chunk request body whose piece is read once, straight into place; every
// attempt stamps a fresh boundary over the same bytes (boundaries all have the
// same length, so the piece never moves).
class FramedPiece {
public:
    FramedPiece(qint64 index, qint64 capacity);
    // Where the piece's bytes go; room for `capacity` bytes.
    char *pieceData();
    void setPieceSize(qint64 size);
    qint64 pieceSize() const { return m_pieceSize; }
    // The whole body under `boundary` (a newBoundary() string).
    QByteArray body(const QString &boundary);

private:
    qint64 m_index;
    qint64 m_headSize;
    qint64 m_tailSize;
    qint64 m_pieceSize = 0;
    QByteArray m_body;
};

QByteArray directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType, const QByteArray &data);
QByteArray chunkBody(const QString &boundary, qint64 index, const QByteArray &piece);

} // namespace dropvane::Multipart
