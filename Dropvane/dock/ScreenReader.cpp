/*
 * Relays Qt's accessibility activation as a change signal, and sends focus events by hand for
 * items that do not hold the window's focus.
 */
#include "ScreenReader.h"

#include <QQuickItem>

namespace dropvane {

ScreenReader::ScreenReader(QObject *parent)
    : QObject(parent)
    , m_active(QAccessible::isActive()) {
    QAccessible::installActivationObserver(this);
}

ScreenReader::~ScreenReader() {
    QAccessible::removeActivationObserver(this);
}

void ScreenReader::accessibilityActiveChanged(bool active) {
    if (m_active == active) {
        return;
    }
    m_active = active;
    Q_EMIT isActiveChanged();
}

void ScreenReader::focusMovedTo(QQuickItem *item) {
    if (!item || !QAccessible::isActive()) {
        return;
    }
    QAccessibleEvent focus(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    // The flags name the states that changed; the event does not carry their new values.
    QAccessible::State changed;
    changed.focused = true;
    changed.selected = true;
    QAccessibleStateChangeEvent state(item, changed);
    QAccessible::updateAccessibility(&state);
}

} // namespace dropvane
