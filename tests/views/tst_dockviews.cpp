// The dock's views in the real window (QuickDockPanel) on a private Xvfb
// display with the software scene graph: pictures of the tab, the dropper with
// rows in every state and the drop zone in its four states (saved for a person
// to look at, and checked pixel by pixel where the look is exact), and real
// pointer work with xdotool: a click on the tab, a drag of the tab, and a
// GTK file drag dropped on the tab whose files reach the devservice.
#include "DemoAccount.h"
#include "DevService.h"
#include "LoopbackTransport.h"
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "X11Tools.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "dock/WindowMask.h"
#include "platform/GlobalDragMonitor.h"
#include "platform/X11GlobalDragMonitor.h"
#include "resources/Fonts.h"
#include "service/AppConfig.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;
using Edge = DockPanelController::Edge;

namespace {

const QColor notificationBlue(22, 90, 160);
const QColor reminderGreen(82, 184, 152);

bool haveXdotool() {
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

bool near(const QColor &a, const QColor &b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QString name(const QColor &c) {
    return c.name(QColor::HexArgb);
}

// `over` at `opacity` drawn on an opaque `under`.
QColor blend(const QColor &under, const QColor &over, double opacity) {
    auto mix = [opacity](int u, int o) { return int(std::lround(u * (1 - opacity) + o * opacity)); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()),
                  mix(under.blue(), over.blue()));
}

QQuickItem *find(QQuickItem *root, const char *objectName) {
    return root ? root->findChild<QQuickItem *>(QLatin1String(objectName)) : nullptr;
}

const QByteArray uploaded = R"({"message":"ok","upload":{"id":"u","filename":"a.pdf","size":1,)"
                            R"("size_formatted":"1 B","mime_type":"application/pdf","status":"pending"}})";

const QByteArray twoSpaces =
    R"({"spaces":[{"id":"s1","name":"Household","type":"personal","role":null,"can_upload":true,)"
    R"("colour":["#52B898"],"active":true},{"id":"s2","name":"Work","type":"team","role":null,)"
    R"("can_upload":true,"colour":["#165AA0"],"active":true}]})";

} // namespace

class TestDockViews : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    QDir m_shots;
    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<FakeGlobalDragMonitor> m_drags;
    std::unique_ptr<QtDockScreen> m_screen;
    std::unique_ptr<QProcess> m_source;
    std::unique_ptr<QTemporaryDir> m_serviceData;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_loopback;
    std::unique_ptr<DockPanelController> m_dock;
    QuickDockPanel *m_panel = nullptr;
    qint64 m_demoId = 0;
    qint64 m_otherId = 0;

private Q_SLOTS:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        registerApplicationFonts();
        QVERIFY(m_files.isValid());
        const QString dir = qEnvironmentVariable(
            "DROPVANE_SCREENSHOTS", QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots"));
        QVERIFY(QDir().mkpath(dir));
        m_shots.setPath(dir);
        qInfo("screenshots in %s", qPrintable(m_shots.absolutePath()));
    }

    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        m_drags = std::make_unique<FakeGlobalDragMonitor>();
        m_screen = std::make_unique<QtDockScreen>();
        m_source = std::make_unique<QProcess>();
        m_panel = nullptr;
        QCursor::setPos(5, 5);
    }

    void cleanup() {
        if (haveXdotool()) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        if (m_source->state() != QProcess::NotRunning) {
            m_source->kill();
            m_source->waitForFinished(3000);
        }
        m_dock.reset();
        if (m_app->queue) {
            // Held answers would leave coroutines waiting on a destroyed transport:
            // answer at once from now on and let the held ones go.
            m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &) {
                return FakeAnswer::json(201, uploaded);
            });
            QTRY_VERIFY_WITH_TIMEOUT(releaseHeld(), 20000);
        }
        m_app.reset();
        m_loopback.reset();
        m_service.reset();
        m_serviceData.reset();
    }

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
        // However short the screen, no row of the card stands on another.
        QQuickItem *previous = nullptr;
        for (const char *row :
             {"title", "dragText", "photoText", "fileManagerText", "supportedText", "demoLink"}) {
            QQuickItem *item = named(instructions, row);
            QVERIFY2(item, row);
            if (previous) {
                const qreal above = previous->mapToScene(QPointF(0, previous->height())).y();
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
            if (look != QLatin1String("signedout")) {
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

    // The popover closes on a press outside it (the desktop, the card) and on
    // Escape while the pointer is over it; a press inside it keeps it open. The
    // presses reach the dock through the real XInput2 watch.
    void popoverClosesOutside_data() {
        QTest::addColumn<QString>("where");
        QTest::newRow("desktop") << QStringLiteral("desktop");
        QTest::newRow("card") << QStringLiteral("card");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("inside, on a title") << QStringLiteral("inside");
    }
    void popoverClosesOutside() {
        QFETCH(QString, where);
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        X11GlobalDragMonitor presses;
        QVERIFY(presses.install());
        connect(&presses, &GlobalDragMonitor::mouseDown, m_drags.get(), &GlobalDragMonitor::mouseDown);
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
            const QPoint over = toDevice(popover->mapToGlobal(QPoint(popover->width() / 2, 12)));
            xdotool({"mousemove", QString::number(over.x()), QString::number(over.y()), "sleep", "0.2", "key",
                     "Escape"});
        } else {
            QQuickItem *title = named(popover->contentItem(), "accountsTitle");
            QVERIFY(title);
            clickItem(title);
        }
        if (where == QLatin1String("inside")) {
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

    // A file dragged from a GTK application and dropped on the card is sent to
    // the selected space; its row says where it went, the service holds its bytes.
    void gtkDropOnCardReachesTheInbox() {
        if (!dragPreconditions()) {
            return;
        }
        QQuickItem *menu = nullptr;
        QQuickWindow *popover = nullptr;
        QVERIFY(showSignedInDropper(menu, popover, false));
        m_app->session->startRefresh();
        QTRY_VERIFY_WITH_TIMEOUT(m_app->session->property("spaces").toList().size() >= 2, 10000);
        m_app->session->selectSpace(QStringLiteral("demo-household"));
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        QQuickItem *card = named(pane, "card");
        QVERIFY(card);

        const QString path = m_files.filePath(QStringLiteral("lease contract.pdf"));
        QByteArray bytes("%PDF-1.4\n");
        for (int i = 0; i < 5000; ++i) {
            bytes.append(char((i * 7919) % 256));
        }
        {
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

    void clickOnTabOpensDropper() {
        if (!haveXdotool()) {
            QSKIP("xdotool is missing (run scripts/install-deps)");
        }
        QVERIFY(showDock(Edge::right));
        const QPoint centre = toDevice(m_panel->window()->mapToGlobal(QPoint(17, 100)));
        xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "click", "1"});
        QTRY_COMPARE(m_dock->mode(), Mode::dropper);
        QVERIFY(!m_dock->openedByDrag());
        QTRY_VERIFY_WITH_TIMEOUT(standsAt(Mode::dropper), 5000);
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
        QTest::qWait(200);
        QVERIFY2(window->geometry().y() >= before.y() - toLogical(120) &&
                     window->geometry().y() <= before.y() - toLogical(100),
                 qPrintable(QString::number(window->geometry().y())));
        QCOMPARE(m_dock->mode(), Mode::tab); // a drag is not a click
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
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
        QCOMPARE(order, (QStringList{"Report1.pdf", "report2.pdf", "report10.pdf"}));
        QVERIFY(!m_dock->isTabTargeted());
        QTRY_COMPARE(m_dock->mode(), Mode::dropper); // handleDrop opens the dropper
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
        received.sort();
        QCOMPARE(received, (QStringList{"Report1.pdf", "report10.pdf", "report2.pdf"}));
    }

private:
    static FakeAnswer held() {
        FakeAnswer answer = FakeAnswer::json(201, uploaded);
        answer.held = true;
        return answer;
    }

    QUrl file(const QString &name) {
        const QString path = m_files.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) {
            f.write("%PDF-1.4\n");
        }
        return QUrl::fromLocalFile(path);
    }

    // Uploads of "done…" succeed, of "broken…" fail with 500, the others hang.
    void answerUploadsByName() {
        m_app->network->handle("POST", "/api/v1/uploads", [](const FakeHttpTransport::Sent &sent) {
            if (sent.body.contains("filename=\"done")) {
                return FakeAnswer::json(201, uploaded);
            }
            if (sent.body.contains("filename=\"broken")) {
                return FakeAnswer::json(500, "{}");
            }
            return held();
        });
    }

    void fillQueueInEveryState() {
        m_app->queue->enqueue({file("done-lease-contract-2026.pdf"), file("broken-phone-bill.pdf"),
                               file("holiday-photos.zip")});
        QTRY_COMPARE(m_app->queue->completedCount(), 1);
        m_app->queue->enqueue({file("Scan 14 March insurance certificate with a very long name.pdf"),
                               file("receipt.png"), file("passport.jpg"), file("notes.txt")});
    }

    // True once nothing is left in flight.
    bool releaseHeld() {
        m_app->network->releaseAll();
        return !m_app->queue->isBusy();
    }

    // The demo user of the devservice signed in (and a second account when
    // `twoAccounts`), the dock open at the dropper docked right.
    bool showSignedInDropper(QQuickItem *&menu, QQuickWindow *&popover, bool twoAccounts) {
        startService(); // its "tok" belongs to a user of its own
        devservice::AccountsStore &accounts = m_service->accounts();
        if (!devservice::seedDemoAccount(accounts)) {
            return false;
        }
        m_demoId = accounts.userByEmail(QLatin1String(devservice::DemoAccount::Email))->id;
        devservice::SpaceRecord work;
        work.id = QStringLiteral("demo-work");
        work.name = QStringLiteral("Work");
        work.type = QStringLiteral("shared");
        work.canUpload = true;
        work.colour = QStringList{QStringLiteral("#165AA0")};
        work.active = true;
        if (!accounts.addSpace(m_demoId, work) || !accounts.storeToken(m_demoId, "demo-tok")) {
            return false;
        }
        QList<Account> signedIn{{m_demoId, QString::fromLatin1(devservice::DemoAccount::Name),
                                 QString::fromLatin1(devservice::DemoAccount::Email)}};
        m_app->keychain->save("demo-tok", SessionStore::tokenKey(m_demoId));
        if (twoAccounts) {
            const std::optional<qint64> other = accounts.createUser("Other", "other@example.org");
            if (!other || !accounts.storeToken(*other, "tok2")) {
                return false;
            }
            m_otherId = *other;
            signedIn.append({m_otherId, "Other", "other@example.org"});
            m_app->keychain->save("tok2", SessionStore::tokenKey(m_otherId));
        }
        m_app->defaults->setData("accounts", Account::encodeList(signedIn));
        m_app->sessionNetwork = m_loopback.get();
        if (!showDock(Edge::right, false)) {
            return false;
        }
        m_app->session->setDiagnosticSink(
            [](const QString &line) { qInfo("session: %s", qPrintable(line)); });
        // The start-up refresh lands first, so that what a test counts later is
        // what its own clicks asked for (a slow build saw its spaces request late).
        if (!QTest::qWaitFor([this] { return m_app->session->selectedSpaceId().has_value(); }, 10000)) {
            return false;
        }
        m_dock->toggle();
        if (!QTest::qWaitFor([this] { return standsAt(Mode::dropper); }, 5000)) {
            return false;
        }
        QQuickItem *pane = find(m_panel->rootView(), "dropper");
        if (!pane || !QTest::qWaitFor([&] { return (menu = named(pane, "accountMenu")) != nullptr; }, 5000)) {
            return false;
        }
        popover = menu->findChild<QQuickWindow *>(QStringLiteral("popover"));
        return popover && !popover->isVisible();
    }

    // The profile and spaces requests the devservice saw, in order.
    QList<QByteArray> accountRequests() const {
        QList<QByteArray> paths;
        for (const auto &request : m_service->requests()) {
            if (request.path() == "/api/v1/user" || request.path() == "/api/v1/spaces") {
                paths.append(request.path());
            }
        }
        return paths;
    }

    // Opens the popover with a click on the strip and lets its fresh lists land,
    // so that its rows stand still before one is clicked.
    void openPopover(QQuickItem *menu, QQuickWindow *popover) {
        m_service->clearRequests();
        clickItem(menu);
        QTRY_VERIFY_WITH_TIMEOUT(popover->isExposed(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(accountRequests().size(), 2, 10000);
        QTest::qWait(300);
    }

    // A real click at the centre of `item`, in whichever window it is.
    void clickItem(QQuickItem *item) {
        const QPoint centre =
            toDevice(item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        xdotool({"mousemove", QString::number(centre.x()), QString::number(centre.y()), "sleep", "0.1",
                 "click", "1"});
    }

    // An item of the visual tree by its objectName (a loader's item is no QObject child).
    QQuickItem *named(QQuickItem *item, const char *objectName) {
        if (item->objectName() == QLatin1String(objectName)) {
            return item;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = named(child, objectName)) {
                return found;
            }
        }
        return nullptr;
    }

    // A list's rows are items of its content, not QObject children.
    QQuickItem *rowInState(QQuickItem *item, const QString &state) {
        if (item->property("itemState").toString() == state && item->isVisible()) {
            return item;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QQuickItem *found = rowInState(child, state)) {
                return found;
            }
        }
        return nullptr;
    }

    bool showDock(Edge edge, bool signedIn = true) {
        m_app->start(signedIn);
        m_dock = std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                auto panel = std::make_unique<QuickDockPanel>(
                    QuickDockPanel::Stores{m_dock.get(), m_app->queue.get(), m_app->session.get()});
                m_panel = panel.get();
                return panel;
            }});
        m_dock->setEdge(edge);
        m_dock->show();
        if (!m_panel || !m_panel->rootView()) {
            return false;
        }
        const bool exposed = QTest::qWaitFor([this] { return m_panel->window()->isExposed(); }, 5000);
        return exposed && QTest::qWaitFor([this] { return standsAt(Mode::tab); }, 5000);
    }

    bool standsAt(Mode mode) const {
        return serverGeometry(m_panel->window()->winId()) ==
               toDevice(QuickDockPanel::topDownGeometry(m_dock->frameFor(mode)));
    }

    qreal ratio() const { return m_panel ? m_panel->window()->devicePixelRatio() : 1.0; }
    // An item's rectangle on the screen, in device-independent pixels.
    static QRect globalRect(QQuickItem *item) {
        return QRectF(item->mapToGlobal(QPointF(0, 0)), item->size()).toRect();
    }
    // What the X server shows in a rectangle of the screen (device-independent
    // pixels) as the windows' incremental repaints left it.
    static QImage screenPixels(const QRect &logical) {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, logical.x(), logical.y(), logical.width(), logical.height())
            .toImage();
    }
    QPoint toDevice(QPoint logical) const { return (QPointF(logical) * ratio()).toPoint(); }
    QRect toDevice(QRect logical) const {
        return QRect(toDevice(logical.topLeft()), (QSizeF(logical.size()) * ratio()).toSize());
    }
    int toLogical(int device) const { return int(std::lround(device / ratio())); }

    QImage grab(const QString &name) {
        QQuickWindow *window = m_panel->window();
        QImage shot = window->grabWindow();
        if (!shot.isNull()) {
            const QString path =
                m_shots.filePath(QStringLiteral("%1%3-x%2.png")
                                     .arg(name)
                                     .arg(window->devicePixelRatio())
                                     .arg(qEnvironmentVariable("DROPVANE_SCREENSHOT_SUFFIX")));
            if (!shot.save(path)) {
                qWarning("could not save %s", qPrintable(path));
            }
        }
        return shot;
    }

    void startService() {
        m_serviceData = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_serviceData->path());
        QVERIFY(m_service->listen());
        m_service->addToken("tok");
        m_loopback = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        m_app->manager = std::make_unique<UploadManager>(*m_loopback, *m_app->netMonitor, *m_app->clock);
    }

    bool dragPreconditions() {
        if (!haveXdotool()) {
            QTest::qSkip("xdotool is missing (run scripts/install-deps)", __FILE__, __LINE__);
            return false;
        }
        if (QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
            QTest::qSkip("no python3 with the GTK 3 bindings (run scripts/install-deps)", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    std::optional<QPoint> startSource(const QStringList &paths) {
        for (const QString &path : paths) {
            if (!QFile::exists(path)) {
                QFile f(path);
                if (f.open(QIODevice::WriteOnly)) {
                    f.write("%PDF-1.4\n");
                }
            }
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        m_source->setProcessEnvironment(env);
        m_source->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_source->start(QStringLiteral(DROPVANE_GI_PYTHON),
                        QStringList{QStringLiteral(DROPVANE_GTK_DRAG_SOURCE), QStringLiteral("file")} +
                            paths);
        if (!m_source->waitForStarted(5000)) {
            return std::nullopt;
        }
        QElapsedTimer clock;
        clock.start();
        while (!m_source->canReadLine() && clock.elapsed() < 10000 &&
               m_source->state() == QProcess::Running) {
            m_source->waitForReadyRead(200);
        }
        const QList<QByteArray> words = m_source->readLine().trimmed().split(' ');
        if (words.size() != 3 || words.at(0) != "ready") {
            return std::nullopt;
        }
        return QPoint(words.at(1).toInt(), words.at(2).toInt());
    }

    // Picks the file up on the source and carries it to `to` (device pixels), held there.
    void dragTo(QProcess &tool, QPoint from, QPoint to, bool release) {
        auto at = [](QPoint p) {
            return QStringList{"mousemove", QString::number(p.x()), QString::number(p.y())};
        };
        QStringList args = at(from) + QStringList{"sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
        args += at(from + QPoint(4, 0)) + QStringList{"sleep", "0.05"};
        args += at(from + QPoint(16, 4)) + QStringList{"sleep", "0.3"};
        const QPoint start = from + QPoint(16, 4);
        for (int i = 1; i <= 12; ++i) {
            args += at(start + (to - start) * i / 12) + QStringList{"sleep", "0.05"};
        }
        // Small moves on the target, as a hand would make; the drop target answers each.
        args += at(to + QPoint(1, 1)) + QStringList{"sleep", "0.1"};
        args += at(to) + QStringList{"sleep", "0.2"};
        if (release) {
            args += QStringList{"mouseup", "1"};
        }
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), args);
        QVERIFY(tool.waitForStarted(5000));
    }

    // Runs while the event loop turns, so the window sees each motion as it comes.
    void xdotool(const QStringList &args) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), args);
        QVERIFY(tool.waitForStarted(5000));
        QTRY_VERIFY2_WITH_TIMEOUT(tool.state() == QProcess::NotRunning, "xdotool hung", 20000);
        QCOMPARE(tool.exitCode(), 0);
    }
};

QTEST_MAIN(TestDockViews)
#include "tst_dockviews.moc"
