/*
 * Reports the primary screen's usable area and the pointer to the dock, turning Qt's y-down
 * coordinates into y-up ones by way of the screen's full height. Application-wide screen signals
 * and the primary screen's own geometry signals all lead to parametersChanged, which carries no
 * values: listeners read the frame again. A separate check tells whether the session runs under
 * Xwayland.
 */
#include "QtDockScreen.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace dropvane {

QtDockScreen::QtDockScreen(QObject *parent)
    : DockScreen(parent) {
    const auto changed = [this] {
        // The watch moves to the new primary screen before listeners hear of the change. One
        // change of screens may emit the signal more than once.
        watchPrimaryScreen();
        Q_EMIT parametersChanged();
    };
    connect(qGuiApp, &QGuiApplication::screenAdded, this, changed);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, changed);
    watchPrimaryScreen();
}

QtDockScreen::~QtDockScreen() = default;

double QtDockScreen::primaryScreenHeight() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0;
}

bool QtDockScreen::positionsMayBeStale() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return false;
    }
    // Xwayland 23.1 and later announce themselves by an extension; they name
    // their outputs after the compositor's (Meta-0, DP-1).
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr) {
        const char name[] = "XWAYLAND";
        // The length leaves out the terminating null: sizeof is 9, the name 8 characters.
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, uint16_t(sizeof name - 1), name), nullptr);
        const bool present = reply && reply->present;
        // xcb hands over replies allocated with malloc, and the caller frees them; free accepts
        // the null of a failed query.
        std::free(reply);
        if (present) {
            return true;
        }
    }
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Without the extension, output names such as XWAYLAND0 give an Xwayland server away.
    return std::any_of(screens.begin(), screens.end(), [](const QScreen *screen) {
        return screen->name().startsWith(QLatin1String("XWAYLAND"));
    });
}

std::optional<DockGeometry::Rect> QtDockScreen::visibleFrame() const {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return std::nullopt;
    }
    const QRect available = screen->availableGeometry();
    // On a screen 1080 high with a 40 pixel panel at the bottom, the top-down y of 0 and height of
    // 1040 become a bottom-up y of 40.
    return DockGeometry::toBottomUp(
        {double(available.x()), double(available.y()), double(available.width()), double(available.height())},
        primaryScreenHeight());
}

std::pair<double, double> QtDockScreen::pointerLocation() const {
    const QPoint pos = QCursor::pos();
    // A point is a rectangle without height.
    const DockGeometry::Rect up =
        DockGeometry::toBottomUp({double(pos.x()), double(pos.y()), 0, 0}, primaryScreenHeight());
    return {up.x, up.y};
}

// The primary screen's own changes, followed to whichever screen is primary now.
void QtDockScreen::watchPrimaryScreen() {
    QScreen *primary = QGuiApplication::primaryScreen();
    // No primary screen goes on to the disconnects even when m_watched is null too. A destroyed
    // screen clears the QPointer, so a new screen at the same address still counts as a change.
    if (primary == m_watched && primary) {
        return;
    }
    disconnect(m_geometryConnection);
    disconnect(m_availableConnection);
    m_watched = primary;
    if (!primary) {
        return;
    }
    m_geometryConnection =
        connect(primary, &QScreen::geometryChanged, this, [this] { Q_EMIT parametersChanged(); });
    m_availableConnection =
        connect(primary, &QScreen::availableGeometryChanged, this, [this] { Q_EMIT parametersChanged(); });
}

} // namespace dropvane
