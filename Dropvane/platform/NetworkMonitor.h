#pragma once

#include <QNetworkInformation>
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

// Whether a reachability counts as a usable path: anything but Disconnected.
bool isSatisfied(QNetworkInformation::Reachability reachability);

// The machine's network as it changes: QNetworkInformation's NetworkManager
// backend where NetworkManager runs, else the kernel's route table (a default
// route means a path), else any other QNetworkInformation backend. With none
// of them no update is ever sent, so the engine stays online.
class SystemNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    explicit SystemNetworkMonitor(QObject *parent = nullptr);

private:
    void follow(const QString &backend);
};

class FakeNetworkMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    using NetworkMonitor::NetworkMonitor;
    void send(bool satisfied) { Q_EMIT pathUpdated(satisfied); }
};

} // namespace dropvane
