/*
 * A change in the window's position or size restarts a zero-interval single-shot timer, whose
 * timeout runs refresh. That compares the cursor with the window's rectangle and sends the window
 * a synthetic mouse move or a leave, so the items update through their usual event path.
 */
#include "HoverFollower.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQuickWindow>

namespace dropvane {

HoverFollower::HoverFollower(QQuickWindow *window)
    : QObject(window)
    , m_window(window) {
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &HoverFollower::refresh);
    for (auto changed :
         {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
        connect(window, changed, &m_pending, qOverload<>(&QTimer::start));
}

void HoverFollower::refresh() {
    // A held button belongs to a gesture (the tab being dragged), which follows
    // the real motion already.
    if (!m_window || !m_window->isVisible() || QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const QPoint global = QCursor::pos(m_window->screen());
    const QPointF local = m_window->mapFromGlobal(QPointF(global));
    // QRectF counts its edges as inside: in a window 200 wide, local x 200 still sends a move and
    // 201 a leave.
    if (QRectF(QPointF(0, 0), QSizeF(m_window->size())).contains(local)) {
        QMouseEvent move(QEvent::MouseMove, local, local, QPointF(global), Qt::NoButton, Qt::NoButton,
                         QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(m_window, &move);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_window, &leave);
    }
}

} // namespace dropvane
