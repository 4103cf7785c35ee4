// The network state following the kernel's route table, in a private network
// namespace that starts without a default route: a row that failed for the
// missing network goes by itself once the route is added, and the next upload
// after the route is taken away fails with the engine's own words. Runs under
// `with-private-net --no-default-route` as root; anywhere else it skips, so
// it never touches the routes of the machine it runs on.
#include "DevService.h"
#include "FakeHttpTransport.h"
#include "LoopbackTransport.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/NetworkMonitor.h"
#include "platform/Notifier.h"
#include "platform/RouteMonitor.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "queue/UploadQueue.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"
#include "upload/UploadManager.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace dropvane;
using namespace dropvane::test;
using namespace std::chrono_literals;
using State = UploadQueue::State;

namespace {

const QByteArray token = "network-token-7";

// Whether this process runs in a network namespace of its own, made for it.
bool inPrivateNamespace() {
    // The variable alone could be set by hand, so the namespace links are compared too. A link
    // target names the namespace, such as net:[4026531840]; the same target as process 1 means the
    // machine's own network.
    return qgetenv("DROPVANE_IN_PRIVATE_NET") == "1" &&
           QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget() !=
               QFileInfo(QStringLiteral("/proc/1/ns/net")).symLinkTarget();
}

// True only if the command started, ended within five seconds, did not crash and returned 0. The
// exit status is checked first because the exit code means nothing after a crash. Waiting here
// does not run the event loop.
bool ip(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Shared by add and delete, so that both name the same route. It carries no metric.
const QStringList defaultRoute{QStringLiteral("default"), QStringLiteral("via"), QStringLiteral("192.0.2.2"),
                               QStringLiteral("dev"), QStringLiteral("dvnet0")};

// The add is refused if the same route already exists, which is why init() clears it before each
// test.
bool addDefaultRoute() {
    return ip(QStringList{QStringLiteral("route"), QStringLiteral("add")} + defaultRoute);
}
bool removeDefaultRoute() {
    return ip(QStringList{QStringLiteral("route"), QStringLiteral("del")} + defaultRoute);
}

} // namespace

// The fixture is rebuilt for each test. Members are declared with dependencies first, so those
// built on others are also destroyed before them.
class TestNetworkFollow : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_files;
    // Holds the service's data and, under "config", both settings suites.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<devservice::DevService> m_service;
    std::unique_ptr<LoopbackTransport> m_uploadNetwork;
    std::unique_ptr<FakeHttpTransport> m_sessionNetwork;
    // Shared by manager, session and queue; its time is moved by hand with advance().
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<UserDefaults> m_shared;
    std::unique_ptr<InMemorySecretStore> m_secrets;
    std::unique_ptr<KeychainManager> m_keychain;
    std::unique_ptr<RecordingWorkspace> m_workspace;
    std::unique_ptr<RecordingNotifier> m_notifier;

    // This and the next two stay null until start() runs, which not every test does.
    std::unique_ptr<UploadManager> m_manager;
    std::unique_ptr<SessionStore> m_session;
    std::unique_ptr<UploadQueue> m_queue;

    // Builds the objects in order of dependency: manager, session, then the queue that takes both.
    // The token, the account list and the current account are written before the SessionStore is
    // made, and all three use id 1, so the session has a matching account and token from the
    // start.
    void start(NetworkMonitor &monitor) {
        m_manager = std::make_unique<UploadManager>(*m_uploadNetwork, monitor, *m_clock);
        m_keychain->save(QString::fromLatin1(token), SessionStore::tokenKey(1));
        m_defaults->setData(
            QStringLiteral("accounts"),
            Account::encodeList({{1, QStringLiteral("User 1"), QStringLiteral("u@example.org")}}));
        m_defaults->setInteger(QStringLiteral("currentAccount"), 1);
        m_session = std::make_unique<SessionStore>(SessionStore::Dependencies{
            *m_keychain, *m_defaults, *m_shared, *m_sessionNetwork, *m_workspace, *m_clock});
        settle();
        m_queue = std::make_unique<UploadQueue>(
            UploadQueue::Dependencies{*m_manager, *m_session, *m_notifier, *m_clock});
    }
    QUrl file(const QString &name) { return QUrl::fromLocalFile(writeFile(*m_files, name, "%PDF-1.7")); }
    // Counts what reached the service, which shows whether a failed row had sent anything.
    qsizetype uploadsReceived() const { return m_service->requestsTo("/uploads").size(); }

    // The whole road: offline at start, the route comes, the route goes.
    void followTheRoutes(NetworkMonitor &monitor) {
        start(monitor);
        // Waits instead of checking once, since the monitor's first report may come after its
        // construction.
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isOnline(), 5000);

        m_queue->enqueue({file(QStringLiteral("waiting.pdf"))});
        QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isBusy(), 5000);
        // The row must fail on the network state alone, and the count of 0 below confirms that no
        // request went out.
        QCOMPARE(m_queue->items().first().state, State::failed(QStringLiteral("No internet connection")));
        QCOMPARE(uploadsReceived(), 0);

        QVERIFY(addDefaultRoute());
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isOnline(), 5000);
        // The settle time after a reconnect has to be passed by hand on this clock. It comes after
        // isOnline() has turned true, and no second enqueue() follows, so the waiting row is
        // resent by the queue itself.
        m_clock->advance(UploadQueue::reconnectSettle);
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->items().first().state, State::complete(), 10000);
        // Exactly one: the failed attempt sent nothing and the retry was not doubled.
        QCOMPARE(uploadsReceived(), 1);

        QVERIFY(removeDefaultRoute());
        QTRY_VERIFY_WITH_TIMEOUT(!m_manager->isOnline(), 5000);
        m_queue->enqueue({file(QStringLiteral("next.pdf"))});
        QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isBusy(), 5000);
        QCOMPARE(m_queue->items().last().state, State::failed(QStringLiteral("No internet connection")));
        // Still the one request from before, so the second file never reached the service.
        QCOMPARE(uploadsReceived(), 1);
    }

private Q_SLOTS:
    // A skip or failure here keeps all the tests from running, so no route is touched. Root is
    // needed to change routes even inside the namespace.
    void initTestCase() {
        if (!inPrivateNamespace() || ::geteuid() != 0) {
            QSKIP("needs root in a private network namespace (with-private-net --no-default-route)");
        }
        QVERIFY2(ip({QStringLiteral("link"), QStringLiteral("show"), QStringLiteral("dvnet0")}),
                 "the namespace has no veth pair");
    }
    // The result of the removal is ignored, because `ip` reports failure when there is no default
    // route to delete.
    void init() {
        // Each test starts without a default route, whatever the last one left.
        removeDefaultRoute();
        m_files = std::make_unique<QTemporaryDir>();
        m_data = std::make_unique<QTemporaryDir>();
        m_service = std::make_unique<devservice::DevService>(m_data->path());
        // Listening has to succeed before baseUrl() is read for the transport below.
        QVERIFY(m_service->listen());
        m_service->addToken(token);
        m_uploadNetwork = std::make_unique<LoopbackTransport>(m_service->baseUrl());
        m_sessionNetwork = std::make_unique<FakeHttpTransport>();
        m_clock = std::make_unique<ManualClock>();
        m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardSuite, m_data->filePath("config"));
        m_shared = std::make_unique<UserDefaults>(UserDefaults::sharedSuite, m_data->filePath("config"));
        m_secrets = std::make_unique<InMemorySecretStore>();
        m_keychain = std::make_unique<KeychainManager>(*m_secrets);
        m_workspace = std::make_unique<RecordingWorkspace>();
        m_notifier = std::make_unique<RecordingNotifier>();
    }
    void cleanup() {
        // The queue is null after a test that never called start(). Otherwise it must be idle
        // before it is taken down.
        if (m_queue) {
            QTRY_VERIFY_WITH_TIMEOUT(!m_queue->isBusy(), 20000);
        }
        // The reverse of the order in start(), with the service last, so nothing goes while an
        // object built on it is still there.
        m_queue.reset();
        m_session.reset();
        m_manager.reset();
        m_service.reset();
    }

    void routeMonitor() {
        RouteMonitor monitor;
        // Checked first, since a monitor that is not watching could not report the changes that
        // follow.
        QVERIFY(monitor.isWatching());
        followTheRoutes(monitor);
    }

    // The monitor the application uses takes the route table where
    // NetworkManager does not answer (as in CI).
    void systemMonitorWithoutNetworkManager() {
        SystemNetworkMonitor monitor;
        // Asked after the monitor is built, because instance() stays null until some backend has
        // been loaded.
        if (auto *info = QNetworkInformation::instance(); info && info->backendName() == u"networkmanager") {
            QSKIP("NetworkManager answers on this machine's system bus; it speaks for the host, not this "
                  "namespace");
        }
        followTheRoutes(monitor);
    }

    // Route changes that leave a default route in place (a second default,
    // an unrelated subnet) send no update.
    void otherRouteChangesSendNothing() {
        // Added before the monitor exists, so its first report must be true.
        QVERIFY(addDefaultRoute());
        RouteMonitor monitor;
        QSignalSpy spy(&monitor, &NetworkMonitor::pathUpdated);
        QVERIFY(spy.wait(2000));
        // Taking the entry out leaves the spy empty for the checks that follow.
        QCOMPARE(spy.takeFirst().first().toBool(), true);
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("198.51.100.0/24"),
                    QStringLiteral("via"), QStringLiteral("192.0.2.2"), QStringLiteral("dev"),
                    QStringLiteral("dvnet0")}));
        // The metric sets this default apart from the first; with an equal one the kernel would
        // refuse it as already existing.
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                    QStringLiteral("via"), QStringLiteral("192.0.2.2"), QStringLiteral("dev"),
                    QStringLiteral("dvnet0"), QStringLiteral("metric"), QStringLiteral("500")}));
        // Here the wait is meant to run out. One wait covers both changes above.
        QVERIFY(!spy.wait(300));
        QVERIFY(removeDefaultRoute());
        QVERIFY(!spy.wait(300)); // the second default still stands
        // Names the metric to delete the remaining default. Only now is none left, so exactly this
        // step must bring the update to false.
        QVERIFY(ip({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default"),
                    QStringLiteral("via"), QStringLiteral("192.0.2.2"), QStringLiteral("dev"),
                    QStringLiteral("dvnet0"), QStringLiteral("metric"), QStringLiteral("500")}));
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.takeFirst().first().toBool(), false);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestNetworkFollow)
#include "tst_networkfollow.moc"
