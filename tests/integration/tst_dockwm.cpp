// The dock's window under a real X11 window manager (openbox, xfwm4 with and
// without its compositing manager; see tests/support/with-wm) on a private
// Xvfb display: above a maximised window, on every desktop, out of the task
// list, never taking the keyboard focus, and without black corners.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "X11Tools.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "dock/WindowMask.h"
#include "platform/GlobalDragMonitor.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;

namespace {

// The name comes from the environment. An empty one makes initTestCase skip the whole run, and a
// set one also ends up in the name of the saved screenshot.
QString wm() {
    return qEnvironmentVariable("DROPVANE_WM");
}

// Only this exact name counts. Any other value, plain "xfwm4" included, sends
// cornersShowWhatLiesBelow down its branch for the shaped window.
bool composited() {
    return wm() == QLatin1String("xfwm4-composited");
}

// Cuts the word after "Map State:" out of the xwininfo text, such as "IsViewable" or "IsUnMapped".
// Without a match the result is empty, which equals neither, so a failed query cannot pass for a
// state.
QString mapState(WId window) {
    const QString info =
        runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Map State:\\s+(\\w+)")).match(info);
    return match.hasMatch() ? match.captured(1) : QString();
}

// Asks xprop for a single property and returns its text as printed. The tests look for atom names
// in it as substrings, so the order of the atoms does not matter.
QString windowProperty(WId window, const char *name) {
    return runTool(QStringLiteral("xprop"),
                   {QStringLiteral("-id"), QString::number(window), QString::fromLatin1(name)})
        .trimmed();
}

// The client windows bottom to top, as the window manager stacks them.
QList<WId> stacking() {
    const QString line = runTool(QStringLiteral("xprop"),
                                 {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
    QList<WId> windows;
    const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    // The matches come in the order in which xprop prints them, so an index in the list is a
    // height in the stack: a larger index lies nearer the top.
    for (auto it = hex.globalMatch(line); it.hasNext();) {
        windows.append(WId(it.next().captured(0).toULongLong(nullptr, 16)));
    }
    return windows;
}

// The id is printed in decimal here, unlike in the root property read by stacking(). Text that is
// no number gives 0, which is no window's id, so a comparison with a real window then fails.
WId focusedWindow() {
    return WId(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")}).trimmed().toULongLong());
}

} // namespace

// Each test builds the dock with makeController, starts a GTK window as the other application and
// then shows the tab. The dock is moved through its controller or by real clicks, and the outcome
// is read back from the X server and the window manager with command line tools. The GTK process
// reports on its standard output when it gains or loses the focus, which gives a second witness
// beside the server's own answer.
class TestDockWm : public QObject {
    Q_OBJECT

    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<QtDockScreen> m_screen;
    std::unique_ptr<QProcess> m_other;
    // Borrowed: the controller owns the panel, and the test function owns the controller. Both
    // pointers are good only while that local controller lives.
    QuickDockPanel *m_panel = nullptr;
    DockPanelController *m_dock = nullptr;
    // Everything the other process has printed since init(), kept because reading from the process
    // empties its buffer.
    QByteArray m_otherOutput;

    // The panel factory reads m_dock when it is called, not when it is made. So m_dock has to be
    // set before anything shows the dock, which is why the assignment comes before the return.
    std::unique_ptr<DockPanelController> makeController() {
        m_app->start(true);
        auto dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                auto panel = std::make_unique<QuickDockPanel>(
                    QuickDockPanel::Stores{m_dock, m_app->queue.get(), m_app->session.get()});
                // The plain pointer is taken before ownership of the panel passes to the caller.
                m_panel = panel.get();
                return panel;
            }});
        m_dock = dock.get();
        return dock;
    }

    // A maximised GTK window of another application, focused; its X11 window id.
    WId startMaximisedWindow() {
        m_other = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Keeps GTK on X11 even where another backend could be chosen; otherwise the window would
        // have no X11 id for xdotool to find.
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        m_other->setProcessEnvironment(env);
        m_other->start(QStringLiteral(DROPVANE_GI_PYTHON),
                       {QStringLiteral(DROPVANE_GTK_DRAG_SOURCE), QStringLiteral("--maximized"),
                        QStringLiteral("text"), QStringLiteral("hello")});
        if (!m_other->waitForStarted(5000)) {
            return 0;
        }
        QElapsedTimer waited;
        waited.start();
        // The word may arrive split over two reads, so the search runs over all the output
        // gathered so far. After 10 s the loop gives up, and the search for the window below
        // decides.
        while (!m_otherOutput.contains("ready") && waited.elapsed() < 10000) {
            m_other->waitForReadyRead(200);
            m_otherOutput += m_other->readAllStandardOutput();
        }
        const QString found =
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^drag source$")});
        // The first id found is taken. With no output the first piece is empty and converts to 0,
        // which the callers treat as failure.
        const WId window = WId(found.split(QLatin1Char('\n')).value(0).toULongLong());
        if (window == 0) {
            return 0;
        }
        // With --sync the call returns only once the window has become active, so the caller
        // starts from a settled focus.
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        return window;
    }

    // Drains what is waiting and returns the whole text, not only the new part. Counts taken from
    // it can therefore only grow, and two of them can be compared.
    QByteArray otherSaid() {
        m_otherOutput += m_other->readAllStandardOutput();
        return m_otherOutput;
    }

    // Needs makeController first, since it works through m_dock. Returns 0 if the window is not
    // exposed within 5 s.
    WId shownTab() {
        m_dock->show();
        const WId id = m_panel->window()->winId();
        if (!QTest::qWaitFor([&] { return m_panel->window()->isExposed(); }, 5000)) {
            return 0;
        }
        const QRect expected = QuickDockPanel::topDownGeometry(m_dock->frameFor(Mode::tab));
        // A frame that does not arrive in time is not reported here. The caller that depends on it
        // compares the geometry itself and then gets both rectangles in the failure message.
        static_cast<void>(QTest::qWaitFor([&] { return serverGeometry(id) == expected; }, 5000));
        return id;
    }

    // The press goes through the X server rather than as a Qt event to one window, so the window
    // manager sees it and may raise or focus what lies under it. The point is in screen
    // coordinates.
    void click(QPoint at) {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
    }

private Q_SLOTS:
    // A skip here skips every test of the class. Missing tools are looked for up front, because
    // later they would look like wrong window states.
    void initTestCase() {
        if (wm().isEmpty()) {
            QSKIP("run through tests/support/with-wm");
        }
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        if (QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
            QSKIP("no python3 with the GTK 3 bindings (run scripts/install-deps)");
        }
        for (const char *tool : {"xdotool", "wmctrl", "xprop", "xwininfo"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
                QSKIP(qPrintable(QStringLiteral("%1 is missing (run scripts/install-deps)").arg(tool)));
            }
        }
    }

    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<QtDockScreen>();
        m_panel = nullptr;
        // A "ready" left over from the previous test would end the wait in startMaximisedWindow
        // before the new window exists.
        m_otherOutput.clear();
    }

    // Runs after a failed test too, so the GTK process does not outlive it. The controller was a
    // local of the test function and is already gone when the fixture it refers to is reset.
    void cleanup() {
        if (m_other && m_other->state() != QProcess::NotRunning) {
            m_other->kill();
            m_other->waitForFinished(3000);
        }
        m_other.reset();
        m_app.reset();
    }

    void aboveAMaximisedWindowOnEveryDesktop() {
        auto dock = makeController();
        const WId other = startMaximisedWindow();
        QVERIFY2(other != 0, otherSaid().constData());
        QTRY_VERIFY_WITH_TIMEOUT(windowProperty(other, "_NET_WM_STATE").contains("MAXIMIZED_HORZ"), 5000);
        const WId tab = shownTab();
        QVERIFY(tab != 0);
        QCOMPARE(serverGeometry(tab), QuickDockPanel::topDownGeometry(dock->frameFor(Mode::tab)));
        // Clicking the maximised window raises it; the dock stays above.
        click(QPoint(400, 300));
        // indexOf gives -1 for a window that is not listed. Without this wait a missing other
        // window would let the comparison below pass.
        QTRY_VERIFY_WITH_TIMEOUT(stacking().contains(tab) && stacking().contains(other), 5000);
        // Both windows may be listed before the raise caused by the click has been carried out, so
        // it gets time to happen.
        QTest::qWait(200);
        const QList<WId> order = stacking();
        QVERIFY2(order.indexOf(tab) > order.indexOf(other),
                 qPrintable(QStringLiteral("stacking %1, tab at %2, other at %3")
                                .arg(order.size())
                                .arg(order.indexOf(tab))
                                .arg(order.indexOf(other))));

        // The state as the window manager keeps it, once it manages the window.
        const QString state = windowProperty(tab, "_NET_WM_STATE");
        // Being on every desktop is not looked for among these atoms; the switch of desktop below
        // shows it by what happens.
        for (const char *name :
             {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE"}) {
            QVERIFY2(state.contains(QLatin1String(name)), qPrintable(state));
        }

        // Another desktop: the other window goes, the tab stays.
        runTool(QStringLiteral("wmctrl"), {QStringLiteral("-n"), QStringLiteral("2")});
        // Desktops count from 0, so this goes to the second one, which the line before makes sure
        // exists.
        runTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("1")});
        // The other window being unmapped proves that the switch has taken place. Only after that
        // does a viewable tab say anything.
        QTRY_COMPARE_WITH_TIMEOUT(mapState(other), QStringLiteral("IsUnMapped"), 5000);
        QCOMPARE(mapState(tab), QStringLiteral("IsViewable"));
        QCOMPARE(serverGeometry(tab), QuickDockPanel::topDownGeometry(dock->frameFor(Mode::tab)));
        runTool(QStringLiteral("wmctrl"), {QStringLiteral("-s"), QStringLiteral("0")});
        QTRY_COMPARE_WITH_TIMEOUT(mapState(other), QStringLiteral("IsViewable"), 5000);
        QCOMPARE(mapState(tab), QStringLiteral("IsViewable"));
    }

    void neverTakesTheFocus() {
        auto dock = makeController();
        const WId other = startMaximisedWindow();
        QVERIFY2(other != 0, otherSaid().constData());
        const WId tab = shownTab();
        QVERIFY(tab != 0);
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(other)});
        QTRY_COMPARE_WITH_TIMEOUT(focusedWindow(), other, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(otherSaid().contains("focus in"), 5000);
        // The baseline: losses from the time the windows were set up are not the dock's doing.
        // Comparing counts also catches a focus that left and came back, which focusedWindow()
        // would miss.
        const qsizetype focusOuts = otherSaid().count("focus out");

        // A click on the tab opens the dropper, and the focus stays where it was.
        const QRect tabRect = serverGeometry(tab);
        click(tabRect.center());
        QTRY_COMPARE_WITH_TIMEOUT(dock->mode(), Mode::dropper, 5000);
        // Something that must not happen cannot be polled for, so a wrong change of focus gets 300
        // ms to show itself.
        QTest::qWait(300);
        QCOMPARE(focusedWindow(), other);
        QCOMPARE(otherSaid().count("focus out"), focusOuts);

        // A click on the dropper's card does not take it either.
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(tab),
                                  QuickDockPanel::topDownGeometry(dock->frameFor(Mode::dropper)), 5000);
        // Read after the window has reached its final frame, so the click lands in the middle of
        // the dropper and not of a half-open one.
        const QRect dropper = serverGeometry(tab);
        click(dropper.center());
        QTest::qWait(300);
        QCOMPARE(focusedWindow(), other);
        QCOMPARE(otherSaid().count("focus out"), focusOuts);

        // Back to the tab; then a file drag opens the dropper by itself.
        dock->collapse();
        // The mode has to be the tab again first, or the check after the drag would pass without
        // the drag having opened anything.
        QTRY_COMPARE_WITH_TIMEOUT(dock->mode(), Mode::tab, 5000);
        m_drags->startDrag(true);
        // Compared without waiting: the change of mode has to come within the call to startDrag.
        // Only the window's frame may take time.
        QCOMPARE(dock->mode(), Mode::dropper);
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(tab),
                                  QuickDockPanel::topDownGeometry(dock->frameFor(Mode::dropper)), 5000);
        QTest::qWait(300);
        QCOMPARE(focusedWindow(), other);
        QCOMPARE(otherSaid().count("focus out"), focusOuts);
        m_drags->release();
    }

    // Without a compositing manager the window is shaped, so the corners show
    // the window below; with one, transparency does it and no shape is set.
    void cornersShowWhatLiesBelow() {
        auto dock = makeController();
        const WId other = startMaximisedWindow();
        QVERIFY2(other != 0, otherSaid().constData());
        const WId tab = shownTab();
        QVERIFY(tab != 0);
        QQuickItem *mask = m_panel->rootView()->findChild<QQuickItem *>(QStringLiteral("windowMask"));
        QVERIFY(mask);
        if (composited()) {
            QTRY_VERIFY_WITH_TIMEOUT(WindowMask::compositingManagerRuns(m_panel->window()), 5000);
            // Shown again, it looks once more.
            dock->setShowsTab(false);
            dock->setShowsTab(true);
            QTRY_VERIFY_WITH_TIMEOUT(!mask->property("isMasking").toBool(), 5000);
            // The pixel checks below are for the shaped window only.
            return;
        }
        QVERIFY(!WindowMask::compositingManagerRuns(m_panel->window()));
        QVERIFY(mask->property("isMasking").toBool());
        click(QPoint(400, 300)); // the other window in front of the desktop, under the tab
        QTest::qWait(300);

        const QRect at = serverGeometry(tab);
        const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QImage below = screen.copy(QRect(at.x() - 20, at.y() - 20, 10, 10));
        // A pixel 15 to the left of and 15 above the tab's corner, so it belongs to the window
        // below: with the tab at x = 1900 the copy starts at 1880 and the sample is at 1885.
        const QColor background = below.pixelColor(5, 5);
        // The background has to be light. Were it black, a black corner would equal it and the
        // comparisons below would prove nothing.
        QVERIFY2(background.lightness() > 100, qPrintable(background.name()));
        // The interior corners (left, docked right) show the window below; the screen side and the middle are
        // the tab.
        const QColor cornerTop = screen.pixelColor(at.topLeft());
        // QRect's bottom left is the last pixel inside, not the one after it: for a top of 100 and
        // a height of 50 it is y = 149.
        const QColor cornerBottom = screen.pixelColor(at.bottomLeft());
        QCOMPARE(cornerTop.name(), background.name());
        QCOMPARE(cornerBottom.name(), background.name());
        const QColor middle = screen.pixelColor(at.center());
        // Without this a tab that is not painted at all would pass the corner checks.
        QVERIFY2(middle.name() != background.name(), qPrintable(middle.name()));
        const QColor screenSide = screen.pixelColor(at.topRight());
        QVERIFY2(screenSide.name() != background.name(), qPrintable(screenSide.name()));
        if (const QString dir = qEnvironmentVariable("DROPVANE_SCREENSHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            // Takes in 40 pixels to the left and 20 above and below. The right side is not
            // widened, as the tab stands at the screen's edge there.
            screen.copy(at.adjusted(-40, -20, 0, 20)).save(dir + QStringLiteral("/tab-%1.png").arg(wm()));
        }

        // The dropper's corners too.
        dock->toggle();
        QTRY_COMPARE_WITH_TIMEOUT(serverGeometry(tab),
                                  QuickDockPanel::topDownGeometry(dock->frameFor(Mode::dropper)), 5000);
        // The server reports the new frame before its content is necessarily painted, so the
        // picture waits a little longer.
        QTest::qWait(300);
        const QRect open = serverGeometry(tab);
        const QImage screen2 = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QCOMPARE(screen2.pixelColor(open.topLeft()).name(), background.name());
        // Twenty pixels in from the corner lies past the rounding, where the dropper itself has to
        // show.
        QVERIFY(screen2.pixelColor(open.topLeft() + QPoint(20, 20)).name() != background.name());
    }
};

QTEST_MAIN(TestDockWm)
#include "tst_dockwm.moc"
