/*
 * Keeps the list of uploaded documents in an SQLite table and reads it back newest first, for a
 * whole user or for one space. The constructor opens the database and creates what is missing; the
 * outcome stays in m_open, and add() and select() give up at once on a store that did not open.
 * Times are written by storedTime() and parsed back in select(), so the two must agree on the text
 * format.
 */
#include "DocumentsStore.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <array>
#include <atomic>

namespace devservice {

namespace {

// Qt keeps connections in one table per process, and adding a name again replaces the earlier
// connection. The counter keeps stores apart: "devservice-documents-0", then
// "devservice-documents-1".
std::atomic<quint64> g_nextConnection{0};

// Fixed width, so that the text sorts like the time.
QString storedTime(const QDateTime &t) {
    // Converted to UTC first, since texts with different offsets would not sort by time:
    // 12:00:00.005 at +02:00 is stored as 10:00:00.005Z.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

DocumentsStore::DocumentsStore(const QString &dataDir)
    : m_connectionName(QStringLiteral("devservice-documents-%1").arg(g_nextConnection.fetch_add(1))) {
    m_open = open(dataDir);
}

DocumentsStore::~DocumentsStore() {
    m_db.close();
    m_db = QSqlDatabase(); // removeDatabase() wants no handle left
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool DocumentsStore::open(const QString &dataDir) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_error = QStringLiteral("the QSQLITE driver is missing (Debian package libqt6sql6-sqlite)");
        return false;
    }
    if (!QDir().mkpath(dataDir)) {
        m_error = QStringLiteral("cannot create %1").arg(dataDir);
        return false;
    }
    const QString path = QDir(dataDir).filePath(QStringLiteral("devservice.sqlite"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    if (!m_db.open()) {
        m_error = QStringLiteral("cannot open %1: %2").arg(path, m_db.lastError().text());
        return false;
    }
    // Write-ahead logging: a listed upload appends to the log instead of
    // creating, writing and deleting a journal file, which cost the devservice
    // more than the upload itself for a folder of thousands of small files.
    static const std::array statements = {
        "PRAGMA journal_mode = WAL",
        "PRAGMA synchronous = OFF",
        "CREATE TABLE IF NOT EXISTS documents ("
        " id TEXT PRIMARY KEY,"
        " user_id INTEGER NOT NULL,"
        " space_id TEXT NOT NULL,"
        " filename TEXT NOT NULL,"
        " size INTEGER NOT NULL,"
        " mime_type TEXT NOT NULL,"
        " uploaded_at TEXT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS documents_by_space ON documents (user_id, space_id, uploaded_at)",
    };
    // These run at every open: synchronous belongs to the connection, not to the file, and IF NOT
    // EXISTS leaves existing rows alone. With synchronous off, committed rows survive a crash of
    // the process, but a power failure can lose them.
    for (const char *statement : statements) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(statement))) {
            m_error = QStringLiteral("cannot set up %1: %2").arg(path, q.lastError().text());
            return false;
        }
    }
    return true;
}

bool DocumentsStore::add(const DocumentRecord &document) {
    // The table itself would take an empty id once, as PRIMARY KEY only asks for a unique one.
    if (!m_open || document.id.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO documents (id, user_id, space_id, filename, size, mime_type, "
                             "uploaded_at) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(document.id);
    q.addBindValue(document.userId);
    // An upload without a space goes to the user's inbox: stored as an empty
    // id, never NULL, which the column (and every existing store) refuses.
    q.addBindValue(document.spaceId.isNull() ? QStringLiteral("") : document.spaceId);
    q.addBindValue(document.filename);
    q.addBindValue(document.size);
    q.addBindValue(document.mimeType);
    q.addBindValue(storedTime(document.uploadedAt));
    return q.exec();
}

QList<DocumentRecord> DocumentsStore::forUser(qint64 userId) const {
    return select(userId, nullptr);
}

QList<DocumentRecord> DocumentsStore::forSpace(qint64 userId, const QString &spaceId) const {
    return select(userId, &spaceId);
}

QList<DocumentRecord> DocumentsStore::select(qint64 userId, const QString *spaceId) const {
    QList<DocumentRecord> result;
    if (!m_open)
        return result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // A null pointer drops the space filter; an empty, non-null string selects the inbox.
    // Placeholders are positional, so the user id is bound first. rowid grows with each insert and
    // settles ties within a millisecond.
    q.prepare(QStringLiteral("SELECT id, user_id, space_id, filename, size, mime_type, uploaded_at "
                             "FROM documents WHERE user_id = ?") +
              (spaceId ? QStringLiteral(" AND space_id = ?") : QString()) +
              QStringLiteral(" ORDER BY uploaded_at DESC, rowid DESC"));
    q.addBindValue(userId);
    if (spaceId)
        q.addBindValue(*spaceId);
    // To the caller a failed query looks like a user without documents; m_error is only written
    // while opening.
    if (!q.exec())
        return result;
    while (q.next()) {
        DocumentRecord d;
        d.id = q.value(0).toString();
        d.userId = q.value(1).toLongLong();
        d.spaceId = q.value(2).toString();
        d.filename = q.value(3).toString();
        d.size = q.value(4).toLongLong();
        d.mimeType = q.value(5).toString();
        d.uploadedAt = QDateTime::fromString(q.value(6).toString(), Qt::ISODateWithMs).toUTC();
        result.append(d);
    }
    return result;
}

} // namespace devservice
