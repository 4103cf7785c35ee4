#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

namespace dropvane {

SingleInstance::~SingleInstance() = default;

// Exports org.freedesktop.Application on the object of a DBusSingleInstance.
class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    explicit ApplicationAdaptor(DBusSingleInstance *owner)
        : QDBusAbstractAdaptor(owner)
        , m_owner(owner) {}

public Q_SLOTS:
    void Activate(const QVariantMap &platformData) {
        Q_UNUSED(platformData);
        Q_EMIT m_owner->activateRequested();
    }
    void Open(const QStringList &uris, const QVariantMap &platformData) {
        Q_UNUSED(platformData);
        Q_EMIT m_owner->openRequested(uris);
    }
    // The application declares no actions; asking for one is a reopen.
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData) {
        Q_UNUSED(actionName);
        Q_UNUSED(parameter);
        Q_UNUSED(platformData);
        Q_EMIT m_owner->activateRequested();
    }

private:
    DBusSingleInstance *m_owner;
};

DBusSingleInstance::DBusSingleInstance(QDBusConnection bus, QObject *parent)
    : SingleInstance(parent)
    , m_bus(std::move(bus)) {
    new ApplicationAdaptor(this);
}

DBusSingleInstance::~DBusSingleInstance() {
    if (m_registered) {
        m_bus.unregisterObject(objectPath);
    }
}

SingleInstance::Role DBusSingleInstance::claim() {
    if (!m_bus.isConnected()) {
        return Role::alone;
    }
    // The object goes up before the name, so whoever sees the name finds the object.
    m_registered = m_bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    QDBusConnectionInterface *busInterface = m_bus.interface();
    if (!busInterface) {
        return Role::alone;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        busInterface->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                      QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid()) {
        return Role::alone;
    }
    if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        return Role::primary;
    }
    m_bus.unregisterObject(objectPath);
    m_registered = false;
    return Role::secondary;
}

bool DBusSingleInstance::forward(const QStringList &urls) {
    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                              QStringLiteral("Activate"));
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
        call << urls << QVariantMap();
    }
    // The running copy may be busy starting up; a few seconds is plenty.
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 10'000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace dropvane

#include "SingleInstance.moc"
