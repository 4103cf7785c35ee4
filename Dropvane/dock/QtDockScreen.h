#pragma once

#include "DockPanel.h"

#include <QMetaObject>
#include <QPointer>

class QScreen;

namespace dropvane {

// The primary screen and the pointer through QtGui, in y-up coordinates whose
// origin is the bottom-left corner of the primary screen.
class QtDockScreen final : public DockScreen {
    Q_OBJECT
public:
    explicit QtDockScreen(QObject *parent = nullptr);
    ~QtDockScreen() override;

    std::optional<DockGeometry::Rect> visibleFrame() const override;
    std::pair<double, double> pointerLocation() const override;

    // The primary screen's full height, the axis of the y-up conversion; 0 without a screen.
    static double primaryScreenHeight();
    // Whether the pointer's position may be stale: under Xwayland, X11 keeps
    // the last position it saw while the pointer is over native Wayland windows.
    static bool positionsMayBeStale();

private:
    void watchPrimaryScreen();

    QPointer<QScreen> m_watched;
    QMetaObject::Connection m_geometryConnection;
    QMetaObject::Connection m_availableConnection;
};

} // namespace dropvane
