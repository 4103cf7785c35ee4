#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace devservice {

struct UserRecord {
    qint64 id = 0;
    QString name;
    QString email;

    friend bool operator==(const UserRecord &, const UserRecord &) = default;
};

struct SpaceRecord {
    QString id;
    QString name;
    QString type;
    std::optional<QString> role; // null in the API when absent
    bool canUpload = false;
    std::optional<QStringList> colour; // e.g. {"#52B898"}; null in the API when absent
    bool active = false;

    friend bool operator==(const SpaceRecord &, const SpaceRecord &) = default;
};

// Users, their bearer tokens and their spaces, in <dataDir>/devservice.sqlite so that sign-ins
// survive a restart of the executable. Tokens are kept only as SHA-256 digests.
class AccountsStore {
public:
    explicit AccountsStore(const QString &dataDir);
    ~AccountsStore();
    AccountsStore(const AccountsStore &) = delete;
    AccountsStore &operator=(const AccountsStore &) = delete;

    bool isOpen() const { return m_open; }
    QString errorString() const { return m_error; } // why opening failed
    QString databasePath() const { return m_path; }

    // Nothing when the e-mail address is taken (compared case-insensitively) or the name is empty.
    std::optional<qint64> createUser(const QString &name, const QString &email);
    // The user with this e-mail address, created when there is none.
    std::optional<qint64> ensureUser(const QString &name, const QString &email);
    std::optional<UserRecord> user(qint64 id) const;
    std::optional<UserRecord> userByEmail(const QString &email) const;
    QList<UserRecord> users() const; // oldest first

    // A fresh random token for the user (64 hex digits); empty on failure.
    QByteArray issueToken(qint64 userId);
    // Makes a given token valid for the user. A token that is already known keeps its user and
    // becomes valid again if it was revoked: a token file is configuration and wins over a logout.
    bool storeToken(qint64 userId, QByteArrayView token);
    std::optional<qint64> userForToken(QByteArrayView token) const; // nothing if unknown or revoked
    bool revokeToken(QByteArrayView token);                         // false if it was not known
    qint64 tokenCount() const;                                      // revoked ones included

    // For tests that only need a valid token: stores it for a new user called userName (or
    // "Test user") with a generated e-mail address. Returns the token's user.
    std::optional<qint64> addToken(const QByteArray &token, const QString &userName = {});

    // Appended after the user's other spaces; false if the id is taken or the user is unknown.
    bool addSpace(qint64 userId, const SpaceRecord &space);
    QList<SpaceRecord> spaces(qint64 userId) const; // in the user's order

private:
    bool open(const QString &dataDir);

    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    bool m_open = false;
    QString m_error;
    mutable QHash<qint64, QList<SpaceRecord>> m_spaces; // as last read, per user
};

} // namespace devservice
