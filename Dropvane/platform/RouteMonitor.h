#pragma once

#include "NetworkMonitor.h"

#include <QByteArrayView>

#include <optional>

class QSocketNotifier;

namespace dropvane {

// Whether a run of rtnetlink messages (a route dump) holds a default route
// that can carry traffic: a unicast route to 0.0.0.0/0 or ::/0 in any table
// but the kernel's local one. Stops at the dump's end or at the first
// malformed message.
bool containsDefaultRoute(QByteArrayView messages);

// The kernel's route table through rtnetlink, for machines without
// NetworkManager: "satisfied" while a default route exists. It listens to the
// IPv4 and IPv6 route groups and, on each change, reads the table again, so a
// missed or coalesced event cannot leave it wrong. It costs one socket in the
// event loop and nothing while the routes stay as they are.
class RouteMonitor final : public NetworkMonitor {
    Q_OBJECT
public:
    explicit RouteMonitor(QObject *parent = nullptr);
    ~RouteMonitor() override;

    // False when the kernel refused the netlink socket (then nothing is sent).
    bool isWatching() const { return m_events >= 0; }
    std::optional<bool> hasDefaultRoute() const { return m_last; }

private:
    void onEvents();
    void readTable();

    int m_events = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::optional<bool> m_last;
};

} // namespace dropvane
