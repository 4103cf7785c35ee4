#pragma once

#include <QAccessible>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace dropvane {

// What the views need of assistive technologies beyond the Accessible
// attached properties: whether one listens (the rows then all exist, so
// that a screen reader reaches every one), and a focus event for an item
// the keyboard is on without having the window's focus (the account menu's
// rows: the popover never takes the focus).
class ScreenReader : public QObject, private QAccessible::ActivationObserver {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
public:
    explicit ScreenReader(QObject *parent = nullptr);
    ~ScreenReader() override;

    bool isActive() const { return m_active; }
    // Tells assistive technologies that `item` has the focus now.
    Q_INVOKABLE void focusMovedTo(QQuickItem *item);

Q_SIGNALS:
    void isActiveChanged();

private:
    void accessibilityActiveChanged(bool active) override;

    bool m_active = false;
};

} // namespace dropvane
