#pragma once

#include "AccountsStore.h"
#include "DocumentsStore.h"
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

    // Bearer tokens, their users and the users' spaces come from `accounts`; every finished upload
    // is listed in `documents` with its user and space.
    UploadsApi(const QString &dataDir, AccountsStore &accounts, DocumentsStore &documents);

    bool prepareStorage(QString *error) const;
    void setTotalChunksOverride(std::optional<qint64> total) { m_totalChunksOverride = total; }
    QString storedFilePath(const QString &uploadId) const;
    QList<QPair<QString, QString>> storedUploads() const; // (id, file name as sent)

    HttpResponse handle(const RecordedRequest &request);

    static QString formatSize(qint64 bytes);             // "812 B", "20 KB", "1.5 MB"
    static bool isAcceptedFilename(const QString &name); // by extension, case-insensitive

private:
    struct Upload {
        QString id;
        qint64 userId = 0;
        QString spaceId; // empty when none was named
        QString filename;
        qint64 size = 0;
        QString mimeType;
        QDateTime uploadedAt;
    };
    struct Session {
        QString id;
        qint64 userId = 0;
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

    HttpResponse directUpload(const RecordedRequest &request, qint64 userId);
    HttpResponse initChunked(const RecordedRequest &request, qint64 userId);
    HttpResponse receiveChunk(const RecordedRequest &request, const QString &sessionId, qint64 userId);
    HttpResponse completeChunked(const QString &sessionId, qint64 userId);

    std::optional<qint64> authenticate(const RecordedRequest &request) const; // the token's user
    std::optional<HttpResponse> refuseSpace(qint64 userId, const QString &spaceId) const;
    Session *findSession(const QString &id, qint64 userId);
    HttpResponse uploadCreated(const Upload &upload, const QString &message);
    QString uploadPath(const QString &id) const;
    QString partPath(const QString &sessionId) const;

    QString m_dataDir;
    AccountsStore &m_accounts;
    DocumentsStore &m_documents;
    QHash<QString, Upload> m_uploads;
    QHash<QString, Session> m_sessions;
    std::optional<qint64> m_totalChunksOverride;
};

} // namespace devservice
