/*
 * Converts between JSON and the records for accounts, users and spaces. Server bodies pass through
 * parseObject and then the strict field reads, so one bad member rejects the whole answer with
 * DecodingError. The stored account list is the exception: its bad entries are dropped and the
 * rest survive. Each decoder passes its own record name down, so an error message tells which
 * record failed.
 */
#include "SessionRecords.h"

#include "platform/Error.h"
#include "service/JsonFields.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace dropvane {

using namespace JsonFields;

namespace {

// Does not use the shared missing and null checks: either case fails isArray and is reported as
// not an array.
QJsonArray requiredArray(const QJsonObject &o, const char *record, const char *key) {
    const QJsonValue value = o.value(QLatin1String(key));
    if (!value.isArray()) {
        throw DecodingError(
            QStringLiteral("The server's answer could not be read: %1 \"%2\" is not an array.")
                .arg(QLatin1String(record), QLatin1String(key)));
    }
    return value.toArray();
}

} // namespace

// The keys must stay the ones decode reads, or lists already stored would lose their entries on
// the next load.
QJsonObject Account::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("email"), email}};
}

Account Account::decode(const QJsonObject &o) {
    constexpr const char *r = "Account";
    return Account{requiredInteger(o, r, "id"), requiredString(o, r, "name"), requiredString(o, r, "email")};
}

QList<Account> Account::decodeList(const QByteArray &json) {
    // Malformed JSON gives a null document, which also fails isArray, so the parse error is not
    // read separately.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isArray()) {
        throw DecodingError(QStringLiteral("The stored accounts are not a JSON array."));
    }
    QList<Account> accounts;
    for (const QJsonValue &value : document.array()) {
        if (!value.isObject()) {
            continue;
        }
        try {
            accounts.append(decode(value.toObject()));
        } catch (const DecodingError &) {
            continue;
        }
    }
    return accounts;
}

QByteArray Account::encodeList(const QList<Account> &accounts) {
    QJsonArray array;
    for (const Account &account : accounts) {
        array.append(account.toJson());
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

UserInfo UserInfo::decode(const QJsonObject &o) {
    constexpr const char *r = "UserInfo";
    return UserInfo{requiredInteger(o, r, "id"), requiredString(o, r, "name"), requiredString(o, r, "email")};
}

UserResponse UserResponse::decode(const QByteArray &body) {
    constexpr const char *r = "UserResponse";
    return UserResponse{UserInfo::decode(requiredObject(parseObject(body, r), r, "user"))};
}

SpaceInfo SpaceInfo::decode(const QJsonObject &o) {
    constexpr const char *r = "SpaceInfo";
    SpaceInfo space;
    space.id = requiredString(o, r, "id");
    space.name = requiredString(o, r, "name");
    space.type = requiredString(o, r, "type");
    space.role = optionalString(o, r, "role");
    space.canUpload = requiredBool(o, r, "can_upload");
    // Absent or null leaves colour unset, while [] gives a set but empty list; a value of another
    // type throws in requiredArray.
    const QJsonValue colour = o.value(QLatin1String("colour"));
    if (!colour.isUndefined() && !colour.isNull()) {
        QStringList colours;
        for (const QJsonValue &entry : requiredArray(o, r, "colour")) {
            if (!entry.isString()) {
                throw DecodingError(QStringLiteral(
                    "The server's answer could not be read: SpaceInfo \"colour\" holds a non-string."));
            }
            colours.append(entry.toString());
        }
        space.colour = colours;
    }
    space.active = requiredBool(o, r, "active");
    return space;
}

SpacesResponse SpacesResponse::decode(const QByteArray &body) {
    constexpr const char *r = "SpacesResponse";
    SpacesResponse response;
    // One unreadable space rejects the whole list, so fetchSpaces does not publish a partial one.
    for (const QJsonValue &value : requiredArray(parseObject(body, r), r, "spaces")) {
        if (!value.isObject()) {
            throw DecodingError(
                QStringLiteral("The server's answer could not be read: a space is not an object."));
        }
        response.spaces.append(SpaceInfo::decode(value.toObject()));
    }
    return response;
}

} // namespace dropvane
