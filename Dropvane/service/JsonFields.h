#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Strict reads of JSON members by explicit key: a required member that is
// missing, null or of another type throws DecodingError naming the record and key.
namespace dropvane::JsonFields {

// Parses `body` as a JSON object or throws DecodingError.
QJsonObject parseObject(const QByteArray &body, const char *record);

QString requiredString(const QJsonObject &object, const char *record, const char *key);
std::optional<QString> optionalString(const QJsonObject &object, const char *record, const char *key);
qint64 requiredInteger(const QJsonObject &object, const char *record, const char *key);
bool requiredBool(const QJsonObject &object, const char *record, const char *key);
QJsonObject requiredObject(const QJsonObject &object, const char *record, const char *key);

} // namespace dropvane::JsonFields
