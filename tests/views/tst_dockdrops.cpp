// Real pointer work on the dock window on a private Xvfb display with xdotool:
// a click on the tab, a drag of the tab, and GTK file drags dropped on the card
// and on the tab whose files reach the devservice; a second drag soon after a
// drop, seen by the real X11 drag watch (also run under xfwm4 and openbox).
#include "DockViewsFixture.h"

#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>

#include <optional>

using namespace dropvane;
using namespace dropvane::test;

class TestDockDrops : public DockViewsFixture {
    Q_OBJECT

private Q_SLOTS:
    // A file dragged from a GTK application and dropped on the card is sent to
    // the selected space; its row says where it went, the service holds its bytes.
    void gtkDropOnCardReachesTheInbox() {
        // A skip or failed check raised in a helper leaves only that helper, so the test has to
        // return by itself.
        if (!dragPreconditions()) {
            return;
        }
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, false));
        m_app->session->startRefresh();
        // The refresh is asynchronous, and the space can be picked by id only once the list has
        // come.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session->property("spaces").toList().size() >= 2, 10000);
        m_app->session->selectSpace(QStringLiteral("demo-household"));
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *card = named(pane, "card");
        QVERIFY(card);

        const QString path = m_files.filePath(QStringLiteral("lease contract.pdf"));
        QByteArray bytes("%PDF-1.4\n");
        // 7919 leaves 239 when divided by 256, an odd step, so the bytes run 0, 239, 222 and so on
        // through all 256 values before repeating. Zero bytes and line ends are among them, so a
        // transfer that treats the file as text would show.
        for (int i = 0; i < 5000; ++i) {
            bytes.append(char((i * 7919) % 256));
        }
        {
            // The end of this block closes the file, so all 5009 bytes are written before the drag
            // source offers it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const std::optional<QPoint> at = startSource({path});
        QVERIFY(at);
        // Below the drop zone, on the card itself.
        const QPoint target =
            toDevice(card->mapToGlobal(QPointF(card->width() / 2, card->height() - 120)).toPoint());
        QProcess gesture;
        dragTo(gesture, *at, target, true);
        QTRY_VERIFY_WITH_TIMEOUT(gesture.state() == QProcess::NotRunning, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->items().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->completedCount(), 1, 20000);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowInState(pane, QStringLiteral("complete"))));
        QCOMPARE(row->property("statusLine").toString(), QStringLiteral("In Household's Inbox"));
        QCOMPARE(row->property("fileName").toString(), QStringLiteral("lease contract.pdf"));

        const QList<devservice::DocumentRecord> documents = m_service->documents().forUser(m_demoId);
        QCOMPARE(documents.size(), 1);
        QCOMPARE(documents.first().spaceId, QStringLiteral("demo-household"));
        QFile stored(m_service->storedFilePath(documents.first().id));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QVERIFY(stored.readAll() == bytes);
    }

    // A file dropped on the dropper a drag opened, and the next file picked up
    // at once, as Xfce users do from Thunar: the drop's collapse, armed for 4 s,
    // waits for the second drag, and the file dropped at its end is queued
    // too. The drags are real and seen by the X11 watch; the collapse runs in
    // virtual time, so "at once" is whenever the second drag gets under way.
    void secondDragSoonAfterADropIsNotLost() {
        if (!dragPreconditions()) {
            return;
        }
        answerUploadsByName();
        QVERIFY(showDock(Edge::right, true, true));
        const QPoint away = toDevice(QPoint(60, 60));
        const QPoint aside = toDevice(QPoint(500, 420));
        const auto dropOnCard = [&](QProcess &gesture) {
            QQuickItem *card = named(find(m_panel->rootView(), "dropper"), "card");
            QVERIFY(card);
            const QPoint on =
                toDevice(card->mapToGlobal(QPointF(card->width() / 2, card->height() - 120)).toPoint());
            QTRY_VERIFY_WITH_TIMEOUT(gesture.state() == QProcess::NotRunning, 10000);
            xdotool({"mousemove", QString::number(on.x()), QString::number(on.y()), "sleep", "0.1",
                     "mousemove", QString::number(on.x() + 1), QString::number(on.y() + 1), "sleep", "0.3",
                     "mouseup", "1"});
        };

        // The first drag opens the dropper; its file dropped there is sent.
        std::optional<QPoint> at = startSource({m_files.filePath(QStringLiteral("done first.pdf"))});
        QVERIFY(at);
        QProcess first;
        dragTo(first, *at, aside, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock->isDraggingFile(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QVERIFY(m_dock->openedByDrag());
        dropOnCard(first);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->items().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->completedCount(), 1, 10000);
        xdotool({"mousemove", QString::number(away.x()), QString::number(away.y())});
        QTRY_VERIFY_WITH_TIMEOUT(!m_dock->isDraggingFile(), 5000);
        QVERIFY(m_dock->isCollapseArmed());
        m_app->clock->advance(std::chrono::seconds(1));

        // The next file, picked up a second after the drop and carried about
        // while the drop's 4 s run out.
        m_source->kill();
        m_source->waitForFinished(3000);
        at = startSource({m_files.filePath(QStringLiteral("done second.pdf"))});
        QVERIFY(at);
        QProcess second;
        dragTo(second, *at, aside, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock->isDraggingFile(), 10000);
        m_app->clock->advance(std::chrono::seconds(6));
        QTest::qWait(500);
        QCOMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(standsAt(Mode::dropper));
        dropOnCard(second);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->items().size(), 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->completedCount(), 2, 10000);

        // Its end arms the collapse again: the pointer elsewhere, the dropper tucks itself away.
        xdotool({"mousemove", QString::number(away.x()), QString::number(away.y())});
        QTRY_VERIFY_WITH_TIMEOUT(!m_dock->isDraggingFile(), 5000);
        m_app->clock->advance(std::chrono::seconds(4));
        QTRY_COMPARE_WITH_TIMEOUT(m_dock->mode(), Mode::tab, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::tab), 5000);
    }

    void clickOnTabOpensDropper() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDock(Edge::right));
        const QPoint centre = toDevice(m_panel->window()->mapToGlobal(QPoint(17, 100)));
        xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
        // The mode changes first and the window follows, so its final place is awaited separately
        // below.
        QTRY_COMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(!m_dock->openedByDrag());
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        // A press and release without travel must not store a tab position.
        QVERIFY(!m_app->defaults->contains(QStringLiteral("dock.tabPosition")));
    }

    void dragOfTabMovesItAndStoresTheFraction() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDock(Edge::right));
        QQuickWindow *window = m_panel->window();
        const QRect before = window->geometry();
        const double fractionBefore = m_dock->tabPosition();
        const QPoint centre = toDevice(window->mapToGlobal(QPoint(17, 100)));
        QStringList args{"mousemove", QString::number(centre.x()), QString::number(centre.y()), "mousedown",
                         "1"};
        // The last step is 116 device pixels up, as 122 would pass the limit. The pauses make it a
        // series of moves instead of one jump.
        for (int dy = 2; dy <= 120; dy += 6) {
            args << "mousemove" << QString::number(centre.x()) << QString::number(centre.y() - dy) << "sleep"
                 << "0.02";
        }
        args << "sleep"
             << "0.1"
             << "mouseup"
             << "1";
        xdotool(args);
        // It follows the pointer from the point where the drag was recognised (4 to
        // a few points in), so it moves up by the pointer's travel less that much.
        QTRY_VERIFY_WITH_TIMEOUT(window->geometry().y() < before.y() - toLogical(90), 5000);
        // The wait above ends as soon as the tab has passed 90, perhaps still on its way; the
        // range below is meant for where it rests.
        QTest::qWait(200);
        QVERIFY2(window->geometry().y() >= before.y() - toLogical(120) &&
                     window->geometry().y() <= before.y() - toLogical(100),
                 qPrintable(QString::number(window->geometry().y())));
        QCOMPARE(m_dock->mode(), Mode::tab); // a drag is not a click
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // The fraction counts from the screen's bottom up to the point 100 below the window's top.
        // QRect's bottom() is the last row inside, hence the 1: on a screen of 800 rows from 0, a
        // window at 300 gives (800 - 400) / 800 = 0.5.
        const double expected = (screen.bottom() + 1 - (window->geometry().y() + 100.0)) / screen.height();
        QTRY_VERIFY(std::abs(m_dock->tabPosition() - expected) < 0.002);
        QVERIFY(m_dock->tabPosition() > fractionBefore);
        const std::optional<double> stored = m_app->defaults->number(QStringLiteral("dock.tabPosition"));
        QVERIFY(stored);
        QVERIFY(std::abs(*stored - expected) < 0.002);
    }

    void gtkDropOnTabReachesTheService() {
        if (!dragPreconditions()) {
            return;
        }
        startService();
        QVERIFY(showDock(Edge::right));
        QStringList paths;
        for (const char *name : {"report10.pdf", "report2.pdf", "Report1.pdf"}) {
            paths.append(m_files.filePath(QString::fromLatin1(name)));
            QFile f(paths.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n" + QByteArray(name) + "\n");
        }
        const std::optional<QPoint> at = startSource(paths);
        QVERIFY(at);
        const QPoint tab = toDevice(m_panel->window()->mapToGlobal(QPoint(17, 100)));
        QProcess gesture;
        // With false the button stays down at the end, so the tab's targeted look can be checked
        // before the test itself releases it.
        dragTo(gesture, *at, tab, false);
        QTRY_VERIFY_WITH_TIMEOUT(m_dock->isTabTargeted(), 10000);
        QQuickItem *edgeTab = find(m_panel->rootView(), "edgeTab");
        QCOMPARE(find(edgeTab, "tint")->property("fillColor").value<QColor>().alpha(), 64); // white at 0.25
        QTRY_VERIFY_WITH_TIMEOUT(gesture.state() == QProcess::NotRunning, 10000);
        xdotool({"mouseup", "1"});

        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->items().size(), 3, 10000);
        QStringList order;
        for (const auto &item : m_app->queue->items()) {
            order.append(item.url.fileName());
        }
        // Numbers compare by value and case is ignored: 1, 2, 10. The files were offered as 10, 2,
        // 1, so the offered order would fail here, and so would a plain text sort, which puts
        // report10 before report2.
        QCOMPARE(order, (QStringList{"Report1.pdf", "report2.pdf", "report10.pdf"}));
        QVERIFY(!m_dock->isTabTargeted());
        QTRY_COMPARE(m_dock->mode(), Mode::dropper); // handleDrop opens the dropper
        // An empty queue is not busy either, so this wait proves something only after the three
        // items were seen above.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->queue->isBusy(), 20000);
        QCOMPARE(m_app->queue->completedCount(), 3);
        QStringList received;
        for (const auto &request : m_service->requests()) {
            if (request.path() == "/api/v1/uploads") {
                for (const char *name : {"Report1.pdf", "report2.pdf", "report10.pdf"}) {
                    if (request.body.contains("filename=\"" + QByteArray(name) + "\"")) {
                        received.append(QString::fromLatin1(name));
                    }
                }
            }
        }
        // Arrival order is not checked, so the names are sorted, here by plain character order. A
        // file sent twice would still show as a fourth entry.
        received.sort();
        QCOMPARE(received, (QStringList{"Report1.pdf", "report10.pdf", "report2.pdf"}));
    }

    // The drag is over the tab when the dropper opens (KWin hands a native
    // Wayland drag's data over only then): the drop that follows lands on the
    // dropper's card, which took the drag over from the tab that went away.
    void dropRightAfterTheDropperOpensUnderTheDrag_data() {
        QTest::addColumn<bool>("atOnce");
        QTest::newRow("in the next turn of the event loop") << false;
        QTest::newRow("before the new views are laid out") << true;
    }
    void dropRightAfterTheDropperOpensUnderTheDrag() {
        QFETCH(bool, atOnce);
        QVERIFY(showDock(Edge::right));
        const QString path = m_files.filePath(QStringLiteral("lease.pdf"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        }
        QMimeData data;
        data.setUrls(QList<QUrl>{QUrl::fromLocalFile(path)});
        QQuickWindow *window = m_panel->window();
        const QPoint onTab(17, 100);
        const QPoint global = window->mapToGlobal(onTab);
        QDragEnterEvent enter(onTab, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QTRY_VERIFY(m_dock->isTabTargeted());

        m_dock->setMode(Mode::dropper);
        if (!atOnce) {
            QTRY_VERIFY(!find(m_panel->rootView(), "edgeTab"));
            QQuickItem *dropArea = nullptr;
            QTRY_VERIFY((dropArea = find(m_panel->rootView(), "dropArea")) &&
                        dropArea->property("containsDrag").toBool());
        }
        QDropEvent drop(window->mapFromGlobal(global), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        QTRY_COMPARE(m_app->queue->items().size(), 1);
        QCOMPARE(m_app->queue->items().first().url.fileName(), QStringLiteral("lease.pdf"));
    }
};

QTEST_MAIN(TestDockDrops)
#include "tst_dockdrops.moc"
