#pragma once

#include "Notifier.h"
#include "Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace dropvane {

// Desktop notifications through the freedesktop notification service on the
// session bus. Every call is asynchronous, so a missing or hung service never
// stalls the caller; a click on a notification opens its link.
class DBusNotifier final : public Notifier {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");

    explicit DBusNotifier(Workspace &workspace, QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject *parent = nullptr);
    ~DBusNotifier() override;

    // The process-wide notifier, which the queue posts through.
    static DBusNotifier &shared();

    void post(const NotificationRequest &request) override;
    // The notification service has no permission model: posting is always allowed.
    void requestAuthorization() override {}

    // Replaces "&", "<" and ">" by their entities, for servers that read body markup.
    static QString escapeMarkup(const QString &text);
    // Whether a click may open the link: an absolute http or https URL with a host.
    static bool isOpenable(const QUrl &url);

Q_SIGNALS:
    // The service accepted a notification and gave it this id.
    void delivered(uint id);
    // A notification could not be shown (no service, or it refused).
    void deliveryFailed();

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey, const QDBusMessage &message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage &message);

private:
    enum class Capabilities { Unknown, Querying, Known };

    QDBusPendingCallWatcher *callAsync(const QDBusMessage &message);
    void queryCapabilities();
    void send(const NotificationRequest &request);
    void onNotifyFinished(QDBusPendingCallWatcher *watcher, const QUrl &url);
    void forgetService();
    // Asks the bus which connection owns the service's name now.
    void lookUpOwner();
    void warnUnavailable(const QString &errorName);

    Workspace &m_workspace;
    QDBusConnection m_bus;
    QDBusServiceWatcher *m_serviceWatcher = nullptr;
    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = false;
    QList<NotificationRequest> m_waiting; // posted while the capabilities were unknown
    QString m_serviceOwner;               // unique bus name that issued the ids below
    QHash<uint, QUrl> m_links;            // notification id -> link a click opens
    bool m_warned = false;                // one warning per outage, not per post
    bool m_lookingUpOwner = false;
};

} // namespace dropvane
