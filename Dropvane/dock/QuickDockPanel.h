#pragma once

#include "DockPanel.h"
#include "platform/Clock.h"

#include <QList>
#include <QMetaObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QVariantAnimation;

namespace dropvane {

class HoverFollower;
class Presence;
class ReportedGeometry;
class WindowMask;

// The dock's real window: a frameless, transparent Qt Quick window that stays
// on top, never takes the focus and shows on every desktop. Frames come in
// y-up screen coordinates and are converted with the primary screen's height.
//
// A frame that grows or shrinks against the same screen edge is animated as a
// reveal, not as a resize: the window takes the room of both frames once, the
// views are laid out once at the larger frame and stay put on the screen, and
// only the part that shows (the window's shape, and frame()) moves. A resize on
// every step would have the views laid out anew and the X server show old
// pixels shifted until the next picture. Other moves animate the geometry.
class QuickDockPanel final : public DockPanel {
public:
    // What the views show: the dock's root view is given all three. Without
    // them the window stays empty (tests of the window alone).
    struct Stores {
        QObject *dock = nullptr;
        QObject *queue = nullptr;
        QObject *session = nullptr;
    };

    QuickDockPanel();
    // Hover and the pointer's presence expire by `clock` where positions may be stale.
    explicit QuickDockPanel(const Stores &stores, Clock &clock = SystemClock::shared());
    ~QuickDockPanel() override;

    DockGeometry::Rect frame() const override;
    void setFrame(const DockGeometry::Rect &frame) override;
    void animateFrame(const DockGeometry::Rect &frame, Milliseconds duration,
                      std::function<void()> completion) override;
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override;
    bool hasDragInside() const override;
    bool containsPointer(double x, double y) const override;
    void setOfferedForDrops(bool offered) override;
    // Found out from the display at creation (Xwayland); tests set it.
    void setPositionsMayBeStale(bool stale);
    // After the window's first frame, or at once when it shows nothing; a
    // frame that never comes holds nothing up for more than `drawnAtMost`.
    void whenDrawn(std::function<void()> done) override;
    static constexpr Milliseconds drawnAtMost{2'000};
    void lendFocusForDrag(std::function<void()> focused) override;
    void endFocusLoan() override;

    QQuickWindow *window() const { return m_window.get(); }
    // The dock's root view, when the stores were given and it loaded.
    QQuickItem *rootView() const;
    // The y-down window geometry for a y-up frame, edges rounded to whole pixels.
    static QRect topDownGeometry(const DockGeometry::Rect &frame);

private:
    void stopAnimation();
    void revealFrame(const DockGeometry::Rect &frame, const QRect &shown, const QRect &layout,
                     Milliseconds duration, std::function<void()> completion);
    void slideFrame(const DockGeometry::Rect &frame, Milliseconds duration, std::function<void()> completion);
    // Runs `step` for each value between the two rects, then `settle` and
    // the completion, unless another animation replaces it first.
    void animate(const QRect &from, const QRect &to, Milliseconds duration,
                 std::function<void(const QRect &)> step, std::function<void()> settle,
                 std::function<void()> completion);
    void endReveal();
    // Puts the window at `geometry` (y-down) while what it shows of the screen
    // stays where it is: the pixels stay (static bit gravity) and the shape
    // covers the shown part before and after the move.
    void moveWindow(const QRect &geometry);
    // The views at the layout frame, the window's shape at the shown one.
    void placeViews();
    // What a reveal shows of the views (y-down, screen coordinates).
    QRect shownPart() const;
    // The shape that shows `shownPart()` with the window's top left corner at
    // each of `origins` (y-down, screen coordinates), and at where the window
    // system last reported the window: until the window manager has carried
    // out a move, the window still stands there.
    QList<QRect> shownAreas(QList<QPoint> origins) const;
    void loadRootView(const Stores &stores);
    // The views under a drag change with the frame (the tab gives way to the
    // dropper): the drag is handed to the new ones, which would otherwise
    // never see it enter and let its drop fall through.
    void redeliverDragLater();
    void handOverDrag(const QPointF &at, Qt::DropActions actions, const QMimeData *data,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    void applyX11State();
    void announceX11State();

    Clock &m_clock;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<Presence> m_presence;
    HoverFollower *m_hover = nullptr; // the window's child
    bool m_offeredForDrops = false;
    std::unique_ptr<ReportedGeometry> m_reported;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_root;
    QPointer<QVariantAnimation> m_animation;
    QPointer<WindowMask> m_mask;
    DockGeometry::Rect m_frame;
    // While a reveal runs (y-down, screen coordinates): the part of the screen
    // the dock shows, and where its views are laid out.
    std::optional<QRect> m_shown;
    std::optional<QRect> m_layout;
    // While the focus is lent for a drag: the window's activation watch, and
    // whether the loan made the window accept the focus (it may already have).
    QMetaObject::Connection m_focusLoan;
    bool m_loanOpenedFocus = false;
};

} // namespace dropvane
