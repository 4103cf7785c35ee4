#pragma once

#include "DockGeometry.h"
#include "platform/Clock.h"

#include <QObject>

#include <functional>
#include <optional>

namespace dropvane {

// What a window knows of the pointer from the pointer events it got itself.
// Where positions may be stale (Xwayland: no leave event need come when the
// pointer goes on to a native Wayland window, and X11 keeps its last
// position), the pointer counts as on the window only for `freshFor` after the
// window last saw it.
class PointerPresence {
public:
    // The collapse's re-check interval: a pointer moving on the window holds
    // it. Well short of the 3 s a drag's end (or the 4 s a drop) arms it for,
    // so a pointer last seen at the drop holds nothing by then; longer than a
    // tooltip's delay.
    static constexpr Milliseconds freshFor{2000};

    bool positionsMayBeStale() const { return m_mayBeStale; }
    void setPositionsMayBeStale(bool stale) { m_mayBeStale = stale; }

    // The window got a pointer event at `now`: the pointer entered or moved on it.
    void seen(Milliseconds now) {
        m_inside = true;
        m_lastSeen = now;
    }
    // The pointer left the window.
    void left() { m_inside = false; }
    bool isOn(Milliseconds now) const { return m_inside && (!m_mayBeStale || now - m_lastSeen < freshFor); }
    // When a pointer on the window stops counting as on it without an event
    // telling; none while nothing can expire.
    std::optional<Milliseconds> expiry() const {
        if (!m_inside || !m_mayBeStale) {
            return std::nullopt;
        }
        return m_lastSeen + freshFor;
    }

private:
    bool m_mayBeStale = false;
    bool m_inside = false;
    Milliseconds m_lastSeen{0};
};

// The dock's window, in y-up screen coordinates.
class DockPanel {
public:
    virtual ~DockPanel();
    virtual DockGeometry::Rect frame() const = 0;
    virtual void setFrame(const DockGeometry::Rect &frame) = 0;
    // Moves the frame over `duration` with an ease-in-ease-out curve, then runs `completion`.
    virtual void animateFrame(const DockGeometry::Rect &frame, Milliseconds duration,
                              std::function<void()> completion) = 0;
    // Brings the window to the front without activating the application.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    virtual bool isVisible() const = 0;
    // Whether a drag is over the window right now (entered and not yet left or dropped).
    virtual bool hasDragInside() const { return false; }
    // Whether the pointer at (x, y) (y-up) rests on the window. The window
    // knows better than the position: under Xwayland the X11 pointer stays where
    // it last was while the pointer is over a native Wayland window, so only
    // the window's own pointer events count (see PointerPresence).
    virtual bool containsPointer(double x, double y) const { return frame().contains(x, y); }
    // Runs `done` once the window has been drawn on the screen (at once here).
    virtual void whenDrawn(std::function<void()> done) { done(); }
    // For one drag whose data only the window with the focus is given (KWin's
    // bridge from Wayland to X11): the window accepts the focus that KWin hands
    // to the window under a drag, and `focused` runs each time it gets it.
    virtual void lendFocusForDrag(std::function<void()> focused) { (void)focused; }
    // Refuses the focus again, and gives the keyboard back if it has it.
    virtual void endFocusLoan() {}
    // While a file drag goes on: the window is one the window manager may hand
    // a drop to (mutter hands an X11 drag's drop only to a window that could
    // take the focus), without taking the focus.
    virtual void setOfferedForDrops(bool offered) { (void)offered; }
};

// The main screen as the dock sees it.
class DockScreen : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DockScreen() override;
    // The first screen's visible frame (y-up); none without a screen.
    virtual std::optional<DockGeometry::Rect> visibleFrame() const = 0;
    // The pointer's position (y-up).
    virtual std::pair<double, double> pointerLocation() const = 0;

Q_SIGNALS:
    void parametersChanged();
};

class FakeDockPanel final : public DockPanel {
public:
    explicit FakeDockPanel(Clock &clock)
        : m_clock(clock) {}
    DockGeometry::Rect frame() const override { return m_frame; }
    // Like the real window, a new frame or animation replaces a running
    // animation, whose completion then never runs.
    void setFrame(const DockGeometry::Rect &frame) override {
        stopAnimation();
        m_frame = frame;
        ++setCount;
    }
    void animateFrame(const DockGeometry::Rect &frame, Milliseconds duration,
                      std::function<void()> completion) override {
        stopAnimation();
        ++animationCount;
        lastDuration = duration;
        animating = true;
        m_animation = m_clock.singleShot(duration, [this, frame, completion = std::move(completion)] {
            m_frame = frame;
            animating = false;
            if (completion) {
                completion();
            }
        });
    }
    void orderFront() override { m_visible = true; }
    void orderOut() override { m_visible = false; }
    bool isVisible() const override { return m_visible; }
    bool hasDragInside() const override { return dragInside; }
    // With stale positions the pointer counts only as `presence` has it; else
    // the position alone tells, as on an X11 display.
    bool containsPointer(double x, double y) const override {
        return frame().contains(x, y) && (!presence.positionsMayBeStale() || presence.isOn(m_clock.now()));
    }
    // The window saw the pointer enter or move on it, now.
    void pointerSeen() { presence.seen(m_clock.now()); }
    void lendFocusForDrag(std::function<void()> focused) override {
        lendsFocus = true;
        ++focusLoans;
        onFocused = std::move(focused);
    }
    void endFocusLoan() override {
        lendsFocus = false;
        onFocused = nullptr;
    }
    void setOfferedForDrops(bool offered) override { offeredForDrops = offered; }
    // What KWin does when a drag enters a window that accepts the focus.
    void giveFocus() {
        if (lendsFocus && onFocused) {
            onFocused();
        }
    }

    bool dragInside = false;
    PointerPresence presence;
    bool lendsFocus = false;
    bool offeredForDrops = false;
    int focusLoans = 0;
    std::function<void()> onFocused;
    int setCount = 0;
    int animationCount = 0;
    bool animating = false;
    Milliseconds lastDuration{0};

private:
    void stopAnimation() {
        m_animation.cancel();
        animating = false;
    }

    Clock &m_clock;
    TimerHandle m_animation;
    DockGeometry::Rect m_frame;
    bool m_visible = false;
};

class FakeDockScreen final : public DockScreen {
    Q_OBJECT
public:
    using DockScreen::DockScreen;
    std::optional<DockGeometry::Rect> visibleFrame() const override { return visible; }
    std::pair<double, double> pointerLocation() const override { return pointer; }
    void change() { Q_EMIT parametersChanged(); }

    std::optional<DockGeometry::Rect> visible = DockGeometry::Rect{0, 0, 1440, 875};
    std::pair<double, double> pointer{700, 400};
};

} // namespace dropvane
