#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>

class QWindow;

namespace dropvane {

// Which corners of a window are rounded.
struct RoundedCorners {
    bool topLeft = false;
    bool topRight = false;
    bool bottomLeft = false;
    bool bottomRight = false;
};

// The window's outline as rows of rectangles: the whole `size`, less what lies
// outside circles of `radius` in the rounded corners. A pixel belongs to the
// outline when its centre lies within the circle.
QList<QRect> roundedOutline(QSize size, int radius, RoundedCorners corners);

// Shapes its window to a rounded outline (X11 XShape, through QWindow::setMask)
// where no compositing manager runs: the transparent corners would show black
// there. Under a compositor, or off X11, the window keeps no mask and
// transparency does the work, except while only part of the window is to be
// seen (see setShownAreas): then the outline shapes it everywhere, so that the
// hidden part neither shows nor takes the pointer. A compositor that starts or
// stops while the window shows (KWin's Alt+Shift+F12, a full-screen game) is
// followed at once: the selection it owns is watched through XFixes.
class WindowMask : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(bool roundLeft READ roundLeft WRITE setRoundLeft NOTIFY shapeChanged)
    Q_PROPERTY(bool roundRight READ roundRight WRITE setRoundRight NOTIFY shapeChanged)
    Q_PROPERTY(bool isMasking READ isMasking NOTIFY isMaskingChanged)
public:
    explicit WindowMask(QQuickItem *parent = nullptr);
    ~WindowMask() override;

    int radius() const { return m_radius; }
    void setRadius(int radius);
    bool roundLeft() const { return m_roundLeft; }
    void setRoundLeft(bool round);
    bool roundRight() const { return m_roundRight; }
    void setRoundRight(bool round);
    // Whether the window is shaped now (no compositing manager).
    bool isMasking() const { return m_masking; }

    // Whether a compositing manager runs on the X11 screen of `window`; true
    // off X11, where the display server composites.
    static bool compositingManagerRuns(QWindow *window);

    // The parts of the window that show, in window coordinates, each with its
    // own rounded outline; none: all of the window. With `shapeAlways` the
    // window is shaped to them even under a compositing manager.
    void setShownAreas(const QList<QRect> &areas, bool shapeAlways);

Q_SIGNALS:
    void shapeChanged();
    void isMaskingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    // The X11 selection a compositing manager owns on the screen of `window`;
    // none (0) off X11. Whether it has an owner; true off X11.
    static uint32_t compositorSelection(QWindow *window);
    static bool selectionOwned(uint32_t selection);

    class OwnerWatch;

    void watch(QWindow *window);
    void watchOwner();
    void applyMask();

    QPointer<QWindow> m_window;
    uint32_t m_selection = 0;
    int m_radius = 0;
    bool m_roundLeft = true;
    bool m_roundRight = true;
    bool m_masking = false;
    QList<QRect> m_areas;
    bool m_shapeAlways = false;
    std::unique_ptr<OwnerWatch> m_ownerWatch;
};

} // namespace dropvane
