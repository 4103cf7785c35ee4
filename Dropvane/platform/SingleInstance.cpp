#include "SingleInstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <algorithm>

namespace dropvane {

bool hasControlCharacter(const QString &path) {
    return std::any_of(path.begin(), path.end(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

QString describe(HandOverRejection rejection) {
    switch (rejection) {
    case HandOverRejection::notOneValue:
        return QStringLiteral("dropvane: ignored a hand-over of files: its parameter is not one value");
    case HandOverRejection::notStringList:
        return QStringLiteral(
            "dropvane: ignored a hand-over of files: its parameter is not a list of strings");
    case HandOverRejection::noPaths:
        return QStringLiteral("dropvane: ignored a hand-over of files: it names no file");
    case HandOverRejection::relativePath:
        return QStringLiteral("dropvane: ignored a hand-over of files: not every path is absolute");
    case HandOverRejection::controlCharacter:
        return QStringLiteral("dropvane: ignored a hand-over of files: a path holds a control character");
    }
    return QStringLiteral("dropvane: ignored a hand-over of files");
}

std::variant<QStringList, HandOverRejection> handedOverPaths(const QVariantList &parameter) {
    if (parameter.size() != 1) {
        return HandOverRejection::notOneValue;
    }
    // QtDBus gives a D-Bus "as" as a QStringList; any other array arrives as
    // a QDBusArgument, a single string as a QString.
    const QVariant &value = parameter.constFirst();
    if (value.metaType() != QMetaType::fromType<QStringList>()) {
        return HandOverRejection::notStringList;
    }
    const QStringList paths = value.toStringList();
    if (paths.isEmpty()) {
        return HandOverRejection::noPaths;
    }
    for (const QString &path : paths) {
        if (!path.startsWith(QLatin1Char('/'))) {
            return HandOverRejection::relativePath;
        }
        if (hasControlCharacter(path)) {
            return HandOverRejection::controlCharacter;
        }
    }
    return paths;
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::activateAction(const QString &name, const QVariantList &parameter) {
    if (name == focusDockAction) {
        Q_EMIT focusDockRequested();
        return;
    }
    if (name != addFilesAction) {
        Q_EMIT activateRequested();
        return;
    }
    const auto paths = handedOverPaths(parameter);
    if (const auto *rejection = std::get_if<HandOverRejection>(&paths)) {
        Q_EMIT requestIgnored(describe(*rejection));
        return;
    }
    Q_EMIT filesHandedOver(std::get<QStringList>(paths));
}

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
    // "add-files" hands files over, "focus-dock" lends the dock the keyboard;
    // any other action is a reopen. The reply
    // goes out once the slot returns, so a caller that waits for it knows
    // the files are queued.
    void ActivateAction(const QString &actionName, const QVariantList &parameter,
                        const QVariantMap &platformData) {
        Q_UNUSED(platformData);
        m_owner->activateAction(actionName, parameter);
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

bool DBusSingleInstance::handOff(const QStringList &urls) {
    if (!m_bus.isConnected()) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Open"));
    call << urls << QVariantMap();
    // When no copy runs, the bus starts one (the service file) and holds the
    // call until that copy owns the name; a name nothing provides fails at once.
    call.setAutoStartService(true);
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 30'000);
    return reply.type() == QDBusMessage::ReplyMessage;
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
