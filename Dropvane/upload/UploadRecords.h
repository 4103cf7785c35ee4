#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Answers of the upload endpoints. Each `decode` reads the listed keys exactly,
// ignores others, and throws DecodingError on a missing, null or mistyped
// required member.
namespace dropvane {

struct UploadInfo {
    QString id;
    QString filename;
    qint64 size = 0;
    QString sizeFormatted;
    QString mimeType;
    QString status;
    std::optional<QString> uploadedAt;
    std::optional<QString> expiresAt;

    static UploadInfo decode(const QJsonObject &object);
    friend bool operator==(const UploadInfo &, const UploadInfo &) = default;
};

struct UploadResponse {
    QString message;
    UploadInfo upload;

    static UploadResponse decode(const QByteArray &body);
    friend bool operator==(const UploadResponse &, const UploadResponse &) = default;
};

struct ValidationErrorResponse {
    QString message;

    static ValidationErrorResponse decode(const QByteArray &body);
};

struct ChunkedSession {
    QString id;
    qint64 chunkSize = 0;
    qint64 totalChunks = 0;
    QString expiresAt;

    static ChunkedSession decode(const QJsonObject &object);
    // Whether `id` is one plain path segment: 1 to 128 ASCII letters, digits,
    // '-', '_' and '.', and neither "." nor "..". Pure.
    static bool isPlainId(QStringView id);
};

struct ChunkedSessionResponse {
    QString message;
    ChunkedSession session;

    static ChunkedSessionResponse decode(const QByteArray &body);
};

} // namespace dropvane
