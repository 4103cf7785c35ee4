#pragma once

#include "platform/HttpTransport.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The exact multipart/form-data bodies the service expects. The file data sits
// between a head and a tail so that it can be read from the file while sending.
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

QByteArray directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                      const QString &contentType, const QByteArray &data);
QByteArray chunkBody(const QString &boundary, qint64 index, const QByteArray &piece);

// The same bodies with the file's bytes read while they are sent, so a file is
// never held in memory.
HttpBody directBody(const QString &boundary, const std::optional<QString> &spaceId, const QString &fileName,
                    const QString &contentType, const HttpBody::FileRange &file);
HttpBody chunkBody(const QString &boundary, qint64 index, const HttpBody::FileRange &piece);

} // namespace dropvane::Multipart
