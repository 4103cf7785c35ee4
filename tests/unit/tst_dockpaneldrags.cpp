// The dock's drops, drag detection, automatic collapse and tab drags in virtual time.
#include "DockPanelControllerFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;
using Edge = DockPanelController::Edge;
using Rect = DockGeometry::Rect;

class TestDockPanelDrags : public DockPanelControllerFixture {
    Q_OBJECT

private Q_SLOTS:
    // MARK: drops

    void handleDropWithNothingOnlyClearsTheDragFlag() {
        auto dock = shownController();
        m_drags->startDrag(true);
        QVERIFY(dock->isDraggingFile());
        // The drag had opened the dropper, so the dock is closed by hand first. An empty drop must
        // then leave it closed.
        dock->toggle(); // back to the tab
        m_app->clock->advance(220ms);
        dock->handleDrop(QList<QUrl>{});
        QVERIFY(!dock->isDraggingFile());
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A drop on the tab opens the dropper but does not count as opened by a drag, so no collapse
    // is armed and the user can watch the upload.
    void handleDropQueuesAndOpens() {
        auto dock = shownController();
        // The directory is deleted at the end of the test, so settle() is called while the queued
        // file still exists.
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QCOMPARE(m_app->queue->items().size(), 1);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(!dock->isCollapseArmed()); // not opened by a drag
        settle();
    }

    // What QML hands over: Qt 6.4 passes the URLs as they are, Qt 6.8 wraps
    // each in a QVariant of its own; a drop whose URLs came out empty queued
    // rows that sent nothing.
    void dropListsFromQml_data() {
        QTest::addColumn<QVariantList>("list");
        QTest::addColumn<QList<QUrl>>("urls");
        const QUrl a = QUrl::fromLocalFile("/docs/a.pdf");
        const QUrl b = QUrl::fromLocalFile("/docs/b & c.pdf");
        QTest::newRow("as they are") << QVariantList{QVariant(a), QVariant(b)} << QList<QUrl>{a, b};
        QTest::newRow("each wrapped once")
            << QVariantList{QVariant::fromValue(QVariant(a)), QVariant::fromValue(QVariant(b))}
            << QList<QUrl>{a, b};
        QTest::newRow("wrapped twice")
            << QVariantList{QVariant::fromValue(QVariant::fromValue(QVariant(a)))} << QList<QUrl>{a};
        QTest::newRow("as text") << QVariantList{QVariant(a.toString()), QVariant::fromValue(QVariant(
                                                                             b.toString(QUrl::FullyEncoded)))}
                                 << QList<QUrl>{a, b};
        QTest::newRow("nothing in it")
            << QVariantList{QVariant(), QVariant::fromValue(QVariant()), QVariant(7)} << QList<QUrl>{};
    }
    void dropListsFromQml() {
        QFETCH(QVariantList, list);
        QFETCH(QList<QUrl>, urls);
        QCOMPARE(DockPanelController::urlsFromQml(list), urls);
    }
    void aWrappedDropIsQueuedWithItsFile() {
        auto dock = shownController();
        QTemporaryDir files;
        const QUrl file = QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"));
        dock->handleDrop(QVariantList{QVariant::fromValue(QVariant(file))});
        QCOMPARE(m_app->queue->items().size(), 1);
        QCOMPARE(m_app->queue->items().first().url, file);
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
        // Whether the drag carries files is asked once for each drag, not for every mouse
        // movement.
        QCOMPARE(m_drags->queries, 1);
    }

    void dragsThatOpenNothing_data() {
        QTest::addColumn<bool>("files");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("showsTab");
        QTest::addColumn<bool>("dragging");
        QTest::newRow("text drag") << false << true << true << false;
        QTest::newRow("signed out") << true << false << true << false;
        // With the tab hidden, the file drag is still recognised, so the flag is set, but nothing
        // opens. In the two rows above not even the flag is set.
        QTest::newRow("tab hidden") << true << true << false << true;
    }
    void dragsThatOpenNothing() {
        QFETCH(bool, files);
        QFETCH(bool, signedIn);
        QFETCH(bool, showsTab);
        QFETCH(bool, dragging);
        // Stored before the controller is made, so the dock is already without its tab when first
        // shown.
        m_app->defaults->setBoolean("dock.showsTab", showsTab);
        auto dock = shownController(signedIn);
        m_drags->startDrag(files);
        QCOMPARE(dock->dragCount(), 1);
        QCOMPARE(dock->isDraggingFile(), dragging);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->openedByDrag());
    }

    // Only while a file drag goes on does the window offer itself to the
    // window manager for drops (mutter's rule for X11 drags).
    void windowIsOfferedForDropsWhileAFileDragGoesOn() {
        auto dock = shownController();
        QVERIFY(!m_panel->offeredForDrops);
        m_drags->startDrag(false);
        QVERIFY(!m_panel->offeredForDrops);
        m_drags->release();
        m_drags->startDrag(true);
        QVERIFY(m_panel->offeredForDrops);
        m_drags->release();
        QVERIFY(!m_panel->offeredForDrops);
        m_drags->startDrag(true);
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QVERIFY(!m_panel->offeredForDrops);
        settle();
    }

    void secondDragWhileOpenChangesNoMode() {
        auto dock = shownController();
        // The mode is the dropper as soon as toggle() returns, so the drag finds the dock open
        // even though the animation has not ended. Not having been opened by the drag, it keeps
        // openedByDrag() false.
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
        // A pointer over the panel would hold the collapse and hide the exact time tested here.
        m_screen->pointer = {10, 10}; // away from the panel
        m_drags->release();
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        // 2999 + 1 ms pins the delay at exactly 3 s after the release.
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
        // The signalled end must do all that a mouse-up does: clear the flag and arm the same 3 s.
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
        QTest::newRow("data still offered") << "data";
        QTest::newRow("drag over the dock") << "over dock";
    }
    void quietDragCountsAsEnded() {
        QFETCH(QString, life);
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        auto setLife = [&](bool alive) {
            if (life == QLatin1String("button")) {
                m_drags->buttonHeld = alive;
            } else if (life == QLatin1String("data")) {
                m_drags->dataOffered = alive;
            } else if (life == QLatin1String("over dock")) {
                m_panel->dragInside = alive;
            }
        };
        setLife(true);
        if (!life.isEmpty()) {
            // Any sign of life keeps the drag going, however long it takes.
            m_app->clock->advance(60s);
            QVERIFY(dock->isDraggingFile());
            QVERIFY(!dock->isCollapseArmed());
            QCOMPARE(dock->mode(), Mode::dropper);
            setLife(false);
        }
        // Ten quiet checks in a row, a second apart, end it like a mouse-up.
        // The checks fall on whole seconds after the drag's start.
        constexpr auto quiet =
            DockPanelController::quietDragCheck * (DockPanelController::quietDragChecks - 1);
        m_app->clock->advance(life.isEmpty() ? quiet + 779ms : quiet);
        QVERIFY(dock->isDraggingFile());
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(1s);
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A drag the display follows, kept away from the dock for long (the user
    // looking for the next file): the dropper waits for its end, as seen.
    void longNativeDragKeepsTheDropperOpen_data() {
        QTest::addColumn<bool>("dropped");
        QTest::newRow("ends elsewhere") << false;
        QTest::newRow("dropped on the dropper at last") << true;
    }
    void longNativeDragKeepsTheDropperOpen() {
        QFETCH(bool, dropped);
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true, true);
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(15s);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isDraggingFile());
        QVERIFY(!dock->isCollapseArmed());
        if (dropped) {
            QTemporaryDir files;
            dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
            QCOMPARE(m_app->queue->items().size(), 1);
            settle();
            QTRY_VERIFY(!m_app->queue->isBusy());
        }
        m_drags->endWithoutRelease();
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(2999ms);
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(1ms);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A second file drag soon after a drop, while the drop's collapse is armed:
    // the dropper waits for it, whichever sign tells the drag goes on, and the
    // file dropped at its end is queued.
    void fileDragWhileTheCollapseIsArmedHoldsIt_data() {
        QTest::addColumn<QString>("drag");
        QTest::newRow("X11 drag") << "x11";
        QTest::newRow("X11 drag, its files not yet told") << "x11 late";
        QTest::newRow("native drag the display follows") << "native";
    }
    void fileDragWhileTheCollapseIsArmedHoldsIt() {
        QFETCH(QString, drag);
        auto dock = shownController();
        QTemporaryDir files;
        m_drags->startDrag(true);
        m_app->clock->advance(220ms);
        m_screen->pointer = {10, 10};
        m_drags->release();
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        settle();
        QTRY_VERIFY(!m_app->queue->isBusy());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(1s);

        if (drag == QLatin1String("native")) {
            m_drags->startForeignDrag(true, true);
        } else {
            m_drags->answersLate = drag == QLatin1String("x11 late");
            m_drags->startDrag(true);
        }
        m_app->clock->advance(10s);
        QCOMPARE(dock->mode(), Mode::dropper);
        if (drag == QLatin1String("x11 late")) {
            m_drags->answerOldest();
            QVERIFY(dock->isDraggingFile());
        }
        const Rect dropper = m_panel->frame();
        m_screen->pointer = {dropper.x + 40, dropper.y + 40};
        m_drags->dataOffered = false;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "b.pdf", "y"))});
        if (drag == QLatin1String("native")) {
            m_drags->endWithoutRelease();
        } else {
            m_drags->release();
        }
        QCOMPARE(m_app->queue->items().size(), 2);
        settle();
        QTRY_VERIFY(!m_app->queue->isBusy());
        m_screen->pointer = {10, 10};
        m_app->clock->advance(4s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // After a drag whose end was only guessed the dock may have tucked itself
    // away under it; the drop on the tab opens the dropper as that drag did, so
    // it tucks itself away again.
    void dropOnTheTabAfterAGuessedEndArmsTheCollapse() {
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(DockPanelController::quietDragCheck * DockPanelController::quietDragChecks);
        QVERIFY(!dock->isDraggingFile());
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->openedByDrag());
        QVERIFY(dock->isCollapseArmed());
        settle();
        QTRY_VERIFY(!m_app->queue->isBusy());
        m_app->clock->advance(4s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // Files handed over after a drag whose end was seen open the dropper for good, as specified.
    void filesAfterASeenEndOpenTheDropperForGood() {
        auto dock = shownController();
        m_screen->pointer = {10, 10};
        m_drags->startDrag(true);
        m_app->clock->advance(220ms);
        m_drags->release();
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(!dock->isCollapseArmed());
        settle();
        m_app->clock->advance(60s);
        QCOMPARE(dock->mode(), Mode::dropper);
    }

    // Under Xwayland the X11 pointer stays where the pointer last was over an
    // X11 window, which may be on the dock; the window's own pointer events
    // tell whether it still is.
    void stalePointerOnTheDockHoldsNothing_data() {
        QTest::addColumn<bool>("signalledEnd");
        QTest::newRow("end signalled") << true;
        QTest::newRow("quiet drag") << false;
    }
    void stalePointerOnTheDockHoldsNothing() {
        QFETCH(bool, signalledEnd);
        auto dock = shownController();
        m_panel->presence.setPositionsMayBeStale(true);
        dock->toggle();
        m_app->clock->advance(220ms);
        const Rect dropper = frame(*dock, Mode::dropper);
        m_screen->pointer = {dropper.x + 20, dropper.y + 20};
        m_panel->pointerSeen();
        dock->collapse();
        m_app->clock->advance(220ms);
        m_app->clock->advance(5s); // the pointer went on to a native window
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        QVERIFY(dock->openedByDrag());
        if (signalledEnd) {
            m_drags->endWithoutRelease();
        } else {
            m_app->clock->advance(DockPanelController::quietDragCheck * DockPanelController::quietDragChecks);
        }
        QVERIFY(!dock->isDraggingFile());
        QVERIFY(dock->isCollapseArmed());
        m_app->clock->advance(3s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    // A file dropped on the dropper, the pointer then gone: on X11 the
    // position tells, and leaves the dropper; under Xwayland the position stays
    // on the dropper when the pointer goes on to a native window, and only
    // what the window saw counts, at the drop.
    void dropThenThePointerGoes_data() {
        QTest::addColumn<bool>("stale");
        QTest::addColumn<bool>("nativeDrag");
        QTest::addColumn<bool>("positionStays");
        QTest::addColumn<Mode>("after");
        QTest::newRow("X11, pointer moved away") << false << false << false << Mode::tab;
        QTest::newRow("X11, pointer resting on the dropper") << false << false << true << Mode::dropper;
        QTest::newRow("Xwayland, X11 drag, pointer on a native window") << true << false << true << Mode::tab;
        QTest::newRow("Xwayland, native drag, pointer on a native window")
            << true << true << true << Mode::tab;
    }
    void dropThenThePointerGoes() {
        QFETCH(bool, stale);
        QFETCH(bool, nativeDrag);
        QFETCH(bool, positionStays);
        QFETCH(Mode, after);
        auto dock = shownController();
        m_panel->presence.setPositionsMayBeStale(stale);
        m_screen->pointer = {10, 10};
        m_drags->startDrag(true, !nativeDrag);
        m_drags->dataOffered = nativeDrag;
        m_app->clock->advance(220ms);
        const Rect panel = m_panel->frame();
        m_screen->pointer = {panel.x + 40, panel.y + 40};
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        // The window sees the pointer at the drop (X11 ends the grab, Xwayland enters the window).
        m_panel->pointerSeen();
        if (nativeDrag) {
            m_drags->endWithoutRelease();
        } else {
            m_drags->release();
        }
        if (!positionStays) {
            m_screen->pointer = {10, 10};
        }
        settle();
        QTRY_VERIFY(!m_app->queue->isBusy());
        m_app->clock->advance(4s);
        m_app->clock->advance(220ms);
        QCOMPARE(dock->mode(), after);
    }

    // Once the pointer really moves on the dock, it holds the collapse as usual.
    void pointerMovingOnTheDockHoldsTheCollapseUnderXwayland() {
        auto dock = shownController();
        m_panel->presence.setPositionsMayBeStale(true);
        m_screen->pointer = {10, 10};
        m_drags->startForeignDrag(true);
        m_app->clock->advance(220ms);
        m_drags->endWithoutRelease();
        const Rect panel = m_panel->frame();
        m_screen->pointer = {panel.x + 30, panel.y + 30};
        for (int i = 0; i < 8; ++i) {
            m_panel->pointerSeen(); // moving on it
            m_app->clock->advance(1s);
        }
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isCollapseArmed());
        // Resting still where X11 cannot tell it from a pointer long gone: it counts no longer.
        m_app->clock->advance(PointerPresence::freshFor + 2s);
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
        // Set after the drag has ended, so this stands for another drag over the dock. The pointer
        // stays at {10, 10} and gives no reason to wait.
        m_panel->dragInside = true;
        m_app->clock->advance(3s);
        m_app->clock->advance(2s);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isCollapseArmed());
        // With the hover gone, the next try 2 s later goes through.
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
        m_app->clock->advance(DockPanelController::quietDragCheck *
                              (DockPanelController::quietDragChecks - 1));
        QVERIFY(dock->isDraggingFile());
        m_app->clock->advance(1s);
        QVERIFY(!dock->isDraggingFile());
    }

    // The popover closes when the focus goes to another window; the dock passes the change on.
    void activeWindowChangesArePassedOn() {
        auto dock = shownController();
        QSignalSpy changes(dock.get(), &DockPanelController::activeWindowChanged);
        m_drags->activate(0x2a00007);
        m_drags->activate(0);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toULongLong(), 0x2a00007ull);
        QCOMPARE(changes.at(1).at(0).toULongLong(), 0ull);
    }

    // What a window's own pointer events tell, with positions fresh and stale.
    void pointerPresence() {
        PointerPresence presence;
        QVERIFY(!presence.isOn(0ms));
        presence.seen(1000ms);
        QVERIFY(presence.isOn(60000ms)); // on X11 a leave event would have come
        QVERIFY(!presence.expiry());
        presence.setPositionsMayBeStale(true);
        QVERIFY(!presence.isOn(60000ms));
        QVERIFY(presence.isOn(1000ms + PointerPresence::freshFor - 1ms));
        QVERIFY(!presence.isOn(1000ms + PointerPresence::freshFor));
        QCOMPARE(presence.expiry(), std::optional<Milliseconds>(1000ms + PointerPresence::freshFor));
        presence.left();
        QVERIFY(!presence.isOn(1001ms));
        QVERIFY(!presence.expiry());
    }

    // The answer about files may come after the button is up. It still opens the dropper, but no
    // further mouse-up will follow, so the answer itself has to arm the collapse and must not set
    // the dragging flag.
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

    // Two answers are outstanding, and the first says yes for a drag that is already over. It must
    // be matched to its own drag and ignored, or the text drag that followed would open the dock.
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

    // MARK: drags whose data KWin keeps from windows without the focus

    // KWin's bridge refuses a native Wayland drag's data until the dock has the
    // focus, which KWin gives the window under a drag if it accepts it.
    void withheldDragLendsTheFocusAndOpensOnceFocused() {
        auto dock = shownController();
        m_drags->withheld = true;
        m_drags->startForeignDrag(false);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(m_panel->lendsFocus);
        QCOMPARE(m_drags->queries, 1);
        // The drag reaches the tab; KWin focuses the dock and now answers.
        m_drags->withheld = false;
        m_drags->holdsFiles = true;
        m_panel->giveFocus();
        QCOMPARE(m_drags->queries, 2);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->isDraggingFile());
        QVERIFY(m_panel->lendsFocus); // until the drop
        QTemporaryDir files;
        dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
        QVERIFY(!m_panel->lendsFocus);
        QCOMPARE(m_app->queue->items().size(), 1);
        QCOMPARE(m_panel->focusLoans, 1);
        settle();
    }

    // KWin's bridge lets X11 see the pointer moving over the dock with no
    // button held, which the monitor takes for the drag's end; the drag is
    // still inside the window, and the drop that follows must find the loan.
    void signalledEndWaitsWhileTheDragIsInsideTheDock_data() {
        QTest::addColumn<bool>("drops");
        QTest::newRow("then dropped on the dock") << true;
        QTest::newRow("then leaves the dock") << false;
    }
    void signalledEndWaitsWhileTheDragIsInsideTheDock() {
        QFETCH(bool, drops);
        auto dock = shownController();
        m_drags->withheld = true;
        m_drags->startForeignDrag(false);
        m_drags->withheld = false;
        m_drags->holdsFiles = true;
        m_panel->giveFocus();
        QCOMPARE(dock->mode(), Mode::dropper);
        m_panel->dragInside = true;
        m_drags->endWithoutRelease();
        m_app->clock->advance(5s);
        QVERIFY(m_panel->lendsFocus);
        QVERIFY(dock->isDraggingFile());
        QCOMPARE(dock->mode(), Mode::dropper);

        m_panel->dragInside = false;
        QTemporaryDir files;
        if (drops) {
            dock->handleDrop(QList<QUrl>{QUrl::fromLocalFile(writeFile(files, "a.pdf", "x"))});
            QCOMPARE(m_app->queue->items().size(), 1);
        }
        m_app->clock->advance(DockPanelController::dragLeaveCheck);
        QVERIFY(!m_panel->lendsFocus);
        QVERIFY(!dock->isDraggingFile());
        settle();
        // Then tucked away as after any drag's end.
        m_app->clock->advance(DockPanelController::mouseUpCollapseDelay + 4s);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void withheldTextDragGivesTheFocusBackAtItsEnd() {
        auto dock = shownController();
        m_drags->withheld = true;
        m_drags->startForeignDrag(false);
        QVERIFY(m_panel->lendsFocus);
        m_drags->withheld = false; // readable now, and text only
        m_panel->giveFocus();
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->isDraggingFile());
        m_drags->endWithoutRelease();
        QVERIFY(!m_panel->lendsFocus);
        m_panel->giveFocus(); // a late activation asks nothing
        QCOMPARE(m_drags->queries, 2);
    }

    void focusIsLentOnlyForAWithheldForeignDrag_data() {
        QTest::addColumn<bool>("withheld");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("data refused, native Wayland drag") << true << true << true;
        QTest::newRow("no files in readable data") << false << true << true;
        QTest::newRow("data refused, X11 sees the button") << true << false << true;
        QTest::newRow("nobody signed in") << true << true << false;
    }
    void focusIsLentOnlyForAWithheldForeignDrag() {
        QFETCH(bool, withheld);
        QFETCH(bool, foreign);
        QFETCH(bool, signedIn);
        auto dock = shownController(signedIn);
        m_drags->withheld = withheld;
        m_drags->startDrag(false, !foreign);
        QCOMPARE(m_panel->lendsFocus, withheld && foreign && signedIn);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void newDragEndsTheLoanOfTheLastOne() {
        auto dock = shownController();
        m_drags->withheld = true;
        m_drags->startForeignDrag(false);
        auto oldFocus = m_panel->onFocused;
        m_drags->withheld = false;
        m_drags->startDrag(false); // an X11 drag: nothing to lend
        QVERIFY(!m_panel->lendsFocus);
        m_drags->holdsFiles = true;
        oldFocus(); // the first drag's activation, come late
        QCOMPARE(m_drags->queries, 2);
        QCOMPARE(dock->mode(), Mode::tab);
    }

    void releaseDuringTheQueryLendsNothing() {
        auto dock = shownController();
        m_drags->answersLate = true;
        m_drags->withheld = true;
        m_drags->startForeignDrag(false);
        m_drags->endWithoutRelease();
        m_drags->answerOldest();
        QVERIFY(!m_panel->lendsFocus);
        QCOMPARE(m_panel->focusLoans, 0);
    }

    void interruptedCollapseEndsAtTheTab_data() {
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<bool>("visible");
        QTest::newRow("screen change") << "screen" << true;
        QTest::newRow("edge change") << "edge" << true;
        QTest::newRow("tab hidden") << "hide tab" << false;
        QTest::newRow("tab shown again") << "show tab" << true;
    }
    // Each interruption comes 100 ms into the 220 ms narrowing, when the mode is still the
    // dropper. The collapse must still finish: a lost animation end would leave the dropper's mode
    // on a panel the size of the tab.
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
            // The tab is already shown, so this call changes no setting, yet it must not disturb
            // the narrowing either.
            dock->setShowsTab(true);
        }
        m_app->clock->advance(1000ms);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!m_panel->animating);
        QCOMPARE(m_panel->isVisible(), visible);
        // A hidden panel's frame is not checked, only its visibility.
        if (visible) {
            QCOMPARE(m_panel->frame(), frame(*dock, Mode::tab));
        }
        QVERIFY(!dock->isDropperVisible());
    }

    // Two reasons to wait are tested one after the other, with the timer tried again every 2 s.
    // The pointer leaves only once the first is proven, and the upload then takes over before the
    // next try.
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
        // The answer is kept back until releaseAll(), which keeps the queue busy for as long as
        // the test needs.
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
        // The released answer is a server error, so a failed upload stops holding the dock just as
        // a finished one would.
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
        // The timer armed by the release comes due in full mode and must leave the instructions
        // open.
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
        m_drags->release();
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
        // A mouse-up with no drag behind it must not arm anything, and a full minute then passes
        // without a collapse.
        m_drags->release();
        m_app->clock->advance(60s);
        QCOMPARE(dock->mode(), Mode::dropper);
    }

    // MARK: tab drags

    void tabDragIsClampedAndStored_data() {
        // `travel` is how far the pointer moves upwards, and `origin` is the y of the tab's bottom
        // that must result. The screen is 875 high and the tab 200, so the origin stays between 0
        // and 675.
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
        // The first call fixes the starting point, with the pointer at 300 and the tab at 75. The
        // second moves the tab by the distance from there: 75 + 100 = 175 in the first row.
        dock->tabDragChanged();
        m_screen->pointer = {1420, 300 + travel};
        dock->tabDragChanged();
        QCOMPARE(m_panel->frame().y, origin);
        QVERIFY(!m_app->defaults->contains("dock.tabPosition")); // nothing stored during the drag
        dock->tabDragEnded();
        // What is stored is the tab's centre as a fraction of the height: (175 + 100) / 875 is
        // about 0.314. Because the origin is clamped first, the value stays between about 0.114
        // and 0.886.
        const double stored = (origin + 100) / 875;
        QCOMPARE(dock->tabPosition(), stored);
        // Read through a fresh UserDefaults, so the value must have been written out when the drag
        // ended.
        QCOMPARE(UserDefaults(UserDefaults::standardSuite, m_app->dir->path()).number("dock.tabPosition"),
                 std::optional<double>(stored));
        QVERIFY(stored >= 100.0 / 875 && stored <= 775.0 / 875);
    }

    void dropperVisibility() {
        auto dock = shownController();
        QVERIFY(!dock->isDropperVisible());
        dock->toggle();
        // True at once, while the panel is still widening, since growing sets the mode first.
        QVERIFY(dock->isDropperVisible());
    }
};

QTEST_GUILESS_MAIN(TestDockPanelDrags)
#include "tst_dockpaneldrags.moc"
