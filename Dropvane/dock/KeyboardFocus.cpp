/*
 * Switches a window's WindowDoesNotAcceptFocus flag, with m_taken recording whether the keyboard
 * is on loan. Joining a scene connects the item to that window's signals: focus on a tab-focusable
 * item leads to take, and activation passing to another of the application's windows leads to
 * giveBack. The X focus holder is stored before activation is requested, so that giveBack can
 * restore it.
 */
#include "KeyboardFocus.h"

#include <QGuiApplication>
#include <QQuickWindow>

#include <xcb/xcb.h>

namespace dropvane {

namespace {
xcb_connection_t *x11Connection() {
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        return x11->connection();
    return nullptr;
}
} // namespace

KeyboardFocus::KeyboardFocus(QQuickItem *parent)
    : QQuickItem(parent) {}

KeyboardFocus::~KeyboardFocus() {
    giveBack();
}

void KeyboardFocus::itemChange(ItemChange change, const ItemChangeData &data) {
    QQuickItem::itemChange(change, data);
    // On leaving a scene data.window is null, and attach then only gives back and disconnects.
    if (change == ItemSceneChange)
        attach(data.window);
}

void KeyboardFocus::attach(QQuickWindow *window) {
    if (m_window == window)
        return;
    // Must come before m_window changes, because giveBack works on the old window.
    giveBack();
    disconnect(m_focusItem);
    disconnect(m_active);
    m_window = window;
    if (!m_window)
        return;
    m_focusItem = connect(m_window, &QQuickWindow::activeFocusItemChanged, this,
                          &KeyboardFocus::activeFocusItemChanged);
    m_active = connect(m_window, &QWindow::activeChanged, this, &KeyboardFocus::activeChanged);
}

// A control got the focus inside a window that has no keyboard: only an
// assistive technology moves it there (nothing in the views sets it), on the
// user's request.
void KeyboardFocus::activeFocusItemChanged() {
    if (!m_window || m_taken)
        return;
    QQuickItem *item = m_window->activeFocusItem();
    if (item && item != m_window->contentItem() && item->activeFocusOnTab())
        take();
}

void KeyboardFocus::activeChanged() {
    // Another window took the keyboard: the dock refuses it again.
    if (m_window && m_taken && !m_window->isActive() && QGuiApplication::focusWindow() != nullptr)
        giveBack();
}

void KeyboardFocus::take() {
    if (!m_window || m_taken)
        return;
    if (xcb_connection_t *c = x11Connection()) {
        // Asked before requestActivate; afterwards the answer could be the dock's own window.
        xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        m_previousFocus = reply ? reply->focus : 0;
        free(reply);
    }
    setTaken(true);
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    m_window->requestActivate();
}

void KeyboardFocus::giveBack() {
    if (!m_taken)
        return;
    // Cleared first, so that an activeChanged caused by the steps below doesn't enter giveBack
    // again.
    setTaken(false);
    if (!m_window)
        return;
    // Read before the flag changes. If the window isn't active, the focus is left alone, since
    // setting it would take the keyboard from whichever window has it now.
    const bool hadKeyboard = m_window->isActive();
    m_window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    if (QQuickItem *item = m_window->activeFocusItem(); item && item != m_window->contentItem())
        item->setFocus(false);
    xcb_connection_t *c = x11Connection();
    if (hadKeyboard && c) {
        // Back where it was, or to whatever window is under the pointer.
        const xcb_window_t to = m_previousFocus > xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT)
                                    ? m_previousFocus
                                    : xcb_window_t(XCB_INPUT_FOCUS_POINTER_ROOT);
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, to, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    m_previousFocus = 0;
}

void KeyboardFocus::setTaken(bool taken) {
    if (m_taken == taken)
        return;
    m_taken = taken;
    Q_EMIT takenChanged();
}

} // namespace dropvane
