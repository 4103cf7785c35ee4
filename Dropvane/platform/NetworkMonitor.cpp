#include "NetworkMonitor.h"

#include <QNetworkInformation>

namespace dropvane {

NetworkMonitor::~NetworkMonitor() = default;

SystemNetworkMonitor::SystemNetworkMonitor(QObject *parent)
    : NetworkMonitor(parent) {
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        return;
    }
    QNetworkInformation *info = QNetworkInformation::instance();
    auto report = [this](QNetworkInformation::Reachability reachability) {
        // Unknown means the backend cannot tell; treating it as offline would
        // refuse every upload on machines without NetworkManager.
        Q_EMIT pathUpdated(reachability != QNetworkInformation::Reachability::Disconnected);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, report);
    // Like a path monitor, report the current status once after start.
    QMetaObject::invokeMethod(
        this, [info, report] { report(info->reachability()); }, Qt::QueuedConnection);
}

} // namespace dropvane
