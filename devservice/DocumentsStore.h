#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace devservice {

// One finished upload as the service's web pages show it.
struct DocumentRecord {
    QString id; // the upload's id, also the name of its stored bytes
    qint64 userId = 0;
    QString spaceId; // empty when the upload named no space
    QString filename;
    qint64 size = 0;
    QString mimeType;
    QDateTime uploadedAt; // UTC, milliseconds

    friend bool operator==(const DocumentRecord &, const DocumentRecord &) = default;
};

// The documents each user uploaded, per space, in <dataDir>/devservice.sqlite (beside the accounts),
// so that the inbox pages still list them after a restart.
class DocumentsStore {
public:
    explicit DocumentsStore(const QString &dataDir);
    ~DocumentsStore();
    DocumentsStore(const DocumentsStore &) = delete;
    DocumentsStore &operator=(const DocumentsStore &) = delete;

    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; }

    bool add(const DocumentRecord &document); // false if the id is taken or the store is closed
    // Newest first; documents of the same millisecond in reverse order of arrival.
    QList<DocumentRecord> forUser(qint64 userId) const;
    QList<DocumentRecord> forSpace(qint64 userId, const QString &spaceId) const;

private:
    bool open(const QString &dataDir);
    QList<DocumentRecord> select(qint64 userId, const QString *spaceId) const;

    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_error;
};

} // namespace devservice
