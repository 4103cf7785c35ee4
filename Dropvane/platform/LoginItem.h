#pragma once

#include <QString>

namespace dropvane {

// Starting the application when the user logs in. The status is read afresh
// on every call; nothing keeps a copy of it.
class LoginItem {
public:
    virtual ~LoginItem();
    virtual bool isEnabled() const = 0;
    // Each returns false when the change could not be made.
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

// An XDG autostart entry, `<config>/autostart/app.dropvane.DropvaneApp.desktop`.
// Enabled means the entry is present and neither hidden nor switched off.
class AutostartLoginItem final : public LoginItem {
public:
    static inline const QString entryName = QStringLiteral("app.dropvane.DropvaneApp.desktop");

    // An empty `configDirectory` means $XDG_CONFIG_HOME (or ~/.config);
    // `executable` is the program the entry starts.
    explicit AutostartLoginItem(QString executable, QString configDirectory = {});

    QString entryPath() const { return m_path; }
    bool isEnabled() const override;
    bool enable() override;
    bool disable() override;

    // The entry's text for `executable`.
    static QByteArray entryText(const QString &executable);
    // Whether an entry's text says it starts at login (not Hidden, not disabled).
    static bool entryIsEnabled(const QByteArray &text);
    // `argument` quoted for an Exec line of a desktop entry, then escaped as a
    // desktop entry string value.
    static QString execQuoted(const QString &argument);
    // `path` as a desktop-entry string value: backslashes and line breaks escaped.
    static QString stringValue(const QString &path);

private:
    QString m_executable;
    QString m_path;
};

} // namespace dropvane
