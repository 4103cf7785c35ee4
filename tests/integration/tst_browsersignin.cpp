// The browser sign-in with a real browser: Debian's Chromium, headless, opens
// the devservice's page the session store asks for, a person's choice is made
// on it, and the dropvaneapp: URL the page sends the browser to is handed to
// the store. What a stand-in client never showed: the page's own origin rules
// as a browser applies them.
#include "DevService.h"
#include "LoopbackTransport.h"
#include "RecordingAsker.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/SessionStore.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace dropvane;
using namespace dropvane::test;

class TestBrowserSignIn : public QObject {
    Q_OBJECT

    struct Browsed {
        QString callback; // the dropvaneapp: URL the browser was sent to
        QString shown;    // the text the page shows afterwards
    };
    // The browser's answer for the page at `url`.
    static Browsed browse(const QUrl &url, const QStringList &action) {
        QProcess browser;
        browser.setProcessChannelMode(QProcess::SeparateChannels);
        browser.start(QStringLiteral(DROPVANE_GI_PYTHON),
                      QStringList{QStringLiteral(CHROMIUM_SIGNIN), url.toString(QUrl::FullyEncoded)} +
                          action);
        QSignalSpy finished(&browser, &QProcess::finished);
        // The devservice answers from this thread's event loop meanwhile.
        if (!finished.wait(60000)) {
            browser.kill();
            browser.waitForFinished();
            qWarning("the browser did not finish");
            return {};
        }
        if (browser.exitCode() != 0) {
            qWarning("%s", browser.readAllStandardError().constData());
            return {};
        }
        const QStringList lines = QString::fromUtf8(browser.readAllStandardOutput()).trimmed().split('\n');
        return {lines.value(0).trimmed(), lines.value(1).trimmed()};
    }

private Q_SLOTS:
    void initTestCase() {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) {
            QSKIP("Chromium is not installed (scripts/install-deps installs it)");
        }
    }

    void signIn_data() {
        QTest::addColumn<QStringList>("action");
        QTest::addColumn<QString>("email"); // of the account signed in; empty: none
        QTest::addColumn<QString>("shown"); // what the page says once the browser went to the app
        const QString handed = QStringLiteral("Go back to Dropvane Your browser now hands the sign-in to "
                                              "Dropvane. If it asks whether to open the link (Chromium: "
                                              "\u201cOpen xdg-open?\u201d), choose Open. Then go back to "
                                              "Dropvane and answer its question to finish signing in. You "
                                              "can close this tab.");
        QTest::newRow("Demo User") << QStringList{"demo"} << "demo@dropvane.test" << handed;
        QTest::newRow("New user") << QStringList{"new", "Ann Neu", "ann.neu@example.org"}
                                  << "ann.neu@example.org" << handed;
        QTest::newRow("Cancel") << QStringList{"cancel"} << ""
                                << "Go back to Dropvane The sign-in was cancelled. You can close this tab.";
    }
    void signIn() {
        QFETCH(QStringList, action);
        QFETCH(QString, email);
        QFETCH(QString, shown);
        QTemporaryDir data;
        devservice::DevService service(data.filePath("service"));
        QVERIFY(service.listen());
        QVERIFY(
            service.accounts().createUser(QStringLiteral("Demo User"), QStringLiteral("demo@dropvane.test")));

        UserDefaults defaults(UserDefaults::standardSuite, data.filePath("config"));
        UserDefaults shared(UserDefaults::sharedSuite, data.filePath("config"));
        InMemorySecretStore secrets;
        KeychainManager keychain(secrets);
        LoopbackTransport network(service.baseUrl());
        RecordingWorkspace workspace;
        ManualClock clock;
        SessionStore store({keychain, defaults, shared, network, workspace, clock});
        RecordingAsker user; // who confirms the account the question names
        user.answersAtOnce = true;
        store.setAskSignIn(user.ask());

        store.startSignIn();
        QCOMPARE(workspace.opened.size(), 1);
        QUrl page = workspace.opened.first();
        page.setPort(service.port()); // the build's address, at this devservice's port
        const Browsed browsed = browse(page, action);
        const QString &callback = browsed.callback;
        QVERIFY2(callback.startsWith("dropvaneapp://callback?"),
                 "the page did not send the browser to the app");
        // The page no longer asks to sign in: it tells the person to go back.
        QCOMPARE(browsed.shown, shown);

        store.handleCallback(callback);
        if (email.isEmpty()) {
            QVERIFY(!store.isSignedIn());
            QVERIFY(!store.isLoading());
            QVERIFY(!store.error()); // a cancel leaves no error behind
            QVERIFY(user.asked.isEmpty());
            return;
        }
        QTRY_VERIFY(store.isSignedIn());
        // The spaces of the account it signed in to are fetched next; they come
        // back before the service and the transport go.
        QTRY_COMPARE(network.inFlight(), 0);
        QCOMPARE(user.asked.size(), 1);
        QVERIFY(user.asked.first().texts.message.endsWith(" (" + email + ")?"));
        QCOMPARE(store.accounts().size(), 1);
        QCOMPARE(store.accounts().first().email, email);
        QVERIFY(!store.error());
    }
};

QTEST_GUILESS_MAIN(TestBrowserSignIn)
#include "tst_browsersignin.moc"
