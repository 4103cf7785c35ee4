#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace dropvane {

// Closes a popover that never takes the focus: a press anywhere outside it and
// outside its anchor (which toggles it itself) dismisses it, so does the focus
// going to another window (under Xwayland all that shows of a click in a
// native Wayland window), and so does Escape while the pointer is over it. The
// keyboard is grabbed only for that time, so the application the user types in
// never loses its keys otherwise.
// Every other key that reaches the popover is the anchor's to handle: the
// popover has no focus of its own, and since Qt 6.8 an open popup window is
// handed the keys of the window that has the keyboard.
class PopoverWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QQuickItem *anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
public:
    using QObject::QObject;
    ~PopoverWatch() override;

    QWindow *window() const { return m_window; }
    void setWindow(QWindow *window);
    QQuickItem *anchor() const { return m_anchor; }
    void setAnchor(QQuickItem *anchor);
    bool isActive() const { return m_active; }
    void setActive(bool active);

    // A mouse button went down somewhere on the desktop; the pointer says where.
    Q_INVOKABLE void mouseDownAnywhere();
    // The desktop's active window changed to `window` (0: one X11 cannot name).
    Q_INVOKABLE void activeWindowChanged(quint64 window);
    // Whether a press at `global` (device-independent pixels) dismisses the popover.
    bool dismissesAt(QPoint global) const;

Q_SIGNALS:
    void windowChanged();
    void anchorChanged();
    void activeChanged();
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void grabKeys(bool grab);

    QPointer<QWindow> m_window;
    QPointer<QQuickItem> m_anchor;
    bool m_active = false;
    bool m_keysGrabbed = false;
};

} // namespace dropvane
