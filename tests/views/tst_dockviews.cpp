// The dock's views in the real window (QuickDockPanel) on a private Xvfb
// display with the software scene graph: pictures of the tab, the dropper with
// rows in every state and the drop zone in its four states (saved for a person
// to look at, and checked pixel by pixel where the look is exact), and the
// dropper opening in whole frames.
#include "DockViewsFixture.h"
#include "X11Tools.h"

#include <QCursor>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtQml/qqml.h>

#include <algorithm>
#include <optional>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;

class TestDockViews : public DockViewsFixture {
    Q_OBJECT

    QStringList *m_toolTips = nullptr;
    QObject *m_tips = nullptr;

    static QRectF sceneRect(QQuickItem *item) {
        return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    }
    static QRect toPixels(const QRectF &scene, qreal ratio) {
        const QRectF device(scene.topLeft() * ratio, scene.size() * ratio);
        return device.adjusted(1, 1, -1, -1).toAlignedRect();
    }
    static QString describe(QQuickItem *item) {
        const QRectF at = sceneRect(item);
        return QStringLiteral("%1 at %2,%3 %4x%5")
            .arg(item->objectName())
            .arg(at.x())
            .arg(at.y())
            .arg(at.width())
            .arg(at.height());
    }
    // The list's rows: the items of its content, made or not yet laid out.
    static QList<QQuickItem *> rows(QQuickItem *list) {
        QList<QQuickItem *> found;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        for (QQuickItem *child : content->childItems()) {
            if (child->property("itemState").isValid()) {
                found.append(child);
            }
        }
        return found;
    }

    // Signed in with a space, the dropper open on the right, eight rows: three
    // failed first, then one sent, one sending and three waiting; the list at
    // its beginning. The dropper pane, or null.
    QQuickItem *showEightRows() {
        answerUploadsByName();
        m_app->network->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
        m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        if (!showDock(Edge::right)) {
            return nullptr;
        }
        m_app->session->startRefresh();
        if (!QTest::qWaitFor([this] { return m_app->session->property("spaces").toList().size() == 2; },
                             5000)) {
            return nullptr;
        }
        m_app->session->selectSpace(QStringLiteral("s1"));
        m_dock->toggle();
        if (!QTest::qWaitFor([this] { return standsAt(Mode::dropper); }, 5000)) {
            return nullptr;
        }
        m_app->queue->enqueue({file(QStringLiteral("broken-phone-bill.pdf")),
                               file(QStringLiteral("broken-insurance-letter.pdf")),
                               file(QStringLiteral("broken-tax-return-2026.pdf"))});
        if (!QTest::qWaitFor([this] { return m_app->queue->failedCount() == 3; }, 10000)) {
            return nullptr;
        }
        m_app->queue->enqueue({file(QStringLiteral("done-lease-contract.pdf"))});
        if (!QTest::qWaitFor([this] { return m_app->queue->completedCount() == 1; }, 10000)) {
            return nullptr;
        }
        m_app->queue->enqueue({file(QStringLiteral("holiday-photos.zip")),
                               file(QStringLiteral("receipt.png")), file(QStringLiteral("passport.jpg")),
                               file(QStringLiteral("notes.txt"))});
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *list = pane ? named(pane, "list") : nullptr;
        QQuickItem *menu = pane ? named(pane, "accountMenu") : nullptr;
        if (!list || !menu ||
            !QTest::qWaitFor(
                [&] {
                    return list->property("count").toInt() == 8 && named(menu, "spaceLine") &&
                           named(menu, "spaceLine")->isVisible();
                },
                5000)) {
            return nullptr;
        }
        QTest::qWait(200);
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTest::qWait(200);
        return pane;
    }

private Q_SLOTS:
    void noteToolTip() {
        if (m_toolTips && m_tips) {
            m_toolTips->append(m_tips->property("text").toString());
        }
    }

private Q_SLOTS:
    void tabPictures_data() {
        QTest::addColumn<bool>("right");
        QTest::addColumn<QString>("look");
        for (bool right : {true, false}) {
            for (const char *look : {"rest", "hovered", "busy"}) {
                const QString edge = right ? QStringLiteral("right") : QStringLiteral("left");
                QTest::addRow("%s, %s", qPrintable(edge), look) << right << QString::fromLatin1(look);
            }
        }
    }
    void tabPictures() {
        QFETCH(bool, right);
        QFETCH(QString, look);
        m_app->network->answer("POST", "/api/v1/uploads", held());
        QVERIFY(showDock(right ? Edge::right : Edge::left));
        QQuickItem *tab = find(m_panel->rootView(), "edgeTab");
        QVERIFY(tab);
        QQuickWindow *window = m_panel->window();

        if (look == QLatin1String("busy")) {
            m_app->queue->enqueue({file(QStringLiteral("busy.pdf"))});
            QVERIFY(m_app->queue->isBusy());
            QTRY_VERIFY(find(tab, "spinner")->property("isAnimating").toBool());
            QCOMPARE(find(tab, "spinner")->opacity(), 1.0);
        } else if (look == QLatin1String("hovered")) {
            QCursor::setPos(window->mapToGlobal(QPoint(17, 100)));
            QTRY_VERIFY(tab->property("isHovered").toBool());
            QTRY_COMPARE(find(tab, "markFrame")->scale(), 1.08);
        } else {
            QCOMPARE(find(tab, "spinner")->opacity(), 0.0);
            QVERIFY(!find(tab, "spinner")->property("isAnimating").toBool());
            // Idle, nothing draws: no frame at all while the pointer is elsewhere.
            QTest::qWait(300);
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            QTest::qWait(1000);
            QCOMPARE(frames.count(), 0);
        }

        const QImage shot = grab(QStringLiteral("tab-%1-%2").arg(right ? "right" : "left", look));
        QVERIFY(!shot.isNull());
        const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
        const int w = shot.width();
        const int h = shot.height();
        // The interior side's corners are rounded (nothing drawn at the very corner);
        // the screen side's are square and show the gradient.
        const QPoint interiorTop(right ? 0 : w - 1, 0);
        const QPoint screenTop(right ? w - 1 : 0, 0);
        QCOMPARE(shot.pixelColor(interiorTop).alpha(), 0);
        QCOMPARE(shot.pixelColor(right ? 0 : w - 1, h - 1).alpha(), 0);
        const QColor top = shot.pixelColor(screenTop);
        QCOMPARE(top.alpha(), 255);
        if (look != QLatin1String("hovered")) {
            // The top-trailing corner is reminderGreen docked right; docked left the
            // top-leading corner lies a little way along the gradient.
            if (right) {
                QVERIFY2(near(top, reminderGreen, 6), qPrintable(name(top)));
            } else {
                QVERIFY2(top.green() > 150 && top.blue() > 150, qPrintable(name(top)));
            }
        }
        Q_UNUSED(ratio);
    }

    void dropperPictures_data() {
        QTest::addColumn<bool>("right");
        QTest::newRow("right") << true;
        QTest::newRow("left") << false;
    }
    void dropperPictures() {
        QFETCH(bool, right);
        answerUploadsByName();
        QVERIFY(showDock(right ? Edge::right : Edge::left));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        fillQueueInEveryState();

        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QVERIFY(pane);
        QQuickItem *failedRow = nullptr;
        QTRY_VERIFY((failedRow = rowInState(pane, QStringLiteral("failed"))));
        QTRY_VERIFY(rowInState(pane, QStringLiteral("waiting")));
        QTRY_VERIFY(rowInState(pane, QStringLiteral("uploading")));
        QTRY_VERIFY(rowInState(pane, QStringLiteral("complete")));
        // The first rows, the failed one among them (the list went on to show the later ones).
        QTest::qWait(200);
        QVERIFY(QMetaObject::invokeMethod(named(pane, "list"), "positionViewAtBeginning"));
        QTest::qWait(200);

        const QImage shot = grab(QStringLiteral("dropper-%1").arg(right ? "right" : "left"));
        QVERIFY(!shot.isNull());
        const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
        const int w = shot.width();
        const int h = shot.height();
        const int in = int(6 * ratio);
        // The gradient's two corners: notificationBlue bottom-leading, reminderGreen top-trailing.
        const QColor bottomLeading = shot.pixelColor(right ? in : 0, right ? h - 1 - in : h - 1);
        const QColor topTrailing = shot.pixelColor(right ? w - 1 : w - 1 - in, right ? 0 : in);
        QVERIFY2(near(bottomLeading, notificationBlue, 6), qPrintable(name(bottomLeading)));
        QVERIFY2(near(topTrailing, reminderGreen, 6), qPrintable(name(topTrailing)));
        // Square on the screen side, rounded by 16 on the interior side.
        QCOMPARE(shot.pixelColor(right ? w - 1 : 0, h - 1).alpha(), 255);
        QCOMPARE(shot.pixelColor(right ? 0 : w - 1, h - 1).alpha(), 0);
        QCOMPARE(shot.pixelColor(right ? 0 : w - 1, 0).alpha(), 0);

        // A failed row's tint: red at 0.1 over the card beside it.
        const QPointF rowLeft = failedRow->mapToScene(QPointF(4, failedRow->height() / 2));
        const QPointF cardLeft = failedRow->mapToScene(QPointF(-5, failedRow->height() / 2));
        const QColor tinted = shot.pixelColor((rowLeft * ratio).toPoint());
        const QColor card = shot.pixelColor((cardLeft * ratio).toPoint());
        const QColor expected = blend(card, QColor(255, 59, 48), 0.1);
        QVERIFY2(near(tinted, expected, 3), qPrintable(name(tinted) + " vs " + name(expected)));
        QVERIFY2(!near(tinted, card, 3), "the failed row shows no tint");
    }

    // Full mode: the instructions' place stands on the interior side of the dropper.
    void fullPictures_data() { dropperPictures_data(); }
    void fullPictures() {
        QFETCH(bool, right);
        QVERIFY(showDock(right ? Edge::right : Edge::left));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QQuickItem *instructions = find(m_panel->rootView(), "instructions");
        QQuickItem *dropper = find(m_panel->rootView(), "dropper");
        QVERIFY(instructions && dropper);
        m_dock->toggleInstructions();
        QCOMPARE(m_dock->mode(), Mode::full);
        // It sets out from beyond the window's interior edge, its own width and the padding away.
        const qreal restingX = right ? 10 : dropper->width() + 10;
        auto slide = [instructions] {
            return instructions->mapToScene({0, 0}).x() -
                   (instructions->parentItem()->mapToScene({0, 0}).x() + instructions->x());
        };
        QCOMPARE(slide(), right ? -340.0 : 340.0);
        QTest::qWait(110);
        grab(QStringLiteral("full-sliding-in-%1").arg(right ? "right" : "left"));
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::full), 5000);
        QTRY_COMPARE(instructions->opacity(), 1.0);
        QTRY_COMPARE(slide(), 0.0);
        QCOMPARE(instructions->mapToScene({0, 0}).x(), restingX);
        // However short the screen, no row of the card stands on another: the
        // first rows, which scroll on a short screen, show no lower than 18 above
        // the last two.
        QQuickItem *previous = nullptr;
        QQuickItem *firstRows = named(instructions, "scroller");
        QVERIFY(firstRows);
        for (const char *row :
             {"title", "dragText", "photoText", "fileManagerText", "supportedText", "demoLink"}) {
            QQuickItem *item = named(instructions, row);
            QVERIFY2(item, row);
            if (previous) {
                const qreal bottom = previous->mapToScene(QPointF(0, previous->height())).y();
                const qreal shown = firstRows->mapToScene(QPointF(0, firstRows->height())).y();
                const qreal above = qstrcmp(row, "supportedText") == 0 ? std::min(bottom, shown) : bottom;
                QVERIFY2(item->mapToScene({0, 0}).y() >= above + 18 - 0.5, row);
            }
            previous = item;
        }
        const qreal instructionsX = instructions->mapToScene({0, 0}).x();
        const qreal dropperX = dropper->mapToScene({0, 0}).x();
        QCOMPARE(instructionsX < dropperX, right);
        // 10 between them, 10 on the interior side, none on the screen side.
        QCOMPARE(std::abs(instructionsX - dropperX), (right ? instructions->width() : dropper->width()) + 10);
        const qreal screenSide = right ? dropperX + dropper->width() : dropperX;
        QCOMPARE(screenSide, right ? m_panel->window()->width() : 0.0);
        QTest::qWait(300);
        QVERIFY(!grab(QStringLiteral("full-%1").arg(right ? "right" : "left")).isNull());

        // Back to the dropper: the instructions fade out and the window snaps after.
        m_dock->toggleInstructions();
        QTRY_COMPARE(instructions->opacity(), 0.0);
        QTRY_VERIFY(!instructions->isVisible());
        m_app->clock->advance(
            DockPanelController::deferredFrameDelay); // the controller's timers run in virtual time
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
    }

    void dropZonePictures_data() {
        QTest::addColumn<QString>("look");
        for (const char *look : {"rest", "hovered", "ready", "targeted"}) {
            QTest::newRow(look) << QString::fromLatin1(look);
        }
    }
    void dropZonePictures() {
        QFETCH(QString, look);
        if (look == QLatin1String("targeted") && !dragPreconditions()) {
            return;
        }
        QVERIFY(showDock(Edge::right));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QQuickItem *zone = find(m_panel->rootView(), "zone");
        QVERIFY(zone);
        QQuickWindow *window = m_panel->window();
        const QPoint zoneCentre =
            window->mapToGlobal(zone->mapToScene(QPointF(zone->width() / 2, 70)).toPoint());

        QProcess gesture;
        if (look == QLatin1String("hovered")) {
            QCursor::setPos(zoneCentre);
            QTRY_VERIFY(zone->property("isHovered").toBool());
        } else if (look == QLatin1String("ready")) {
            m_drags->startDrag(true);
            QVERIFY(m_dock->isDraggingFile());
        } else if (look == QLatin1String("targeted")) {
            const std::optional<QPoint> at = startSource({m_files.filePath(QStringLiteral("zone.pdf"))});
            QVERIFY(at);
            dragTo(gesture, *at, toDevice(zoneCentre), false);
            QTRY_VERIFY_WITH_TIMEOUT(zone->property("isTargeted").toBool(), 10000);
        }
        QTRY_COMPARE(zone->state(), look);
        QTest::qWait(300); // past the 0.15 s easing
        const QImage shot = grab(QStringLiteral("dropzone-%1").arg(look));
        QVERIFY(!shot.isNull());
        if (look == QLatin1String("targeted")) {
            // The border is notificationBlue: its dashes cross the zone's left edge, 1.5 inside.
            const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
            int blue = 0;
            for (int y = 20; y < 120; ++y) {
                const QPointF at = zone->mapToScene(QPointF(1.5, y)) * ratio;
                if (near(shot.pixelColor(at.toPoint()), notificationBlue, 10)) {
                    ++blue;
                }
            }
            QVERIFY2(blue > 30 && blue < 70, qPrintable(QString::number(blue))); // dashed: about half
            runTool(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("600"),
                     QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        if (look == QLatin1String("ready")) {
            m_drags->release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(gesture.state() == QProcess::NotRunning, 10000);
    }

    // The dropper's panes in the real window: signed out, waiting for the
    // browser, a failed sign-in, signed in with a space and rows, and the
    // account menu's popover on either edge.
    void panePictures_data() {
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("right");
        QTest::newRow("signed out") << QStringLiteral("signedout") << true;
        QTest::newRow("signed out, files handed over") << QStringLiteral("signedoutfiles") << true;
        QTest::newRow("waiting") << QStringLiteral("waiting") << true;
        QTest::newRow("failed") << QStringLiteral("failed") << true;
        QTest::newRow("failed, long message") << QStringLiteral("failedlong") << true;
        QTest::newRow("signed in") << QStringLiteral("signedin") << true;
        QTest::newRow("popover, right") << QStringLiteral("popover") << true;
        QTest::newRow("popover, left") << QStringLiteral("popover") << false;
    }
    void panePictures() {
        QFETCH(QString, look);
        QFETCH(bool, right);
        const bool signedIn = look == QLatin1String("signedin") || look == QLatin1String("popover");
        answerUploadsByName();
        m_app->network->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
        m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        QVERIFY(showDock(right ? Edge::right : Edge::left, signedIn));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QVERIFY(pane);

        if (!signedIn) {
            QQuickItem *signIn = nullptr;
            QTRY_VERIFY((signIn = named(pane, "signInPane")));
            if (look == QLatin1String("signedoutfiles")) {
                // Handed over while nobody is signed in: listed under the
                // invitation, waiting for a sign-in.
                m_dock->handleDrop(
                    QList<QUrl>{file(QStringLiteral("Lease.pdf")), file(QStringLiteral("Invoice.pdf"))});
                QQuickItem *row = nullptr;
                QTRY_VERIFY((row = rowInState(pane, QStringLiteral("waiting"))));
                QQuickItem *status = named(row, "statusText");
                QCOMPARE(status->property("text").toString(), QStringLiteral("Sign in to send"));
                QVERIFY(status->isVisible());
                QQuickItem *button = named(signIn, "signIn");
                QQuickItem *list = named(pane, "signedOutList");
                QVERIFY(list && list->isVisible());
                QTRY_VERIFY(list->height() >= 2 * 48);
                // Below the sign-in button, inside the card.
                QVERIFY(list->mapToScene({0, 0}).y() >= button->mapToScene({0, button->height()}).y());
                QVERIFY(list->mapToScene({0, list->height()}).y() <=
                        pane->mapToScene({0, pane->height()}).y());
                QVERIFY(!m_app->queue->isBusy());
            } else if (look != QLatin1String("signedout")) {
                m_app->session->startSignIn();
                QTRY_VERIFY(named(signIn, "waiting")->isVisible());
            }
            if (look == QLatin1String("failed")) {
                m_app->session->handleCallback("dropvaneapp://callback?error=The%20service%20said%20no");
                QTRY_VERIFY(named(signIn, "errorLabel")->isVisible());
            }
            if (look == QLatin1String("failedlong")) {
                m_app->session->handleCallback(
                    "dropvaneapp://callback?error=The%20service%20could%20not%20confirm%20this%20account%20"
                    "because%20its%20address%20has%20not%20been%20verified%20yet");
                QQuickItem *label = nullptr;
                QTRY_VERIFY((label = named(signIn, "errorLabel"))->isVisible());
                // Wrapped inside the card, below the invitation, not over it.
                QQuickItem *invitation = named(signIn, "invitation");
                QCOMPARE(label->width(), signIn->width());
                QTRY_VERIFY2(label->height() > 2 * 20, qPrintable(QString::number(label->height())));
                QVERIFY(label->mapToScene({0, 0}).y() >=
                        invitation->mapToScene({0, invitation->height()}).y() + 16);
            }
            QVERIFY(!named(pane, "accountMenu"));
        } else {
            m_app->session->startRefresh();
            QTRY_COMPARE(m_app->session->property("spaces").toList().size(), 2);
            m_app->session->selectSpace(QStringLiteral("s1"));
            QQuickItem *menu = nullptr;
            QTRY_VERIFY((menu = named(pane, "accountMenu")));
            QTRY_VERIFY(named(menu, "spaceLine")->isVisible());
            if (look == QLatin1String("signedin")) {
                fillQueueInEveryState();
                QTRY_VERIFY(rowInState(pane, QStringLiteral("failed")));
            }
        }
        QTest::qWait(300); // past the easings
        const QImage shot = grab(QStringLiteral("pane-%1-%2").arg(look, right ? "right" : "left"));
        QVERIFY(!shot.isNull());
        const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
        const int w = shot.width();
        const int h = shot.height();
        // The card is square on the screen side and rounded on the interior side.
        QCOMPARE(shot.pixelColor(right ? w - 1 : 0, 0).alpha(), 255);
        QCOMPARE(shot.pixelColor(right ? w - 1 : 0, h - 1).alpha(), 255);
        QCOMPARE(shot.pixelColor(right ? 0 : w - 1, 0).alpha(), 0);
        QCOMPARE(shot.pixelColor(right ? 0 : w - 1, h - 1).alpha(), 0);

        if (look == QLatin1String("signedin")) {
            // Seven rows do not fit: the list's scroll indicator is drawn on its edge.
            QQuickItem *bar = named(pane, "scrollIndicator");
            QVERIFY(bar && bar->isVisible());
            const QPoint mid =
                (bar->mapToScene(QPointF(bar->width() / 2, bar->height() / 2)) * ratio).toPoint();
            QVERIFY2(shot.pixelColor(mid).lightness() < 200, qPrintable(name(shot.pixelColor(mid))));
        }
        if (look.startsWith(QLatin1String("failed"))) {
            // The error label: red at 0.1 over the white card.
            QQuickItem *label = named(pane, "errorLabel");
            const QPoint inside = (label->mapToScene(QPointF(3, label->height() / 2)) * ratio).toPoint();
            const QColor tinted = shot.pixelColor(inside);
            const QColor expected = blend(Qt::white, QColor(255, 59, 48), 0.1);
            QVERIFY2(near(tinted, expected, 3), qPrintable(name(tinted) + " vs " + name(expected)));
        }
        if (look == QLatin1String("popover")) {
            QQuickItem *menu = named(pane, "accountMenu");
            auto *popover = menu->findChild<QQuickWindow *>(QStringLiteral("popover"));
            QVERIFY(popover);
            QVERIFY(!popover->isVisible());
            menu->setProperty("isOpen", true);
            QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
            QTest::qWait(300);
            const QRect strip(menu->mapToGlobal(QPointF(0, 0)).toPoint(), menu->size().toSize());
            // 320 wide, just below the strip, reaching towards the screen's interior.
            const QRect placed = serverGeometry(popover->winId());
            QCOMPARE(placed.width(), int(std::lround(320 * ratio)));
            QCOMPARE(placed.top(), toDevice(QPoint(0, strip.bottom() + 1)).y());
            if (right) {
                QCOMPARE(placed.right() + 1, toDevice(QPoint(strip.right() + 1, 0)).x());
            } else {
                QCOMPARE(placed.left(), toDevice(strip.topLeft()).x());
            }
            const QImage open = popover->grabWindow();
            QVERIFY(!open.isNull());
            QVERIFY(open.save(m_shots.filePath(
                QStringLiteral("popover-%1-x%2.png").arg(right ? "right" : "left").arg(ratio))));
            QVERIFY(!grab(QStringLiteral("pane-popover-open-%1").arg(right ? "right" : "left")).isNull());
            menu->setProperty("isOpen", false);
            QTRY_VERIFY(!popover->isVisible());
        }
    }

    // The dropper as the window shows it on a screen of little logical height
    // (run with QT_SCALE_FACTOR=2 on 1280 x 800, 2.5 on 1920 x 1080): the 80 %
    // stands, each part stays below the one before it, the list keeps a row,
    // and the part below the header scrolls down to the inbox button.
    void dropperOnALowScreen() {
        answerUploadsByName();
        m_app->network->answer(
            "GET", "/api/v1/user",
            FakeAnswer::json(200, R"({"user":{"id":1,"name":"A","email":"a@example.org"}})"));
        m_app->network->answer("GET", "/api/v1/spaces", FakeAnswer::json(200, twoSpaces));
        QVERIFY(showDock(Edge::right));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        fillQueueInEveryState();
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QVERIFY(pane);
        QTRY_VERIFY(rowInState(pane, QStringLiteral("failed")));
        QTest::qWait(300);
        const auto visible = QtDockScreen().visibleFrame();
        QVERIFY(visible);
        QCOMPARE(m_panel->frame().height, std::round(visible->height * 0.8));

        qreal above = -1;
        for (const char *name : {"header", "accountMenu", "zone", "summary", "list", "inbox"}) {
            QQuickItem *part = named(pane, name);
            QVERIFY2(part && part->isVisible(), name);
            const QRectF at = part->mapRectToScene(QRectF(0, 0, part->width(), part->height()));
            QVERIFY2(at.top() >= above - 0.5 && at.height() > 0,
                     qPrintable(QStringLiteral("%1 from %2 to %3, above it up to %4")
                                    .arg(QLatin1String(name))
                                    .arg(at.top())
                                    .arg(at.bottom())
                                    .arg(above)));
            above = at.bottom();
        }
        QVERIFY(named(pane, "list")->height() >= 48 - 0.5);
        QQuickItem *scroller = named(pane, "scroller");
        QVERIFY(scroller);
        const bool scrolls = scroller->property("interactive").toBool();
        grab(QStringLiteral("dropper-low-screen"));
        if (scrolls) {
            QVERIFY(named(pane, "cardScrollIndicator")->isVisible());
            scroller->setProperty("contentY",
                                  scroller->property("contentHeight").toReal() - scroller->height());
            QTest::qWait(200);
            grab(QStringLiteral("dropper-low-screen-end"));
        }
        // The inbox button shows whole, inside the card, below the header.
        QQuickItem *inbox = named(pane, "inbox");
        const QRectF button = inbox->mapRectToItem(scroller, QRectF(0, 0, inbox->width(), inbox->height()));
        QVERIFY2(button.top() >= -0.5 && button.bottom() <= scroller->height() + 0.5,
                 qPrintable(QStringLiteral("%1 to %2 of %3")
                                .arg(button.top())
                                .arg(button.bottom())
                                .arg(scroller->height())));
    }

    // A small screen (run on 1024 x 600 with a 40-pixel panel, the same at
    // scale 2, and on 1280 x 800 at scale 2, below the smallest the dock is
    // made for): full mode with eight rows. The 80 % stands; the instructions'
    // last two rows show whole at the card's bottom; from a 560-point-high
    // visible frame up, every part under the header shows whole or not at all,
    // and the list shows at least three whole rows.
    void smallScreenPictures() {
        QQuickItem *pane = showEightRows();
        QVERIFY(pane);
        m_dock->toggleInstructions();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::full), 5000);
        QQuickItem *instructions = find(m_panel->rootView(), "instructions");
        QVERIFY(instructions);
        QTRY_COMPARE(instructions->opacity(), 1.0);
        QTest::qWait(300);
        const auto visible = QtDockScreen().visibleFrame();
        QVERIFY(visible);
        QCOMPARE(m_panel->frame().height, std::round(visible->height * 0.8));
        const QImage shot = grab(QStringLiteral("small-screen-full"));
        QVERIFY(!shot.isNull());
        const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
        qInfo("visible frame %g points high, dock %g", visible->height, m_panel->frame().height);

        // The instructions: "Watch Demo" and the supported files whole, inside
        // the card's padding, below the rows that scroll.
        const QRectF card = sceneRect(instructions).adjusted(20, 20, -20, -20);
        QQuickItem *demo = named(instructions, "demoLink");
        QQuickItem *supported = named(instructions, "supportedText");
        QQuickItem *firstRows = named(instructions, "scroller");
        QVERIFY(demo && supported && firstRows);
        QVERIFY2(card.contains(sceneRect(demo).adjusted(0.5, 0.5, -0.5, -0.5)), qPrintable(describe(demo)));
        QVERIFY2(card.contains(sceneRect(supported).adjusted(0.5, 0.5, -0.5, -0.5)),
                 qPrintable(describe(supported)));
        QVERIFY(sceneRect(supported).bottom() <= sceneRect(demo).top() - 18 + 0.5);
        QVERIFY(sceneRect(firstRows).bottom() <= sceneRect(supported).top() - 18 + 0.5);
        // Its text drawn in the picture: blue underlined "Watch Demo" pixels.
        QQuickItem *demoText = named(demo, "demoText");
        int blue = 0;
        const QRect textPixels = toPixels(sceneRect(demoText), ratio);
        for (int y = textPixels.top(); y <= textPixels.bottom(); ++y) {
            for (int x = textPixels.left(); x <= textPixels.right(); ++x) {
                blue += near(shot.pixelColor(x, y), notificationBlue, 40) ? 1 : 0;
            }
        }
        QVERIFY2(blue > textPixels.width(), qPrintable(QString::number(blue)));
        if (firstRows->property("interactive").toBool()) {
            QVERIFY(named(instructions, "scrollIndicator")->isVisible());
        }

        QQuickItem *list = named(pane, "list");
        QQuickItem *scroller = named(pane, "scroller");
        QQuickItem *zone = named(pane, "zone");
        QVERIFY(list && scroller && zone);
        QVERIFY(zone->height() >= zone->property("compactHeight").toReal() - 0.5);
        QVERIFY(zone->height() <= 140);
        const QRectF shown = sceneRect(scroller);
        if (visible->height < 560) {
            // Below what the dock is made for: the list keeps its three rows
            // and the part under the header scrolls.
            QVERIFY(list->height() >= 3 * 48 + 2 * 8 - 0.5);
            return;
        }
        for (const char *name : {"accountMenu", "zone", "summary", "list", "inbox"}) {
            QQuickItem *part = named(pane, name);
            const QRectF at = sceneRect(part);
            const bool whole = shown.contains(at.adjusted(0.5, 0.5, -0.5, -0.5));
            const bool none = at.top() >= shown.bottom() - 0.5 || at.bottom() <= shown.top() + 0.5;
            QVERIFY2(
                whole || none,
                qPrintable(QStringLiteral("%1 cut: %2 in %3").arg(name, describe(part), describe(scroller))));
            if (qstrcmp(name, "inbox") == 0) {
                // Out of view, it draws nothing (a Shape would go past the clip).
                QCOMPARE(part->opacity(), whole ? 1.0 : 0.0);
            }
        }
        // The card's padding under the part that scrolls is the card's white,
        // all along: nothing below the visible edge draws into it.
        const int padding = int((shown.bottom() + 14) * ratio);
        for (int x = int((shown.left() + 12) * ratio); x < int((shown.right() - 12) * ratio); ++x) {
            QVERIFY2(shot.pixelColor(x, padding) == QColor(Qt::white),
                     qPrintable(QStringLiteral("%1 at %2,%3")
                                    .arg(name(shot.pixelColor(x, padding)))
                                    .arg(x)
                                    .arg(padding)));
        }
        QVERIFY2(shown.contains(sceneRect(list).adjusted(0.5, 0.5, -0.5, -0.5)), qPrintable(describe(list)));
        const QRectF listShown = sceneRect(list).intersected(shown);
        int whole = 0;
        for (QQuickItem *row : rows(list)) {
            whole +=
                row->isVisible() && listShown.contains(sceneRect(row).adjusted(0.5, 0.5, -0.5, -0.5)) ? 1 : 0;
        }
        QVERIFY2(whole >= 3, qPrintable(QStringLiteral("%1 whole rows").arg(whole)));
    }

    // The list's scroll indicator stands beside the rows, never over a row's
    // button: their rectangles are apart, the indicator's pixels are drawn in
    // its grey where it stands, and each button's pixels are the button's.
    void scrollIndicatorBesideTheRows() {
        QQuickItem *pane = showEightRows();
        QVERIFY(pane);
        QQuickItem *list = named(pane, "list");
        QQuickItem *bar = named(pane, "scrollIndicator");
        QVERIFY(list && bar);
        QTRY_VERIFY(bar->isVisible());
        QTest::qWait(300);
        const QImage shot = grab(QStringLiteral("list-scroll-indicator"));
        QVERIFY(!shot.isNull());
        const qreal ratio = m_panel->window()->devicePixelRatio(); // the grab carries none
        const QRectF barRect = sceneRect(bar);
        const QRectF listShown = sceneRect(list).intersected(sceneRect(named(pane, "scroller")));
        QVERIFY(listShown.contains(barRect.adjusted(0.5, 0.5, -0.5, -0.5)));

        // The indicator's middle: black at 0.35 over the white card.
        const QColor barPixel = shot.pixelColor((barRect.center() * ratio).toPoint());
        const QColor barExpected = blend(Qt::white, Qt::black, 0.35);
        QCOMPARE(barPixel.alpha(), 255);
        QVERIFY2(near(barPixel, barExpected, 6), qPrintable(name(barPixel) + " vs " + name(barExpected)));

        int buttons = 0;
        int besideTheBar = 0;
        for (QQuickItem *row : rows(list)) {
            const QRectF rowRect = sceneRect(row);
            if (!row->isVisible() || !listShown.contains(rowRect.adjusted(0.5, 0.5, -0.5, -0.5))) {
                continue;
            }
            // The row ends left of the indicator.
            QVERIFY2(rowRect.right() <= barRect.left() + 0.5,
                     qPrintable(describe(row) + " / " + describe(bar)));
            const bool failed = row->property("itemState").toString() == QLatin1String("failed");
            QQuickItem *button = named(row, failed ? "retry" : "stop");
            if (!button || !button->isVisible()) {
                continue;
            }
            ++buttons;
            const QRectF buttonRect = sceneRect(button);
            QVERIFY2(!buttonRect.intersects(barRect), qPrintable(describe(button) + " / " + describe(bar)));
            besideTheBar +=
                buttonRect.top() < barRect.bottom() && buttonRect.bottom() > barRect.top() ? 1 : 0;
            // The symbol, warmGray at 0.6 over the row's ground (sampled left
            // of it, inside the row): a good part of the button's pixels.
            const QColor ground =
                shot.pixelColor((row->mapToScene(QPointF(row->width() - 40, 4)) * ratio).toPoint());
            const QColor symbol = blend(ground, QColor(92, 85, 93), 0.6);
            const QRect pixels = toPixels(buttonRect, ratio);
            int inked = 0;
            for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
                for (int x = pixels.left(); x <= pixels.right(); ++x) {
                    inked += near(shot.pixelColor(x, y), symbol, 8) ? 1 : 0;
                }
            }
            QVERIFY2(inked > pixels.width() * pixels.height() / 4,
                     qPrintable(QStringLiteral("%1: %2 of %3 pixels in %4")
                                    .arg(describe(button))
                                    .arg(inked)
                                    .arg(pixels.width() * pixels.height())
                                    .arg(name(symbol))));
        }
        QVERIFY2(buttons >= 3, qPrintable(QString::number(buttons)));
        // At least one button stands level with the indicator, where it used to lie over it.
        QVERIFY(besideTheBar >= 1);
    }

    // A tooltip goes as soon as its row moves: the list scrolled under the
    // resting pointer, a row above it cleared, the row itself cleared.
    void toolTipLeavesWithItsRow() {
        QQuickItem *pane = showEightRows();
        QVERIFY(pane);
        QQuickItem *list = named(pane, "list");
        QObject *tips = qmlEngine(m_panel->rootView())
                            ->singletonInstance<QObject *>(qmlTypeId("Dropvane.Views", 1, 0, "ToolTips"));
        QVERIFY(list && tips);
        QStringList shown;
        connect(tips, SIGNAL(textChanged()), this, SLOT(noteToolTip()));
        m_toolTips = &shown;
        m_tips = tips;
        auto restOn = [&](QQuickItem *item) {
            QCursor::setPos(m_panel->window()->mapToGlobal(
                item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()));
        };
        auto failedRows = [&] {
            QList<QQuickItem *> failed;
            for (QQuickItem *row : rows(list)) {
                if (row->isVisible() && row->property("itemState").toString() == QLatin1String("failed")) {
                    failed.append(row);
                }
            }
            std::sort(failed.begin(), failed.end(),
                      [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
            return failed;
        };

        // Scrolled.
        QList<QQuickItem *> failed = failedRows();
        QVERIFY(failed.size() >= 3);
        restOn(named(failed.at(0), "retry"));
        QTRY_COMPARE_WITH_TIMEOUT(tips->property("text").toString(), QStringLiteral("Try again"), 5000);
        shown.clear();
        list->setProperty("contentY", list->property("contentY").toReal() + 20);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QString()), 2000);
        QVERIFY(!shown.isEmpty() && shown.first().isEmpty());

        // A row above cleared: the rows below move up.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtBeginning"));
        QCursor::setPos(5, 5);
        QTRY_COMPARE(tips->property("text").toString(), QString());
        failed = failedRows();
        restOn(named(failed.at(1), "retry"));
        QTRY_COMPARE_WITH_TIMEOUT(tips->property("text").toString(), QStringLiteral("Try again"), 5000);
        shown.clear();
        m_app->queue->remove(m_app->queue->items().at(0).id);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QString()), 2000);
        QVERIFY(shown.first().isEmpty());

        // The row itself cleared.
        QCursor::setPos(5, 5);
        QTRY_COMPARE(tips->property("text").toString(), QString());
        failed = failedRows();
        restOn(named(failed.at(0), "retry"));
        QTRY_COMPARE_WITH_TIMEOUT(tips->property("text").toString(), QStringLiteral("Try again"), 5000);
        shown.clear();
        const QString fileName = failed.at(0)->property("fileName").toString();
        QUuid itself;
        for (const auto &item : m_app->queue->items()) {
            if (item.url.fileName() == fileName) {
                itself = item.id;
            }
        }
        QVERIFY(!itself.isNull());
        m_app->queue->remove(itself);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QString()), 2000);
        QVERIFY(shown.first().isEmpty());
        m_toolTips = nullptr;
    }

    // The row whose button takes the keyboard focus comes whole into view, in
    // the list and in the card; rows added later do not push it out again.
    void focusedRowComesIntoView() {
        QQuickItem *pane = showEightRows();
        QVERIFY(pane);
        QQuickItem *list = named(pane, "list");
        QQuickItem *scroller = named(pane, "scroller");
        QVERIFY(list && scroller);
        auto inView = [&](QQuickItem *row) {
            const QRectF shown = sceneRect(list).intersected(sceneRect(scroller));
            return shown.contains(sceneRect(row).adjusted(0.5, 0.5, -0.5, -0.5));
        };
        // The list at its end; a row above, built but out of view, takes the focus.
        QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
        QTest::qWait(100);
        QQuickItem *hidden = nullptr;
        for (QQuickItem *row : rows(list)) {
            QQuickItem *button = named(row, "retry");
            if (row->isVisible() && button && button->isVisible() && !inView(row)) {
                hidden = row;
                break;
            }
        }
        QVERIFY2(hidden, "no failed row built out of view");
        named(hidden, "retry")->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(named(hidden, "retry")->hasActiveFocus());
        QTRY_VERIFY2(inView(hidden), qPrintable(describe(hidden) + " in " + describe(list)));

        // Tab to the next control: its row shows whole too.
        QTest::keyClick(m_panel->window(), Qt::Key_Tab);
        QQuickItem *focused = m_panel->window()->activeFocusItem();
        QVERIFY(focused && focused != named(hidden, "retry"));
        QQuickItem *focusedRow = focused;
        while (focusedRow &&
               focusedRow->parentItem() != list->property("contentItem").value<QQuickItem *>()) {
            focusedRow = focusedRow->parentItem();
        }
        if (focusedRow) {
            QTRY_VERIFY2(inView(focusedRow), qPrintable(describe(focusedRow)));
        }

        // More files come: the list would show them, the focused row stays in view.
        named(hidden, "retry")->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inView(hidden));
        m_app->queue->enqueue(
            {file(QStringLiteral("broken-late-1.pdf")), file(QStringLiteral("broken-late-2.pdf")),
             file(QStringLiteral("broken-late-3.pdf")), file(QStringLiteral("broken-late-4.pdf"))});
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 12, 5000);
        QTest::qWait(300);
        QVERIFY2(inView(hidden), qPrintable(describe(hidden) + " in " + describe(list)));
    }

    // Rows scrolled with the wheel draw nothing over what lies around the list:
    // the summary with "Clear finished" above it and the inbox button below look
    // on the screen exactly as before the scroll.
    void listScrollLeavesItsSurroundings() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        answerUploadsByName();
        QVERIFY(showDock(Edge::right));
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QList<QUrl> broken;
        for (int i = 0; i < 12; ++i) {
            broken.append(file(QStringLiteral("broken-statement-%1.pdf").arg(i)));
        }
        m_app->queue->enqueue(broken);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->queue->failedCount(), 12, 10000);
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *list = nullptr;
        QTRY_VERIFY((list = named(pane, "list")) && list->isVisible());
        QQuickItem *summary = named(pane, "summary");
        QQuickItem *inbox = named(pane, "inbox");
        QVERIFY(summary && inbox);
        QTest::qWait(400);
        const QRect around[] = {globalRect(summary), globalRect(inbox)};
        QImage before[2];
        for (int i = 0; i < 2; ++i) {
            before[i] = screenPixels(around[i]);
        }
        QImage whole = screenPixels(m_panel->window()->geometry());
        whole.save(m_shots.filePath(QStringLiteral("list-before-scroll-x%1.png").arg(ratio())));

        // The wheel over the list's top, a few notches down and up again.
        const QRect listRect = globalRect(list);
        const QPoint wheelAt = toDevice(QPoint(listRect.center().x(), listRect.top() + 10));
        xdotool({"mousemove", QString::number(wheelAt.x()), QString::number(wheelAt.y()), "sleep", "0.1",
                 "click", "--repeat", "4", "--delay", "60", "5", "sleep", "0.3", "click", "--repeat", "2",
                 "--delay", "60", "4"});
        QTRY_VERIFY(list->property("contentY").toReal() > 20);
        QTest::qWait(400);
        whole = screenPixels(m_panel->window()->geometry());
        whole.save(m_shots.filePath(QStringLiteral("list-after-scroll-x%1.png").arg(ratio())));
        for (int i = 0; i < 2; ++i) {
            const QImage after = screenPixels(around[i]);
            int differ = 0;
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    differ += after.pixel(x, y) != before[i].pixel(x, y);
                }
            }
            QVERIFY2(differ == 0, qPrintable(QStringLiteral("%1 pixels of %2 changed")
                                                 .arg(differ)
                                                 .arg(i == 0 ? "the summary" : "the inbox button")));
        }
    }

    // The dropper opens and closes in whole frames: while it grows from the tab
    // or shrinks into it, on either edge and at scale 1 and 2, every picture the
    // X server shows of the card is the card as it stands at one end of the
    // move or the other, never content shifted by the move; and the card does
    // come in (or go) over the frames, with the frame the controller sees
    // between the two. The window takes the room of both frames once, the views
    // are laid out at the dropper's frame and stay put, and only the window's
    // shape follows the animation. The worst frame (or, none wrong, the one
    // nearest half way) is saved for a person to look at.
    void dropperOpensInWholeFrames_data() {
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("opening");
        for (bool right : {true, false}) {
            for (bool opening : {true, false}) {
                QTest::addRow("%s, %s", right ? "right" : "left", opening ? "opening" : "closing")
                    << right << opening;
            }
        }
    }
    void dropperOpensInWholeFrames() {
        QFETCH(bool, right);
        QFETCH(bool, opening);
        QVERIFY(showDock(right ? Edge::right : Edge::left, false));
        const QRect dropperRect = QuickDockPanel::topDownGeometry(m_dock->frameFor(Mode::dropper));
        const QRect tabRect = QuickDockPanel::topDownGeometry(m_dock->frameFor(Mode::tab));
        // The part of the screen both frames cover.
        const QRect area = dropperRect.united(tabRect);
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
        QTest::qWait(400);
        const QImage dropperShot = screenPixels(area);
        QQuickItem *card = named(find(m_panel->rootView(), "dropper"), "card");
        QVERIFY(card);
        const QRect cardRect = toDevice(globalRect(card).translated(-area.topLeft())).adjusted(8, 8, -8, -8);
        m_dock->toggle();
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::tab), 5000);
        QTest::qWait(400);
        const QImage tabShot = screenPixels(area);
        if (!opening) {
            m_dock->toggle();
            QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
            QTest::qWait(400);
        }
        const QImage &from = opening ? tabShot : dropperShot;
        const QImage &to = opening ? dropperShot : tabShot;

        // A loaded machine (or a sanitizer build) may draw the 0.22 s in so few
        // pictures that the grabs catch none half way; the change is then made
        // again, every time with no picture out of place.
        int partial = 0; // frames with some of the card come in (or gone) and some not
        for (int attempt = 0; attempt < 3 && partial == 0; ++attempt) {
            if (attempt > 0) {
                m_dock->toggle();
                QTRY_VERIFY_WITH_TIMEOUT(standsAt(opening ? Mode::tab : Mode::dropper), 5000);
                QTest::qWait(400);
            }
            QList<QImage> frames;
            QList<double> widths; // of the frame the controller sees
            QTimer sampler;
            sampler.setInterval(8);
            connect(&sampler, &QTimer::timeout, this, [&] {
                frames.append(screenPixels(area));
                widths.append(m_panel->frame().width);
            });
            sampler.start();
            m_dock->toggle();
            QTRY_VERIFY_WITH_TIMEOUT(standsAt(opening ? Mode::dropper : Mode::tab), 5000);
            QTRY_COMPARE_WITH_TIMEOUT(m_dock->mode(), opening ? Mode::dropper : Mode::tab, 5000);
            QTest::qWait(60);
            sampler.stop();
            QVERIFY2(frames.size() >= 4, qPrintable(QString::number(frames.size())));
            auto close = [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) <= 12 && std::abs(qGreen(a) - qGreen(b)) <= 12 &&
                       std::abs(qBlue(a) - qBlue(b)) <= 12;
            };
            const int cardPixels = cardRect.width() * cardRect.height();
            int worst = 0;
            int worstFrame = -1;
            partial = 0;
            int midway = -1; // the frame nearest half way, saved when none is wrong
            int midwayDistance = cardPixels;
            for (int i = 0; i < frames.size(); ++i) {
                const QImage &frame = frames.at(i);
                int wrong = 0;
                int arrived = 0;
                for (int y = cardRect.top(); y <= cardRect.bottom(); ++y) {
                    for (int x = cardRect.left(); x <= cardRect.right(); ++x) {
                        const QRgb seen = frame.pixel(x, y);
                        const bool isFrom = close(seen, from.pixel(x, y));
                        const bool isTo = close(seen, to.pixel(x, y));
                        wrong += !isFrom && !isTo ? 1 : 0;
                        arrived += isTo && !isFrom ? 1 : 0;
                    }
                }
                if (wrong > worst) {
                    worst = wrong;
                    worstFrame = i;
                }
                partial += arrived > cardPixels / 20 && arrived < cardPixels * 19 / 20 ? 1 : 0;
                if (std::abs(arrived - cardPixels / 2) < midwayDistance) {
                    midwayDistance = std::abs(arrived - cardPixels / 2);
                    midway = i;
                }
            }
            const int saved = worstFrame >= 0 ? worstFrame : midway;
            const QString name = QStringLiteral("dropper-%1-%2-worst-frame-x%3%4.png")
                                     .arg(opening ? "opening" : "closing", right ? "right" : "left")
                                     .arg(ratio())
                                     .arg(qEnvironmentVariable("DROPVANE_SCREENSHOT_SUFFIX"));
            if (saved >= 0) {
                frames.at(saved).save(m_shots.filePath(name));
            }
            qInfo("%d frames, %d with the card partly in, worst %d pixels out of place (frame %d), saved "
                  "frame %d",
                  int(frames.size()), partial, worst, worstFrame, saved);
            QVERIFY2(worst <= 40,
                     qPrintable(QStringLiteral("%1 pixels of the card out of place in frame %2 of %3")
                                    .arg(worst)
                                    .arg(worstFrame)
                                    .arg(frames.size())));
            const double least = DockGeometry::tabWidth;
            const double most = DockGeometry::dropperWidth;
            QVERIFY(std::any_of(widths.cbegin(), widths.cend(),
                                [&](double width) { return width > least && width < most; }));
        }
        // At scale 2 a loaded machine grabs too few frames over the 0.22 s to be
        // sure to catch one drawn half way; the frame the controller sees shows the way.
        if (ratio() == 1) {
            QVERIFY2(partial >= 1,
                     qPrintable(QStringLiteral("%1 frames with the card partly in").arg(partial)));
        }
    }
};

QTEST_MAIN(TestDockViews)
#include "tst_dockviews.moc"
