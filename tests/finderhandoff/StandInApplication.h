#pragma once

// Stands in for the running application on the test's private session bus:
// owns its name, answers org.freedesktop.Application and records every call
// with the process that made it.

#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <sys/types.h>

namespace dropvane::test {

class StandInApplication : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    struct Call {
        QString member; // Activate, Open or ActivateAction
        QString action;
        QVariantList parameter;
        QStringList uris;
        pid_t callerPid = 0;
    };

    using QObject::QObject;
    ~StandInApplication() override;

    // Takes the application's name and object; false when that fails.
    bool start();
    void stop();

    QList<Call> calls;

public Q_SLOTS:
    void Activate(const QVariantMap &platformData);
    void Open(const QStringList &uris, const QVariantMap &platformData);
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData);

private:
    pid_t callerPid() const;
    bool m_started = false;
};

} // namespace dropvane::test
