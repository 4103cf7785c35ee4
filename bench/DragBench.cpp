// The dock opened by real drags on an X display (bench/run starts a private
// Xvfb for it): the real controller with the X11 drag monitor, the Qt Quick
// window, the Qt screen and the system clock, signed in, and a Qt drag source
// driven by xdotool.
//
// 1. How long after a drag starts the dock is in dropper mode. The start is
//    when this program's own X connection, read on a thread of its own so that
//    the main loop cannot delay it, receives XFixes' report of a new
//    XdndSelection owner; the end is the controller's modeChanged to dropper.
// 2. The process's CPU time over a stretch of idling and over a stretch of
//    continuous dragging of plain text, which must not open the dock.
//
// Prints "open_latency_ms=A,B,..." and "idle_cpu_ms=X drag_cpu_ms=Y" on stdout;
// progress and failures go to stderr, and a failure exits with 1.

#include "BenchSupport.h"
#include "dock/DockPanelController.h"
#include "dock/QtDockScreen.h"
#include "dock/QuickDockPanel.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "platform/X11GlobalDragMonitor.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionRecords.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <poll.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace dropvane;
using Mode = DockPanelController::Mode;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

[[noreturn]] void fail(const QString &message) {
    std::fprintf(stderr, "dropvane-bench-drag: %s\n", qPrintable(message));
    std::exit(1);
}

// Records when each new XdndSelection owner is reported, on a connection and a
// thread of its own.
class SelectionWatcher {
public:
    SelectionWatcher() {
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            fail(QStringLiteral("no X display"));
        }
        const xcb_query_extension_reply_t *xfixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) {
            fail(QStringLiteral("the X server has no XFixes"));
        }
        m_firstEvent = xfixes->first_event;
        xcb_xfixes_query_version_reply_t *version = xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 1, 0), nullptr);
        std::free(version);
        static const char name[] = "XdndSelection";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr);
        if (!atom) {
            fail(QStringLiteral("XdndSelection could not be interned"));
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        xcb_xfixes_select_selection_input(m_connection, root, atom->atom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        std::free(atom);
        xcb_flush(m_connection);
        m_thread = std::thread([this] { run(); });
    }
    ~SelectionWatcher() { stop(); }

    void stop() {
        if (m_thread.joinable()) {
            m_stop = true;
            m_thread.join();
            xcb_disconnect(m_connection);
        }
    }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_receipts.size();
    }
    std::optional<SteadyTime> receipt(std::size_t index) const {
        std::lock_guard lock(m_mutex);
        return index < m_receipts.size() ? std::optional(m_receipts[index]) : std::nullopt;
    }

private:
    void run() {
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (!m_stop) {
            // A short timeout so that stop() is noticed; the events themselves wake the poll.
            if (poll(&fd, 1, 100) <= 0) {
                continue;
            }
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const SteadyTime now = std::chrono::steady_clock::now();
                if ((event->response_type & 0x7f) == m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                    const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
                    if (notify->owner != XCB_NONE) {
                        std::lock_guard lock(m_mutex);
                        m_receipts.push_back(now);
                    }
                }
                std::free(event);
            }
            if (xcb_connection_has_error(m_connection)) {
                return;
            }
        }
    }

    xcb_connection_t *m_connection = nullptr;
    uint8_t m_firstEvent = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<SteadyTime> m_receipts;
};

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// Idles in the event loop for exactly `ms`, without polling.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void xdotool(const QStringList &args) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), args);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        fail(QStringLiteral("xdotool %1 failed").arg(args.join(QLatin1Char(' '))));
    }
}

QPoint startSource(QProcess &source, const QString &program, const QStringList &args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    source.setProcessEnvironment(env);
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(program, args);
    if (!source.waitForStarted(5000)) {
        fail(QStringLiteral("the drag source did not start: %1").arg(source.errorString()));
    }
    QElapsedTimer clock;
    clock.start();
    while (!source.canReadLine() && clock.elapsed() < 10000 && source.state() == QProcess::Running) {
        source.waitForReadyRead(200);
    }
    const QList<QByteArray> words = source.readLine().trimmed().split(' ');
    if (words.size() != 3 || words.at(0) != "ready") {
        fail(QStringLiteral("the drag source did not get ready"));
    }
    return QPoint(words.at(1).toInt(), words.at(2).toInt());
}

void stopSource(QProcess &source) {
    source.kill();
    source.waitForFinished(3000);
}

// Press on the source, past Qt's drag threshold (10 px Manhattan), then on
// over the bare root window, clear of the dock on the right edge.
QStringList pickUp(const QPoint &from) {
    auto to = [&from](int dx, int dy) {
        return QStringList{QStringLiteral("mousemove"), QString::number(from.x() + dx),
                           QString::number(from.y() + dy)};
    };
    QStringList args = to(0, 0) + QStringList{"sleep", "0.05", "mousedown", "1", "sleep", "0.05"};
    args += to(4, 0) + QStringList{"sleep", "0.03"};
    args += to(16, 4);
    return args;
}

} // namespace

int main(int argc, char **argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption dragsOption(QStringLiteral("drags"), QStringLiteral("file drags to time"),
                                         QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption secondsOption(QStringLiteral("cpu-seconds"),
                                           QStringLiteral("length of each CPU stretch"), QStringLiteral("s"),
                                           QStringLiteral("10"));
    const QCommandLineOption sourceOption(
        QStringLiteral("source"), QStringLiteral("the Qt drag source program"), QStringLiteral("path"));
    parser.addOptions({dragsOption, secondsOption, sourceOption});
    parser.process(app);
    const int drags = parser.value(dragsOption).toInt();
    const int cpuSeconds = parser.value(secondsOption).toInt();
    const QString sourceProgram = parser.value(sourceOption);
    if (drags < 1 || cpuSeconds < 1 || sourceProgram.isEmpty()) {
        fail(QStringLiteral("--drags and --cpu-seconds must be positive, --source given"));
    }
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        fail(QStringLiteral("needs the xcb platform on an X display"));
    }

    QTemporaryDir dir;
    if (!dir.isValid()) {
        fail(QStringLiteral("no temporary folder"));
    }
    QFile file(dir.filePath(QStringLiteral("report.pdf")));
    if (!file.open(QIODevice::WriteOnly) || file.write("%PDF-1.4\n") != 9) {
        fail(QStringLiteral("the dragged file could not be written"));
    }
    file.close();

    Clock &clock = SystemClock::shared();
    UserDefaults defaults(UserDefaults::standardSuite, dir.path());
    UserDefaults shared(UserDefaults::sharedSuite, dir.path());
    defaults.setData(QStringLiteral("accounts"), Account::encodeList({{1, "Bench", "bench@example.org"}}));
    InMemorySecretStore secrets;
    KeychainManager keychain(secrets);
    keychain.save(QStringLiteral("tok"), SessionStore::tokenKey(1));
    // A closed loopback port: the session's refresh must neither reach a real
    // service nor sign the account out.
    dropvane::bench::LoopbackTransport network(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    RecordingWorkspace workspace;
    FakeNetworkMonitor netMonitor;
    UploadManager manager(network, netMonitor, clock);
    SessionStore session({keychain, defaults, shared, network, workspace, clock});
    session.setDiagnosticSink([](const QString &) {});
    RecordingNotifier notifier;
    UploadQueue queue({manager, session, notifier, clock});
    X11GlobalDragMonitor monitor;
    QtDockScreen screen;
    QuickDockPanel *panel = nullptr;
    DockPanelController dock({defaults, session, queue, monitor, screen, clock, [&panel] {
                                  auto made = std::make_unique<QuickDockPanel>();
                                  panel = made.get();
                                  return made;
                              }});
    if (!session.isSignedIn()) {
        fail(QStringLiteral("the session is not signed in"));
    }
    SelectionWatcher watcher;
    dock.show();
    if (!waitFor([&] { return panel && panel->window()->isExposed(); }, 5000)) {
        fail(QStringLiteral("the dock window was never exposed"));
    }
    runFor(300);

    // --- 1. open latency over file drags ------------------------------------
    QProcess source;
    QPoint at = startSource(source, sourceProgram, {QStringLiteral("file"), file.fileName()});
    std::optional<SteadyTime> openedAt;
    QObject::connect(&dock, &DockPanelController::modeChanged, &dock, [&] {
        if (dock.mode() == Mode::dropper && !openedAt) {
            openedAt = std::chrono::steady_clock::now();
        }
    });
    QStringList latencies;
    for (int round = 0; round < drags; ++round) {
        if (dock.mode() != Mode::tab) {
            fail(QStringLiteral("the dock is not on its tab before drag %1").arg(round + 1));
        }
        const std::size_t before = watcher.count();
        openedAt.reset();
        QProcess gesture;
        QStringList args = pickUp(at);
        for (const QPoint &step : {QPoint{40, 20}, QPoint{80, 60}, QPoint{200, 160}}) {
            args += QStringList{"sleep", "0.03", "mousemove", QString::number(at.x() + step.x()),
                                QString::number(at.y() + step.y())};
        }
        gesture.start(QStringLiteral("xdotool"), args);
        if (!waitFor([&] { return openedAt.has_value(); }, 5000)) {
            fail(QStringLiteral("drag %1 did not open the dock").arg(round + 1));
        }
        const std::optional<SteadyTime> started = watcher.receipt(before);
        if (!started || watcher.count() != before + 1) {
            fail(QStringLiteral("drag %1: expected one new XdndSelection owner, saw %2")
                     .arg(round + 1)
                     .arg(watcher.count() - before));
        }
        const double ms = std::chrono::duration<double, std::milli>(*openedAt - *started).count();
        latencies.append(QString::number(ms, 'f', 2));
        if (gesture.state() != QProcess::NotRunning && !gesture.waitForFinished(10000)) {
            fail(QStringLiteral("xdotool hung"));
        }
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        if (!waitFor([&] { return !dock.isDraggingFile(); }, 3000)) {
            fail(QStringLiteral("drag %1 did not end").arg(round + 1));
        }
        dock.collapse();
        if (!waitFor([&] { return dock.mode() == Mode::tab; }, 3000)) {
            fail(QStringLiteral("the dock did not collapse after drag %1").arg(round + 1));
        }
        runFor(100); // the drag source settles before the next press
    }
    std::printf("open_latency_ms=%s\n", qPrintable(latencies.join(QLatin1Char(','))));
    std::fflush(stdout);
    watcher.stop(); // its thread is not the controller's work
    stopSource(source);

    // --- 2. CPU time, idle and during a long text drag ----------------------
    at = startSource(source, sourceProgram, {QStringLiteral("text"), QStringLiteral("just some words")});
    runFor(500);
    const int stretchMs = cpuSeconds * 1000;
    double t0 = cpuMs();
    runFor(stretchMs);
    const double idleMs = cpuMs() - t0;

    // Small steps every 20 ms, to and fro between the source and the middle of
    // the screen, for longer than the measured stretch.
    QStringList args = pickUp(at);
    const int steps = (stretchMs + 3000) / 20;
    for (int i = 0; i < steps; ++i) {
        const int phase = i % 200;
        const int dx = 20 + 3 * (phase < 100 ? phase : 200 - phase);
        const int dy = 40 + (i % 10);
        args += QStringList{"sleep", "0.02", "mousemove", QString::number(at.x() + dx),
                            QString::number(at.y() + dy)};
    }
    const qint64 countBefore = dock.dragCount();
    QProcess gesture;
    gesture.start(QStringLiteral("xdotool"), args);
    if (!waitFor([&] { return dock.dragCount() == countBefore + 1; }, 5000)) {
        fail(QStringLiteral("the text drag did not start"));
    }
    t0 = cpuMs();
    runFor(stretchMs);
    const double dragMs = cpuMs() - t0;
    if (gesture.state() == QProcess::NotRunning) {
        fail(QStringLiteral("the text drag ended before the stretch did"));
    }
    if (!gesture.waitForFinished(10000)) {
        fail(QStringLiteral("xdotool hung"));
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    runFor(200);
    if (dock.mode() != Mode::tab || dock.isDraggingFile() || dock.dragCount() != countBefore + 1) {
        fail(QStringLiteral("the text drag changed the dock"));
    }
    stopSource(source);
    std::printf("idle_cpu_ms=%.1f drag_cpu_ms=%.1f\n", idleMs, dragMs);
    std::fflush(stdout);
    return 0;
}
