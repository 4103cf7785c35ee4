// The dock opened by real drags: a real controller with the X11 drag monitor,
// the Qt Quick window and the Qt screen on a private Xvfb display (see
// tests/support/with-xvfb), with GTK and Qt drag sources driven by xdotool.
// Only the controller's timers run in virtual time; window animations are real.
#include "SessionQueueFixture.h"
#include "TestSupport.h"
#include "X11Tools.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/X11GlobalDragMonitor.h"
#include "session/SessionRecords.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using Mode = DockPanelController::Mode;

namespace {

// waitForFinished() is false for a process whose end the event loop has already seen.
bool finished(QProcess &process) {
    return process.state() == QProcess::NotRunning || process.waitForFinished(10000);
}

bool haveXdotool() {
    return !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Far from the dock on the right edge, so the collapse does not wait for the pointer.
const QStringList pointerAway{QStringLiteral("mousemove"), QStringLiteral("40"), QStringLiteral("40")};

// The longest the monitor takes to answer whether a drag holds files, with a margin.
constexpr int answerWaitMs = X11GlobalDragMonitor::queryTimeoutMs + 400;

} // namespace

class TestDockDrags : public QObject {
    Q_OBJECT

    QTemporaryDir m_files;
    QString m_file;

    std::unique_ptr<SessionQueueFixture> m_app;
    std::unique_ptr<X11GlobalDragMonitor> m_drags;
    std::unique_ptr<QtDockScreen> m_screen;
    std::unique_ptr<QProcess> m_source;
    QuickDockPanel *m_panel = nullptr;

    std::unique_ptr<DockPanelController> makeController(bool signedIn) {
        m_app->start(signedIn);
        return std::make_unique<DockPanelController>(DockPanelController::Dependencies{
            *m_app->defaults, *m_app->session, *m_app->queue, *m_drags, *m_screen, *m_app->clock, [this] {
                auto panel = std::make_unique<QuickDockPanel>();
                m_panel = panel.get();
                return panel;
            }});
    }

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
        QVERIFY(m_files.isValid());
        m_file = m_files.filePath(QStringLiteral("report.pdf"));
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
    }

    void init() {
        m_app = std::make_unique<SessionQueueFixture>();
        m_drags = std::make_unique<X11GlobalDragMonitor>();
        m_screen = std::make_unique<QtDockScreen>();
        m_source = std::make_unique<QProcess>();
        m_panel = nullptr;
    }

    void cleanup() {
        // A failed case may leave the button down, which would spoil every case after it.
        if (haveXdotool()) {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        }
        if (m_source->state() != QProcess::NotRunning) {
            m_source->kill();
            m_source->waitForFinished(3000);
        }
        m_source.reset();
        m_app.reset();
        m_drags.reset();
    }

    void fileDragOpensAndCollapses_data() { toolkits(); }
    void fileDragOpensAndCollapses() {
        QFETCH(QString, toolkit);
        if (!preconditions(toolkit)) {
            return;
        }
        auto dock = makeController(true);
        dock->show();
        const WId id = m_panel->window()->winId();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->window()->isExposed(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::tab, id), qPrintable(describe(*dock, Mode::tab, id)),
                                  5000);
        QCOMPARE(dock->mode(), Mode::tab);
        QVERIFY(!dock->openedByDrag());

        const std::optional<QPoint> at = startSource(toolkit, true);
        QVERIFY(at);
        const qint64 before = dock->dragCount();
        QElapsedTimer sinceOpened;
        connect(dock.get(), &DockPanelController::modeChanged, this, [&] {
            if (dock->mode() == Mode::dropper && !sinceOpened.isValid()) {
                sinceOpened.start();
            }
        });

        QProcess gesture;
        startDragGesture(gesture, *at);
        QTRY_VERIFY_WITH_TIMEOUT(dock->isDraggingFile(), 5000);
        QCOMPARE(dock->dragCount(), before + 1);
        QCOMPARE(dock->mode(), Mode::dropper);
        QVERIFY(dock->openedByDrag());
        QVERIFY(!dock->isCollapseArmed()); // the button is still down
        QVERIFY(sinceOpened.isValid());
        // The window widens over the real animation.
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::dropper, id),
                                  qPrintable(describe(*dock, Mode::dropper, id)), 5000);
        QVERIFY2(sinceOpened.elapsed() >= 200, qPrintable(QString::number(sinceOpened.elapsed())));
        QCOMPARE(m_panel->frame(), dock->frameFor(Mode::dropper));
        QVERIFY2(finished(gesture), "xdotool hung");
        QVERIFY(dock->isDraggingFile());

        // Releasing the button ends the drag and arms the collapse.
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!dock->isDraggingFile(), 3000);
        QVERIFY(dock->isCollapseArmed());
        QCOMPARE(dock->mode(), Mode::dropper);

        // The controller reads the pointer from the server, so it must really be away.
        xdotool(pointerAway);
        QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(40, 40), 3000);
        m_app->clock->advance(2999ms);
        QVERIFY(dock->isCollapseArmed());
        QCOMPARE(dock->mode(), Mode::dropper);
        m_app->clock->advance(1ms);
        QVERIFY(!dock->isCollapseArmed());
        QVERIFY(!dock->openedByDrag());
        // The window narrows first; the mode follows once it has.
        QTRY_COMPARE_WITH_TIMEOUT(dock->mode(), Mode::tab, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(*dock, Mode::tab, id), qPrintable(describe(*dock, Mode::tab, id)),
                                  5000);
        QCOMPARE(dock->dragCount(), before + 1);
    }

    void textDragOpensNothing_data() { toolkits(); }
    void textDragOpensNothing() {
        QFETCH(QString, toolkit);
        if (!preconditions(toolkit)) {
            return;
        }
        auto dock = makeController(true);
        unchangedByDrag(*dock, toolkit, false);
    }

    void signedOutFileDragOpensNothing_data() { toolkits(); }
    void signedOutFileDragOpensNothing() {
        QFETCH(QString, toolkit);
        if (!preconditions(toolkit)) {
            return;
        }
        auto dock = makeController(false);
        QVERIFY(!m_app->session->isSignedIn());
        unchangedByDrag(*dock, toolkit, true);
    }

private:
    static void toolkits() {
        QTest::addColumn<QString>("toolkit");
        QTest::newRow("gtk") << QStringLiteral("gtk");
        QTest::newRow("qt") << QStringLiteral("qt");
    }

    // False after a skip; QSKIP only leaves the function it is written in.
    bool preconditions(const QString &toolkit) {
        if (!haveXdotool()) {
            QTest::qSkip("xdotool is missing (run scripts/install-deps)", __FILE__, __LINE__);
            return false;
        }
        if (toolkit == QLatin1String("gtk") && QStringLiteral(DROPVANE_GI_PYTHON).isEmpty()) {
            QTest::qSkip("no python3 with the GTK 3 bindings (run scripts/install-deps)", __FILE__, __LINE__);
            return false;
        }
        return true;
    }

    // A drag the controller counts but answers with nothing: no mode, no flag, no timer.
    void unchangedByDrag(DockPanelController &dock, const QString &toolkit, bool files) {
        dock.show();
        const WId id = m_panel->window()->winId();
        QTRY_VERIFY_WITH_TIMEOUT(m_panel->window()->isExposed(), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(standsAt(dock, Mode::tab, id), qPrintable(describe(dock, Mode::tab, id)),
                                  5000);
        QSignalSpy modes(&dock, &DockPanelController::modeChanged);
        QSignalSpy dragging(&dock, &DockPanelController::isDraggingFileChanged);

        const std::optional<QPoint> at = startSource(toolkit, files);
        QVERIFY(at);
        const qint64 before = dock.dragCount();
        QProcess gesture;
        startDragGesture(gesture, *at);
        QTRY_COMPARE_WITH_TIMEOUT(dock.dragCount(), before + 1, 5000);
        // By then the monitor has answered, from the data or by its timeout.
        QTest::qWait(answerWaitMs);
        QVERIFY2(finished(gesture), "xdotool hung");
        QCOMPARE(dock.mode(), Mode::tab);
        QVERIFY(!dock.isDraggingFile());
        QVERIFY(!dock.openedByDrag());
        QVERIFY(standsAt(dock, Mode::tab, id));

        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        xdotool(pointerAway);
        QTest::qWait(200);
        QVERIFY(!dock.isCollapseArmed());
        m_app->clock->advance(5s);
        QCOMPARE(dock.mode(), Mode::tab);
        QCOMPARE(modes.count(), 0);
        QCOMPARE(dragging.count(), 0);
        QCOMPARE(dock.dragCount(), before + 1);
    }

    // Starts a drag source and returns the point to press, or nothing when it never got ready.
    std::optional<QPoint> startSource(const QString &toolkit, bool files) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("x11"));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_source->setProcessEnvironment(env);
        m_source->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList args{files ? QStringLiteral("file") : QStringLiteral("text"),
                               files ? m_file : QStringLiteral("just some words")};
        if (toolkit == QLatin1String("gtk")) {
            m_source->start(QStringLiteral(DROPVANE_GI_PYTHON),
                            QStringList{QStringLiteral(DROPVANE_GTK_DRAG_SOURCE)} + args);
        } else {
            m_source->start(QStringLiteral(DROPVANE_QT_DRAG_SOURCE), args);
        }
        if (!m_source->waitForStarted(5000)) {
            qWarning("drag source did not start: %s", qPrintable(m_source->errorString()));
            return std::nullopt;
        }
        QElapsedTimer clock;
        clock.start();
        while (!m_source->canReadLine() && clock.elapsed() < 10000) {
            if (m_source->state() != QProcess::Running) {
                break;
            }
            m_source->waitForReadyRead(200);
        }
        const QList<QByteArray> words = m_source->readLine().trimmed().split(' ');
        if (words.size() != 3 || words.at(0) != "ready") {
            qWarning("drag source did not get ready");
            return std::nullopt;
        }
        return QPoint(words.at(1).toInt(), words.at(2).toInt());
    }

    void xdotool(const QStringList &args) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), args);
        QVERIFY2(tool.waitForFinished(10000), "xdotool hung");
        QCOMPARE(tool.exitCode(), 0);
    }

    // Presses on the source, moves past both toolkits' drag thresholds (GTK: 8 px
    // on an axis, Qt: 10 px Manhattan), holds still as a user picking up a file
    // does, then drags on over the bare root window, clear of the dock.
    void startDragGesture(QProcess &tool, const QPoint &from) {
        auto to = [&from](int dx, int dy) {
            return QStringList{QStringLiteral("mousemove"), QString::number(from.x() + dx),
                               QString::number(from.y() + dy)};
        };
        QStringList args = to(0, 0) + QStringList{"sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
        args += to(4, 0) + QStringList{"sleep", "0.05"};
        args += to(16, 4) + QStringList{"sleep", "0.5"};
        const QList<QPoint> steps{{40, 20}, {80, 60}, {200, 160}, {400, 300}};
        for (const QPoint &step : steps) {
            args += to(step.x(), step.y()) + QStringList{"sleep", "0.05"};
        }
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(QStringLiteral("xdotool"), args);
        QVERIFY(tool.waitForStarted(5000));
    }
};

QTEST_MAIN(TestDockDrags)
#include "tst_dockdrags.moc"
