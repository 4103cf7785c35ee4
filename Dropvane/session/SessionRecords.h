#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace dropvane {

// One signed-in user on this machine.
struct Account {
    qint64 id = 0; // the service's user id, 64-bit
    QString name;
    QString email;

    friend bool operator==(const Account &, const Account &) = default;

    QJsonObject toJson() const;
    static Account decode(const QJsonObject &object);
    // The stored list: a UTF-8 JSON array of accounts; throws DecodingError
    // when it is not an array. Entries that are not accounts are skipped, so
    // one bad entry does not orphan the others and their tokens.
    static QList<Account> decodeList(const QByteArray &json);
    static QByteArray encodeList(const QList<Account> &accounts);
};

struct UserInfo {
    qint64 id = 0;
    QString name;
    QString email;

    friend bool operator==(const UserInfo &, const UserInfo &) = default;
    static UserInfo decode(const QJsonObject &object);
};

// The body of GET user.
struct UserResponse {
    UserInfo user;
    static UserResponse decode(const QByteArray &body);
};

struct SpaceInfo {
    QString id;
    QString name;
    QString type;
    std::optional<QString> role;
    bool canUpload = false;
    std::optional<QStringList> colour;
    bool active = false;

    friend bool operator==(const SpaceInfo &, const SpaceInfo &) = default;
    static SpaceInfo decode(const QJsonObject &object);
};

// The body of GET spaces.
struct SpacesResponse {
    QList<SpaceInfo> spaces;
    static SpacesResponse decode(const QByteArray &body);
};

} // namespace dropvane
