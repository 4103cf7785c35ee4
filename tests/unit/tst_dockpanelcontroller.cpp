// The dock's geometry, preferences, showing and modes in virtual time.
#include "DockPanelControllerFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;
using Edge = DockPanelController::Edge;
using Rect = DockGeometry::Rect;

// Rects here have y growing upwards, with the origin at the bottom left. The geometry tests call
// DockGeometry directly, while the others drive a controller whose panel, screen and drag monitor
// are fakes. Animations and delays finish only when a test advances the fixture's clock, so a
// check made before an advance sees the state in between.
class TestDockPanelController : public DockPanelControllerFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: geometry

    void geometry_data() {
        // Modes and edges travel through the table as int and are cast back where they are used.
        QTest::addColumn<int>("mode");
        QTest::addColumn<std::optional<Rect>>("visible");
        QTest::addColumn<int>("edge");
        QTest::addColumn<double>("tabPosition");
        QTest::addColumn<Rect>("expected");
        // Declared as an optional, not a plain Rect, because QTest requires the type streamed into
        // a row to be exactly the column's type.
        const std::optional<Rect> v = Rect{0, 25, 1440, 875};
        // Without a visible area there is nothing to place the window on, so the frame is the
        // empty Rect whatever the mode.
        QTest::newRow("no screen") << int(Mode::dropper) << std::optional<Rect>() << int(Edge::right) << 0.2
                                   << Rect{};
        // The tab is centred on its position: 25 + 0.2 * 875 - 200 / 2 = 100. Its x is 1440 - 34 =
        // 1406, flush with the right edge.
        QTest::newRow("tab right at 0.2")
            << int(Mode::tab) << v << int(Edge::right) << 0.2 << Rect{1406, 100, 34, 200};
        // 25 + 0.5 * 875 - 100 = 362.5, so the tab's y keeps its half, unlike the dropper's.
        QTest::newRow("tab left") << int(Mode::tab) << v << int(Edge::left) << 0.5 << Rect{0, 362.5, 34, 200};
        // Unclamped, the tab would start at 25 - 100 = -75, below the visible area, so it stops at
        // the area's own bottom, 25.
        QTest::newRow("tab position 0 clamped to the bottom")
            << int(Mode::tab) << v << int(Edge::right) << 0.0 << Rect{1406, 25, 34, 200};
        // The highest origin that still fits is 25 + 875 - 200 = 700; centring on the top edge
        // would give 800.
        QTest::newRow("tab position 1 clamped to the top")
            << int(Mode::tab) << v << int(Edge::right) << 1.0 << Rect{1406, 700, 34, 200};
        // The height is 0.8 * 875 = 700. The remaining 175 is halved to 87.5, and that half rounds
        // up, giving y = 113. The tab position plays no part here.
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
        // The ints came from DockPanelController's enums and are cast to DockGeometry's, so both
        // must number their values alike.
        const Rect got =
            DockGeometry::frameFor(DockGeometry::Mode(mode), visible, DockGeometry::Edge(edge), tabPosition);
        // Compared field by field, so a failure names the coordinate that is off and doubles get
        // QCOMPARE's tolerance for rounding error.
        QCOMPARE(got.x, expected.x);
        QCOMPARE(got.y, expected.y);
        QCOMPARE(got.width, expected.width);
        QCOMPARE(got.height, expected.height);
    }

    void yDownConversion() {
        const Rect up{10, 100, 34, 200};
        const Rect down = DockGeometry::toTopDown(up, 900);
        // 900 - 100 - 200 = 600: the height goes off too, because the origin moves from the
        // rectangle's bottom edge to its top edge. The same sum applied to 600 gives 100 again,
        // which is why the way back must restore the Rect exactly.
        QCOMPARE(down.y, 600.0);
        QCOMPARE(DockGeometry::toBottomUp(down, 900), up);
    }

    // MARK: preferences

    void preferenceReads_data() {
        // Each row brings its own function, so it can pick the setter and with it the type of the
        // stored value. The lambdas are wrapped in S because a bare closure would not match the
        // column's type.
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
        // The match is case sensitive, and text that is not recognised falls back to the right
        // edge instead of failing.
        QTest::newRow("LEFT is right") << S([](UserDefaults &d) { d.setString("dock.edge", "LEFT"); })
                                       << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("empty edge") << S([](UserDefaults &d) { d.setString("dock.edge", ""); })
                                    << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("number edge") << S([](UserDefaults &d) { d.setInteger("dock.edge", 1); })
                                     << int(Edge::right) << true << 0.2 << false;
        QTest::newRow("showsTab false") << S([](UserDefaults &d) { d.setBoolean("dock.showsTab", false); })
                                        << int(Edge::right) << false << 0.2 << false;
        // The text "false" is not converted to a boolean, so the default of true stands.
        QTest::newRow("showsTab as string")
            << S([](UserDefaults &d) { d.setString("dock.showsTab", "false"); }) << int(Edge::right) << true
            << 0.2 << false;
        QTest::newRow("tabPosition number")
            << S([](UserDefaults &d) { d.setDouble("dock.tabPosition", 0.75); }) << int(Edge::right) << true
            << 0.75 << false;
        // An integer counts as a number. It comes back as 1.0, unclamped: keeping the tab on the
        // screen is left to the frame calculation.
        QTest::newRow("tabPosition integer")
            << S([](UserDefaults &d) { d.setInteger("dock.tabPosition", 1); }) << int(Edge::right) << true
            << 1.0 << false;
        // Text is not parsed as a number, so the default of 0.2 stands.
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
        // Stored before the controller is made, so the row covers values found at the start, not a
        // reaction to a later change.
        store(*m_app->defaults);
        auto dock = makeController();
        QCOMPARE(int(dock->edge()), edge);
        QCOMPARE(dock->showsTab(), showsTab);
        QCOMPARE(dock->tabPosition(), tabPosition);
        QCOMPARE(dock->isPinned(), pinned);
        // Making a controller and reading its preferences must not create a window; that waits for
        // show().
        QVERIFY(!dock->panel());
    }

    void settersStoreTheirPreference() {
        auto dock = shownController();
        dock->setEdge(Edge::left);
        dock->setShowsTab(false);
        dock->setPinned(true);
        // A second UserDefaults on the same suite and directory, so the values must have reached
        // the storage and not just the object the controller writes through.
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
        // Kept so that the second show() can be checked to reuse this panel instead of making
        // another.
        FakeDockPanel *first = m_panel;
        QCOMPARE(first->frame(), frame(*dock, Mode::tab));
        QVERIFY(first->isVisible());
        dock->show();
        QCOMPARE(m_panel, first);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void showWhenPinnedOpensTheDropperWithoutAnimation() {
        // Must be stored before the dock is shown, because the pin decides which mode it opens in.
        m_app->defaults->setBoolean("dock.pinned", true);
        auto dock = shownController();
        QCOMPARE(dock->mode(), Mode::dropper);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::dropper));
        QCOMPARE(m_panel->animationCount, 0);
    }

    void growingSetsTheModeFirstThenAnimates() {
        auto dock = shownController();
        dock->toggle();
        // When growing, the mode changes at once, so the views can already hold the dropper's
        // content while the window widens. Narrowing to the tab goes the other way round: there
        // the mode waits for the animation's end.
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(m_panel->animating);
        QCOMPARE(m_panel->lastDuration, 220ms);
        m_app->clock->advance(220ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::dropper));
    }

    void setModeToTheSameModeDoesNothing() {
        auto dock = shownController();
        // Attached after the dock is shown, so it counts just what setMode() emits.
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
        // Checked without advancing the clock: the window takes its full size in one step, with no
        // animation to wait for.
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::full));
        dock->toggleInstructions();
        QCOMPARE(dock->mode(), Mode::dropper);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::full)); // content first
        // The two advances pin the delay to 240 ms exactly: at 239 ms the window is still full
        // size, and one millisecond later it has the dropper's frame.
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
        // For the pinned row the dock is already in the dropper, so this changes nothing. The
        // unpinned row needs it, since it starts at the tab.
        dock->setMode(Mode::dropper);
        m_app->clock->advance(220ms);
        dock->toggleInstructions();
        dock->collapse();
        // Leaving full mode changes the mode at once, even when the tab is the goal; just the
        // window's size follows 240 ms later. A collapse from the dropper instead keeps its mode
        // until the narrowing is done.
        QCOMPARE(int(dock->mode()), expected);
        m_app->clock->advance(240ms);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode(expected)));
    }

    // The keyboard asked for: the dropper opens from the tab, stays as it is
    // when open (the instructions too), and the views are told each time.
    void moveFocusToDock_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("expected");
        QTest::newRow("from the tab") << int(Mode::tab) << int(Mode::dropper);
        QTest::newRow("dropper open") << int(Mode::dropper) << int(Mode::dropper);
        QTest::newRow("with the instructions") << int(Mode::full) << int(Mode::full);
    }
    void moveFocusToDock() {
        QFETCH(int, from);
        QFETCH(int, expected);
        auto dock = shownController();
        // The instructions are reached through the dropper, so both rows that start open go this
        // way first and let the widening finish.
        if (from != int(Mode::tab)) {
            dock->setMode(Mode::dropper);
            m_app->clock->advance(220ms);
        }
        if (from == int(Mode::full)) {
            dock->toggleInstructions();
            m_app->clock->advance(240ms);
        }
        QCOMPARE(int(dock->mode()), from);
        // Attached after the set-up, so the single request counted below comes from
        // moveFocusToDock() alone.
        QSignalSpy asked(dock.get(), &DockPanelController::keyboardFocusRequested);
        dock->moveFocusToDock();
        // Long enough to outlast the 220 ms animation and the 240 ms resize delay, so a change
        // still pending would show up in the checks.
        m_app->clock->advance(1000ms);
        QCOMPARE(int(dock->mode()), expected);
        QCOMPARE(asked.size(), 1);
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

    // While the dropper narrows into the tab it still shows, but the dock is
    // on its way to the tab: a choice made then acts on the tab it is becoming.
    void choicesWhileNarrowingActOnTheTab_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<int>("expected");
        QTest::newRow("pin") << "pin" << int(Mode::dropper);
        QTest::newRow("instructions") << "instructions" << int(Mode::full);
        QTest::newRow("drop") << "drop" << int(Mode::dropper);
        QTest::newRow("file drag") << "drag" << int(Mode::dropper);
        QTest::newRow("tab click") << "toggle" << int(Mode::dropper);
        QTest::newRow("tuck away") << "collapse" << int(Mode::tab);
    }
    void choicesWhileNarrowingActOnTheTab() {
        QFETCH(QString, choice);
        QFETCH(int, expected);
        auto dock = shownController();
        dock->toggle();
        m_app->clock->advance(220ms);
        dock->collapse();
        // 100 of the 220 ms have passed, so 120 ms of narrowing remain when the choice is made.
        m_app->clock->advance(100ms);
        QVERIFY(m_panel->animating);
        QCOMPARE(dock->mode(), Mode::dropper);
        // The two differ just during the narrowing: mode() is what the views show, targetMode() is
        // where the dock is heading.
        QCOMPARE(dock->targetMode(), Mode::tab);
        QList<Mode> shown; // every mode the views are given from now on
        connect(dock.get(), &DockPanelController::modeChanged, this, [&] { shown.append(dock->mode()); });
        // Declared outside the branches because its destructor deletes the directory, and the
        // queued file should last until the test ends.
        QTemporaryDir files;
        if (choice == QLatin1String("pin")) {
            dock->setPinned(true);
        } else if (choice == QLatin1String("instructions")) {
            dock->toggleInstructions();
        } else if (choice == QLatin1String("drop")) {
            dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "%PDF"))});
            QCOMPARE(m_app->queue->items().size(), 1);
        } else if (choice == QLatin1String("drag")) {
            m_drags->startDrag(true);
            // The drag counts as having opened the dropper although mode() was still the dropper,
            // because the dock was heading for the tab. A drag over a dropper that stays open does
            // not set this.
            QVERIFY(dock->openedByDrag());
        } else if (choice == QLatin1String("toggle")) {
            dock->toggle();
        } else {
            dock->collapse();
        }
        // The goal must change as soon as the choice is made, before any time passes.
        QCOMPARE(int(dock->targetMode()), expected);
        m_app->clock->advance(1000ms);
        QCOMPARE(int(dock->mode()), expected);
        QCOMPARE(dock->targetMode(), dock->mode());
        // Turned back, the dropper never gives way to the tab on the way.
        QCOMPARE(shown.contains(Mode::tab), expected == int(Mode::tab));
        QVERIFY(!m_panel->animating);
        QCOMPARE(m_panel->frame(), frame(*dock, Mode(expected)));
        // Full mode counts as visible too, so the instructions row expects true.
        QCOMPARE(dock->isDropperVisible(), expected != int(Mode::tab));
    }

    void showsTabOffAndOnWhileCollapsed() {
        auto dock = shownController();
        dock->setShowsTab(false);
        QVERIFY(!m_panel->isVisible());
        // Hiding the tab takes effect at once, with no animation and no advance of the clock.
        QCOMPARE(m_panel->animationCount, 0);
        dock->setShowsTab(true);
        QVERIFY(m_panel->isVisible());
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
    }

    void screenChangePlacesTheWindowAgain() {
        auto dock = shownController();
        m_screen->visible = Rect{0, 0, 1920, 1050};
        // Setting the visible area alone tells the dock nothing; the fake screen has to announce
        // it.
        m_screen->change();
        QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
        // A figure worked out apart from the frame() helper: 1920 - 34 = 1886.
        QCOMPARE(m_panel->frame().x, 1920.0 - 34);
        m_screen->visible.reset();
        m_screen->change();
        // Losing the screen while shown leads to the same empty frame as the "no screen" row
        // above.
        QCOMPARE(m_panel->frame(), Rect{});
    }
};

// Runs on a QCoreApplication, so the tests need no display; that works because the panel is a fake
// and not a real window.
QTEST_GUILESS_MAIN(TestDockPanelController)
#include "tst_dockpanelcontroller.moc"
