// The dock's state machine, preferences, geometry and drag rules in virtual time.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "dock/DockPanelController.h"
#include "platform/GlobalDragMonitor.h"

#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;
using Edge = DockPanelController::Edge;
using Rect = DockGeometry::Rect;

namespace {
const Rect screen{0, 0, 1440, 875}; // y-up visible frame
} // namespace

class TestDockPanelController : public QObject {
    Q_OBJECT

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

    // MARK: geometry

    void geometry_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::optional<Rect>>("visible");
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("tabPosition");
        QTest::addColumn<Rect>("expected");
        const std::optional<Rect> v = Rect{0, 25, 1440, 875};
        QTest::newRow("no screen") << int(Mode::dropper) << std::optional<Rect>() << int(Edge::right) << 0.2
                                   << Rect{};
        QTest::newRow("tab right at 0.2")
            << int(Mode::tab) << v << int(Edge::right) << 0.2 << Rect{1406, 100, 34, 200};
        QTest::newRow("tab left") << int(Mode::tab) << v << int(Edge::left) << 0.5 << Rect{0, 362.5, 34, 200};
        QTest::newRow("tab position 0 clamped to the bottom")
            << int(Mode::tab) << v << int(Edge::right) << 0.0 << Rect{1406, 25, 34, 200};
        QTest::newRow("tab position 1 clamped to the top")
            << int(Mode::tab) << v << int(Edge::right) << 1.0 << Rect{1406, 700, 34, 200};
        QTest::newRow("dropper centred")
            << int(Mode::dropper) << v << int(Edge::right) << 0.2 << Rect{1140, 113, 300, 700};
        QTest::newRow("full on the left")
            << int(Mode::full) << v << int(Edge::left) << 0.2 << Rect{0, 113, 640, 700};
        // 1000.625 * 0.8 = 800.5 rounds to 801; (1000.625 - 801) / 2 = 99.8125 rounds to 100.
        QTest::newRow("halves round away from zero")
            << int(Mode::dropper) << std::optional<Rect>(Rect{0, 0, 800, 1000.625}) << int(Edge::right) << 0.2
            << Rect{500, 100, 300, 801};
    }
    void geometry() {
        QFETCH(int, mode);
        QFETCH(std::optional<Rect>, visible);
        QFETCH(int, edge);
        QFETCH(double, tabPosition);
        QFETCH(Rect, expected);
        const Rect got =
            DockGeometry::frameFor(DockGeometry::Mode(mode), visible, DockGeometry::Edge(edge), tabPosition);
        QCOMPARE(got.x, expected.x);
        QCOMPARE(got.y, expected.y);
        QCOMPARE(got.width, expected.width);
        QCOMPARE(got.height, expected.height);
    }

    void yDownConversion() {
        const Rect up{10, 100, 34, 200};
        const Rect down = DockGeometry::toTopDown(up, 900);
        QCOMPARE(down.y, 600.0);
        QCOMPARE(DockGeometry::toBottomUp(down, 900), up);
    }

    // MARK: preferences

    void preferenceReads_data() {
        QTest::addColumn<std::function<void(UserDefaults &)>>("store");
        QTest::addColumn<int>("edge");
        QTest::addColumn<bool>("showsTab");
        QTest::addColumn<double>("tabPosition");
        QTest::addColumn<bool>("pinned");
        using S = std::function<void(UserDefaults &)>;
        QTest::newRow("nothing stored")
            << S([](UserDefaults &) {}) << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("left") << S([](UserDefaults &d) { d.setString("dock.edge", "left"); })
                              << int(Edge::left) << true << 0.2 << false;
        QTest::newRow("LEFT is right") << S([](UserDefaults &d) { d.setString("dock.edge", "LEFT"); })
                                       << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("empty edge") << S([](UserDefaults &d) { d.setString("dock.edge", ""); })
                                    << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("number edge") << S([](UserDefaults &d) { d.setInteger("dock.edge", 1); })
                                     << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("showsTab false") << S([](UserDefaults &d) { d.setBoolean("dock.showsTab", false); })
                                        << int(Edge::right) << false << 0.2 << false;
        QTest::newRow("showsTab as string")
            << S([](UserDefaults &d) { d.setString("dock.showsTab", "false"); }) << int(Edge::right) << true
            << 0.2 << false;
        QTest::newRow("tabPosition number")
            << S([](UserDefaults &d) { d.setDouble("dock.tabPosition", 0.75); }) << int(Edge::right) << true
            << 0.75 << false;
        QTest::newRow("tabPosition integer")
            << S([](UserDefaults &d) { d.setInteger("dock.tabPosition", 1); }) << int(Edge::right) << true
            << 1.0 << false;
        QTest::newRow("tabPosition string")
            << S([](UserDefaults &d) { d.setString("dock.tabPosition", "0.9"); }) << int(Edge::right) << true
            << 0.2 << false;
        QTest::newRow("pinned") << S([](UserDefaults &d) { d.setBoolean("dock.pinned", true); })
                                << int(Edge::right) << true << 0.2 << true;
    }
    void preferenceReads() {
        QFETCH(std::function<void(UserDefaults &)>, store);
        QFETCH(int, edge);
        QFETCH(bool, showsTab);
        QFETCH(double, tabPosition);
        QFETCH(bool, pinned);
        store(*m_app->defaults);
        auto dock = makeController();
        QCOMPARE(int(dock->edge()), edge);
        QCOMPARE(dock->showsTab(), showsTab);
        QCOMPARE(dock->tabPosition(), tabPosition);
        QCOMPARE(dock->isPinned(), pinned);
        QVERIFY(!dock->panel());
    }

    void settersStoreTheirPreference() {
        auto dock = shownController();
        dock->setEdge(Edge::left);
        dock->setShowsTab(false);
        dock->setPinned(true);
        UserDefaults reread(UserDefaults::standardSuite, m_app->dir->path());
        QCOMPARE(reread.string("dock.edge"), std::optional<QString>("left"));
        QCOMPARE(reread.boolean("dock.showsTab"), std::optional<bool>(false));
        QCOMPARE(reread.boolean("dock.pinned"), std::optional<bool>(true));
        QCOMPARE(dock->mode(), Mode::dropper); // pinning opens the dropper
    }

    // MARK: show and modes

    void showOnceAtTheTab() {
        auto dock = makeController();
        dock->show();
        QVERIFY(m_drags->installed);
        FakeDockPanel *first = m_panel;
        QCOMPARE(first->frame(), frame(*dock, Mode::tab));
        QVERIFY(first->isVisible());
        dock->show();
        QCOMPARE(m_panel, first);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void showWhenPinnedOpensTheDropperWithoutAnimation() {
        m_app->defaults->setBoolean("dock.pinned", true);
        auto dock = shownController();
        QCOMPARE(dock->mode(), Mode::dropper);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::dropper));
        QCOMPARE(m_panel->animationCount, 0);
    }

    void growingSetsTheModeFirstThenAnimates() {
        auto dock = shownController();
        dock->toggle();
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(m_panel->animating);
        QCOMPARE(m_panel->lastDuration, 220ms);
        m_app->clock->advance(220ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::dropper));
    }

    void setModeToTheSameModeDoesNothing() {
        auto dock = shownController();
        QSignalSpy changed(dock.get(), &DockPanelController::modeChanged);
        dock->setMode(Mode::tab);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(m_panel->animationCount, 0);
    }

    void fullJumpsThenShowsInstructions() {
        auto dock = shownController();
        dock->toggle();
        m_app->clock->advance(220ms);
        dock->toggleInstructions();
        QCOMPARE(dock->mode(), Mode::full);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::full));
        dock->toggleInstructions();
        QCOMPARE(dock->mode(), Mode::dropper);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::full)); // content first
        m_app->clock->advance(239ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::full));
        m_app->clock->advance(1ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::dropper));
    }

    void collapseFromFull_data() {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<int>("expected");
        QTest::newRow("pinned goes to the dropper") << true << int(Mode::dropper);
        QTest::newRow("unpinned goes to the tab") << false << int(Mode::tab);
    }
    void collapseFromFull() {
        QFETCH(bool, pinned);
        QFETCH(int, expected);
        m_app->defaults->setBoolean("dock.pinned", pinned);
        auto dock = shownController();
        dock->setMode(Mode::dropper);
        m_app->clock->advance(220ms);
        dock->toggleInstructions();
        dock->collapse();
        QCOMPARE(int(dock->mode()), expected);
        m_app->clock->advance(240ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode(expected)));
    }

    void dropperToTabNarrowsBeforeTheModeChanges() {
        auto dock = shownController();
        dock->toggle();
        m_app->clock->advance(220ms);
        dock->toggle();
        QCOMPARE(dock->mode(), Mode::dropper); // still showing the dropper while narrowing
        QVERIFY(m_panel->animating);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
    }

    void showsTabOffAndOnWhileCollapsed() {
        auto dock = shownController();
        dock->setShowsTab(false);
        QVERIFY(!m_panel->isVisible());
        QCOMPARE(m_panel->animationCount, 0);
        dock->setShowsTab(true);
        QVERIFY(m_panel->isVisible());
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
    }

    void screenChangePlacesTheWindowAgain() {
        auto dock = shownController();
        m_screen->visible = Rect{0, 0, 1920, 1050};
        m_screen->change();
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
        QCOMPARE(m_panel->frame().x, 1920.0 - 34);
        m_screen->visible.reset();
        m_screen->change();
        QCOMPARE(m_panel->frame(), Rect{});
    }

    // MARK: drops

    void handleDropWithNothingOnlyClearsTheDragFlag() {
        auto dock = shownController();
        m_drags->startDrag(true);
        QVERIFY(dock->isDraggingFile());
        dock->toggle(); // back to the tab
        m_app->clock->advance(220ms);
        dock->handleDrop(QList<QUrl>{});
        QVERIFY(!dock->isDraggingFile());
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void handleDropQueuesAndOpens() {
        auto dock = shownController();
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QCOMPARE(m_app->queue->items().size(), 1);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(!dock->isCollapseArmed()); // not opened by a drag
        settle();
    }

    // MARK: drag detection and automatic collapse

    void fileDragOpensTheDropperFromTheTab() {
        auto dock = shownController();
        m_drags->startDrag(true);
        QVERIFY(dock->isDraggingFile());
        QVERIFY(dock->openedByDrag());
        QCOMPARE(dock->mode(), Mode::dropper);
        QCOMPARE(dock->dragCount(), 1);
        // Further dragged events of the same session do nothing more.
        Q_EMIT m_drags->leftMouseDragged();
        QCOMPARE(m_drags->queries, 1);
    }

    void dragsThatOpenNothing_data() {
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("showsTab");
        QTest::addColumn<bool>("dragging");
        QTest::newRow("text drag") << false << true << true << false;
        QTest::newRow("signed out") << true << false << true << false;
        QTest::newRow("tab hidden") << true << true << false << true;
    }
    void dragsThatOpenNothing() {
        QFETCH(bool, files);
        QFETCH(bool, signedIn);
        QFETCH(bool, showsTab);
        QFETCH(bool, dragging);
        m_app->defaults->setBoolean("dock.showsTab", showsTab);
        auto dock = shownController(signedIn);
        m_drags->startDrag(files);
        QCOMPARE(dock->dragCount(), 1);
        QCOMPARE(dock->isDraggingFile(), dragging);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->openedByDrag());
    }

    void secondDragWhileOpenChangesNoMode() {
        auto dock = shownController();
        dock->toggle();
        m_drags->startDrag(true);
        QVERIFY(dock->isDraggingFile());
        QVERIFY(!dock->openedByDrag());
        QCOMPARE(dock->mode(), Mode::dropper);
    }

    void mouseUpClearsTheFlagAndArmsThreeSeconds() {
        auto dock = shownController();
        m_drags->startDrag(true);
        m_app->clock->advance(220ms);
        m_screen->pointer = {10, 10}; // away from the panel
        m_drags->release();
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(2999ms);
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(1ms);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A native Wayland client's drag: X11 reports its start but no button held and no release.
    void signalledEndOfAForeignDragArmsThreeSeconds() {
        auto dock = shownController();
        m_drags->startForeignDrag(true);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isDraggingFile());
        m_app->clock->advance(220ms);
        m_screen->pointer = {10, 10};
        m_drags->endWithoutRelease();
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(2999ms);
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(1ms);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void quietDragCountsAsEnded_data() {
        QTest::addColumn<QString>("life");
        QTest::newRow("no sign of life") << "";
        QTest::newRow("button held, as X11 sees it") << "button";
        QTest::newRow("drag over the dock") << "over dock";
        QTest::newRow("pointer on the dock") << "pointer";
    }
    void quietDragCountsAsEnded() {
        QFETCH(QString, life);
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        const Rect panel = m_panel->frame();
        auto setLife = [&](bool alive) {
            if (life == QLatin1String("button")) {
                m_drags->buttonHeld = alive;
            } else if (life == QLatin1String("over dock")) {
                m_panel->dragInside = alive;
            } else if (life == QLatin1String("pointer")) {
                m_screen->pointer =
                    alive ? std::make_pair(panel.x + 10, panel.y + 10) : std::make_pair(10.0, 10.0);
            }
        };
        setLife(true);
        if (!life.isEmpty()) {
            // Any sign of life keeps the drag going, however long it takes.
            m_app->clock->advance(20s);
            QVERIFY(dock->isDraggingFile());
            QVERIFY(!dock->isCollapseArmed());
            setLife(false);
        }
        // Three quiet checks in a row, a second apart, end it like a mouse-up.
        // The checks fall on whole seconds after the drag's start.
        m_app->clock->advance(life.isEmpty() ? 2779ms : 2000ms);
        QVERIFY(dock->isDraggingFile());
        m_app->clock->advance(1s);
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // Under Xwayland the X11 pointer stays where a native Wayland drag left it,
    // which may be on the dock: that position holds neither the drag nor the collapse.
    void stalePointerOnTheDockHoldsNothing_data() {
        QTest::addColumn<bool>("signalledEnd");
        QTest::newRow("end signalled") << true;
        QTest::newRow("quiet drag") << false;
    }
    void stalePointerOnTheDockHoldsNothing() {
        QFETCH(bool, signalledEnd);
        auto dock = shownController();
        dock->toggle();
        m_app->clock->advance(220ms);
        dock->collapse();
        m_app->clock->advance(220ms);
        const Rect dropper = frame(*dock, Mode::dropper);
        const std::pair<double, double> onDock{dropper.x + 20, dropper.y + 20};
        m_screen->pointer = onDock;
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        QVERIFY(dock->openedByDrag());
        if (signalledEnd) {
            m_drags->endWithoutRelease();
        } else {
            m_app->clock->advance(2780ms);
        }
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A file from a drag X11 cannot follow, dropped on the dropper: the pointer
    // X11 reports there afterwards holds nothing; after an X11 drag it does.
    void dropFromAForeignDragIgnoresTheStalePointer_data() {
        QTest::addColumn<bool>("foreign");
        QTest::newRow("native Wayland drag") << true;
        QTest::newRow("X11 drag") << false;
    }
    void dropFromAForeignDragIgnoresTheStalePointer() {
        QFETCH(bool, foreign);
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startDrag(true, !foreign);
        m_app->clock->advance(220ms);
        const Rect panel = m_panel->frame();
        m_screen->pointer = {panel.x + 40, panel.y + 40};
        if (!foreign) {
            m_drags->release();
        }
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        settle();
        QTRY_VERIFY(!m_app->queue->isBusy());
        m_app->clock->advance(4s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), foreign ? Mode::tab : Mode::dropper);
    }

    // Once the pointer really moves onto the dock, it holds the collapse as usual.
    void pointerMovedOntoTheDockAfterAForeignDragHoldsTheCollapse() {
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        m_drags->endWithoutRelease();
        const Rect panel = m_panel->frame();
        m_screen->pointer = {panel.x + 30, panel.y + 30};
        ++m_panel->pointerEvents; // the window sees it come
        m_app->clock->advance(3s);
        ++m_panel->pointerEvents; // and move on it
        m_app->clock->advance(2s);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isCollapseArmed());
        // Resting still where X11 cannot tell it from a pointer long gone: it counts no longer.
        m_app->clock->advance(2s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A drag hovering over the dock holds the collapse, wherever X11 puts the pointer.
    void dragOverTheDockHoldsTheCollapseAfterAForeignDrag() {
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        m_drags->endWithoutRelease();
        m_panel->dragInside = true;
        m_app->clock->advance(3s);
        m_app->clock->advance(2s);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isCollapseArmed());
        m_panel->dragInside = false;
        m_app->clock->advance(2s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A sign of life in between starts the count of quiet checks again.
    void signOfLifeRestartsTheQuietCount() {
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(2s);
        m_panel->dragInside = true;
        m_app->clock->advance(1s);
        m_panel->dragInside = false;
        m_app->clock->advance(2s);
        QVERIFY(dock->isDraggingFile());
        m_app->clock->advance(1s);
        QVERIFY(!dock->isDraggingFile());
    }

    void lateFileAnswerAfterTheMouseUpArmsTheCollapse() {
        auto dock = shownController();
        m_drags->answersLate = true;
        m_drags->startDrag(true);
        QCOMPARE(dock->mode(), Mode::tab);
        m_screen->pointer = {10, 10}; // away from the panel
        m_drags->release();
        m_drags->answerOldest();
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(3000ms);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void lateAnswerOfAnOlderDragIsNotTheNewerOnes() {
        auto dock = shownController();
        m_drags->answersLate = true;
        m_drags->startDrag(true);
        m_drags->startDrag(false);
        m_drags->answerOldest(); // the first drag's files
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->isDraggingFile());
        m_drags->answerOldest();
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->isDraggingFile());
    }

    void interruptedCollapseEndsAtTheTab_data() {
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<bool>("visible");
        QTest::newRow("screen change") << "screen" << true;
        QTest::newRow("edge change") << "edge" << true;
        QTest::newRow("tab hidden") << "hide tab" << false;
        QTest::newRow("tab shown again") << "show tab" << true;
    }
    void interruptedCollapseEndsAtTheTab() {
        QFETCH(QString, interruption);
        QFETCH(bool, visible);
        auto dock = shownController();
        dock->toggle();
        m_app->clock->advance(220ms);
        dock->toggle(); // narrowing towards the tab
        m_app->clock->advance(100ms);
        QVERIFY(m_panel->animating);
        if (interruption == QLatin1String("screen")) {
            m_screen->visible = Rect{0, 0, 1920, 1050};
            m_screen->change();
        } else if (interruption == QLatin1String("edge")) {
            dock->setEdge(Edge::left);
        } else if (interruption == QLatin1String("hide tab")) {
            dock->setShowsTab(false);
        } else {
            dock->setShowsTab(true);
        }
        m_app->clock->advance(1000ms);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!m_panel->animating);
        QCOMPARE(m_panel->isVisible(), visible);
        if (visible) {
            QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
        }
        QVERIFY(!dock->isDropperVisible());
    }

    void collapseWaitsForThePointerAndTheQueue() {
        auto dock = shownController();
        m_drags->startDrag(true);
        m_app->clock->advance(220ms);
        const Rect panel = m_panel->frame();
        m_screen->pointer = {panel.x + 10, panel.y + 10};
        m_drags->release();
        m_app->clock->advance(3s);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(2s);
        m_app->clock->advance(2s);
        QCOMPARE(dock->mode(), Mode::dropper); // re-armed every 2 s while the pointer rests there
        // The pointer leaves, but an upload is pending: keep waiting.
        m_screen->pointer = {10, 10};
        FakeAnswer held = FakeAnswer::json(500, {});
        held.held = true;
        m_app->network->answer("POST", "/api/v1/uploads", held);
        QTemporaryDir files;
        m_app->queue->enqueue({QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QVERIFY(m_app->queue->isBusy());
        m_app->clock->advance(2s);
        m_app->clock->advance(2s);
        QCOMPARE(dock->mode(), Mode::dropper);
        settle();
        m_app->network->releaseAll();
        QTRY_VERIFY(!m_app->queue->isBusy());
        m_app->clock->advance(2s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void collapseInFullModeDoesNothing() {
        auto dock = shownController();
        m_drags->startDrag(true);
        m_app->clock->advance(220ms);
        m_screen->pointer = {10, 10};
        m_drags->release();
        // Reopen instructions without clearing the drag origin, as the tab drop would.
        dock->setMode(Mode::full);
        m_app->clock->advance(3s);
        QCOMPARE(dock->mode(), Mode::full);
    }

    void unpinningArmsOnlyAfterADragOpen() {
        auto dock = shownController();
        dock->toggle(); // manual open
        dock->setPinned(true);
        dock->setPinned(false);
        QVERIFY(!dock->isCollapseArmed());

        dock->collapse();
        m_app->clock->advance(220ms);
        m_drags->startDrag(true);
        QVERIFY(dock->openedByDrag());
        dock->setPinned(true);
        QVERIFY(!dock->isCollapseArmed());
        m_screen->pointer = {10, 10};
        dock->setPinned(false);
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(1s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void pinnedOrClickOpenedNeverCollapsesByItself() {
        auto dock = shownController();
        dock->toggle();
        m_screen->pointer = {10, 10};
        m_drags->release();
        m_app->clock->advance(60s);
        QCOMPARE(dock->mode(), Mode::dropper);
    }

    // MARK: tab drags

    void tabDragIsClampedAndStored_data() {
        QTest::addColumn<double>("travel");
        QTest::addColumn<double>("origin");
        QTest::newRow("up within") << 100.0 << 175.0;
        QTest::newRow("far above") << 5000.0 << 675.0;
        QTest::newRow("far below") << -5000.0 << 0.0;
    }
    void tabDragIsClampedAndStored() {
        QFETCH(double, travel);
        QFETCH(double, origin);
        auto dock = shownController();
        QCOMPARE(m_panel->frame().y, 175.0 - 100 + 0); // 0.2 * 875 - 100
        m_screen->pointer = {1420, 300};
        dock->tabDragChanged();
        m_screen->pointer = {1420, 300 + travel};
        dock->tabDragChanged();
        QCOMPARE(m_panel->frame().y, origin);
        QVERIFY(!m_app->defaults->contains("dock.tabPosition")); // nothing stored during the drag
        dock->tabDragEnded();
        const double stored = (origin + 100) / 875;
        QCOMPARE(dock->tabPosition(), stored);
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, m_app->dir->path()).number("dock.tabPosition"),
                 std::optional<double>(stored));
        QVERIFY(stored >= 100.0 / 875 && stored <= 775.0 / 875);
    }

    void dropperVisibility() {
        auto dock = shownController();
        QVERIFY(!dock->isDropperVisible());
        dock->toggle();
        QVERIFY(dock->isDropperVisible());
    }
};

Q_DECLARE_METATYPE(std::function<void(UserDefaults &)>)
QTEST_GUILESS_MAIN(TestDockPanelController)
#include "tst_dockpanelcontroller.moc"
