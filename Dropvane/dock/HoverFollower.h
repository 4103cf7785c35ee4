#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

class QQuickWindow;

namespace dropvane {

// Keeps the hover of a window's items on the pointer's real position when the
// window moves or resizes under a pointer that rests: the X server sends no
// motion then, and the items would go on believing the pointer stands where it
// stood in the old geometry (the dock widening under it, for one). Nothing runs
// while the geometry stands still.
class HoverFollower : public QObject {
    Q_OBJECT
public:
    explicit HoverFollower(QQuickWindow *window);

    // Tells the window's items where the pointer is now.
    void refresh();

private:
    QPointer<QQuickWindow> m_window;
    QTimer m_pending; // one refresh for the changes of one turn of the event loop
};

} // namespace dropvane
