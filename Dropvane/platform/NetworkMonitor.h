#pragma once

#include <QObject>

namespace dropvane {

// Source of network path updates. `satisfied` is true when the path can reach
// anything at all; the upload engine treats every other status as offline.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~NetworkMonitor() override;

Q_SIGNALS:
    void pathUpdated(bool satisfied);
};

// QNetworkInformation with its NetworkManager backend. Without a usable backend
// no update is ever sent, so the engine stays online.
class SystemNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    explicit SystemNetworkMonitor(QObject *parent = nullptr);
};

class FakeNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    using NetworkMonitor::NetworkMonitor;
    void send(bool satisfied) { Q_EMIT pathUpdated(satisfied); }
};

} // namespace dropvane
