/*
 * Puts an object on the session bus under the application's name and turns each incoming method
 * call into an entry in calls. start() must succeed first, and the calls are delivered through the
 * event loop, so a test has to keep that running to see them.
 */
#include "StandInApplication.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace dropvane::test {

namespace {
const QString serviceName = QStringLiteral("app.dropvane.DropvaneApp");
const QString objectPath = QStringLiteral("/app/dropvane/DropvaneApp");
} // namespace

StandInApplication::~StandInApplication() {
    stop();
}

bool StandInApplication::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.registerObject(objectPath, this, QDBusConnection::ExportAllSlots)) {
        return false;
    }
    // The object is registered before the name, so a caller that sees the name finds the object
    // already there.
    m_started = bus.registerService(serviceName);
    return m_started;
}

void StandInApplication::stop() {
    if (!m_started) {
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(serviceName);
    bus.unregisterObject(objectPath);
    m_started = false;
}

// Works only inside a slot that D-Bus invoked, since message() names the caller there. Gives 0
// when the bus cannot tell the process.
pid_t StandInApplication::callerPid() const {
    const QDBusReply<uint> pid = connection().interface()->servicePid(message().service());
    return pid.isValid() ? pid_t(pid.value()) : 0;
}

void StandInApplication::Activate(const QVariantMap &) {
    calls.append({QStringLiteral("Activate"), {}, {}, {}, callerPid()});
}

void StandInApplication::Open(const QStringList &uris, const QVariantMap &) {
    calls.append({QStringLiteral("Open"), {}, {}, uris, callerPid()});
}

void StandInApplication::ActivateAction(const QString &actionName, const QVariantList &parameter,
                                        const QVariantMap &) {
    calls.append({QStringLiteral("ActivateAction"), actionName, parameter, {}, callerPid()});
}

} // namespace dropvane::test
