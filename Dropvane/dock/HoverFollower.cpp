#include "HoverFollower.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

#include <algorithm>

namespace dropvane {

HoverFollower::HoverFollower(QQuickWindow *window, Clock &clock)
    : QObject(window)
    , m_window(window)
    , m_clock(clock) {
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &HoverFollower::refresh);
    for (auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, changed, &m_pending, qOverload<>(&QTimer::start));
    window->installEventFilter(this);
}

void HoverFollower::setPositionsMayBeStale(bool stale) {
    m_presence.setPositionsMayBeStale(stale);
    watchExpiry();
}

bool HoverFollower::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        // With stale positions an enter also comes when the window changes
        // under a pointer long gone (the X server's crossing at the position it
        // kept): it tells nothing and hovers nothing. A pointer that really
        // comes moves, and hovers with its first move.
        if (m_presence.positionsMayBeStale())
            return true;
        [[fallthrough]];
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        // Only the display's own events: the moves sent by refresh() say what
        // this class believes, not what the window saw.
        if (event->spontaneous()) {
            m_presence.seen(m_clock.now());
            watchExpiry();
        }
        break;
    case QEvent::Leave:
        m_presence.left();
        break;
    default:
        break;
    }
    return false;
}

void HoverFollower::watchExpiry() {
    if (m_expiry.isActive())
        return;
    const std::optional<Milliseconds> expiry = m_presence.expiry();
    if (!expiry)
        return;
    // One timer at a time: when it fires early (the pointer moved on since), it waits for the rest.
    QPointer<HoverFollower> self(this);
    m_expiry = m_clock.singleShot(std::max(*expiry - m_clock.now(), Milliseconds(0)), [self] {
        if (!self)
            return;
        self->m_expiry = {};
        if (self->m_presence.isOn(self->m_clock.now())) {
            self->watchExpiry();
            return;
        }
        if (self->m_presence.expiry())
            self->tellLeft();
    });
}

void HoverFollower::tellLeft() {
    if (!m_window)
        return;
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(m_window, &leave);
}

void HoverFollower::refresh() {
    // A held button belongs to a gesture (the tab being dragged), which follows
    // the real motion already.
    if (!m_window || !m_window->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    if (m_presence.positionsMayBeStale()) {
        // The position X11 keeps may be one the pointer has long left: hover
        // comes back with the pointer's next real move.
        tellLeft();
        return;
    }
    const QPoint global = QCursor::pos(m_window->screen());
    const QPointF local = m_window->mapFromGlobal(QPointF(global));
    if (QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(local)) {
        QMouseEvent move(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton, Qt::NoButton,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(m_window, &move);
    } else {
        tellLeft();
    }
}

} // namespace dropvane
