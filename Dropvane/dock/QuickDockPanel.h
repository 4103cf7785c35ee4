#pragma once

#include "DockPanel.h"

#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>

class QObject;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QVariantAnimation;

namespace dropvane {

class Presence;

// The dock's real window: a frameless, transparent Qt Quick window that stays
// on top, never takes the focus and shows on every desktop. Frames come in
// y-up screen coordinates and are converted with the primary screen's height.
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
    explicit QuickDockPanel(const Stores &stores);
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
    quint64 pointerEventCount() const override;

    QQuickWindow *window() const { return m_window.get(); }
    // The dock's root view, when the stores were given and it loaded.
    QQuickItem *rootView() const;
    // The y-down window geometry for a y-up frame, edges rounded to whole pixels.
    static QRect topDownGeometry(const DockGeometry::Rect &frame);

private:
    void stopAnimation();
    void loadRootView(const Stores &stores);
    void applyX11State();
    void announceX11State();

    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<Presence> m_presence;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickItem> m_root;
    QPointer<QVariantAnimation> m_animation;
    DockGeometry::Rect m_frame;
};

} // namespace dropvane
