#pragma once

// A dock controller over in-memory doubles in virtual time: a session and queue
// whose service takes uploads, a drag monitor, a screen and the panel the
// controller creates. Its init slot sets each test up; QtTest runs it for the
// test classes built on it.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "dock/DockPanelController.h"
#include "platform/GlobalDragMonitor.h"

#include <QObject>

#include <functional>
#include <memory>

Q_DECLARE_METATYPE(std::function<void(dropvane::UserDefaults &)>)

namespace dropvane::test {

inline const DockGeometry::Rect screen{0, 0, 1440, 875}; // y-up visible frame

class DockPanelControllerFixture : public QObject {
    Q_OBJECT

protected:
    using Mode = DockPanelController::Mode;
    using Rect = DockGeometry::Rect;

    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<FakeDockScreen> m_screen;
    FakeDockPanel *m_panel = nullptr;

    std::unique_ptr<DockPanelController> makeController(bool signedIn = true) {
        m_app->start(signedIn);
        return std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                auto panel = std::make_unique<FakeDockPanel>(*m_app->clock);
                m_panel = panel.get();
                return panel;
            }});
    }
    std::unique_ptr<DockPanelController> shownController(bool signedIn = true) {
        auto dock = makeController(signedIn);
        dock->show();
        return dock;
    }
    Rect frame(const DockPanelController &dock, Mode mode) const { return dock.frameFor(mode); }

private Q_SLOTS:
    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        FakeAnswer uploaded = FakeAnswer::json(
            201, R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
                 R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})");
        m_app->network->answer("POST", "/api/v1/uploads", uploaded);
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<FakeDockScreen>();
        m_screen->visible = screen;
        m_panel = nullptr;
    }
    void cleanup() { m_app.reset(); }
};

} // namespace dropvane::test
