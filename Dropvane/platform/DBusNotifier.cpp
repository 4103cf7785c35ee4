#include "DBusNotifier.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QVariantMap>

#include <utility>

namespace dropvane {

namespace {

Q_LOGGING_CATEGORY(lcNotifier, "dropvane.notifier")

const QString appName = QStringLiteral("Dropvane");
const QString desktopEntry = QStringLiteral("app.dropvane.DropvaneApp");
const QString defaultAction = QStringLiteral("default");

QDBusMessage methodCall(const QString &method) {
    return QDBusMessage::createMethodCall(DBusNotifier::serviceName, DBusNotifier::objectPath,
                                          DBusNotifier::interfaceName, method);
}

} // namespace

QDBusPendingCallWatcher *DBusNotifier::callAsync(const QDBusMessage &message) {
    QDBusPendingCall pending = m_bus.asyncCall(message);
    // Without a connection Qt returns a call that no watcher ever reports;
    // this one fails like any other, on the next turn of the event loop.
    if (pending.isFinished() && pending.error().type() == QDBusError::Disconnected) {
        pending = QDBusPendingCall::fromError(pending.error());
    }
    return new QDBusPendingCallWatcher(pending, this);
}

DBusNotifier::DBusNotifier(Workspace &workspace, QDBusConnection bus, QObject *parent)
    : Notifier(parent)
    , m_workspace(workspace)
    , m_bus(std::move(bus)) {
    if (!m_bus.isConnected()) {
        return; // every post fails quietly; there is nothing to listen to
    }
    // A new server owner means new ids and perhaps other capabilities. The
    // watcher is asynchronous, unlike connecting by service name, which makes
    // Qt look the owner up with a blocking call.
    m_serviceWatcher =
        new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_serviceWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                forgetService();
                m_serviceOwner = newOwner;
            });

    // Any sender may emit these; the slots keep only what the server that
    // answered our Notify calls sent.
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
}

DBusNotifier::~DBusNotifier() = default;

void DBusNotifier::post(const NotificationRequest &request) {
    if (m_capabilities == Capabilities::Known) {
        send(request);
        return;
    }
    m_waiting.append(request);
    if (m_capabilities == Capabilities::Unknown) {
        queryCapabilities();
    }
}

QString DBusNotifier::escapeMarkup(const QString &text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (c == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (c == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

bool DBusNotifier::isOpenable(const QUrl &url) {
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Whether the body is read as markup decides how it must be written: escaped
// text shows "&amp;" literally on a server without markup, and raw text may
// be cut or styled on one with it. So ask once, before the first notification.
void DBusNotifier::queryCapabilities() {
    m_capabilities = Capabilities::Querying;
    auto *watcher = callAsync(methodCall(QStringLiteral("GetCapabilities")));
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        const QList<NotificationRequest> waiting = std::exchange(m_waiting, {});
        if (reply.isError()) {
            // Ask again with the next post: a server may start in the meantime.
            m_capabilities = Capabilities::Unknown;
            warnUnavailable(reply.error().name());
            for (qsizetype i = 0; i < waiting.size(); ++i) {
                Q_EMIT deliveryFailed();
            }
            return;
        }
        m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        m_capabilities = Capabilities::Known;
        for (const NotificationRequest &request : waiting) {
            send(request);
        }
    });
}

void DBusNotifier::send(const NotificationRequest &request) {
    const QVariantMap hints{
        {QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
        {QStringLiteral("desktop-entry"), desktopEntry},
    };
    QDBusMessage call = methodCall(QStringLiteral("Notify"));
    // The argument types must match the signature "susssasa{sv}i" exactly.
    call << appName << uint(0) << desktopEntry << request.title
         << (m_bodyMarkup ? escapeMarkup(request.body) : request.body)
         << QStringList{defaultAction, QStringLiteral("Open")} << hints << int(-1);
    const QUrl url(request.url, QUrl::StrictMode);
    // Asked before the notification goes: the bus answers at once, so the
    // owner is known before the server's answer and before any click on it
    // (Qt 6.8 gives replies without their sender).
    if (m_serviceOwner.isEmpty()) {
        lookUpOwner();
    }
    auto *watcher = callAsync(call);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, url](QDBusPendingCallWatcher *finished) { onNotifyFinished(finished, url); });
}

void DBusNotifier::onNotifyFinished(QDBusPendingCallWatcher *watcher, const QUrl &url) {
    watcher->deleteLater();
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        warnUnavailable(reply.error().name());
        Q_EMIT deliveryFailed();
        return;
    }
    m_warned = false;
    // Ids are only unique per server: another answering server means the old
    // ones are meaningless. Qt 6.8 gives the reply without its sender; the
    // owner of the name, which the bus tells, is the server that answered then.
    const QString sender = reply.reply().service();
    if (!sender.isEmpty() && sender != m_serviceOwner) {
        m_links.clear();
        m_serviceOwner = sender;
    }
    const uint id = reply.value();
    if (isOpenable(url)) {
        m_links.insert(id, url);
    } else {
        m_links.remove(id);
    }
    Q_EMIT delivered(id);
}

void DBusNotifier::onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message) {
    if (m_serviceOwner.isEmpty() || message.service() != m_serviceOwner || actionKey != defaultAction) {
        return;
    }
    const auto link = m_links.constFind(id);
    if (link != m_links.cend() && isOpenable(*link)) {
        m_workspace.open(*link);
    }
}

void DBusNotifier::onNotificationClosed(uint id, uint reason, const QDBusMessage &message) {
    Q_UNUSED(reason);
    if (message.service() == m_serviceOwner) {
        m_links.remove(id);
    }
}

void DBusNotifier::lookUpOwner() {
    if (std::exchange(m_lookingUpOwner, true)) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    call << serviceName;
    auto *watcher = callAsync(call);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        m_lookingUpOwner = false;
        const QDBusPendingReply<QString> owner = *finished;
        // An owner learnt meanwhile from a reply or a change of owner is newer.
        if (!owner.isError() && m_serviceOwner.isEmpty()) {
            m_serviceOwner = owner.value();
        }
    });
}

void DBusNotifier::forgetService() {
    m_links.clear();
    m_serviceOwner.clear();
    if (m_capabilities == Capabilities::Known) {
        m_capabilities = Capabilities::Unknown;
    }
}

// Neither the url nor the text goes to the log: both may carry personal data.
void DBusNotifier::warnUnavailable(const QString &errorName) {
    if (m_warned) {
        return;
    }
    m_warned = true;
    qCWarning(lcNotifier).noquote() << "Notifications cannot be shown:" << errorName;
}

} // namespace dropvane
