#pragma once

#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// Lends the keyboard to the dock's window while the user asks for it, and only
// then. The window normally refuses the focus (typing elsewhere must never
// reach it); when the user moves a screen reader's focus to one of its
// controls, `take` lets it accept the focus and activates it. `giveBack` (and
// any other window taking the focus) makes it refuse the focus again; on X11
// the keyboard returns to the window that had it before.
class KeyboardFocus : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool taken READ isTaken NOTIFY takenChanged)
public:
    explicit KeyboardFocus(QQuickItem *parent = nullptr);
    ~KeyboardFocus() override;

    bool isTaken() const { return m_taken; }
    Q_INVOKABLE void take();
    Q_INVOKABLE void giveBack();

Q_SIGNALS:
    void takenChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void attach(QQuickWindow *window);
    void activeFocusItemChanged();
    void activeChanged();
    void setTaken(bool taken);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusItem;
    QMetaObject::Connection m_active;
    quint32 m_previousFocus = 0; // the X window that had the keyboard; 0 unknown
    bool m_taken = false;
};

} // namespace dropvane
