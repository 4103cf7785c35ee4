/*
 * Keeps a suite of typed preferences in memory as a JSON object, mirrored to a single file.
 * Loading checks each entry and drops the malformed ones; getters then read the map alone, and
 * setters go through set, which saves the whole map through write. Three flags steer the saving:
 * m_inSync tells whether file and map agree, m_unreadable blocks writing, and m_keepAside asks for
 * a copy of the damaged file before it is replaced. A failed save leaves the new value in memory,
 * and the next set or remove tries again.
 */
#include "UserDefaults.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <cmath>
#include <limits>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcDefaults, "dropvane.defaults")

const QString typeKey = QStringLiteral("type");
const QString valueKey = QStringLiteral("value");

const char *const stringType = "string";
const char *const boolType = "bool";
const char *const intType = "int";
const char *const doubleType = "double";
const char *const dataType = "data";

// JSON has no NaN or infinities, so those are written as these strings.
const QString nanText = QStringLiteral("nan");
const QString infinityText = QStringLiteral("inf");
const QString negativeInfinityText = QStringLiteral("-inf");

std::optional<qint64> integerOf(const QJsonValue &value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    // An integer written by us parses back as a 64-bit integer, not a double.
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
        return variant.toLongLong();
    }
    // Otherwise accept only a double that is exactly an integer within range.
    const double number = value.toDouble();
    constexpr double limit = 9223372036854775808.0; // 2^63
    // The upper bound is strict because 2^63 is one past the largest qint64, and casting it would
    // be undefined. So 3.0 gives 3, 3.5 gives nothing, and NaN fails the first test since it
    // equals nothing.
    if (std::trunc(number) == number && number >= -limit && number < limit) {
        return qint64(number);
    }
    return std::nullopt;
}

std::optional<double> doubleOf(const QJsonValue &value) {
    // An integral JSON number passes too, so a double of 3.0 that was written as 3 still loads as
    // a double.
    if (value.isDouble()) {
        return value.toDouble();
    }
    const QString text = value.toString();
    if (text == nanText) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (text == infinityText) {
        return std::numeric_limits<double>::infinity();
    }
    if (text == negativeInfinityText) {
        return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

QJsonValue jsonOfDouble(double value) {
    if (std::isnan(value)) {
        return nanText;
    }
    if (std::isinf(value)) {
        return value > 0 ? infinityText : negativeInfinityText;
    }
    return value;
}

std::optional<QByteArray> dataOf(const QJsonValue &value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    // Aborting on a bad character makes damaged text yield nothing; the default decoding would
    // skip it and return different bytes.
    const auto decoded =
        QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return *decoded;
}

// Whether an entry read from the file has a known type and a value of that type.
bool isWellFormed(const QJsonValue &entry) {
    if (!entry.isObject()) {
        return false;
    }
    const QJsonObject object = entry.toObject();
    const QString type = object.value(typeKey).toString();
    const QJsonValue value = object.value(valueKey);
    if (type == QLatin1String(stringType)) {
        return value.isString();
    }
    if (type == QLatin1String(boolType)) {
        return value.isBool();
    }
    if (type == QLatin1String(intType)) {
        return integerOf(value).has_value();
    }
    if (type == QLatin1String(doubleType)) {
        return doubleOf(value).has_value();
    }
    if (type == QLatin1String(dataType)) {
        return dataOf(value).has_value();
    }
    return false;
}

// The type stands beside the value because JSON alone cannot tell 3 from 3.0, or Base64 data from
// a plain string: setInteger with 5 stores type "int" and value 5.
QJsonObject entry(const char *type, const QJsonValue &value) {
    return QJsonObject{{typeKey, QLatin1String(type)}, {valueKey, value}};
}

} // namespace

UserDefaults::UserDefaults(const QString &suiteName, const QString &directory)
    : m_path((directory.isEmpty() ? defaultDirectory() : directory) + QLatin1Char('/') + suiteName +
             QStringLiteral(".json")) {
    reload();
}

// Built on the first call and kept for the life of the process, so callers share one map and one
// set of flags.
UserDefaults &UserDefaults::standard() {
    static UserDefaults defaults(standardSuite);
    return defaults;
}

UserDefaults &UserDefaults::shared() {
    static UserDefaults defaults(sharedSuite);
    return defaults;
}

QString UserDefaults::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/dropvane");
}

void UserDefaults::reload() {
    m_values = {};
    m_inSync = false;
    m_unreadable = false;
    m_keepAside = false;
    QFile file(m_path);
    if (!file.exists()) {
        // No file and an empty map agree, so removing an unknown key does not create a file.
        m_inSync = true;
        return;
    }
    // Until it can be read, the file is never written over: it may hold the
    // accounts and every preference.
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcDefaults) << "Could not read" << m_path << file.errorString();
        m_unreadable = true;
        return;
    }
    const QByteArray content = file.readAll();
    // readAll can return part of the file on an error; without this test the cut text would count
    // as corrupted and the next write could replace the file.
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcDefaults) << "Could not read" << m_path << file.errorString();
        m_unreadable = true;
        return;
    }
    readContent(content);
}

UserDefaults UserDefaults::fromContent(const QByteArray &content) {
    UserDefaults defaults;
    defaults.readContent(content);
    return defaults;
}

void UserDefaults::readContent(const QByteArray &content) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        qCWarning(lcDefaults) << "Ignoring the corrupted file" << m_path;
        m_keepAside = true;
        return;
    }
    // Dropping malformed entries keeps every read simple; the file as it was
    // is kept aside before the next write repairs it.
    const QJsonObject stored = document.object();
    // Assumed true until an entry is dropped; then the map no longer matches the file, and even
    // setting an unchanged value triggers the repair.
    m_inSync = true;
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it) {
        if (isWellFormed(it.value())) {
            m_values.insert(it.key(), it.value());
        } else {
            qCWarning(lcDefaults) << "Ignoring the malformed entry" << it.key() << "in" << m_path;
            m_inSync = false;
            m_keepAside = true;
        }
    }
}

bool UserDefaults::keepAside() {
    // The first free name of "<file>.corrupted", "<file>.corrupted-2", ...: an
    // earlier copy is never replaced.
    QString aside = m_path + QStringLiteral(".corrupted");
    // With .corrupted and .corrupted-2 both present, n reaches 3 and the copy becomes
    // .corrupted-3.
    for (int n = 2; QFileInfo::exists(aside); ++n) {
        aside = m_path + QStringLiteral(".corrupted-") + QString::number(n);
    }
    // Copied, not renamed: the original stays in place until the atomic replacement.
    // The copy holds what the file held (accounts), so it is as private as the file.
    if (!QFile::copy(m_path, aside) || !PrivateFiles::restrictFile(aside)) {
        qCWarning(lcDefaults) << "Could not write" << m_path << "because a copy of the corrupted file"
                              << "could not be kept as" << aside;
        return false;
    }
    qCWarning(lcDefaults) << "Kept the corrupted file" << m_path << "as" << aside;
    // One copy per load is enough: if the replacement then fails, a retry needs no second copy of
    // the same content.
    m_keepAside = false;
    return true;
}

// A missing key and a wrong type both give an empty object. A match is never empty, as it holds at
// least the type, so the getters need only test isEmpty.
QJsonObject UserDefaults::typed(const QString &key, const char *type) const {
    const QJsonObject object = m_values.value(key).toObject();
    if (object.value(typeKey).toString() != QLatin1String(type)) {
        return {};
    }
    return object;
}

std::optional<QString> UserDefaults::string(const QString &key) const {
    const QJsonObject object = typed(key, stringType);
    if (object.isEmpty()) {
        return std::nullopt;
    }
    return object.value(valueKey).toString();
}

std::optional<bool> UserDefaults::boolean(const QString &key) const {
    const QJsonObject object = typed(key, boolType);
    if (object.isEmpty()) {
        return std::nullopt;
    }
    return object.value(valueKey).toBool();
}

std::optional<qint64> UserDefaults::integer(const QString &key) const {
    const QJsonObject object = typed(key, intType);
    if (object.isEmpty()) {
        return std::nullopt;
    }
    return integerOf(object.value(valueKey));
}

std::optional<double> UserDefaults::number(const QString &key) const {
    if (const QJsonObject object = typed(key, doubleType); !object.isEmpty()) {
        return doubleOf(object.value(valueKey));
    }
    // An int entry serves as well, so a stored 3 reads as 3.0; beyond 2^53 the conversion may
    // round. The reverse does not hold: integer finds nothing in a double entry.
    if (const std::optional<qint64> value = integer(key)) {
        return double(*value);
    }
    return std::nullopt;
}

std::optional<QByteArray> UserDefaults::data(const QString &key) const {
    const QJsonObject object = typed(key, dataType);
    if (object.isEmpty()) {
        return std::nullopt;
    }
    return dataOf(object.value(valueKey));
}

bool UserDefaults::contains(const QString &key) const {
    return m_values.contains(key);
}

bool UserDefaults::setString(const QString &key, const QString &value) {
    return set(key, entry(stringType, value));
}

bool UserDefaults::setBoolean(const QString &key, bool value) {
    return set(key, entry(boolType, value));
}

bool UserDefaults::setInteger(const QString &key, qint64 value) {
    return set(key, entry(intType, QJsonValue(value)));
}

// NaN is stored as text, so set finds an equal entry when NaN is set again, although NaN never
// equals itself as a number.
bool UserDefaults::setDouble(const QString &key, double value) {
    return set(key, entry(doubleType, jsonOfDouble(value)));
}

bool UserDefaults::setData(const QString &key, const QByteArray &value) {
    return set(key, entry(dataType, QString::fromLatin1(value.toBase64())));
}

bool UserDefaults::remove(const QString &key) {
    // While file and map differ, even an absent key leads to a write, which carries out a repair
    // or an earlier failed save.
    if (m_inSync && !m_values.contains(key)) {
        return true;
    }
    m_values.remove(key);
    return write();
}

bool UserDefaults::set(const QString &key, const QJsonObject &typed) {
    if (m_inSync && m_values.value(key) == QJsonValue(typed)) {
        return true;
    }
    // The map changes before the save, so a false result means not saved, not unchanged: getters
    // already return the new value.
    m_values.insert(key, typed);
    return write();
}

bool UserDefaults::write() {
    // Lowered first so that each early return leaves the map marked as unsaved; it is raised again
    // once the replacement succeeds.
    m_inSync = false;
    if (m_unreadable) {
        qCWarning(lcDefaults) << "Could not write" << m_path << "because it could not be read";
        return false;
    }
    // The copy must come before the replacement, which destroys the original. If the file is gone
    // by now there is nothing to copy, and the write goes ahead.
    if (m_keepAside && QFileInfo::exists(m_path) && !keepAside()) {
        return false;
    }
    // The suite's folder is ours (it holds the accounts): 0700 like its files.
    const QString directory = QFileInfo(m_path).absolutePath();
    if (!PrivateFiles::makeFolder(directory, true)) {
        qCWarning(lcDefaults) << "Could not create" << directory;
        return false;
    }
    QString problem;
    if (!PrivateFiles::replaceFile(m_path, QJsonDocument(m_values).toJson(QJsonDocument::Indented),
                                   &problem)) {
        qCWarning(lcDefaults) << "Could not write" << m_path << problem;
        return false;
    }
    m_inSync = true;
    return true;
}

} // namespace dropvane
