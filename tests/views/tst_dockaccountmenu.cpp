// The account menu of the real dock window on a private Xvfb display, worked
// with real clicks (xdotool) against the devservice: its popover closes on a
// press outside it and shows what lies below its corners, its strip is hovered
// only under the pointer when the dropper opens, a picked space goes with the
// next upload, and another account is switched to.
#include "DockViewsFixture.h"
#include "X11Tools.h"
#include "dock/WindowMask.h"
#include "platform/GlobalDragMonitor.h"
#include "platform/X11GlobalDragMonitor.h"
#include "service/AppConfig.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <optional>

using namespace dropvane;
using namespace dropvane::test;

class TestDockAccountMenu : public DockViewsFixture {
    Q_OBJECT

private Q_SLOTS:
    // The popover closes on a press outside it (the desktop, the card), on
    // Escape while the pointer is over it and when the focus goes to another
    // window (all X11 sees of a click in a native Wayland window, under
    // mutter); a press inside it, or the focus handed to the dock, keeps it
    // open. The presses and the active window reach the dock through the real
    // X11 watch.
    void popoverClosesOutside_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("desktop") << QStringLiteral("desktop");
        QTest::newRow("card") << QStringLiteral("card");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("focus elsewhere") << QStringLiteral("focus elsewhere");
        QTest::newRow("inside, on a title") << QStringLiteral("inside");
        QTest::newRow("focus to the dock") << QStringLiteral("focus to the dock");
    }
    void popoverClosesOutside() {
        QFETCH(QString, where);
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        X11GlobalDragMonitor presses;
        QVERIFY(presses.install());
        connect(&presses, &GlobalDragMonitor::mouseDown, m_drags.get(), &GlobalDragMonitor::mouseDown);
        connect(&presses, &GlobalDragMonitor::activeWindowChanged, m_drags.get(),
                &GlobalDragMonitor::activeWindowChanged);
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, false));
        QObject *tips = qmlEngine(m_panel->rootView())
                            ->singletonInstance<QObject *>(qmlTypeId("Dropvane.Views", 1, 0, "ToolTips"));
        QVERIFY(tips);

        // Resting on the strip shows its tooltip; opening the popover hides it.
        const QPoint onStrip = toDevice(menu->mapToGlobal(QPointF(40, menu->height() / 2)).toPoint());
        // A window manager may still be placing the windows at the first move,
        // and a loaded machine may deliver the enter before the strip stands
        // where it ends: the pointer comes again from the drop zone then.
        QQuickItem *zone = named(find(m_panel->rootView(), "dropper"), "zone");
        QVERIFY(zone);
        const QPoint onZone =
            toDevice(zone->mapToGlobal(QPointF(zone->width() / 2, zone->height() / 2)).toPoint());
        const auto stripTip = [tips] {
            return tips->property("text").toString().startsWith(QLatin1String("Files go to"));
        };
        bool shown = false;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            if (attempt > 0) {
                xdotool(
                    {"mousemove", QString::number(onZone.x()), QString::number(onZone.y()), "sleep", "0.3"});
            }
            xdotool({"mousemove", QString::number(onStrip.x()), QString::number(onStrip.y()), "sleep", "0.3",
                     "mousemove_relative", "--", "1", "0"});
            shown = QTest::qWaitFor(stripTip, 4000);
        }
        QVERIFY2(shown, "resting on the strip showed no tooltip");
        m_service->clearRequests();
        xdotool({"click", "1"});
        QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
        QTRY_COMPARE(tips->property("text").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests().size(), 2, 10000);
        QTest::qWait(300);
        QVERIFY(
            screenPixels(m_panel->window()->geometry().united(popover->geometry()))
                .save(m_shots.filePath(QStringLiteral("popover-before-%1-x%2.png").arg(where).arg(ratio()))));

        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        if (where == QLatin1String("desktop")) {
            xdotool({"mousemove", "60", "60", "sleep", "0.1", "click", "1"});
        } else if (where == QLatin1String("card")) {
            // Between the logo and the header icons: nothing there takes the click.
            QQuickItem *logo = named(pane, "logo");
            const QPoint gap =
                toDevice(logo->mapToGlobal(QPointF(logo->width() + 30, logo->height() / 2)).toPoint());
            xdotool({"mousemove", QString::number(gap.x()), QString::number(gap.y()), "sleep", "0.1", "click",
                     "1"});
        } else if (where == QLatin1String("escape")) {
            // While the pointer rests on it the popover has the keys: the
            // arrows walk its rows as they do from the strip.
            const QPoint over = toDevice(popover->mapToGlobal(QPoint(popover->width() / 2, 12)));
            QCOMPARE(menu->property("keyRow").toInt(), -1);
            xdotool({"mousemove", QString::number(over.x()), QString::number(over.y()), "sleep", "0.2", "key",
                     "Down"});
            QTRY_COMPARE(menu->property("keyRow").toInt(), 0);
            xdotool({"key", "Escape"});
        } else if (where.startsWith(QLatin1String("focus"))) {
            // As a window manager announces the focus: to the dock, which it
            // may hand a focus the dock never takes, then (elsewhere) to
            // none, mutter's word for a native Wayland window.
            setActiveWindow(m_panel->window()->winId());
            QTest::qWait(300);
            QVERIFY(popover->isVisible());
            if (where == QLatin1String("focus elsewhere")) {
                setActiveWindow(0);
            }
        } else {
            QQuickItem *title = named(popover->contentItem(), "accountsTitle");
            QVERIFY(title);
            clickItem(title);
        }
        if (where == QLatin1String("inside") || where == QLatin1String("focus to the dock")) {
            QTest::qWait(500);
            QVERIFY(popover->isVisible());
            QVERIFY(menu->property("isOpen").toBool());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!popover->isVisible(), 5000);
            QVERIFY(!menu->property("isOpen").toBool());
        }
        QTest::qWait(200);
        QVERIFY(
            screenPixels(m_panel->window()->geometry().united(popover->geometry()))
                .save(m_shots.filePath(QStringLiteral("popover-after-%1-x%2.png").arg(where).arg(ratio()))));
        // The keyboard is nobody's for longer than the pointer stays over it.
        xdotool({"mousemove", "60", "60"});
        QTRY_VERIFY(QGuiApplication::focusWindow() == nullptr);
    }

    // With no compositing manager (this display, openbox, xfwm4 without its
    // compositor) a transparent corner would show black: the popover's window
    // takes its rounded outline, so each corner shows what lay there before.
    void popoverCornersShowWhatLiesBelow() {
        if (!haveXdotool() || QStandardPaths::findExecutable(QStringLiteral("xsetroot")).isEmpty()) {
            QSKIP("xdotool or xsetroot is missing (run scripts/install-deps)");
        }
        // A desktop that is not black, so a black corner cannot pass for it.
        const QColor desktop(QStringLiteral("#6a8caf"));
        QCOMPARE(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), desktop.name()}),
                 0);
        const auto blackAgain = qScopeGuard([] {
            QProcess::execute(QStringLiteral("xsetroot"),
                              {QStringLiteral("-solid"), QStringLiteral("black")});
        });
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, false));
        QTest::qWait(300);
        const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        openPopover(menu, popover);
        const QImage after = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        after.save(m_shots.filePath(QStringLiteral("popover-corners-x%1%2.png")
                                        .arg(ratio())
                                        .arg(qEnvironmentVariable("DROPVANE_SCREENSHOT_SUFFIX"))));

        const QRect at = toDevice(popover->geometry());
        const QRect dock = toDevice(m_panel->window()->geometry());
        const QList<QPoint> corners{at.topLeft(), at.topRight(), at.bottomLeft(), at.bottomRight()};
        int overDesktop = 0;
        for (const QPoint &corner : corners) {
            QCOMPARE(name(after.pixelColor(corner)), name(before.pixelColor(corner)));
            if (!dock.contains(corner)) {
                ++overDesktop;
                QCOMPARE(name(before.pixelColor(corner)), name(desktop));
                // Just inside the outline the popover itself shows.
                const QPoint inside =
                    corner + QPoint(corner.x() == at.left() ? 12 : -12, corner.y() == at.top() ? 12 : -12);
                QVERIFY2(name(after.pixelColor(inside)) != name(desktop),
                         qPrintable(name(after.pixelColor(inside))));
            }
        }
        if (!WindowMask::compositingManagerRuns(popover)) {
            // Unblended, its outline is a light grey edge, not a black one.
            const QColor edge = after.pixelColor(QPoint(at.left(), at.center().y()));
            QVERIFY2(edge.lightness() > 150, qPrintable(name(edge)));
        }
        // Docked right, the popover reaches past the card's inner edge.
        QVERIFY2(overDesktop >= 2,
                 qPrintable(QStringLiteral("%1 corners over the desktop").arg(overDesktop)));
    }

    // Opened under a pointer that rests on the tab, the dropper hovers what is
    // really under the pointer: the strip is highlighted and shows its tooltip
    // only when the pointer stands on it.
    void dropperOpensUnderRestingPointer() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        m_app->network->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
        m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        QVERIFY(showDock(Edge::right));
        QQuickItem *tab = find(m_panel->rootView(), "edgeTab");
        QVERIFY(tab);
        // The pointer low enough in the tab that its old place in the narrow
        // window, kept in the wide one, would be on the strip.
        const QPoint onTab = toDevice(tab->mapToGlobal(QPointF(tab->width() / 2, 100)).toPoint());
        xdotool({"mousemove", QString::number(onTab.x()), QString::number(onTab.y()), "sleep", "0.2", "click",
                 "1"});
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *menu = nullptr;
        QTRY_VERIFY((menu = named(pane, "accountMenu")));
        QTest::qWait(1200); // past the tooltip's delay and the strip's easing
        const QPoint pointer = QCursor::pos();
        const bool onStrip = globalRect(menu).contains(pointer);
        QObject *tips = qmlEngine(m_panel->rootView())
                            ->singletonInstance<QObject *>(qmlTypeId("Dropvane.Views", 1, 0, "ToolTips"));
        QCOMPARE(menu->property("isHovered").toBool(), onStrip);
        QCOMPARE(tips->property("text").toString().startsWith(QLatin1String("Files go to")), onStrip);
        // The strip's colour at rest: grey level 0.98 at its top, a blue-free chevron.
        const QImage shot = grab(QStringLiteral("dropper-under-resting-pointer"));
        const QPointF stripTop = menu->mapToScene(QPointF(60, 3)) * ratio();
        const QColor top = shot.pixelColor(stripTop.toPoint());
        if (!onStrip) {
            QVERIFY2(top.red() >= 245, qPrintable(name(top)));
            QQuickItem *chevron = named(menu, "chevron");
            const QPointF mid =
                chevron->mapToScene(QPointF(chevron->width() / 2, chevron->height() / 2)) * ratio();
            int blue = 0;
            for (int dy = -4; dy <= 4; ++dy) {
                for (int dx = -6; dx <= 6; ++dx) {
                    blue += near(shot.pixelColor(mid.toPoint() + QPoint(dx, dy)), notificationBlue, 40);
                }
            }
            QCOMPARE(blue, 0);
        }
        // Over the zone (where the pointer is when it is not on the strip), the zone is hovered.
        QQuickItem *zone = named(pane, "zone");
        QCOMPARE(zone->property("isHovered").toBool(), globalRect(zone).contains(pointer));
    }

    // Where positions may be stale (Xwayland: the pointer gone to a native
    // window leaves no leave event and X11 its last position), hover and the
    // pointer's presence come only from real moves: the tab's hover and tooltip
    // end once the pointer has rested unseen for a while, and the dropper
    // opening under the position X11 kept hovers nothing (the X server's
    // crossing into the widened window included) until the pointer moves. On
    // X11 the resting pointer keeps them. Real pointer, virtual time.
    void staleHoverComesOnlyFromRealMoves_data() {
        QTest::addColumn<bool>("stale");
        QTest::newRow("Xwayland") << true;
        QTest::newRow("X11") << false;
    }
    void staleHoverComesOnlyFromRealMoves() {
        QFETCH(bool, stale);
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        m_app->network->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
        m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        xdotool({"mousemove", "60", "60"});
        QVERIFY(showDock(Edge::right));
        m_panel->setPositionsMayBeStale(stale);
        QObject *tips = qmlEngine(m_panel->rootView())
                            ->singletonInstance<QObject *>(qmlTypeId("Dropvane.Views", 1, 0, "ToolTips"));
        QQuickItem *tab = find(m_panel->rootView(), "edgeTab");
        QVERIFY(tab && tips);
        const QPoint onTab = toDevice(tab->mapToGlobal(QPointF(tab->width() / 2, 100)).toPoint());
        xdotool({"mousemove", QString::number(onTab.x()), QString::number(onTab.y()), "sleep", "0.2",
                 "mousemove_relative", "--", "1", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(tab->property("isHovered").toBool(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!tips->property("text").toString().isEmpty(), 3000);
        const auto pointer = [] {
            const QPoint at = QCursor::pos();
            return std::make_pair(at.x() + 0.5, QtDockScreen::primaryScreenHeight() - at.y() - 0.5);
        };
        QVERIFY(m_panel->containsPointer(pointer().first, pointer().second));

        // Resting, unseen: the same pointer as one gone to a native window, under Xwayland.
        m_app->clock->advance(PointerPresence::freshFor);
        QCoreApplication::processEvents();
        QCOMPARE(tab->property("isHovered").toBool(), !stale);
        QCOMPARE(tips->property("text").toString().isEmpty(), stale);
        QCOMPARE(m_panel->containsPointer(pointer().first, pointer().second), !stale);
        if (!stale) {
            return; // what the dropper hovers then: dropperOpensUnderRestingPointer
        }

        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *menu = nullptr;
        QTRY_VERIFY((menu = named(pane, "accountMenu")));
        QQuickItem *zone = named(pane, "zone");
        QVERIFY(zone);
        QTest::qWait(1200); // past the tooltip's delay
        QVERIFY(!menu->property("isHovered").toBool());
        QVERIFY(!zone->property("isHovered").toBool());
        QCOMPARE(tips->property("text").toString(), QString());
        QVERIFY(!m_panel->containsPointer(pointer().first, pointer().second));

        // Real moves bring the hover back where the pointer is.
        xdotool({"mousemove_relative", "--", "-1", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->containsPointer(pointer().first, pointer().second), 3000);
        QTRY_COMPARE(zone->property("isHovered").toBool(), globalRect(zone).contains(QCursor::pos()));
        QTRY_COMPARE(menu->property("isHovered").toBool(), globalRect(menu).contains(QCursor::pos()));
        const QPoint onZone =
            toDevice(zone->mapToGlobal(QPointF(zone->width() / 2, zone->height() / 2)).toPoint());
        xdotool({"mousemove", QString::number(onZone.x()), QString::number(onZone.y()), "sleep", "0.1",
                 "mousemove_relative", "--", "1", "0"});
        QTRY_VERIFY_WITH_TIMEOUT(zone->property("isHovered").toBool(), 3000);
        QVERIFY(!menu->property("isHovered").toBool());
    }

    // The account menu worked with real clicks against the devservice: opening
    // it refreshes the profile and then the spaces; a picked space goes with the
    // next upload; "Add another account…" opens the sign-in page; signing out
    // revokes the token and brings the sign-in pane back.
    void accountMenuClicks() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, false));
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        m_service->clearRequests();

        clickItem(menu);
        QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests(), (QList<QByteArray>{"/api/v1/user", "/api/v1/spaces"}),
                                  10000);
        QQuickItem *work = nullptr;
        QTRY_VERIFY((work = named(popover->contentItem(), "space:demo-work")));
        QTest::qWait(200);
        clickItem(work);
        QTRY_COMPARE(m_app->session->selectedSpaceId(), std::optional<QString>(QStringLiteral("demo-work")));
        QTRY_VERIFY(!popover->isVisible());
        QCOMPARE(accountRequests().size(), 2); // closing asks for nothing

        const QUrl sent = file(QStringLiteral("for-work.pdf"));
        m_app->queue->enqueue({sent});
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->completedCount(), 1, 20000);
        QList<QByteArray> bodies;
        for (const auto &request : m_service->requests()) {
            if (request.path() == "/api/v1/uploads" && request.body.contains("filename=\"for-work.pdf\"")) {
                bodies.append(request.body);
            }
        }
        QCOMPARE(bodies.size(), 1);
        QVERIFY(bodies.first().contains("demo-work"));
        QVERIFY(!bodies.first().contains("demo-household"));

        openPopover(menu, popover);
        QQuickItem *add = named(popover->contentItem(), "addAccount");
        QVERIFY(add);
        QTest::qWait(200);
        clickItem(add);
        QTRY_COMPARE(m_app->workspace->opened, QList<QUrl>{AppConfig::signInURL()});
        QVERIFY(m_app->session->isLoading());
        QTRY_VERIFY(!popover->isVisible());
        m_app->session->cancelSignIn();
        QVERIFY(m_app->session->isSignedIn());

        openPopover(menu, popover);
        QQuickItem *signOut = named(popover->contentItem(), "signOut");
        QVERIFY(signOut);
        QTest::qWait(200);
        QVERIFY(m_service->accounts().userForToken("demo-tok"));
        // Signing out takes the menu away, its popover window with it.
        const QPointer<QQuickWindow> window(popover);
        clickItem(signOut);
        QTRY_VERIFY(!window || !window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->accounts().userForToken("demo-tok"), 10000);
        QTRY_VERIFY(!m_app->session->isSignedIn());
        QTRY_VERIFY(named(pane, "signInPane"));
        QVERIFY(!named(pane, "accountMenu"));
    }

    void accountMenuSwitchesAccount() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, true));
        clickItem(menu);
        QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
        QQuickItem *other = nullptr;
        QTRY_VERIFY(
            (other = named(popover->contentItem(), qPrintable(QStringLiteral("account:%1").arg(m_otherId)))));
        QTest::qWait(200);
        clickItem(other);
        QTRY_COMPARE(m_app->session->currentAccountId(), std::optional<qint64>(m_otherId));
        QTRY_VERIFY(!popover->isVisible());
        QTRY_COMPARE(named(menu, "emailLine")->property("text").toString(),
                     QStringLiteral("other@example.org"));
        // The other account's token is the one now sent.
        m_service->clearRequests();
        m_app->session->startRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(!m_service->requests().isEmpty(), 10000);
        QCOMPARE(m_service->requests().first().header("Authorization"), QByteArray("Bearer tok2"));
    }

private:
    static void setActiveWindow(WId window) {
        runTool(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("-f"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                 QStringLiteral("32x"), QStringLiteral("-set"), QStringLiteral("_NET_ACTIVE_WINDOW"),
                 QString::number(window)});
    }
};

QTEST_MAIN(TestDockAccountMenu)
#include "tst_dockaccountmenu.moc"
