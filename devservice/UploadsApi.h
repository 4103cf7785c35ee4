#pragma once

#include "HttpServer.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>

#include <optional>

namespace devservice {

// The service's upload endpoints under /api/v1, with the same answers and messages the clients
// must cope with. Blobs live under the data directory, named by ids we generate; names sent by
// clients are metadata only and never reach a file system path.
class UploadsApi {
public:
    static constexpr qint64 MaxUploadBytes = 104857600;
    static constexpr qint64 SessionLifetimeSecs = 24 * 60 * 60;

    explicit UploadsApi(const QString &dataDir);

    bool prepareStorage(QString *error) const;
    void addToken(const QByteArray &token, const QString &userName);
    void setTotalChunksOverride(std::optional<qint64> total) { m_totalChunksOverride = total; }
    QString storedFilePath(const QString &uploadId) const;

    HttpResponse handle(const RecordedRequest &request);

    static QString formatSize(qint64 bytes);             // "812 B", "20 KB", "1.5 MB"
    static bool isAcceptedFilename(const QString &name); // by extension, case-insensitive

private:
    struct Upload {
        QString id;
        QString filename;
        qint64 size = 0;
        QString mimeType;
        QDateTime uploadedAt;
    };
    struct Session {
        QString id;
        QByteArray token;
        QString filename;
        qint64 size = 0;
        QString mimeType;
        QByteArray checksum;
        qint64 chunkSize = 0;
        qint64 neededChunks = 0;
        QString spaceId;
        QDateTime expiresAt;
        QMap<qint64, qint64> received; // chunk index -> bytes
    };

    HttpResponse directUpload(const RecordedRequest &request);
    HttpResponse initChunked(const RecordedRequest &request, const QByteArray &token);
    HttpResponse receiveChunk(const RecordedRequest &request, const QString &sessionId,
                              const QByteArray &token);
    HttpResponse completeChunked(const QString &sessionId, const QByteArray &token);

    std::optional<QByteArray> authenticate(const RecordedRequest &request) const;
    Session *findSession(const QString &id, const QByteArray &token);
    HttpResponse uploadCreated(const Upload &upload, const QString &message);
    QString uploadPath(const QString &id) const;
    QString partPath(const QString &sessionId) const;

    QString m_dataDir;
    QHash<QByteArray, QString> m_tokens; // token -> user name
    QHash<QString, Upload> m_uploads;
    QHash<QString, Session> m_sessions;
    std::optional<qint64> m_totalChunksOverride;
};

} // namespace devservice
