#pragma once

#include "DockPanel.h"
#include "platform/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWindow>

class QQuickWindow;

namespace dropvane {

// Keeps what a window's items believe of the pointer true to what the window
// really saw.
//
// Hover stays on the pointer's real position when the window moves or resizes
// under a pointer that rests: the X server sends no motion then, and the items
// would go on believing the pointer stands where it stood in the old geometry
// (the dock widening under it, for one). Nothing runs while the geometry
// stands still.
//
// Where positions may be stale (Xwayland), only the pointer's real moves hover
// anything: the pointer may long have gone to a native Wayland window, leaving
// X11 its last position and the window no leave event. The window's items are
// told the pointer left when the window changes under it, and when the pointer
// the window saw last has rested for PointerPresence::freshFor; an enter
// event, which the X server also sends when the window changes under the
// position it kept, is not passed on.
class HoverFollower : public QObject {
    Q_OBJECT
public:
    HoverFollower(QQuickWindow *window, Clock &clock);

    // What the window's own pointer events (not this class's) tell.
    const PointerPresence &presence() const { return m_presence; }
    void setPositionsMayBeStale(bool stale);

    // Tells the window's items where the pointer is now, or that it left.
    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchExpiry();
    void tellLeft();

    QPointer<QWindow> m_window;
    Clock &m_clock;
    PointerPresence m_presence;
    QTimer m_pending; // one refresh for the changes of one turn of the event loop
    TimerHandle m_expiry;
};

} // namespace dropvane
