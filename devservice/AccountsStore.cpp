/*
 * Keeps users, token digests and spaces in one SQLite file, reached through a connection that
 * belongs to this object alone. The constructor runs open() and records its result in m_open;
 * after a failure the object still exists, but its lookups find nothing and its writes are
 * refused. Tokens pass through tokenHash() both when stored and when looked up, so their plain
 * text never reaches the file. Spaces are read through a per-user cache, which addSpace() must
 * invalidate.
 */
#include "AccountsStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <openssl/crypto.h>

#include <array>
#include <atomic>

namespace devservice {

namespace {

// Qt keeps connections in one process-wide table by name, and adding a name again replaces the
// earlier connection. The counter gives each store a name of its own, even when stores are made on
// several threads.
std::atomic<quint64> g_nextConnection{0};

// The digest is unsalted, so equal tokens give equal digests; the UNIQUE column and the lookups by
// hash depend on that.
QByteArray tokenHash(QByteArrayView token) {
    return QCryptographicHash::hash(token, QCryptographicHash::Sha256);
}

// An absent value is bound as a typed null, which SQLite stores as NULL and spaces() reads back as
// no value.
QVariant nullable(const std::optional<QString> &value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<QString>());
}

// The list is stored as compact JSON text, such as ["red","blue"]. An empty list becomes [] and so
// stays distinct from no colour at all, which is NULL.
QVariant colourText(const std::optional<QStringList> &colour) {
    if (!colour)
        return QVariant(QMetaType::fromType<QString>());
    return QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(*colour)).toJson(QJsonDocument::Compact));
}

// Text that is not a JSON array gives an empty list rather than nothing, and an element that is
// not a string gives an empty string.
std::optional<QStringList> colourList(const QVariant &value) {
    if (value.isNull())
        return std::nullopt;
    QStringList colours;
    for (const QJsonValue &v : QJsonDocument::fromJson(value.toString().toUtf8()).array())
        colours.append(v.toString());
    return colours;
}

// Reads by position: each SELECT that ends here must list id, name, email in that order, and the
// query must already stand on a row.
UserRecord userFrom(const QSqlQuery &q) {
    return UserRecord{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString()};
}

} // namespace

AccountsStore::AccountsStore(const QString &dataDir)
    : m_connectionName(QStringLiteral("devservice-accounts-%1").arg(g_nextConnection.fetch_add(1))) {
    m_open = open(dataDir);
}

AccountsStore::~AccountsStore() {
    m_db.close();
    m_db = QSqlDatabase(); // removeDatabase() wants no handle left
    QSqlDatabase::removeDatabase(m_connectionName);
}

// Stops at the first step that fails, leaving the reason in m_error. The tables are set up on each
// start, so an existing file keeps its rows.
bool AccountsStore::open(const QString &dataDir) {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        m_error = QStringLiteral("the QSQLITE driver is missing (Debian package libqt6sql6-sqlite)");
        return false;
    }
    if (!QDir().mkpath(dataDir)) {
        m_error = QStringLiteral("cannot create %1").arg(dataDir);
        return false;
    }
    m_path = QDir(dataDir).filePath(QStringLiteral("devservice.sqlite"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    // Opening also creates a missing file, so the permissions can be set only after this.
    if (!m_db.open()) {
        m_error = QStringLiteral("cannot open %1: %2").arg(m_path, m_db.lastError().text());
        return false;
    }
    // Only digests are stored, but the address book is nobody else's business either.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    // Pragmas first: foreign_keys is ignored inside a transaction.
    // A development store: losing the last write on a power cut is fine, a slow test is not.
    static const std::array statements = {
        "PRAGMA foreign_keys = ON",
        "PRAGMA synchronous = OFF",
        "BEGIN",
        "CREATE TABLE IF NOT EXISTS users ("
        " id INTEGER PRIMARY KEY,"
        " name TEXT NOT NULL,"
        " email TEXT NOT NULL UNIQUE COLLATE NOCASE)",
        "CREATE TABLE IF NOT EXISTS tokens ("
        " hash BLOB NOT NULL UNIQUE,"
        " user_id INTEGER NOT NULL REFERENCES users(id),"
        " revoked INTEGER NOT NULL DEFAULT 0,"
        " created_at TEXT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS spaces ("
        " id TEXT PRIMARY KEY,"
        " user_id INTEGER NOT NULL REFERENCES users(id),"
        " name TEXT NOT NULL,"
        " type TEXT NOT NULL,"
        " role TEXT,"
        " can_upload INTEGER NOT NULL,"
        " colour TEXT,"
        " active INTEGER NOT NULL,"
        " position INTEGER NOT NULL)",
        "COMMIT",
    };
    // The SQLite driver runs one statement per exec(), hence the loop. IF NOT EXISTS leaves a
    // table that is already there as it is, so a column added to the list above does not reach an
    // existing file.
    for (const char *statement : statements) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(statement))) {
            m_error = QStringLiteral("cannot set up %1: %2").arg(m_path, q.lastError().text());
            return false;
        }
    }
    return true;
}

std::optional<qint64> AccountsStore::createUser(const QString &name, const QString &email) {
    // Trimming is only for this check; the name and address are stored as given.
    if (!m_open || name.trimmed().isEmpty() || email.trimmed().isEmpty())
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO users (name, email) VALUES (?, ?)"));
    q.addBindValue(name);
    q.addBindValue(email);
    if (!q.exec())
        return std::nullopt; // most likely the unique e-mail address
    // An INTEGER PRIMARY KEY is SQLite's row id, so this is the new user's id. The first user in
    // an empty table gets 1.
    return q.lastInsertId().toLongLong();
}

// The address alone decides: when it is known, the name passed in is ignored and the stored one
// stays.
std::optional<qint64> AccountsStore::ensureUser(const QString &name, const QString &email) {
    if (const std::optional<UserRecord> existing = userByEmail(email))
        return existing->id;
    return createUser(name, email);
}

std::optional<UserRecord> AccountsStore::user(qint64 id) const {
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, name, email FROM users WHERE id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return userFrom(q);
}

// The column's NOCASE collation applies here, so an address that differs only in the case of ASCII
// letters finds the same user.
std::optional<UserRecord> AccountsStore::userByEmail(const QString &email) const {
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, name, email FROM users WHERE email = ?"));
    q.addBindValue(email);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return userFrom(q);
}

// The list is also empty when the store is not open or the query fails.
QList<UserRecord> AccountsStore::users() const {
    QList<UserRecord> result;
    if (!m_open)
        return result;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT id, name, email FROM users ORDER BY id")))
        return result;
    while (q.next())
        result.append(userFrom(q));
    return result;
}

QByteArray AccountsStore::issueToken(qint64 userId) {
    // Eight 32-bit numbers from the system's generator make 32 bytes, which become 64 hex
    // characters.
    std::array<quint32, 8> random; // 32 bytes
    QRandomGenerator::system()->fillRange(random.data(), random.size());
    const QByteArray token =
        QByteArray(reinterpret_cast<const char *>(random.data()), sizeof(random)).toHex();
    // This return is the one chance to get the token, since only its digest is kept. An unknown
    // user or a failed write gives an empty array.
    if (!user(userId) || !storeToken(userId, token))
        return {};
    return token;
}

// For a digest already in the table only the revoked flag is cleared: the row keeps its first user
// and creation time, whatever userId is passed.
bool AccountsStore::storeToken(qint64 userId, QByteArrayView token) {
    if (!m_open || token.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO tokens (hash, user_id, revoked, created_at) VALUES (?, ?, 0, ?) "
                             "ON CONFLICT (hash) DO UPDATE SET revoked = 0"));
    q.addBindValue(tokenHash(token));
    q.addBindValue(userId);
    q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return q.exec();
}

std::optional<qint64> AccountsStore::userForToken(QByteArrayView token) const {
    if (!m_open || token.isEmpty())
        return std::nullopt;
    const QByteArray wanted = tokenHash(token);
    // SQLite's "=" on blobs stops at the first differing byte. Comparing every stored digest with
    // CRYPTO_memcmp instead keeps the time independent of how close a guess came; the devservice
    // holds a handful of tokens, so the scan costs nothing.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT hash, user_id, revoked FROM tokens")))
        return std::nullopt;
    std::optional<qint64> found;
    // The loop does not stop at a match, so the time does not show where in the table the token
    // stands. The digest is unique, so at most one row can match, and a revoked match leaves the
    // result empty.
    while (q.next()) {
        const QByteArray stored = q.value(0).toByteArray();
        // CRYPTO_memcmp reads the given length from both sides, so the sizes must be found equal
        // first.
        const bool same = stored.size() == wanted.size() &&
                          CRYPTO_memcmp(stored.constData(), wanted.constData(), size_t(wanted.size())) == 0;
        if (same && q.value(2).toInt() == 0)
            found = q.value(1).toLongLong();
    }
    return found;
}

// The row is kept and only flagged, which lets storeToken() revive it. SQLite counts matched rows,
// so revoking a token twice returns true both times; an unknown token returns false.
bool AccountsStore::revokeToken(QByteArrayView token) {
    if (!m_open || token.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE tokens SET revoked = 1 WHERE hash = ?"));
    q.addBindValue(tokenHash(token));
    return q.exec() && q.numRowsAffected() > 0;
}

// Revoked tokens are counted too.
qint64 AccountsStore::tokenCount() const {
    if (!m_open)
        return 0;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM tokens")) || !q.next())
        return 0;
    return q.value(0).toLongLong();
}

// Three cases: a live token returns its owner, a revoked one is revived for its owner, and an
// unknown one gets a new user. userName matters only in the last.
std::optional<qint64> AccountsStore::addToken(const QByteArray &token, const QString &userName) {
    if (const std::optional<qint64> known = userForToken(token))
        return known;
    // A revoked token that was known already comes back for its first user. This is test setup with
    // a token the caller already has, not a check of one, so a plain lookup is fine here.
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT user_id FROM tokens WHERE hash = ?"));
        q.addBindValue(tokenHash(token));
        if (m_open && q.exec() && q.next()) {
            const qint64 owner = q.value(0).toLongLong();
            return storeToken(owner, token) ? std::optional<qint64>(owner) : std::nullopt;
        }
    }
    // Addresses must be unique, so a random one is made; two new tokens with the same userName
    // thus get two separate users.
    const QString email =
        QStringLiteral("user-%1@dropvane.test").arg(QUuid::createUuid().toString(QUuid::Id128));
    const std::optional<qint64> id =
        createUser(userName.isEmpty() ? QStringLiteral("Test user") : userName, email);
    if (!id || !storeToken(*id, token))
        return std::nullopt;
    return id;
}

// New spaces go to the end of the user's list. With no rows MAX is NULL, so COALESCE makes the
// first position 0 + 1 = 1, and the next is 2.
bool AccountsStore::addSpace(qint64 userId, const SpaceRecord &space) {
    if (!m_open || space.id.isEmpty())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO spaces (id, user_id, name, type, role, can_upload, colour, active, position) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
        "(SELECT COALESCE(MAX(position), 0) + 1 FROM spaces WHERE user_id = ?))"));
    q.addBindValue(space.id);
    q.addBindValue(userId);
    q.addBindValue(space.name);
    q.addBindValue(space.type);
    q.addBindValue(nullable(space.role));
    q.addBindValue(space.canUpload ? 1 : 0);
    q.addBindValue(colourText(space.colour));
    q.addBindValue(space.active ? 1 : 0);
    // Bound a second time for the ninth placeholder, the one inside the subquery that finds the
    // position.
    q.addBindValue(userId);
    const bool added = q.exec();
    // Without this, spaces() would go on returning the list from before the insert. A failed
    // insert changed nothing, so the cached list stays valid.
    if (added)
        m_spaces.remove(userId);
    return added;
}

QList<SpaceRecord> AccountsStore::spaces(qint64 userId) const {
    QList<SpaceRecord> result;
    if (!m_open)
        return result;
    // Every direct upload that names a space checks it: a query per upload
    // made the devservice, not the client, the slower side of a folder of
    // thousands of small files. addSpace is the only writer of the table.
    if (const auto known = m_spaces.constFind(userId); known != m_spaces.constEnd())
        return *known;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // The loop below reads these columns by number, so a change to their order must be made in
    // both places.
    q.prepare(QStringLiteral("SELECT id, name, type, role, can_upload, colour, active FROM spaces "
                             "WHERE user_id = ? ORDER BY position, rowid"));
    q.addBindValue(userId);
    // A failed query returns before the cache is filled, so the next call tries again.
    if (!q.exec())
        return result;
    while (q.next()) {
        SpaceRecord s;
        s.id = q.value(0).toString();
        s.name = q.value(1).toString();
        s.type = q.value(2).toString();
        if (!q.value(3).isNull())
            s.role = q.value(3).toString();
        s.canUpload = q.value(4).toInt() != 0;
        s.colour = colourList(q.value(5));
        s.active = q.value(6).toInt() != 0;
        result.append(s);
    }
    // A user without spaces is cached as well, as an empty list.
    m_spaces.insert(userId, result);
    return result;
}

} // namespace devservice
