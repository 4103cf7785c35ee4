#include "NetworkMonitor.h"

#include "RouteMonitor.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace dropvane {

namespace {
// Which source is followed is a developer's question: shown only when asked
// for (QT_LOGGING_RULES="dropvane.network.debug=true").
Q_LOGGING_CATEGORY(lcNetwork, "dropvane.network", QtInfoMsg)
}

NetworkMonitor::~NetworkMonitor() = default;

bool isSatisfied(QNetworkInformation::Reachability reachability) {
    // Unknown means the backend cannot tell; treating it as offline would
    // refuse every upload on a machine whose backend has no answer.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

SystemNetworkMonitor::SystemNetworkMonitor(QObject *parent)
    : NetworkMonitor(parent) {
    // NetworkManager knows best where it runs (Qt loads its backend only when
    // the daemon answers on the system bus). Without it, Qt would take the
    // GLib backend, which reads the route table once and then, measured here,
    // never reports the default route coming or going: we watch the table
    // ourselves instead.
    if (QNetworkInformation::loadBackendByName(u"networkmanager")) {
        follow(QStringLiteral("NetworkManager"));
        return;
    }
    auto *routes = new RouteMonitor(this);
    if (routes->isWatching()) {
        qCDebug(lcNetwork) << "Following the route table";
        connect(routes, &NetworkMonitor::pathUpdated, this, &NetworkMonitor::pathUpdated);
        return;
    }
    delete routes;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        follow(QNetworkInformation::instance()->backendName());
    }
    // Otherwise no update is ever sent, and the engine stays online.
}

void SystemNetworkMonitor::follow(const QString &backend) {
    qCDebug(lcNetwork) << "Following" << backend;
    QNetworkInformation *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                Q_EMIT pathUpdated(isSatisfied(reachability));
            });
    // Like a path monitor, report the current status once after start.
    QMetaObject::invokeMethod(
        this, [this, info] { Q_EMIT pathUpdated(isSatisfied(info->reachability())); }, Qt::QueuedConnection);
}

} // namespace dropvane
