// DBusNotifier against a stand-in notification server. Run through
// tests/support/with-private-bus: the server, a bystander and the notifier
// each have their own connection to a private, otherwise empty session bus.
#include "NotificationServiceFixture.h"
#include "platform/DBusNotifier.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace dropvane;
using dropvane::test::NotificationServiceFixture;

namespace {

// Checks what a desktop notifier sends over D-Bus and which clicks make it open a link. A test
// posts through a notifier on one connection, a fixture on a second connection plays the server
// and sends back clicks and closes, and a third connection plays a stranger. The result is read
// from the shared workspace recorder, which init() empties before a test. To prove that nothing
// opened, a test first calls flush(), which sends a sentinel signal and waits until the probe on
// the notifier's own connection has seen it.
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
const QString defaultKey = QStringLiteral("default");
// Sent after the signals under test; once it is seen, they were handled.
constexpr uint sentinelId = 0xFFFFFFFFu;
// Differs from defaultKey, so the sentinel is not a click that could open a link.
const QString sentinelKey = QStringLiteral("sentinel");

// The first field is the same for all requests, so tests that post several tell them apart by
// title or URL.
NotificationRequest request(const QString &url, const QString &title = QStringLiteral("Uploaded"),
                            const QString &body = QStringLiteral("report.pdf is in your account")) {
    return {QStringLiteral("4d1a3c0e-0000-4000-8000-000000000001"), title, body, url};
}

} // namespace

// Sees the ActionInvoked signals the notifier's connection receives, whoever sent them.
class SignalProbe final : public QObject {
    Q_OBJECT
public:
    // Keeps duplicates, because flush() compares how often the sentinel has arrived, not whether
    // it has.
    QList<uint> ids;
public Q_SLOTS:
    void onActionInvoked(uint id, const QString &key) {
        Q_UNUSED(key);
        ids.append(id);
    }
};

class TstDBusNotifier final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void postsTheNotificationAsAsked();
    void escapesTheBodyOnlyForMarkupServers();
    void postsEarlyNotificationsInOrderAfterOneCapabilityQuery();
    void clickOpensThePostedUrl();
    void clickRightAfterTheFirstAnswerOpensTheUrl();
    void unknownIdOrOtherActionOpensNothing();
    void unusableUrlOpensNothing_data();
    void unusableUrlOpensNothing();
    void closedNotificationIsForgotten();
    void signalsFromOtherSendersAreIgnored();
    void newServerForgetsTheOldIds();
    void withoutServicePostFailsQuietly();
    void withoutBusPostFailsQuietly();

private:
    // Returns the id the server gave, or 0 when delivery did not happen exactly once within five
    // seconds.
    uint postAndWait(DBusNotifier &notifier, const NotificationRequest &request);
    // Waits until every signal `sender` sent before now has reached the notifier.
    void flush(NotificationServiceFixture &sender);

    // QDBusConnection has no default constructor, so these hold an unconnected placeholder until
    // initTestCase() assigns the real connections.
    QDBusConnection m_notifierBus{QString()};
    QDBusConnection m_serviceBus{QString()};
    QDBusConnection m_bystanderBus{QString()};
    std::unique_ptr<NotificationServiceFixture> m_service;
    std::unique_ptr<NotificationServiceFixture> m_bystander;
    // Connected once in initTestCase() and kept for the whole run, so init() has to clear its list
    // between tests.
    SignalProbe m_probe;
    RecordingWorkspace m_workspace;
};

void TstDBusNotifier::initTestCase() {
    m_notifierBus = QDBusConnection::sessionBus();
    if (!m_notifierBus.isConnected()) {
        QFAIL("No session bus: run this test through tests/support/with-private-bus");
    }
    // Separate connection names give separate connections, each with its own unique bus name. That
    // is what lets the notifier tell the server from the bystander.
    m_serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("service"));
    m_bystanderBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("bystander"));
    QVERIFY(m_serviceBus.isConnected());
    QVERIFY(m_bystanderBus.isConnected());
    // The empty service name accepts the signal from any sender, so flush() works for the server,
    // the bystander and a replacement server alike. It must be the notifier's connection: arrival
    // on another one would say nothing about what the notifier has received.
    QVERIFY(m_notifierBus.connect(QString(), path, interface, QStringLiteral("ActionInvoked"), &m_probe,
                                  SLOT(onActionInvoked(uint, QString))));
}

// QtTest runs this before every test and every data row, so each begins with a new server fixture,
// and the first notification gets id 1.
void TstDBusNotifier::init() {
    m_workspace.opened.clear();
    m_probe.ids.clear();
    m_service = std::make_unique<NotificationServiceFixture>(m_serviceBus);
    QVERIFY(m_service->start());
    m_bystander = std::make_unique<NotificationServiceFixture>(m_bystanderBus);
    // The bystander can send the same signals but does not take the service name, which belongs to
    // m_service.
    QVERIFY(m_bystander->exportOnly());
}

// Releases the fixtures here because the assignments in init() would otherwise construct the new
// one while the old one still existed on the same connection.
void TstDBusNotifier::cleanup() {
    m_service.reset();
    m_bystander.reset();
}

uint TstDBusNotifier::postAndWait(DBusNotifier &notifier, const NotificationRequest &request) {
    QSignalSpy delivered(&notifier, &DBusNotifier::delivered);
    notifier.post(request);
    // wait() only notices signals emitted after it starts, so this relies on delivered coming from
    // the event loop and not from inside post().
    if (!delivered.wait(5000) || delivered.size() != 1) {
        return 0; // not an id the fixture ever gives
    }
    return delivered.at(0).at(0).toUInt();
}

void TstDBusNotifier::flush(NotificationServiceFixture &sender) {
    // A test may flush more than once, so the target is relative: with one sentinel already
    // recorded, this call waits for the second.
    const qsizetype seen = m_probe.ids.count(sentinelId);
    sender.invokeAction(sentinelId, sentinelKey);
    // Signals reach all receivers on a connection in the order they were
    // sent, so the notifier handled everything before the sentinel.
    QTRY_COMPARE_WITH_TIMEOUT(m_probe.ids.count(sentinelId), seen + 1, 5000);
    // The probe and the notifier are separate receivers, so this gives events still queued behind
    // the sentinel a chance to run.
    QCoreApplication::processEvents();
}

void TstDBusNotifier::postsTheNotificationAsAsked() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint id = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/42?ref=x")));
    QCOMPARE(id, 1u);

    QCOMPARE(m_service->calls.size(), 1);
    const NotificationServiceFixture::NotifyCall &call = m_service->calls.first();
    QCOMPARE(call.appName, QStringLiteral("Dropvane"));
    // Zero asks for a new notification instead of replacing one already shown.
    QCOMPARE(call.replacesId, 0u);
    QCOMPARE(call.appIcon, QStringLiteral("app.dropvane.DropvaneApp"));
    QCOMPARE(call.summary, QStringLiteral("Uploaded"));
    QCOMPARE(call.body, QStringLiteral("report.pdf is in your account"));
    // The list alternates key and label. A click reports the key "default"; "Open" is only the
    // text of the button.
    QCOMPARE(call.actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
    QCOMPARE(call.hints.value(QStringLiteral("sound-name")).toString(),
             QStringLiteral("message-new-instant"));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("app.dropvane.DropvaneApp"));
    // -1 leaves the display time to the server.
    QCOMPARE(call.timeout, -1);
    QVERIFY(m_workspace.opened.isEmpty()); // posting alone opens nothing
}

void TstDBusNotifier::escapesTheBodyOnlyForMarkupServers() {
    const QString title = QStringLiteral("<Q&A> notes");
    const QString body = QStringLiteral("a <b>bold</b> & \"quoted\" name > 1");
    {
        DBusNotifier notifier(m_workspace, m_notifierBus);
        QVERIFY(postAndWait(notifier, request(QString(), title, body)) != 0);
        QCOMPARE(m_service->calls.last().summary, title);
        QCOMPARE(m_service->calls.last().body, body);
    }
    // Changed only after the first notifier is gone. The second one starts without an earlier
    // answer and has to query the capabilities itself.
    m_service->capabilities.append(QStringLiteral("body-markup"));
    {
        DBusNotifier notifier(m_workspace, m_notifierBus);
        QVERIFY(postAndWait(notifier, request(QString(), title, body)) != 0);
        QCOMPARE(m_service->calls.last().summary, title); // the summary is never markup
        // Only &, < and > are replaced. The quotes stay as they are, so QString::toHtmlEscaped(),
        // which also turns them into &quot;, would fail here.
        QCOMPARE(m_service->calls.last().body,
                 QStringLiteral("a &lt;b&gt;bold&lt;/b&gt; &amp; \"quoted\" name &gt; 1"));
    }
}

void TstDBusNotifier::postsEarlyNotificationsInOrderAfterOneCapabilityQuery() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    QSignalSpy delivered(&notifier, &DBusNotifier::delivered);
    // The loop does not return to the event loop, so the posts pile up before an asynchronous
    // capability answer can be handled. They are titled n1, n2 and n3.
    for (int i = 1; i <= 3; ++i) {
        notifier.post(
            request(QStringLiteral("https://dropvane.app/d/%1").arg(i), QStringLiteral("n%1").arg(i)));
    }
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 3, 5000);
    QCOMPARE(m_service->capabilityQueries, 1);
    QCOMPARE(m_service->calls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_service->calls.at(i).summary, QStringLiteral("n%1").arg(i + 1));
    }
    // Ids follow the same order, so each click opens its own link.
    m_service->invokeAction(2, defaultKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    // The wait above ends at the first open; flushing before the comparison also catches a wrong
    // second one.
    flush(*m_service);
    QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://dropvane.app/d/2"))});
}

// The first click may follow the server's answer at once: the notifier must
// know the server by then, although Qt 6.8 gives the answer without its sender.
void TstDBusNotifier::clickRightAfterTheFirstAnswerOpensTheUrl() {
    // Must be set before the post, since the fixture's click comes along with its answer and not
    // from a later call in this test.
    m_service->clickedAtOnce = true;
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const QString url = QStringLiteral("https://dropvane.app/documents/8");
    notifier.post(request(url));
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(url)});
}

void TstDBusNotifier::clickOpensThePostedUrl() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const QString url = QStringLiteral("https://dropvane.app/documents/7?mail=ann%40example.com");
    const uint id = postAndWait(notifier, request(url));
    QVERIFY(id != 0);

    m_service->invokeAction(id, defaultKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    QCOMPARE(m_workspace.opened.first(), QUrl(url));
    // Compares the text as well as the QUrl: %40 must arrive neither decoded to @ nor encoded
    // again as %2540.
    QCOMPARE(m_workspace.opened.first().toString(QUrl::FullyEncoded), url);
    flush(*m_service);
    QCOMPARE(m_workspace.opened.size(), 1); // one click, one open
}

void TstDBusNotifier::unknownIdOrOtherActionOpensNothing() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint id = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/1")));
    QVERIFY(id != 0);

    // With id 1 this clicks 101, which was not issued. The next three use the right id with a
    // wrong key: the button's label, an unrelated word and an empty string.
    m_service->invokeAction(id + 100, defaultKey);
    m_service->invokeAction(id, QStringLiteral("Open"));
    m_service->invokeAction(id, QStringLiteral("other"));
    m_service->invokeAction(id, QString());
    flush(*m_service);
    QVERIFY(m_workspace.opened.isEmpty());

    // The id is still known: the right click still works.
    m_service->invokeAction(id, defaultKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    flush(*m_service);
    QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://dropvane.app/d/1"))});
}

// These rows are links that must not be opened on a click: no link, schemes other than the web's,
// and web links without a usable host.
void TstDBusNotifier::unusableUrlOpensNothing_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << QString();
    QTest::newRow("file") << QStringLiteral("file:///report.pdf");
    QTest::newRow("script") << QStringLiteral("javascript:alert(1)");
    QTest::newRow("mail") << QStringLiteral("mailto:ann@example.com");
    QTest::newRow("relative") << QStringLiteral("/documents/7");
    // Has the right scheme but an empty host, so checking the scheme alone would let it through.
    QTest::newRow("no host") << QStringLiteral("https:///documents/7");
    // The space in the host makes QUrl treat the whole URL as invalid.
    QTest::newRow("malformed") << QStringLiteral("https://drop vane.app/%zz");
}

void TstDBusNotifier::unusableUrlOpensNothing() {
    QFETCH(QString, url);
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint id = postAndWait(notifier, request(url));
    // A bad link does not stop the notification itself: it is still delivered and gets an id, and
    // only the click has no effect.
    QVERIFY(id != 0);

    m_service->invokeAction(id, defaultKey);
    flush(*m_service);
    QVERIFY(m_workspace.opened.isEmpty());
}

void TstDBusNotifier::closedNotificationIsForgotten() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint first = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/1")));
    const uint second = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/2")));
    QVERIFY(first != 0 && second != 0 && first != second);

    m_service->close(first, 2); // dismissed by the user
    m_service->invokeAction(first, defaultKey);
    // The second notification proves that clicks still work. With ids 1 and 2, closing 1 and
    // clicking both must open only /d/2.
    m_service->invokeAction(second, defaultKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    flush(*m_service);
    QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://dropvane.app/d/2"))});
}

void TstDBusNotifier::signalsFromOtherSendersAreIgnored() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint id = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/1")));
    QVERIFY(id != 0);

    // Same path, interface and id, but not from the server that issued the id.
    m_bystander->invokeAction(id, defaultKey);
    m_bystander->close(id, 2);
    // Order is only kept per sender, so the sentinel has to come from the bystander; one from the
    // server could overtake its signals.
    flush(*m_bystander);
    QVERIFY(m_workspace.opened.isEmpty());

    // The bystander's close did not make the notifier forget the id either.
    m_service->invokeAction(id, defaultKey);
    QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
    flush(*m_service);
    QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://dropvane.app/d/1"))});
}

void TstDBusNotifier::newServerForgetsTheOldIds() {
    DBusNotifier notifier(m_workspace, m_notifierBus);
    const uint first = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/old1")));
    const uint second = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/old2")));
    QCOMPARE(first, 1u);
    QCOMPARE(second, 2u);

    // The server goes and another one takes the name, counting ids from 1 again.
    m_service->stop();
    QDBusConnection otherBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other-service"));
    {
        NotificationServiceFixture other(otherBus);
        QVERIFY(other.start());
        // Id 1 stood for old1 a moment ago. The new owner sends this click before it has issued
        // any id, so a notifier that kept its old table would open that link.
        other.invokeAction(first, defaultKey);
        flush(other);
        QVERIFY(m_workspace.opened.isEmpty());

        const uint fresh = postAndWait(notifier, request(QStringLiteral("https://dropvane.app/d/new")));
        QCOMPARE(fresh, first);                 // the same number, a different notification
        // Id 2 is still unissued by the new server, while fresh is 1 again, so only the second of
        // these two clicks may open something.
        other.invokeAction(second, defaultKey); // an id only the old server gave
        other.invokeAction(fresh, defaultKey);
        QTRY_VERIFY_WITH_TIMEOUT(!m_workspace.opened.isEmpty(), 5000);
        flush(other);
        QCOMPARE(m_workspace.opened, QList<QUrl>{QUrl(QStringLiteral("https://dropvane.app/d/new"))});
    }
    // The fixture is gone by now. This gives up the connection's name, and the connection itself
    // closes once otherBus goes out of scope too.
    QDBusConnection::disconnectFromBus(QStringLiteral("other-service"));
}

void TstDBusNotifier::withoutServicePostFailsQuietly() {
    m_service->stop();
    DBusNotifier notifier(m_workspace, m_notifierBus);
    QSignalSpy failed(&notifier, &DBusNotifier::deliveryFailed);
    QSignalSpy delivered(&notifier, &DBusNotifier::delivered);

    // One warning for the outage, without the link; nothing else is logged.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral(
                             "^Notifications cannot be shown: org\\.freedesktop\\.DBus\\.Error\\.\\w+$")));
    // The one expected warning is consumed by ignoreMessage(); a second, or one with the link
    // after the error name, would not match and fails the test. The qInfo() below is no warning
    // and passes.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    const QString url = QStringLiteral("https://dropvane.app/d/1?mail=ann%40example.com");
    QElapsedTimer timer;
    timer.start();
    try {
        notifier.post(request(url));
    } catch (...) {
        QFAIL("post threw");
    }
    const qint64 elapsedMs = timer.elapsed();
    qInfo("post without a notification service returned after %lld ms", elapsedMs);
    // The bound shows that post() returns without waiting for a reply; the failure is reported
    // later through deliveryFailed.
    QVERIFY2(elapsedMs < 200, qPrintable(QStringLiteral("post took %1 ms").arg(elapsedMs)));

    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
    // Posted only after the first failure was reported, so the outage is already known. Both posts
    // still report their own failure, bringing the count to 3, but must log nothing more.
    notifier.post(request(url));
    notifier.post(request(url));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 3, 5000);
    QCOMPARE(delivered.size(), 0);

    // Clicks on anything, from anyone, open nothing.
    for (uint id : {0u, 1u, 2u, 3u}) {
        m_bystander->invokeAction(id, defaultKey);
    }
    flush(*m_bystander);
    QVERIFY(m_workspace.opened.isEmpty());
}

void TstDBusNotifier::withoutBusPostFailsQuietly() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("nowhere");
    {
        // The temporary directory is new and holds no such socket, so connecting fails without
        // depending on the machine. The scope ends before disconnectFromBus(), so these users of
        // the connection are gone by then.
        QDBusConnection nowhere = QDBusConnection::connectToBus(
            QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")), name);
        QVERIFY(!nowhere.isConnected());
        DBusNotifier notifier(m_workspace, nowhere);
        QSignalSpy failed(&notifier, &DBusNotifier::deliveryFailed);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Notifications cannot be shown")));

        QElapsedTimer timer;
        timer.start();
        notifier.post(request(QStringLiteral("https://dropvane.app/d/1")));
        notifier.requestAuthorization(); // nothing to ask for; must not fail either
        QVERIFY(timer.elapsed() < 200);
        // Unlike postAndWait(), this checks the count itself, so it also accepts a failure
        // reported from inside post().
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 5000);
        QVERIFY(m_workspace.opened.isEmpty());
    }
    QDBusConnection::disconnectFromBus(name);
}

// A QCoreApplication is enough: D-Bus signals and the timed waits need an event loop but no
// display.
QTEST_GUILESS_MAIN(TstDBusNotifier)
#include "tst_dbusnotifier.moc"
