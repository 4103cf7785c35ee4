/*
 * Decides when a popover without focus closes, and routes the keys that reach it. Presses and
 * active-window changes come in through the two invokable slots, while the event filter on the
 * popover's window sees the pointer and the keys. Both ways end in the dismissed signal; nothing
 * here hides the window or clears the active flag, which is left to whoever listens.
 */
#include "PopoverWatch.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QQuickWindow>

namespace dropvane {

PopoverWatch::~PopoverWatch() {
    grabKeys(false);
}

void PopoverWatch::setWindow(QWindow *window) {
    if (m_window == window)
        return;
    // Released while m_window is still the old window, since grabKeys acts on whichever window is
    // set.
    grabKeys(false);
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

void PopoverWatch::setAnchor(QQuickItem *anchor) {
    if (m_anchor == anchor)
        return;
    m_anchor = anchor;
    Q_EMIT anchorChanged();
}

void PopoverWatch::setActive(bool active) {
    if (m_active == active)
        return;
    // Turning active on grabs nothing by itself; the next Enter event does.
    m_active = active;
    if (!m_active)
        grabKeys(false);
    Q_EMIT activeChanged();
}

bool PopoverWatch::dismissesAt(QPoint global) const {
    if (!m_active)
        return false;
    if (m_window && m_window->isVisible() && m_window->geometry().contains(global))
        return false;
    if (m_anchor && m_anchor->window()) {
        const QRectF anchor(m_anchor->mapToGlobal(QPointF(0, 0)), m_anchor->size());
        if (anchor.contains(global))
            return false;
    }
    return true;
}

void PopoverWatch::mouseDownAnywhere() {
    if (m_active && dismissesAt(QCursor::pos()))
        Q_EMIT dismissed();
}

void PopoverWatch::activeWindowChanged(quint64 window) {
    if (!m_active)
        return;
    // A window manager may hand the popover or the dock the focus it never takes.
    const auto ours = [window](const QWindow *own) { return own && window != 0 && own->winId() == window; };
    // A window of 0 matches neither, so it dismisses.
    if (ours(m_window) || (m_anchor && ours(m_anchor->window())))
        return;
    Q_EMIT dismissed();
}

bool PopoverWatch::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Enter:
        grabKeys(m_active);
        break;
    case QEvent::Leave:
    case QEvent::Hide:
        grabKeys(false);
        break;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!m_active)
            break;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            Q_EMIT dismissed();
            return true;
        }
        // Key releases take this path too, Escape's included. With the anchor hidden or disabled,
        // the key goes on to the popover's own window.
        if (m_anchor && m_anchor->isVisible() && m_anchor->isEnabled()) {
            event->accept();
            QCoreApplication::sendEvent(m_anchor, event);
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}

void PopoverWatch::grabKeys(bool grab) {
    if (m_keysGrabbed == grab || !m_window)
        return;
    const bool done = m_window->setKeyboardGrabEnabled(grab);
    // A refused grab leaves the flag false, so the next Enter tries again.
    m_keysGrabbed = grab && done;
}

} // namespace dropvane
