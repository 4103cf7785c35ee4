#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <variant>

namespace dropvane {

// Why a hand-over of files was ignored; each carries its diagnostic line.
// Whether a path handed over from outside holds a control character.
bool hasControlCharacter(const QString &path);

enum class HandOverRejection {
    notOneValue,   // the parameter is not exactly one value
    notStringList, // the value is not a list of strings
    noPaths,
    relativePath,
    controlCharacter, // a path holds U+0000-U+001F or U+007F
};
QString describe(HandOverRejection rejection);

// The paths of an "add-files" parameter, taken strictly: exactly one value,
// a list of strings (D-Bus "as"), every one an absolute path without control
// characters (a NUL would cut the path short where the system reads it).
std::variant<QStringList, HandOverRejection> handedOverPaths(const QVariantList &parameter);

// One running copy per user session: the first copy owns the application's
// name; later copies hand their URLs (or a plain reopen) to it and leave.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,   // this copy runs the application
        secondary, // another copy runs it: forward, then exit
        alone,     // no way to tell (no session bus): run, unchecked
    };

    // The action of ActivateAction by which the file manager hands over a
    // selection: the user's own choice, so it is trusted like a drop.
    static inline const QString addFilesAction = QStringLiteral("add-files");
    // The action that gives the dock the keyboard (the tray menu's "Move Focus
    // to Dock"), for a desktop shortcut to bind.
    static inline const QString focusDockAction = QStringLiteral("focus-dock");

    using QObject::QObject;
    ~SingleInstance() override;

    // From a copy started with URLs, before it claims anything: open them in
    // the running copy, or in one the bus starts for the purpose, so that no
    // long-lived copy carries them in its arguments. False when neither is
    // possible (no bus, nothing to start, no answer).
    virtual bool handOff(const QStringList &urls) = 0;
    // Decides the role; called once, before anything is shown or read.
    virtual Role claim() = 0;
    // From a secondary copy: open `urls` in the running copy, or reopen it
    // when there are none. False when the running copy could not be reached.
    virtual bool forward(const QStringList &urls) = 0;

    // An action asked of the running copy: "add-files" with valid paths hands
    // them over, an invalid one is ignored with one diagnostic, "focus-dock"
    // lends the dock the keyboard, any other action is a reopen.
    void activateAction(const QString &name, const QVariantList &parameter);

Q_SIGNALS:
    // The running copy was asked to show itself (a reopen).
    void activateRequested();
    // The running copy was asked to give the dock the keyboard.
    void focusDockRequested();
    // The running copy was handed URLs, in order.
    void openRequested(const QStringList &urls);
    // The file manager handed over these absolute paths, in order, at once.
    void filesHandedOver(const QStringList &paths);
    // A request was ignored; one line saying why.
    void requestIgnored(const QString &diagnostic);
};

// The freedesktop application interface (org.freedesktop.Application) under
// the well-known name `app.dropvane.DropvaneApp` on the session bus. Owning
// the name is decided by the bus, so of two copies started together exactly
// one wins.
class DBusSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("app.dropvane.DropvaneApp");
    static inline const QString objectPath = QStringLiteral("/app/dropvane/DropvaneApp");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    explicit DBusSingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(),
                                QObject *parent = nullptr);
    ~DBusSingleInstance() override;

    bool handOff(const QStringList &urls) override;
    Role claim() override;
    bool forward(const QStringList &urls) override;

private:
    friend class ApplicationAdaptor;
    QDBusConnection m_bus;
    bool m_registered = false;
};

// Records what a copy did, for tests of the launch.
class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    using SingleInstance::SingleInstance;
    bool handOff(const QStringList &urls) override {
        handedOff.append(urls);
        ++handOffCount;
        return handOffWorks;
    }
    Role claim() override {
        ++claimCount;
        return role;
    }
    bool forward(const QStringList &urls) override {
        forwarded.append(urls);
        ++forwardCount;
        return forwardWorks;
    }
    void activate() { Q_EMIT activateRequested(); }
    void open(const QStringList &urls) { Q_EMIT openRequested(urls); }

    Role role = Role::primary;
    // As on a bus where the application cannot be started by activation.
    bool handOffWorks = false;
    int handOffCount = 0;
    QStringList handedOff;
    bool forwardWorks = true;
    int claimCount = 0;
    int forwardCount = 0;
    QStringList forwarded;
};

} // namespace dropvane
