#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace dropvane {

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

    using QObject::QObject;
    ~SingleInstance() override;

    // Decides the role; called once, before anything is shown or read.
    virtual Role claim() = 0;
    // From a secondary copy: open `urls` in the running copy, or reopen it
    // when there are none. False when the running copy could not be reached.
    virtual bool forward(const QStringList &urls) = 0;

Q_SIGNALS:
    // The running copy was asked to show itself (a reopen).
    void activateRequested();
    // The running copy was handed URLs, in order.
    void openRequested(const QStringList &urls);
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
    bool forwardWorks = true;
    int claimCount = 0;
    int forwardCount = 0;
    QStringList forwarded;
};

} // namespace dropvane
