// The dock's real Qt Quick window on a private X server: its geometry in each
// mode as the X server reports it, and the desktop state it asks of a window
// manager. No window manager runs there, so the state is checked as set, not
// as acted on.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "X11Tools.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/GlobalDragMonitor.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;
using Rect = DockGeometry::Rect;

namespace {

// No window manager sets WM_STATE here; the server's own map state tells shown from hidden.
QString mapState(WId window) {
    const QString info =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Map State:\\s+(\\w+)")).match(info);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString properties(WId window) {
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window)});
}

QString propertyLine(const QString &all, const QString &name) {
    for (const QString &line : all.split(QLatin1Char('\n'))) {
        if (line.startsWith(name + QLatin1Char('('))) {
            return line;
        }
    }
    return {};
}

} // namespace

class TestDockWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<QtDockScreen> m_screen;
    QuickDockPanel *m_panel = nullptr;
    DockPanelController *m_dock = nullptr;

    std::unique_ptr<DockPanelController> makeController(bool signedIn = false) {
        m_app->start(signedIn);
        // The panel is made by show(), once the controller exists; it shows the real views.
        auto dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                auto panel = std::make_unique<QuickDockPanel>(
                    QuickDockPanel::Stores{m_dock, m_app->queue.get(), m_app->session.get()});
                m_panel = panel.get();
                return panel;
            }});
        m_dock = dock.get();
        return dock;
    }

    // The window stands where the controller's frame for `mode` says, on the server too.
    static bool standsAt(const DockPanelController &dock, Mode mode, WId window) {
        return serverGeometry(window) == QuickDockPanel::topDownGeometry(dock.frameFor(mode));
    }

    static QString describe(const DockPanelController &dock, Mode mode, WId window) {
        QString text;
        QDebug(&text) << "server" << serverGeometry(window) << "expected"
                      << QuickDockPanel::topDownGeometry(dock.frameFor(mode));
        return text;
    }

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QVERIFY(QGuiApplication::primaryScreen());
    }

    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<QtDockScreen>();
        m_panel = nullptr;
    }
    void cleanup() { m_app.reset(); }

    void screenIsYUp() {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const auto visible = m_screen->visibleFrame();
        QVERIFY(visible);
        // Without a window manager there is no work area: all of the screen is visible.
        QCOMPARE(*visible,
                 (Rect{0, 0, double(screen->geometry().width()), double(screen->geometry().height())}));
        QCOMPARE(QtDockScreen::primaryScreenHeight(), double(screen->geometry().height()));
    }

    void windowFollowsModes() {
        auto dock = makeController();
        QVERIFY(!m_panel);
        dock->show();
        QVERIFY(m_panel);
        QQuickWindow *window = m_panel->window();
        const WId id = window->winId();
        QVERIFY(m_panel->isVisible());
        QTRY_VERIFY(window->isExposed());
        QCOMPARE(dock->mode(), Mode::tab);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::tab, id), qPrintable(describe(*dock, Mode::tab, id)),
                                  5000);
        QCOMPARE(m_panel->frame(), dock->frameFor(Mode::tab));
        checkDesktopState(id);
        qInfo("after show:\n%s", qPrintable(properties(id)));

        // Tab to dropper: the dropper is revealed over the real animation, in a
        // window that takes the room of both frames at once.
        QElapsedTimer animation;
        animation.start();
        dock->setMode(Mode::dropper);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(m_panel->frame() != dock->frameFor(Mode::dropper));
        const QRect room = serverGeometry(id);
        QVERIFY2(room.contains(QuickDockPanel::topDownGeometry(dock->frameFor(Mode::tab))) &&
                     room.contains(QuickDockPanel::topDownGeometry(dock->frameFor(Mode::dropper))),
                 qPrintable(describe(*dock, Mode::dropper, id)));
        QTRY_VERIFY2_WITH_TIMEOUT(m_panel->frame() == dock->frameFor(Mode::dropper) &&
                                      standsAt(*dock, Mode::dropper, id),
                                  qPrintable(describe(*dock, Mode::dropper, id)), 5000);
        QVERIFY2(animation.elapsed() >= 200, qPrintable(QString::number(animation.elapsed())));
        QCOMPARE(m_panel->frame(), dock->frameFor(Mode::dropper));
        checkDesktopState(id);

        // Once, a picture of the dropper for whoever looks at the window.
        QVERIFY(m_panel->rootView());
        // The top padding, at the screen edge: the dock gradient, between its two colours
        // (once the content that follows the window's width has settled).
        const auto gradientAtEdge = [](const QColor &edge) {
            return edge.red() >= 22 && edge.red() <= 82 && edge.green() >= 90 && edge.green() <= 184 &&
                   edge.blue() >= 152 && edge.blue() <= 160 && edge.alpha() == 255;
        };
        QImage picture;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (picture = window->grabWindow(), gradientAtEdge(picture.pixelColor(picture.width() - 2, 4))),
            qPrintable(picture.pixelColor(picture.width() - 2, 4).name(QColor::HexArgb)), 3000);
        QCOMPARE(picture.size(), window->size() * window->devicePixelRatio());
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/dockwindow-dropper.png");
        QVERIFY(picture.save(path));
        qInfo("dropper screenshot: %s", qPrintable(path));

        // Dropper to full: the window jumps at once.
        dock->setMode(Mode::full);
        QCOMPARE(dock->mode(), Mode::full);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::full, id),
                                  qPrintable(describe(*dock, Mode::full, id)), 5000);
        checkDesktopState(id);

        // Full to dropper: the content goes first, the window follows after the controller's delay.
        dock->setMode(Mode::dropper);
        QCOMPARE(dock->mode(), Mode::dropper);
        QTest::qWait(50);
        QVERIFY(standsAt(*dock, Mode::full, id));
        m_app->clock->advance(DockPanelController::deferredFrameDelay);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::dropper, id),
                                  qPrintable(describe(*dock, Mode::dropper, id)), 5000);
        checkDesktopState(id);

        // Dropper to tab: the window narrows, and only then is the mode the tab.
        dock->setMode(Mode::tab);
        QCOMPARE(dock->mode(), Mode::dropper);
        QTRY_COMPARE_WITH_TIMEOUT(dock->mode(), Mode::tab, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::tab, id), qPrintable(describe(*dock, Mode::tab, id)),
                                  5000);
        QCOMPARE(m_panel->frame(), dock->frameFor(Mode::tab));
        QVERIFY(m_panel->isVisible());
        checkDesktopState(id);
    }

    // A newer animation replaces the running one, whose completion never runs.
    void replacedAnimationDropsItsCompletion() {
        auto dock = makeController();
        dock->show();
        const Rect tab = dock->frameFor(Mode::tab);
        const Rect dropper = dock->frameFor(Mode::dropper);
        int first = 0;
        int second = 0;
        m_panel->animateFrame(dropper, 220ms, [&first] { ++first; });
        QTest::qWait(60);
        m_panel->animateFrame(tab, 120ms, [&second] { ++second; });
        QTRY_COMPARE_WITH_TIMEOUT(second, 1, 5000);
        QTest::qWait(300);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
        QCOMPARE(m_panel->frame(), tab);
        QTRY_VERIFY_WITH_TIMEOUT(
            serverGeometry(m_panel->window()->winId()) == QuickDockPanel::topDownGeometry(tab), 5000);
    }

    // Half way through a reveal the window shows, and takes the pointer, only
    // where the frame the controller sees lies; the rest of its room shows the
    // screen below. At the end it is all the window again.
    void revealShowsOnlyItsFrame() {
        auto dock = makeController();
        dock->show();
        const WId id = m_panel->window()->winId();
        QTRY_VERIFY(m_panel->window()->isExposed());
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(*dock, Mode::tab, id), 5000);
        const Rect dropper = dock->frameFor(Mode::dropper);
        const QRect dropperDown = QuickDockPanel::topDownGeometry(dropper);
        const double screenHeight = QtDockScreen::primaryScreenHeight();
        // Inside the dropper's frame near its interior edge: shown only at the end.
        const QPoint hidden(dropperDown.left() + 4, dropperDown.center().y());
        QCursor::setPos(hidden);
        QTest::qWait(100);
        const QColor below = screenPixel(hidden);

        int done = 0;
        m_panel->animateFrame(dropper, 1000ms, [&done] { ++done; });
        QTest::qWait(500);
        QCOMPARE(done, 0);
        const Rect shown = m_panel->frame();
        QVERIFY2(shown.width > DockGeometry::tabWidth + 20 && shown.width < DockGeometry::dropperWidth - 20,
                 qPrintable(QString::number(shown.width)));
        const QRect shownDown = QuickDockPanel::topDownGeometry(shown);
        QVERIFY(!shownDown.contains(hidden));
        // What shows of the dropper's views: where the tab stood beyond the dropper's frame there are none.
        QCOMPARE(m_panel->window()->mask().boundingRect(),
                 shownDown.intersected(dropperDown).translated(-m_panel->window()->geometry().topLeft()));
        QCOMPARE(screenPixel(hidden).name(), below.name());
        QVERIFY(!m_panel->containsPointer(hidden.x() + 0.5, screenHeight - hidden.y() - 0.5));
        const QPoint inside = shownDown.center();
        QCursor::setPos(inside);
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->containsPointer(inside.x() + 0.5, screenHeight - inside.y() - 0.5),
                                 2000);
        // Off the shown part the window sees the pointer leave (its frame alone would still hold `inside`).
        QCursor::setPos(hidden);
        QTRY_VERIFY_WITH_TIMEOUT(!m_panel->containsPointer(inside.x() + 0.5, screenHeight - inside.y() - 0.5),
                                 2000);

        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 5000);
        QCOMPARE(m_panel->frame(), dropper);
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(*dock, Mode::dropper, id), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->containsPointer(hidden.x() + 0.5, screenHeight - hidden.y() - 0.5),
                                 2000);
        // No compositing manager here: shaped to all of the window, less its rounded corners.
        QCOMPARE(m_panel->window()->mask().boundingRect(), QRect(QPoint(0, 0), dropperDown.size()));
    }

    void hiddenAndShownAgainKeepsItsState() {
        auto dock = makeController();
        dock->show();
        const WId id = m_panel->window()->winId();
        QTRY_VERIFY(m_panel->window()->isExposed());
        dock->setShowsTab(false);
        QVERIFY(!m_panel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(mapState(id) == QLatin1String("IsUnMapped"), 5000);
        dock->setShowsTab(true);
        QVERIFY(m_panel->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(mapState(id) == QLatin1String("IsViewable"), 5000);
        checkDesktopState(id);
    }

    // The window offers WM_TAKE_FOCUS only while a file drag goes on (mutter
    // hands an X11 drag's drop only to a window that could take the focus),
    // never at rest (KWin would hand the focus to a window that ignores it),
    // also when mapped anew; it takes no input either way.
    void offeredForDropsOnlyDuringAFileDrag() {
        auto dock = makeController(true);
        dock->show();
        const WId id = m_panel->window()->winId();
        QTRY_VERIFY(m_panel->window()->isExposed());
        const auto protocols = [id] { return propertyLine(properties(id), QStringLiteral("WM_PROTOCOLS")); };
        QVERIFY2(!protocols().isEmpty(), "no WM_PROTOCOLS");
        QVERIFY2(!protocols().contains(QLatin1String("WM_TAKE_FOCUS")), qPrintable(protocols()));
        m_drags->startDrag(true);
        QVERIFY(dock->isDraggingFile());
        QTRY_VERIFY2_WITH_TIMEOUT(protocols().contains(QLatin1String("WM_TAKE_FOCUS")),
                                  qPrintable(protocols()), 3000);
        dock->setShowsTab(false);
        dock->setShowsTab(true);
        QTRY_VERIFY_WITH_TIMEOUT(mapState(id) == QLatin1String("IsViewable"), 5000);
        QVERIFY2(protocols().contains(QLatin1String("WM_TAKE_FOCUS")), qPrintable(protocols()));
        QVERIFY(properties(id).contains(QLatin1String("Client accepts input or input focus: False")));
        m_drags->release();
        QTRY_VERIFY2_WITH_TIMEOUT(!protocols().contains(QLatin1String("WM_TAKE_FOCUS")),
                                  qPrintable(protocols()), 3000);
        QVERIFY2(protocols().contains(QLatin1String("WM_DELETE_WINDOW")), qPrintable(protocols()));
        // A drag of text offers nothing.
        m_drags->startDrag(false);
        QTest::qWait(200);
        QVERIFY2(!protocols().contains(QLatin1String("WM_TAKE_FOCUS")), qPrintable(protocols()));
        m_drags->release();
    }

private:
    static QColor screenPixel(QPoint at) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, at.x(), at.y(), 1, 1)
            .toImage()
            .pixelColor(0, 0);
    }

    void checkDesktopState(WId id) {
        const QString all = properties(id);
        QVERIFY2(!all.isEmpty(), "xprop failed");
        const QString state = propertyLine(all, QStringLiteral("_NET_WM_STATE"));
        for (const char *name : {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                 "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            QVERIFY2(state.contains(QLatin1String(name)),
                     qPrintable(name + QStringLiteral(" missing: ") + state));
        }
        QCOMPARE(propertyLine(all, QStringLiteral("_NET_WM_DESKTOP")),
                 QStringLiteral("_NET_WM_DESKTOP(CARDINAL) = 4294967295"));
        // Qt's translation of WindowDoesNotAcceptFocus: the window declines keyboard input.
        QVERIFY2(all.contains(QLatin1String("Client accepts input or input focus: False")), qPrintable(all));
        // Qt's translation of Qt::Tool.
        QVERIFY2(propertyLine(all, QStringLiteral("_NET_WM_WINDOW_TYPE"))
                     .contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")),
                 qPrintable(all));
    }
};

QTEST_MAIN(TestDockWindow)
#include "tst_dockwindow.moc"
