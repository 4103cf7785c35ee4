#include "DisplayPlatform.h"

#include <QtGlobal>

namespace dropvane::DisplayPlatform {

QByteArray preferred(const Environment &environment) {
    if (!environment.qpaPlatform.trimmed().isEmpty()) {
        return {};
    }
    const bool wayland = !environment.waylandDisplay.isEmpty() ||
                         environment.sessionType.trimmed().toLower() == QByteArrayLiteral("wayland");
    if (!wayland) {
        return {};
    }
    if (environment.x11Display.trimmed().isEmpty()) {
        return QByteArrayLiteral("wayland");
    }
    // Qt tries the entries in turn: xcb fails at once when the X display cannot be reached.
    return QByteArrayLiteral("xcb;wayland");
}

Environment current() {
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"),
            qgetenv("DISPLAY")};
}

Override::Override()
    : m_applied(preferred(current())) {
    if (!m_applied.isEmpty()) {
        qputenv("QT_QPA_PLATFORM", m_applied);
    }
}

Override::~Override() {
    restore();
}

void Override::restore() {
    if (m_restored) {
        return;
    }
    m_restored = true;
    if (!m_applied.isEmpty()) {
        // It was unset or empty before, or nothing would have been applied.
        qunsetenv("QT_QPA_PLATFORM");
    }
}

} // namespace dropvane::DisplayPlatform
