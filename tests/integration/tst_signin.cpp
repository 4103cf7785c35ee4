// A whole browser sign-in against the devservice: the page the application
// opens, the user's pick, the callback, the question naming the account, and a
// session restored from what was stored; and the page refusing what a hostile
// page or link makes of it.
#include "DevService.h"
#include "LoopbackTransport.h"
#include "RecordingAsker.h"
#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/SecretStore.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/KeychainManager.h"
#include "session/AppUrlQuery.h"
#include "session/SessionStore.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace dropvane;
using namespace dropvane::test;

// Each test starts its own service on a fresh temporary directory and plays both sides against it.
// The application side is a SessionStore talking through LoopbackTransport, the browser side is
// fetch(). The two meet only in the URL the store opens and the callback URL the service answers
// with. A test has to set m_port after listen() and before its first fetch().
class TestSignIn : public QObject {
    Q_OBJECT

    struct Answer {
        // Stays 0 when no HTTP status arrived, as after a failed connection, so a comparison with
        // 200 or 302 fails.
        int status = 0;
        QByteArray body;
        // Empty when the answer carries no Location header, which the refusal test relies on.
        QByteArray location;
    };
    // The browser's side, on Qt's own HTTP client, at the devservice's port.
    QNetworkAccessManager m_browserNetwork;
    quint16 m_port = 0;
    // Sends a GET when form is null and a POST otherwise, then blocks until the answer is in or
    // ten seconds have passed.
    Answer fetch(const QUrl &url, const QByteArray &form = {}, const QByteArray &origin = {}) {
        QNetworkAccessManager &network = m_browserNetwork;
        QUrl target = url;
        // Only the port is replaced. The URL the application opens comes from AppConfig, while the
        // service's port is known only once it listens.
        target.setPort(m_port);
        QNetworkRequest request(target);
        // The 302 itself has to come back so that its Location can be read. Its target has the
        // application's own scheme, which an HTTP client cannot load.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!origin.isEmpty()) {
            request.setRawHeader("Origin", origin);
        }
        // The test is for null, not empty: the default argument is null and means GET, while an
        // empty but non-null form would still be posted.
        QNetworkReply *reply = form.isNull() ? network.get(request) : [&] {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            return network.post(request, form);
        }();
        // A reply that has already finished does not emit the signal again, and waiting for it
        // would use up the whole ten seconds.
        if (!reply->isFinished()) {
            QSignalSpy finished(reply, &QNetworkReply::finished);
            finished.wait(10000);
        }
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
                      reply->rawHeader("Location")};
        reply->deleteLater();
        return answer;
    }

private Q_SLOTS:
    void signInThroughTheBrowserAndRestore() {
        QTemporaryDir data;
        devservice::DevService service(data.filePath("service"));
        QVERIFY(service.listen());
        m_port = service.port();
        devservice::AccountsStore &accounts = service.accounts();
        // The angle brackets are there for the escaping check: the page must show them as
        // entities, the question and the stored account as plain text.
        const auto userId =
            accounts.createUser(QStringLiteral("Dana <Doe>"), QStringLiteral("dana@example.org"));
        QVERIFY(userId);
        QVERIFY(accounts.addSpace(
            *userId, {"sp-view", "Archive", "shared", QString("viewer"), false, std::nullopt, true}));
        // Added second, yet expected as the selected space below, so a store that simply took the
        // first of the list would fail.
        QVERIFY(accounts.addSpace(
            *userId, {"sp-home", "Household", "personal", std::nullopt, true, QStringList{"#52B898"}, true}));

        UserDefaults defaults(UserDefaults::standardSuite, data.filePath("config"));
        UserDefaults shared(UserDefaults::sharedSuite, data.filePath("config"));
        InMemorySecretStore secrets;
        KeychainManager keychain(secrets);
        LoopbackTransport network(service.baseUrl());
        RecordingWorkspace browser;
        ManualClock clock;

        // Declared outside the block because it is compared again after the first store is gone.
        QString token;
        {
            // The block ends this store's life before the stored values are read, so the restored
            // session cannot lean on its memory.
            SessionStore store({keychain, defaults, shared, network, browser, clock});
            RecordingAsker user;
            store.setAskSignIn(user.ask());
            store.startSignIn();
            QCOMPARE(browser.opened.size(), 1);
            QCOMPARE(browser.opened.first(), AppConfig::signInURL());

            // The browser's part: the page lists the user, the user picks it, and the
            // service sends the browser to the application's callback.
            const Answer page = fetch(browser.opened.first());
            QCOMPARE(page.status, 200);
            QVERIFY2(page.body.contains("Dana &lt;Doe&gt;"), page.body.constData());
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("callback"), QStringLiteral("dropvaneapp://callback"));
            form.addQueryItem(QStringLiteral("user_id"), QString::number(*userId));
            // The post goes to the page's path without the query, so the callback travels in the
            // form alone. The Origin carries the service's own port, as a browser would send it
            // from this page.
            const Answer picked = fetch(browser.opened.first().adjusted(QUrl::RemoveQuery),
                                        form.toString(QUrl::FullyEncoded).toUtf8(),
                                        "http://127.0.0.1:" + QByteArray::number(m_port));
            QCOMPARE(picked.status, 302);
            QVERIFY(picked.location.startsWith("dropvaneapp://callback?token="));
            token = *AppUrlQuery::parse(QUrl(QString::fromUtf8(picked.location)).query(QUrl::FullyEncoded))
                         .value(QStringLiteral("token"));
            QVERIFY(!token.isEmpty());

            store.handleCallback(QString::fromUtf8(picked.location));
            QVERIFY(!store.isLoading());
            // The account is named to the user, and nothing is kept before the answer.
            QTRY_COMPARE(user.asked.size(), 1);
            QCOMPARE(user.asked.first().texts.message,
                     QStringLiteral("Sign in to Dropvane as Dana <Doe> (dana@example.org)?"));
            // These two checks must stay ahead of replyToLast(), since the positive answer is what
            // lets the store keep the token and the account.
            QCOMPARE(secrets.itemCount(), 0);
            QVERIFY(store.accounts().isEmpty());
            QVERIFY(user.replyToLast(true));
            // The selection arrives asynchronously. Waiting for it here lets the comparisons below
            // run without waits of their own.
            QTRY_VERIFY(store.selectedSpaceId().has_value());
            QCOMPARE(store.accounts(), (QList<Account>{{int(*userId), "Dana <Doe>", "dana@example.org"}}));
            QCOMPARE(store.currentAccountId(), std::optional<int>(int(*userId)));
            QCOMPARE(store.token(), std::optional<QString>(token));
            QCOMPARE(store.spaces().size(), 2);
            QCOMPARE(store.spaces().at(0).role, std::optional<QString>("viewer"));
            QCOMPARE(store.spaces().at(1).colour, std::optional<QStringList>(QStringList{"#52B898"}));
            QCOMPARE(store.selectedSpaceId(), std::optional<QString>("sp-home"));
            QVERIFY(!store.error());
        }

        // What was stored.
        const QString key = SessionStore::tokenKey(int(*userId));
        QCOMPARE(keychain.load(key), std::optional<QString>(token));
        // A second object on the same directory, so the values are read back from what was written
        // and not from the first object.
        UserDefaults reread(UserDefaults::standardSuite, data.filePath("config"));
        QCOMPARE(Account::decodeList(*reread.data(QStringLiteral("accounts"))).size(), 1);
        QCOMPARE(reread.integer(QStringLiteral("currentAccount")), std::optional<qint64>(*userId));
        QCOMPARE(reread.string(QStringLiteral("space.") + QString::number(*userId)),
                 std::optional<QString>("sp-home"));
        // The title joins the account's address and the selected space's name, and lies in the
        // shared suite, not the standard one.
        QCOMPARE(
            UserDefaults(UserDefaults::sharedSuite, data.filePath("config"))
                .string(QStringLiteral("finderMenuTitle")),
            std::optional<QString>(QStringLiteral("Add to Dropvane (dana@example.org \u2013 Household)")));

        // A new store restores the session and refreshes it from the service.
        network.clearSent();
        SessionStore restored({keychain, reread, shared, network, browser, clock});
        QCOMPARE(restored.currentAccountId(), std::optional<int>(int(*userId)));
        QCOMPARE(restored.token(), std::optional<QString>(token));
        // The stored choice from the first moment, confirmed once the spaces answer.
        QCOMPARE(restored.selectedSpaceId(), std::optional<QString>("sp-home"));
        // The stored selection is already visible here, but it counts as unconfirmed until the
        // service has answered.
        QVERIFY(restored.isChoosingSpace());
        QTRY_VERIFY(!restored.isChoosingSpace());
        QCOMPARE(restored.selectedSpaceId(), std::optional<QString>("sp-home"));
        QCOMPARE(restored.spaces().size(), 2);
        QCOMPARE(network.sent().size(), 2);

        // Signing out revokes the token at the service.
        QCoro::Task<void> signOut = restored.signOut();
        QTRY_VERIFY(!restored.isSignedIn());
        // Asked without a wait, so the revocation must have reached the service by the time the
        // store reports being signed out.
        QVERIFY(!accounts.userForToken(token.toUtf8()));
    }

    // A link to the page that brings its own token along, and the page's form
    // posted by a page of another server on this machine.
    void thePageRefusesWhatOthersMakeOfIt_data() {
        // Each row spoils one thing only: the first has a bad callback with the right origin, the
        // second a good callback with a foreign origin.
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("origin"); // of the post; "{port}" is the service's
        QTest::newRow("crafted link") << "dropvaneapp://callback?token=ATTACKER"
                                      << "http://127.0.0.1:{port}";
        QTest::newRow("another port's page") << "dropvaneapp://callback"
                                             << "http://127.0.0.1:{other}";
    }
    void thePageRefusesWhatOthersMakeOfIt() {
        QFETCH(QString, callback);
        QFETCH(QString, origin);
        QTemporaryDir data;
        devservice::DevService service(data.filePath("service"));
        QVERIFY(service.listen());
        m_port = service.port();
        const auto userId =
            service.accounts().createUser(QStringLiteral("Dana"), QStringLiteral("dana@example.org"));
        QVERIFY(userId);
        const QString base = service.baseUrl().toString();

        QUrlQuery link;
        link.addQueryItem(QStringLiteral("callback"), callback);
        const Answer page = fetch(QUrl(base + "auth/native?" + link.toString(QUrl::FullyEncoded)));
        // The second row still gets its page with 200, because this GET sends no Origin; its
        // refusal is due only at the post.
        QCOMPARE(page.status, callback == QLatin1String("dropvaneapp://callback") ? 200 : 400);
        QVERIFY(!page.body.contains("ATTACKER"));

        QUrlQuery form;
        form.addQueryItem(QStringLiteral("callback"), callback);
        form.addQueryItem(QStringLiteral("user_id"), QString::number(*userId));
        // The ports are filled in at run time, as the data rows are built before the service
        // listens. The other port must differ from the service's: port 40000 gives 9999, and port
        // 9999 gives 9998.
        const QByteArray from = origin.toUtf8()
                                    .replace("{port}", QByteArray::number(m_port))
                                    .replace("{other}", QByteArray::number(m_port == 9999 ? 9998 : 9999));
        // Posted even when the page was refused, since a form can be sent without loading the page
        // first.
        const Answer picked =
            fetch(QUrl(base + "auth/native"), form.toString(QUrl::FullyEncoded).toUtf8(), from);
        QVERIFY2(picked.status == 400 || picked.status == 403, QByteArray::number(picked.status).constData());
        QVERIFY(picked.location.isEmpty());
        // A refusal must also leave nothing behind: no token may have been issued, even one that
        // was never sent out.
        QCOMPARE(service.accounts().tokenCount(), 0);
    }
};

// Runs on a QCoreApplication, which gives the network code and the waits their event loop without
// needing a display.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
