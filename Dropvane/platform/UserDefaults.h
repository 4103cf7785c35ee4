#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace dropvane {

// A typed key-value store per suite, kept as JSON in
// `<directory>/<suite>.json` (default directory: $XDG_CONFIG_HOME/dropvane).
// Values keep their type through a round trip: strings, Booleans, integers,
// doubles and byte blobs. Every write replaces the file atomically; a missing,
// unreadable or corrupted file reads as empty. A file that could not be read is
// never written over (writes fail until reload() reads it); a corrupted one is
// copied to "<file>.corrupted" (or "-2", "-3", ...) before the next write
// replaces it.
class UserDefaults {
public:
    static inline const QString standardSuite = QStringLiteral("app.dropvane.DropvaneApp");
    static inline const QString sharedSuite = QStringLiteral("K7QX2M9WRB.app.dropvane.dropvaneapp");

    // An empty `directory` means the default one.
    explicit UserDefaults(const QString &suiteName, const QString &directory = {});

    static UserDefaults &standard();
    static UserDefaults &shared(); // the suite read by the file-manager extension

    static QString defaultDirectory();
    QString filePath() const { return m_path; }

    // Type-checked reads: a value of another type reads as nothing.
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    // A stored double or integer.
    std::optional<double> number(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    bool contains(const QString &key) const;

    // Each returns false when the file could not be written (the value is kept in memory).
    bool setString(const QString &key, const QString &value);
    bool setBoolean(const QString &key, bool value);
    bool setInteger(const QString &key, qint64 value);
    bool setDouble(const QString &key, double value);
    bool setData(const QString &key, const QByteArray &value);
    bool remove(const QString &key);

    // Reads the file again (another process may have written it).
    void reload();

    // A store over `content` as if read from a file, with no file behind it
    // (writes fail): the reader alone, for fuzzing.
    static UserDefaults fromContent(const QByteArray &content);

private:
    UserDefaults() = default;
    void readContent(const QByteArray &content);
    bool set(const QString &key, const QJsonObject &typed);
    QJsonObject typed(const QString &key, const char *type) const;
    bool write();
    bool keepAside();

    QString m_path;
    QJsonObject m_values;
    // The file holds exactly m_values (or is absent while they are empty), so
    // a change to the same value needs no write.
    bool m_inSync = false;
    bool m_unreadable = false; // the file exists but could not be read
    bool m_keepAside = false;  // the file holds what was not read; copy it before replacing
};

} // namespace dropvane
