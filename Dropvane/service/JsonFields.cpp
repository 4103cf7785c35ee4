/*
 * Turns server JSON into typed values and throws DecodingError for whatever does not fit. A caller
 * first gets an object from parseObject, then reads its members one by one; the required reads let
 * present settle missing and null, and then check the type themselves. Nothing is converted
 * between types.
 */
#include "JsonFields.h"

#include "platform/Error.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>

namespace dropvane::JsonFields {

namespace {

// The parts form one sentence, as in: SpaceInfo "id" is missing. Since this does not return,
// callers need no value to give back after a failed check.
[[noreturn]] void fail(const char *record, const char *key, const char *problem) {
    throw DecodingError(QStringLiteral("The server's answer could not be read: %1 \"%2\" %3.")
                            .arg(QLatin1String(record), QLatin1String(key), QLatin1String(problem)));
}

QJsonValue present(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined()) {
        fail(record, key, "is missing");
    }
    if (value.isNull()) {
        fail(record, key, "is null");
    }
    return value;
}

} // namespace

QJsonObject parseObject(const QByteArray &body, const char *record) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(
            QStringLiteral("The server's answer could not be read: %1 is not valid JSON (%2).")
                .arg(QLatin1String(record), error.errorString()));
    }
    // Valid JSON may still be an array, such as [], and document.object() would turn that into an
    // empty object.
    if (!document.isObject()) {
        throw DecodingError(QStringLiteral("The server's answer could not be read: %1 is not a JSON object.")
                                .arg(QLatin1String(record)));
    }
    return document.object();
}

QString requiredString(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = present(object, record, key);
    if (!value.isString()) {
        fail(record, key, "is not a string");
    }
    return value.toString();
}

// Absent and null both give nothing, but a wrong type still throws; an empty string counts as a
// value.
std::optional<QString> optionalString(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        fail(record, key, "is not a string");
    }
    return value.toString();
}

qint64 requiredInteger(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = present(object, record, key);
    if (!value.isDouble()) {
        fail(record, key, "is not a number");
    }
    // Integral values keep their exact 64-bit form; anything with a fraction or
    // out of range is refused rather than rounded.
    const qint64 a = value.toInteger(0);
    // toInteger returns its default when the number is not an exact 64-bit integer, so two
    // different defaults expose that: 7 gives 7 and 7, while 2.5 gives 0 and 1 and is refused.
    const qint64 b = value.toInteger(1);
    if (a != b) {
        fail(record, key, "is not an integer");
    }
    return a;
}

bool requiredBool(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = present(object, record, key);
    if (!value.isBool()) {
        fail(record, key, "is not a Boolean");
    }
    return value.toBool();
}

QJsonObject requiredObject(const QJsonObject &object, const char *record, const char *key) {
    const QJsonValue value = present(object, record, key);
    if (!value.isObject()) {
        fail(record, key, "is not an object");
    }
    return value.toObject();
}

} // namespace dropvane::JsonFields
